// The longest stall of the GUI thread while the JACK output changes device: the program's MIDI
// port on its JACK output, two receiving clients, and changes from one to the other and back, each
// followed by a message that must reach the device chosen. A precise 1 ms timer on the GUI thread
// tells how late the thread answered it, from the change's hand-over to its outcome; the longest
// call of ReopenDevice() is timed too, and the longest event the GUI thread handled meanwhile
// (the output's outcomes come as events). At 64 and at 1024 frames on a JACK server of the run's
// own (QUORVANE_BENCH_JACK_SERVER names it), then on that server stopped with SIGSTOP, where each
// change fails at its bound.
//
//   quorvane_device_change_stall [--changes N] [--stopped-changes N] [--short]
//
// The output's warnings go to stderr as they come. Prints one line a row, and below it the longest
// stall of the same timer with no change under way, for as long: what the machine alone costs.
// Fails when a change on an answering server does not open, one on a stopped server does, or a
// message after a change does not arrive where it was sent. --short: 10 changes a period and one on
// the stopped server, for the test command.
#include "Stage.h"
#include "devices/midi/MidiPort.h"
#include "devices/midi/jack/MidiOutJack.h"
#include "tests/jack/JackReceiver.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace quorvane;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The application object, timing every event it hands to the GUI thread's handlers (the output's
// outcomes among them) while measuring: how long the thread was busy in one.
class TimingApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        const auto start = Clock::now();
        const bool handled = QCoreApplication::notify(receiver, event);
        if (measuring)
            longest = std::max(longest, Clock::now() - start);
        return handled;
    }
    bool measuring = false;
    Clock::duration longest{};
};

// How late the GUI thread answers a 1 ms timer, while measuring.
class Ticker {
public:
    Ticker() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            if (measuring_ && last_)
                longest_ = std::max(longest_, now - *last_ - 1ms);
            last_ = now;
        });
        timer_.start();
    }
    void Measure(bool on) {
        measuring_ = on;
        last_.reset();
    }
    double LongestMs() const { return Ms(longest_); }

private:
    QTimer timer_;
    bool measuring_ = false;
    std::optional<Clock::time_point> last_;
    Clock::duration longest_{};
};

struct Row {
    std::string name;
    int changes = 0;
    std::vector<double> takes; // hand-over to outcome, ms
    double longestCall = 0;    // ReopenDevice(), ms
    double longestEvent = 0;   // an event handled on the GUI thread, ms
    double longestStall = 0;   // the GUI thread's, ms
};

// Runs the event loop until done() holds or the timeout passes.
bool Loop(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QEventLoop loop;
    QTimer look;
    look.setInterval(1);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    look.start();
    if (!done())
        loop.exec();
    return done();
}

// `changes` changes between the two receivers; `opens` whether each must open (a stopped server:
// none may). False with why on stderr when one went wrong.
bool Changes(MidiPort& port, test::JackReceiver& a, test::JackReceiver& b, int changes, bool opens,
             Row& row) {
    auto& app = static_cast<TimingApplication&>(*QCoreApplication::instance());
    Ticker ticker;
    std::optional<bool> outcome;
    QObject::connect(&port, &MidiPort::DeviceChanged,
                     [&outcome](std::int16_t, bool opened) { outcome = opened; });
    for (int i = 0; i < changes; ++i) {
        test::JackReceiver& to = i % 2 == 0 ? b : a;
        const int device = to.InputDeviceNumber();
        const std::size_t before = to.Count();
        outcome.reset();
        ticker.Measure(true);
        app.measuring = true;
        const auto start = Clock::now();
        port.ReopenDevice(device);
        row.longestCall = std::max(row.longestCall, Ms(Clock::now() - start));
        if (!Loop([&] { return outcome.has_value(); }, 10s)) {
            std::fprintf(stderr, "change %d: no outcome within 10 s\n", i);
            return false;
        }
        row.takes.push_back(Ms(Clock::now() - start));
        ticker.Measure(false);
        app.measuring = false;
        if (*outcome != opens) {
            std::fprintf(stderr, "change %d to device %d: %s\n", i, device,
                         opens ? "did not open" : "opened on a stopped server");
            return false;
        }
        if (!opens)
            continue;
        port.SendShortMessage(0x000000C0u | std::uint32_t(i & 0x7F) << 8);
        test::JackReceiver& other = &to == &a ? b : a;
        const std::size_t otherBefore = other.Count();
        if (!Loop([&] { return to.Count() > before; }, 2s)) {
            std::fprintf(stderr, "change %d: the message did not reach device %d%s\n", i, device,
                         other.Count() > otherBefore ? "; it reached the other device" : "");
            return false;
        }
        ++row.changes;
    }
    if (!opens)
        row.changes = changes;
    row.longestStall = std::max(row.longestStall, ticker.LongestMs());
    row.longestEvent = std::max(row.longestEvent, Ms(app.longest));
    app.longest = {};
    return true;
}

