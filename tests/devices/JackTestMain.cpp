// The JACK tests' main: an application object, so that the MIDI output's news from libjack's
// threads (queued calls) and its timer have an event loop to run in (MidiEvents.h).
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
