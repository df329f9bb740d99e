/*
 * Checks the runner of the trace tool without a server: the argument lists, the choice of the
 * executable, the run itself, and the rules for ending a session. Shell scripts take the tool's
 * place, so each test sets exactly what is written, when the process ends and how it reacts to
 * signals. A run hands complete lines to the first callback of its sink, and an unfinished last
 * line or its own failure message to the second. Tests that end a run from outside put Run on a
 * second thread and wait for a first line before they act.
 */
#include "trace/TraceTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Keeps the two callbacks' texts apart so that a test can tell which way a text came. There is no
// lock: the lists are read after Run has returned.
struct Collected {
    std::vector<std::string> lines;
    std::vector<std::string> rawOnly;
    TTraceToolSink sink()
    {
        return {[this](std::string_view l) { lines.emplace_back(l); },
                [this](std::string_view l) { rawOnly.emplace_back(l); }};
    }
};

// The script can read the password from its standard input, as the real tool does with
// "-fetch_password stdin".
bool RunScript(const std::string& script, Collected& out, const std::string& password = "pw")
{
    TTraceToolRun run;
    return run.Run("/bin/sh", {"-c", script}, password, out.sink());
}

}  // namespace

TEST(TraceToolArguments, PasswordOnlyOnStdinAndEveryValueOneArgument)
{
    // The blank in the host and the quote in the user name must come through unchanged: each value
    // is an argument of its own, so nothing may be quoted or escaped here.
    TTraceToolConnection c{"my host", 3051, "we\"ird user", "se cret"};
    const auto start = TraceStartArguments(c, "/etc/trace.conf");
    const std::vector<std::string> expected{"-se", "my host/3051:service_mgr", "-user", "we\"ird user",
                                            "-fetch_password", "stdin", "-start", "-name", "dunmoor-FBT",
                                            "-config", "/etc/trace.conf"};
    EXPECT_EQ(start, expected);
    const auto stop = TraceStopArguments(c, 17);
    EXPECT_EQ(std::vector<std::string>(stop.end() - 3, stop.end()), (std::vector<std::string>{"-stop", "-id", "17"}));
    // Arguments can be seen in the system's process list, so the password must not be part of any
    // of them, in the start or in the stop command.
    for (const auto& args : {start, stop})
        for (const std::string& a : args)
            EXPECT_EQ(a.find("se cret"), std::string::npos);
}

TEST(TraceToolPath, InstallationThenSettingThenPath)
{
    const auto root = std::filesystem::temp_directory_path() / ("fbroot-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "bin");
    // The bin directory exists but holds no tool, so the configured path is next. With that empty
    // too, the bare name is left for the search on PATH.
    EXPECT_EQ(TraceToolPath(root.string(), "/opt/fb/fbtracemgr"), "/opt/fb/fbtracemgr");  // no tool in bin/
    EXPECT_EQ(TraceToolPath(root.string(), ""), "fbtracemgr");
    EXPECT_EQ(TraceToolPath("", ""), "fbtracemgr");
    const auto tool = root / "bin" / "fbtracemgr";
    std::ofstream(tool) << "#!/bin/sh\n";
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    // Now that an executable file is there, the installation wins over the configured path. A
    // trailing slash on the root makes no difference to the result.
    EXPECT_EQ(TraceToolPath(root.string(), "/opt/fb/fbtracemgr"), tool.string());
    EXPECT_EQ(TraceToolPath(root.string() + "/", ""), tool.string());
    std::filesystem::remove_all(root);
}

TEST(TraceToolRun, LinesTailAndPasswordFromStdin)
{
    Collected out;
    // The first printf gives "a", "" and "b": the carriage returns go, the empty line stays.
    // "tail" has no line end and so reaches the second callback. The pw line, written to standard
    // error, shows both that the password arrived and that the error output joins the lines.
    EXPECT_TRUE(RunScript("read p; printf 'a\\r\\n\\r\\nb\\r\\n'; printf 'c\\n\\nd\\n'; echo \"pw=$p\" >&2; printf tail", out,
                          "se cret"));
    EXPECT_EQ(out.lines, (std::vector<std::string>{"a", "", "b", "c", "", "d", "pw=se cret"}));
    EXPECT_EQ(out.rawOnly, std::vector<std::string>{"tail"});
}

TEST(TraceToolRun, LongLineArrivesWhole)
{
    Collected out;
    // The 5000 characters must arrive as one line, neither cut nor split, and the following line
    // must not be stuck to them.
    EXPECT_TRUE(RunScript("head -c 5000 /dev/zero | tr '\\0' x; echo; echo next", out));
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_EQ(out.lines[0], std::string(5000, 'x'));
    EXPECT_EQ(out.lines[1], "next");
}

TEST(TraceToolRun, FailuresReachTheRawOutput)
{
    Collected out;
    // The tool's own words stay an ordinary line. The exit code makes Run return false and adds a
    // message of the runner, which goes to the second callback alone.
    EXPECT_FALSE(RunScript("echo Trace session ID 3 not found; exit 4", out));
    EXPECT_EQ(out.lines, std::vector<std::string>{"Trace session ID 3 not found"});
    EXPECT_EQ(out.rawOnly, std::vector<std::string>{"Command /bin/sh failed with exit code: 4"});

    Collected missing;
    TTraceToolRun run;
    EXPECT_FALSE(run.Run("/nonexistent/fbtracemgr", {"-se", "x"}, "pw", missing.sink()));
    EXPECT_TRUE(missing.lines.empty());
    EXPECT_EQ(missing.rawOnly, std::vector<std::string>{"Failed to execute /nonexistent/fbtracemgr -se x : 2"});
}

namespace {

// Puts a directory in place of this process's end of the pipe that `tool` writes its output to, so
// the next read of the run fails as a broken pipe or a failing device would make it.
void BreakOutputPipeOf(pid_t tool)
{
    // readlink writes no terminating zero, so the buffer starts zeroed and its last byte is kept
    // out of the call.
    char target[64] = {};
    // On Linux both ends of a pipe show the same link text, so the tool's descriptor 1 identifies
    // the matching end in this process.
    const std::string toolOutput = "/proc/" + std::to_string(tool) + "/fd/1";
    ASSERT_GT(::readlink(toolOutput.c_str(), target, sizeof target - 1), 0);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor may be gone by the time its link is read. The error code overload then
        // gives an empty path, which matches nothing, instead of throwing.
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec).string() != target)
            continue;
        const int directory = ::open("/", O_RDONLY | O_DIRECTORY);
        // dup2 swaps what the number refers to in one step. The run keeps reading from the same
        // number and now gets the error for reading a directory.
        ASSERT_GE(::dup2(directory, std::stoi(entry.path().filename().string())), 0);
        ::close(directory);
        return;
    }
    FAIL() << "no end of " << target << " here";
}

}  // namespace