// The same timer with no change under way, for as long: how late the machine alone lets the
// thread answer.
double IdleStallMs(std::chrono::milliseconds time) {
    Ticker ticker;
    ticker.Measure(true);
    Loop([] { return false; }, time);
    return ticker.LongestMs();
}

void Print(const Row& row) {
    std::printf("%-24s %4d changes  change median %7.1f ms, longest %7.1f ms  "
                "longest ReopenDevice %6.3f ms, event %6.3f ms  longest GUI-thread stall "
                "%6.2f ms\n",
                row.name.c_str(), row.changes, test::NearestRank(row.takes, 0.5),
                test::NearestRank(row.takes, 1.0), row.longestCall, row.longestEvent,
                row.longestStall);
}

} // namespace

// The output's warnings (a bound hit, messages dropped) as they come, on stderr.
void TellWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type >= QtWarningMsg && context.category &&
        std::string_view(context.category) == "quorvane.midi")
        std::fprintf(stderr, "quorvane.midi: %s\n", text.toLocal8Bit().constData());
}

int main(int argc, char** argv) {
    int changes = 200;
    int stoppedChanges = 3;
    bool brief = false;
    test::BenchArguments args("quorvane_device_change_stall", "bench/device_change_stall.cpp");
    args.Number("--changes", changes);
    args.Number("--stopped-changes", stoppedChanges);
    args.Flag("--short", brief);
    args.Parse(argc, argv);
    if (brief) {
        changes = 10;
        stoppedChanges = 1;
    }
    if (changes < 1 || stoppedChanges < 1)
        args.Usage("a count out of range");
    TimingApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("quorvane.midi.warning=true"));
    qInstallMessageHandler(&TellWarnings);
    std::printf("%s; load average %s\n", test::MachineDescription().c_str(),
                test::LoadAverage().c_str());

    bool ok = true;
    for (const int period : {64, 1024}) {
        test::JackServer server("stall", period, false);
        if (!server.Started())
            return 1;
        test::JackReceiver a("quorvane-stall-a");
        test::JackReceiver b("quorvane-stall-b");
        std::optional<MidiPort> port(std::in_place, std::make_unique<MidiOutJack>());
        if (!port->OpenDevice(static_cast<std::int16_t>(a.InputDeviceNumber()))) {
            std::fprintf(stderr, "the first device did not open\n");
            return 1;
        }
        Row row{"at " + std::to_string(period) + " frames", 0, {}, 0, 0, 0};
        const auto start = Clock::now();
        ok = Changes(*port, a, b, changes, true, row) && ok;
        Print(row);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        std::printf("%-24s no change under way for %.1f s: longest GUI-thread stall %6.2f ms\n",
                    "  beside it", Ms(took) / 1000.0, IdleStallMs(took));
        if (period != 1024) {
            port->CloseDevice();
            port->ReleaseService();
            continue;
        }
        // The same server stops answering.
        Row stopped{"server stopped", 0, {}, 0, 0, 0};
        kill(server.Pid(), SIGSTOP);
        const auto stoppedAt = Clock::now();
        ok = Changes(*port, a, b, stoppedChanges, false, stopped) && ok;
        const auto stoppedFor =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stoppedAt);
        const double idle = IdleStallMs(stoppedFor);
        kill(server.Pid(), SIGCONT);
        Print(stopped);
        std::printf("%-24s no change under way for %.1f s: longest GUI-thread stall %6.2f ms\n",
                    "  beside it", Ms(stoppedFor) / 1000.0, idle);
        port->CloseDevice();
        port->ReleaseService();
    }
    std::printf("load average after: %s\n", test::LoadAverage().c_str());
    return ok ? 0 : 1;
}
