#pragma once

#include "JackGraphSettle.h"
#include "devices/midi/MidiOutChooser.h"
#include "devices/midi/MidiOutRtMidi.h"
#include "devices/midi/MidiPort.h"
#include "devices/midi/jack/MidiOutJack.h"

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace quorvane {

inline void PrintTo(MidiSystem system, std::ostream* out) {
    *out << MidiSystemWord(system);
}

} // namespace quorvane

namespace quorvane::test {

// The MIDI outputs the JACK tests run on: the program's own (the chooser, which takes JACK on a
// machine without a sequencer) and RtMidi's, on its JACK API, so that the code the program runs
// on ALSA is tested too. RtMidi changes its ports only once the server is quiet
// (JackGraphSettle.h says why).
enum class MidiService { Program, RtMidiOnJack };

inline std::unique_ptr<MidiOutBackend> MakeMidiOut(MidiService service) {
    if (service == MidiService::RtMidiOnJack) {
        auto settle = std::make_shared<JackGraphSettle>();
        return std::make_unique<MidiOutRtMidi>(MidiOutRtMidi::Api::Jack,
                                               [settle] { settle->Wait(); });
    }
    return std::make_unique<MidiOutChooser>(MidiSystem::Auto, &AlsaCandidate, &JackCandidate);
}

inline std::string ServiceName(MidiService service) {
    return service == MidiService::Program ? "Program" : "RtMidiOnJack";
}

inline void PrintTo(MidiService service, std::ostream* out) {
    *out << ServiceName(service);
}

// Runs the event loop (the output's news from libjack) until done() holds; false on timeout.
inline bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        QCoreApplication::processEvents();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Runs the event loop for a while, for news that must not change anything.
inline void RunFor(std::chrono::milliseconds time) {
    RunUntil([] { return false; }, time);
}

// Changes the device as the device box does, and runs the event loop until the change's outcome
// comes (10 s at most): whether it opened.
inline bool Reopen(MidiPort& port, int device) {
    std::optional<bool> outcome;
    const QMetaObject::Connection connection = QObject::connect(
        &port, &MidiPort::DeviceChanged,
        [&outcome, device = static_cast<std::int16_t>(device)](std::int16_t changed, bool opened) {
            if (changed == device)
                outcome = opened;
        });
    port.ReopenDevice(device);
    RunUntil([&outcome] { return outcome.has_value(); }, std::chrono::seconds(10));
    QObject::disconnect(connection);
    return outcome.value_or(false);
}

} // namespace quorvane::test