TEST(TraceToolRun, AFailedReadIsReportedOnceAndEndsTheTool)
{
    TTraceToolRun run;
    pid_t tool = 0;
    std::vector<std::string> rawOnly;
    // Called from within the run when the first line arrives, so the pipe is replaced between two
    // reads. The line is the shell's process id, and exec keeps that id for the sleep.
    TTraceToolSink sink{[&](std::string_view line) {
                            tool = std::stoi(std::string(line));
                            BreakOutputPipeOf(tool);
                        },
                        [&](std::string_view l) { rawOnly.emplace_back(l); }};
    EXPECT_FALSE(run.Run("/bin/sh", {"-c", "echo $$; exec sleep 30"}, "pw", sink));
    EXPECT_EQ(rawOnly, std::vector<std::string>{"Command /bin/sh failed: Pipe read error: Is a directory"});
    EXPECT_FALSE(run.TerminateRequested());  // a failure of the run, not an end we asked for
    EXPECT_FALSE(run.ToolRunning());
    ASSERT_GT(tool, 0);
    // Signal 0 tests for existence without sending anything. An ended child that nobody has waited
    // for would still be found, so -1 shows that the run has also collected it.
    EXPECT_EQ(::kill(tool, 0), -1) << "the tool still runs unheard";
}

TEST(TraceToolRun, TerminateEndsTheToolBeforeOrWhileItRuns)
{
    {
        TTraceToolRun run;
        Collected out;
        run.Terminate();  // a cancel that comes before the start still ends the tool
        // With exec the sleep takes the shell's place. As a separate child it could outlive the
        // shell and hold the output pipe open for 30 seconds.
        EXPECT_FALSE(run.Run("/bin/sh", {"-c", "exec sleep 30"}, "pw", out.sink()));
        EXPECT_TRUE(out.rawOnly.empty());  // a tool we end is no failure to report
    }
    TTraceToolRun run;
    std::atomic<bool> up{false};
    std::vector<std::string> rawOnly;
    TTraceToolSink sink{[&](std::string_view) { up = true; }, [&](std::string_view l) { rawOnly.emplace_back(l); }};
    // Starts as true, so the check below passes only if Run itself has returned false.
    bool result = true;
    std::thread reader([&] { result = run.Run("/bin/sh", {"-c", "echo up; exec sleep 30"}, "pw", sink); });
    // The first line proves that the script is running, which makes this the case of ending a live
    // tool, unlike the block above.
    while (!up)
        std::this_thread::yield();
    run.Terminate();
    reader.join();
    EXPECT_FALSE(result);
    EXPECT_TRUE(rawOnly.empty());
}

