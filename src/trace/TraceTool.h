#pragma once
// Runs the server's trace tool for one start or stop command and hands its output on line by line.
// The password never stands on the command line, where every local user could read it: the tool
// is told to fetch it from its standard input, which gets the password line and is then closed.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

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
    // status 0; otherwise the failure went to RawOnly ("Command ... failed with exit code: N", or
    // the runner's start error).
    bool Run(const std::string& executable, const std::vector<std::string>& arguments,
             const std::string& password, const TTraceToolSink& sink);
    // From any thread: ends the running tool, or the one about to start.
    void Terminate();
    bool TerminateRequested() const;
    // From any thread: ends a tool that ignored Terminate (SIGKILL).
    void Kill();
    // The tool has been started and its output has not ended yet.
    bool ToolRunning() const;

private:
    mutable std::mutex mutex_;
    pid_t pid_ = 0;
    bool terminate_ = false;
};
