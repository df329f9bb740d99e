#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, `kill`, a service stop, Ctrl+C) into the event loop: the
// handler only writes the signal's number into a pipe, and a notifier on the pipe's other end
// calls the program's own way out on the main thread. The handlers are installed before any
// database connection exists, so the Firebird client library, which installs its own handlers
// for SIGINT and SIGTERM later and chains the earlier ones, still passes the signal on.
//
// One instance at a time; the destructor puts back the handlers it found.
#include <QObject>

#include <csignal>
#include <functional>

class QSocketNotifier;

class TerminationSignals : public QObject {
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

private:
    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction previous_[3] = {};

    void Drain();
};