TEST(TraceToolRun, KillEndsAToolThatIgnoresTerminate)
{
    TTraceToolRun run;
    std::atomic<bool> up{false};
    std::vector<std::string> rawOnly;
    TTraceToolSink sink{[&](std::string_view) { up = true; }, [&](std::string_view l) { rawOnly.emplace_back(l); }};
    // The script ignores TERM and loops on shell built-ins only, so there is no further process
    // that could keep the pipe open after the kill. "|| :" keeps the loop going at the end of
    // input.
    std::thread reader(
        [&] { run.Run("/bin/sh", {"-c", "trap '' TERM; echo up; while :; do read x || :; done"}, "pw", sink); });
    while (!up)
        std::this_thread::yield();
    EXPECT_TRUE(run.ToolRunning());
    run.Terminate();  // ignored
    run.Kill();
    reader.join();
    EXPECT_FALSE(run.ToolRunning());
    EXPECT_TRUE(rawOnly.empty());
}

TEST(TraceStopReport, OnlyTheStoppedLineOfTheSessionIsASuccess)
{
    // The id is compared as a whole: for session 7 the line with 17 is no success, though it ends
    // in "7 stopped". Empty lines around the report are allowed, and no output at all counts as
    // not stopped.
    const struct {
        std::vector<std::string> output;
        bool stopped;
    } cases[] = {
        {{"Trace session ID 7 stopped"}, true},
        {{"", "Trace session ID 7 stopped", ""}, true},
        {{"Trace session ID 99 not found"}, false},
        {{"Trace session ID 17 stopped"}, false},
        {{"Trace session ID 7 started"}, false},
        {{"can not attach to server", "Trace session ID 7"}, false},
        {{}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsTraceStopReport(c.output, 7), c.stopped) << ::testing::PrintToString(c.output);
}

namespace {
// Records each call of the end callback with its lines. ends is declared before end, so it exists
// before the callback can be called and is destroyed after it. The callback points to this object,
// so it must stay where it is.
struct QueuedEnds {
    std::vector<std::vector<std::string>> ends;
    TTraceSessionEnd end{[this](const std::vector<std::string>& lines) { ends.push_back(lines); }};
};
}  // namespace

TEST(TraceSessionEnd, StopReportWaitsForTheToolsEnd)
{
    QueuedEnds q;
    q.end.StopStarted();
    // The result true means that the report has been taken over and will be delivered with the end
    // of the output, so the caller need not pass it on itself.
    EXPECT_TRUE(q.end.StopFinished(true, {"Trace session ID 7 stopped"}));
    EXPECT_TRUE(q.ends.empty());  // held while the tool still writes
    q.end.ToolOutputEnded();
    EXPECT_EQ(q.ends, (std::vector<std::vector<std::string>>{{"Trace session ID 7 stopped"}}));
}

TEST(TraceSessionEnd, OutputEndingWhileTheStopRunsWaitsForItsReport)
{
    QueuedEnds q;
    q.end.StopStarted();
    // ToolOutputEnded waits here until StopFinished is called, so on the test's own thread it
    // would not return.
    std::thread reader([&] { q.end.ToolOutputEnded(); });
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();  // most often the reader is waiting by now; either order must hold
    EXPECT_TRUE(q.end.StopFinished(true, {"Trace session ID 7 stopped"}));
    reader.join();
    EXPECT_EQ(q.ends, (std::vector<std::vector<std::string>>{{"Trace session ID 7 stopped"}}));
}

TEST(TraceSessionEnd, FailedOrLateStopsAreNotHeld)
{
    QueuedEnds failed;
    failed.end.StopStarted();
    EXPECT_FALSE(failed.end.StopFinished(false, {"Trace session ID 99 not found"}));
    EXPECT_FALSE(failed.end.StopSucceeded());
    failed.end.ToolOutputEnded();  // the session ended elsewhere: the end mark alone
    // One end was delivered, with an empty list of lines: the failed stop's text is not part of
    // it.
    EXPECT_EQ(failed.ends, std::vector<std::vector<std::string>>{{}});

    QueuedEnds late;
    late.end.ToolOutputEnded();
    late.end.StopStarted();
    // The end was already delivered when the output ended, so the report is not accepted and no
    // second end follows.
    EXPECT_FALSE(late.end.StopFinished(true, {"Trace session ID 7 stopped"}));
    EXPECT_EQ(late.ends.size(), 1u);
}
