#pragma once
// Runs the server's trace tool for one start or stop command and hands its output on line by line.
// The password never stands on the command line, where every local user could read it: the tool
// is told to fetch it from its standard input, which gets the password line and is then closed.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

class TProcess;

inline constexpr const char* TraceSessionName = "dunmoor-FBT";
inline constexpr const char* TraceToolName = "fbtracemgr";

struct TTraceToolConnection {
    std::string Host = "localhost";
    int Port = 3050;
    std::string User = "SYSDBA";
    std::string Password;
};

// The installation directory's "bin/fbtracemgr" when that program is there, else the configured
// path, else the tool's name for a search along PATH.
std::string TraceToolPath(const std::string& installPath, const std::string& configuredPath);
// "host/port:service_mgr".
std::string TraceServiceName(const TTraceToolConnection& connection);
std::vector<std::string> TraceStartArguments(const TTraceToolConnection& connection, const std::string& configFile);
std::vector<std::string> TraceStopArguments(const TTraceToolConnection& connection, int sessionId);

struct TTraceToolSink {
    // A complete line of output (both the raw output and the parser get it).
    std::function<void(std::string_view)> Line;
    // Text for the raw output only: an unterminated tail, a failure report.
    std::function<void(std::string_view)> RawOnly;
};

class TTraceToolRun {
public:
    // Starts the tool, reads its output until it ends and waits for it. True when it ended with
    // status 0; otherwise the failure went to RawOnly ("Command ... failed with exit code: N",
    // "Command ... failed: Pipe read error: ..." for output that could not be read, which also ends
    // the tool, or the runner's start error). A tool ended by Terminate or Kill adds no such line.
    bool Run(const std::string& executable, const std::vector<std::string>& arguments,
             const std::string& password, const TTraceToolSink& sink);
    // From any thread: ends the running tool, or the one about to start.
    void Terminate();
    bool TerminateRequested() const;
    // From any thread: ends a tool that ignored Terminate (SIGKILL).
    void Kill();
    // The tool has been started and its output has not ended yet.
    bool ToolRunning() const;
    // When the tool last wrote (its start before the first output).
    std::chrono::steady_clock::time_point LastOutput() const;

private:
    void EndUnheardTool(TProcess& process);

    std::atomic<std::chrono::steady_clock::rep> lastOutput_{0};
    mutable std::mutex mutex_;
    pid_t pid_ = 0;
    bool terminate_ = false;
};

// A stop succeeded when the stop command ended with status 0 and reported the session stopped; the
// tool also ends with 0 when it reports "Trace session ID 99 not found".
bool IsTraceStopReport(const std::vector<std::string>& output, int sessionId);

// The end of a live session. The start command's tool goes on writing the session's last events
// for seconds after a stop command has returned, so the stop's report waits behind the tool's last
// line, and an end mark follows it that hands the last block on and ends the run. Without a
// successful stop (the session ended elsewhere, the server went down) the end mark alone follows.
class TTraceSessionEnd {
public:
    // Queues the given lines (the held stop report, maybe none) and the end mark behind them.
    using QueueEnd = std::function<void(const std::vector<std::string>& lines)>;
    explicit TTraceSessionEnd(QueueEnd queueEnd) : queueEnd_(std::move(queueEnd)) {}

    // Before a stop command runs.
    void StopStarted();
    // The stop command has ended. A successful stop's report is held for the tool's end (true);
    // when the tool's output has ended already, or the stop failed, it is not (false).
    bool StopFinished(bool succeeded, std::vector<std::string> report);
    // The start tool's output has ended (its reader, at end of file): waits while a stop command
    // runs, then queues the held report and the end mark.
    void ToolOutputEnded();
    bool StopSucceeded() const;
    bool OutputEnded() const;

private:
    QueueEnd queueEnd_;
    mutable std::mutex mutex_;
    std::condition_variable stopEnded_;
    bool stopRunning_ = false;
    bool stopSucceeded_ = false;
    bool outputEnded_ = false;
    std::vector<std::string> report_;
};
