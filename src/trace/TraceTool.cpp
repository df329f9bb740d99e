/*
 * Builds the command lines for the trace tool, runs it as a child process and settles how a live
 * session ends. Run starts the process, writes the password to its input and passes the output
 * through a line splitter to the sink until it ends. Other threads steer the run through Terminate
 * and Kill, which share pid_ and terminate_ with it under one mutex. TTraceSessionEnd orders the
 * end of the stop command and the end of the start tool's output, which may come in either
 * sequence.
 */
#include "trace/TraceTool.h"

#include "trace/TraceLines.h"
#include "trace/dprocess.h"

#include <csignal>
#include <optional>
#include <thread>
#include <unistd.h>

std::string TraceToolPath(const std::string& installPath, const std::string& configuredPath)
{
    if (!installPath.empty()) {
        std::string candidate = installPath;
        if (candidate.back() != '/')
            candidate += '/';
        candidate += std::string("bin/") + TraceToolName;
        // A candidate that is absent or not executable falls through to the configured path, which
        // is returned unchecked.
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    if (!configuredPath.empty())
        return configuredPath;
    return TraceToolName;
}

std::string TraceServiceName(const TTraceToolConnection& c)
{
    return c.Host + "/" + std::to_string(c.Port) + ":service_mgr";
}

std::vector<std::string> TraceStartArguments(const TTraceToolConnection& c, const std::string& configFile)
{
    return {"-se", TraceServiceName(c), "-user", c.User, "-fetch_password", "stdin",
            "-start", "-name", TraceSessionName, "-config", configFile};
}

std::vector<std::string> TraceStopArguments(const TTraceToolConnection& c, int sessionId)
{
    return {"-se", TraceServiceName(c), "-user", c.User, "-fetch_password", "stdin",
            "-stop", "-id", std::to_string(sessionId)};
}

void TTraceToolRun::Terminate()
{
    std::lock_guard lock(mutex_);
    // Set even when no process exists yet, so that Run can act on it once it has the ID. Nothing
    // resets it: a later Run on the same object has its tool terminated right after the start.
    terminate_ = true;
    if (pid_ > 0)
        ::kill(pid_, SIGTERM);
}

void TTraceToolRun::Kill()
{
    std::lock_guard lock(mutex_);
    // Before the start there is nothing to kill; the flag then makes Run send SIGTERM.
    terminate_ = true;
    if (pid_ > 0)
        ::kill(pid_, SIGKILL);
}

bool TTraceToolRun::ToolRunning() const
{
    std::lock_guard lock(mutex_);
    return pid_ > 0;
}

std::chrono::steady_clock::time_point TTraceToolRun::LastOutput() const
{
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastOutput_.load()));
}

bool TTraceToolRun::TerminateRequested() const
{
    std::lock_guard lock(mutex_);
    return terminate_;
}

