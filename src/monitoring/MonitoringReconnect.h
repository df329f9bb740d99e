#pragma once
// The engine side of reconnecting after a lost connection. Each attempt runs in a short-lived
// worker thread on a fresh attachment object of its own: it attaches (the connect time-out bounds
// it), starts the read-only transaction and opens every monitoring query once. A successful
// attempt hands its connection to the caller, which swaps it in on the main thread. An attempt
// overtaken by a newer one (the watchdog's) is abandoned: its result is dropped and its
// connection closed by its own thread, so two attempts never share a connection.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FbClient.h"

struct TReconnectResult {
    int Attempt = 0;
    bool PingFailed = false;  // the server could not be reached: no message, try again later
    std::string Error;        // reopening a transaction or query failed (shown once)
    std::unique_ptr<FbConnection> Connection;  // set on success
    bool succeeded() const { return Connection != nullptr; }
};

class TReconnector {
public:
    // done runs on the worker thread with the result of the newest attempt only; it must hand the
    // result to the main thread by a queued call.
    using Done = std::function<void(TReconnectResult)>;
    TReconnector(FbConnectionDefinition definition, std::vector<std::string> queryTexts, Done done);
    ~TReconnector();  // later results are dropped; running workers finish on their own

    // Starts an attempt and returns its number (ReconnectCount); an attempt still running is
    // abandoned.
    int start();
    int attempts() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};
