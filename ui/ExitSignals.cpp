#include "ui/ExitSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quorvane {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A signal handler is given no context of its own, so the write end of the wake-up pipe is the
// one process-wide value here; the handler only writes to it, the GUI thread reads the other
// end through the notifier. -1 while no instance is listening.
std::atomic<int> g_wakeUpFd{-1};

// The byte written is the signal's number (each of kSignals fits in one).
extern "C" void OnExitSignal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<char>(signal);
    // A full pipe already holds wake-ups enough; this one is lost then.
    if (const int fd = g_wakeUpFd.load(std::memory_order_relaxed); fd >= 0) [[maybe_unused]]
        const ssize_t written = write(fd, &byte, 1);
    errno = saved;
}

} // namespace

ExitSignals::ExitSignals(QObject* parent) : QObject(parent) {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return; // the signals keep their default actions
    }
    g_wakeUpFd.store(pipe_[1]);
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ExitSignals::Drain);

    struct sigaction action {};
    action.sa_handler = OnExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) {
        // A signal that whoever started the program ignores (nohup, a background job) stays
        // ignored.
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        if (sigaction(signal, &action, nullptr) == 0)
            installed_.push_back(signal);
    }
}

ExitSignals::~ExitSignals() {
    if (notifier_ == nullptr)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : installed_)
        sigaction(signal, &action, nullptr);
    g_wakeUpFd.store(-1);
    notifier_->setEnabled(false);
    close(pipe_[0]);
    close(pipe_[1]);
}

void ExitSignals::Drain() {
    char bytes[64];
    std::vector<int> arrived;
    for (ssize_t n = 0; (n = read(pipe_[0], bytes, sizeof bytes)) > 0;)
        for (ssize_t i = 0; i < n; ++i)
            arrived.push_back(static_cast<unsigned char>(bytes[i]));
    for (int signal : arrived)
        emit Arrived(signal);
    emit Requested();
}

} // namespace quorvane
