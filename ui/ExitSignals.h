#pragma once

#include <QObject>
#include <vector>

class QSocketNotifier;

namespace quorvane {

// Turns SIGTERM, SIGINT and SIGHUP (kill, Ctrl+C, a closed terminal or a logout) into Qt
// signals on the GUI thread, so the program ends through its usual shut-down instead of dying
// with its settings unwritten (or, without a window, reads its preset again on SIGHUP). One
// instance at a time; the default actions come back when it goes.
class ExitSignals : public QObject {
    Q_OBJECT
public:
    explicit ExitSignals(QObject* parent = nullptr);
    ~ExitSignals() override;

signals:
    // One of the signals arrived (raised once per wake-up, however many came).
    void Requested();
    // Each signal that arrived, in the order they came, before Requested.
    void Arrived(int signal);

private:
    void Drain();

    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    std::vector<int> installed_;
};

} // namespace quorvane