bool TTraceToolRun::Run(const std::string& executable, const std::vector<std::string>& arguments,
                        const std::string& password, const TTraceToolSink& sink)
{
    // Set before the start, so that LastOutput shows neither the time of an earlier run nor its
    // initial zero.
    lastOutput_ = std::chrono::steady_clock::now().time_since_epoch().count();
    TProcess process;
    process.SetExecutable(executable);
    process.SetParameters(arguments);
    // Standard error joins the piped output, so the one read loop gets the tool's error messages
    // too.
    process.SetOptions(poUsePipes | poStderrToOutPut);
    process.SetShowWindow(TShowWindowOptions::swoHIDE);
    try {
        process.Execute();
    } catch (const EProcess& e) {
        sink.RawOnly(e.what());
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        // A Terminate that came before this block found pid_ at 0 and sent nothing, so its signal
        // is sent here. Both sides hold the mutex, so no request falls between them.
        pid_ = process.ProcessID();
        if (terminate_)
            ::kill(pid_, SIGTERM);
    }

    const std::string passwordLine = password + "\n";
    process.Input()->Write(passwordLine.data(), static_cast<int64_t>(passwordLine.size()));
    process.CloseInput();

    TTraceLineSplitter splitter;
    char buffer[1024];
    std::optional<std::string> readFailure;
    try {
        for (int64_t got; (got = process.Output()->Read(buffer, sizeof buffer)) > 0;) {
            lastOutput_ = std::chrono::steady_clock::now().time_since_epoch().count();
            splitter.Feed(std::string_view(buffer, static_cast<size_t>(got)),
                          [&](std::string_view line) { sink.Line(line); });
        }
    } catch (const EStreamError& e) {
        // Kept until the unterminated tail has been handed on, so that the failure report follows
        // the last output.
        readFailure = e.what();
    }
    if (splitter.HasPending())
        sink.RawOnly(splitter.TakePending());
    if (readFailure) {
        // The tool may still be running and pid_ is still set; this call collects the process and
        // clears the ID.
        EndUnheardTool(process);
        if (!TerminateRequested())
            sink.RawOnly("Command " + executable + " failed: " + *readFailure);
        return false;
    }

    {
        // The output has ended, so the tool is ending: from here on its ID may be reaped and reused.
        std::lock_guard lock(mutex_);
        pid_ = 0;
    }
    process.WaitOnExit();
    const int status = process.ExitStatus();
    // Status 0 counts as success even when termination was requested.
    if (status == 0)
        return true;
    if (TerminateRequested())
        return false;
    sink.RawOnly("Command " + executable + " failed with exit code: " + std::to_string(status));
    return false;
}

void TTraceToolRun::EndUnheardTool(TProcess& process)
{
    // A tool nobody reads would run on unseen or block on its full pipe. It is collected under the
    // lock, so that a Kill from another thread never reaches a process that took its number.
    const auto killAt = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The first pass sends SIGTERM. Later passes poll, and once the 5 seconds are up they send
    // SIGKILL until the process is gone.
    bool terminated = false;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (!process.Running()) {
                pid_ = 0;
                return;
            }
            if (!terminated)
                ::kill(pid_, SIGTERM);
            else if (std::chrono::steady_clock::now() >= killAt)
                ::kill(pid_, SIGKILL);
            terminated = true;
        }
        // Sleeps without the lock, so that Terminate, Kill and ToolRunning on other threads are
        // not held up.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool IsTraceStopReport(const std::vector<std::string>& output, int sessionId)
{
    // The text runs on to " stopped", so session 12 does not match a line about session 123.
    const std::string report = "Trace session ID " + std::to_string(sessionId) + " stopped";
    for (const std::string& line : output)
        if (line.find(report) != std::string::npos)
            return true;
    return false;
}

void TTraceSessionEnd::StopStarted()
{
    std::lock_guard lock(mutex_);
    stopRunning_ = true;
}

bool TTraceSessionEnd::StopFinished(bool succeeded, std::vector<std::string> report)
{
    bool held = false;
    {
        std::lock_guard lock(mutex_);
        // Cleared after a failed stop as well, since ToolOutputEnded would otherwise wait without
        // end.
        stopRunning_ = false;
        if (succeeded && !outputEnded_) {
            stopSucceeded_ = held = true;
            report_ = std::move(report);
        }
    }
    stopEnded_.notify_all();
    return held;
}

void TTraceSessionEnd::ToolOutputEnded()
{
    std::vector<std::string> report;
    {
        std::unique_lock lock(mutex_);
        // The stop command is bounded by its own time-out, after which it is ended.
        stopEnded_.wait(lock, [&] { return !stopRunning_; });
        outputEnded_ = true;
        // Taken under the same lock that sets outputEnded_, so a stop report is either queued
        // below or refused by StopFinished, never left behind.
        report.swap(report_);
    }
    // Called without the lock, so the callback may use StopSucceeded or OutputEnded, which take
    // the same mutex.
    queueEnd_(report);
}

bool TTraceSessionEnd::StopSucceeded() const
{
    std::lock_guard lock(mutex_);
    return stopSucceeded_;
}

bool TTraceSessionEnd::OutputEnded() const
{
    std::lock_guard lock(mutex_);
    return outputEnded_;
}
