/*
 * Tests the process class and its pipe streams with real shell children, along with the helpers
 * that quote and split command lines. A test sets the executable, parameters and options, calls
 * Execute, reads the output to its end and then waits for the exit status. Reading before waiting
 * matters for larger outputs, since a child blocks on a full pipe until someone reads. Other tests
 * cover the child's surroundings, such as environment, directory and inherited descriptors, and
 * the errors of streams and failed starts.
 */
#include "trace/dprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>
#include <string>

namespace {

// Stops at the first read that returns 0, the end of output. A failed read throws instead, so it
// cannot pass for a short output.
std::string ReadAll(TInputPipeStream* stream)
{
    std::string text;
    char buffer[7];  // small on purpose: output arrives in several reads
    for (int64_t got; (got = stream->Read(buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    return text;
}

// A shell child: the script is one argument, the rest become $1, $2, ...
void RunShell(TProcess& p, const std::string& script, std::vector<std::string> args = {})
{
    p.SetExecutable("/bin/sh");
    // The shell takes the first argument after the script as $0. The extra "sh" fills that place,
    // so args begins at $1.
    std::vector<std::string> params{"-c", script, "sh"};
    params.insert(params.end(), args.begin(), args.end());
    p.SetParameters(params);
    p.SetOptions(poUsePipes | poStderrToOutPut);
    p.Execute();
}

}  // namespace

TEST(QuoteArgument, WrapsOnlyWhatTheSplitterWouldCut)
{
    // A blank, a tab, a quote or an empty text calls for quotes. Inside them a backslash matters
    // only in front of a quote, including the closing one, which a single trailing backslash would
    // otherwise escape.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"C:\\dir\\file", "C:\\dir\\file"},    // backslashes alone stay as they are
        {"with blank", "\"with blank\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\"b", "\"a\\\"b\""},
        {"dir with blank\\", "\"dir with blank\\\\\""},  // the trailing backslash is doubled
        {"x\\\"y", "\"x\\\\\\\"y\""},                    // a backslash before a quote is doubled, then the quote escaped
        {"", "\"\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuoteArgument(c.in), c.out) << c.in;
}

TEST(SplitCommandLine, QuotedStretchesAndSeparators)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitCommandLine("\"/opt/my tools/prog\"  -switch"), (V{"/opt/my tools/prog", "-switch"}));
    EXPECT_EQ(SplitCommandLine(" \t\r\n a  b\n"), (V{"a", "b"}));
    // Either kind of quote can open a stretch at the start of a word, and the other kind is then
    // ordinary text inside it.
    EXPECT_EQ(SplitCommandLine("'it \"is\" one' x"), (V{"it \"is\" one", "x"}));
    EXPECT_EQ(SplitCommandLine("a\"b c\"d"), (V{"a\"b c\"d"}));  // quotes inside a word stay
    // As empty words are dropped here, an empty argument has to be given through SetParameters,
    // which keeps it.
    EXPECT_EQ(SplitCommandLine("\"\" ''"), V{});                  // empty words are dropped
    EXPECT_EQ(SplitCommandLine(""), V{});
}

TEST(TProcess, CommandLineSetsExecutableAndParameters)
{
    TProcess p;
    // Set first to show that SetCommandLine replaces earlier parameters rather than adding to
    // them.
    p.SetParameters({"old"});
    p.SetCommandLine("\"C:\\Program Files\\tool.exe\"  -z");
    EXPECT_EQ(p.Executable(), "C:\\Program Files\\tool.exe");
    EXPECT_EQ(p.Parameters(), std::vector<std::string>{"-z"});
}

TEST(TProcess, OptionAndStartupRules)
{
    TProcess p;
    // Waiting for a child that starts suspended could not end, so the wait option is dropped. Of
    // the two console options below, the new console wins.
    p.SetOptions(poRunSuspended | poWaitOnExit);
    EXPECT_EQ(p.Options(), TProcessOptions(poRunSuspended));
    p.SetOptions(poNoConsole | poNewConsole);
    EXPECT_EQ(p.Options(), TProcessOptions(poNewConsole));

    // A height of 0 does not count as a size that was set, so the flag stays off.
    p.SetWindowHeight(0);
    EXPECT_EQ(p.StartupOptions(), 0u);
    p.SetWindowHeight(300);
    EXPECT_EQ(p.StartupOptions(), TStartupOptions(suoUseSize));
    // The values are left, top, right and bottom: 110 - 10 gives the width 100 and 70 - 20 the
    // height 50. A rectangle sets the size and the position flag together.
    p.SetWindowRect({10, 20, 110, 70});
    EXPECT_EQ(p.WindowWidth(), 100u);
    EXPECT_EQ(p.WindowHeight(), 50u);
    EXPECT_EQ(p.StartupOptions(), TStartupOptions(suoUseSize | suoUsePosition));
}

TEST(TProcess, StderrJoinsOutputAndEndsWithTheChild)
{
    TProcess p;
    RunShell(p, "echo out; echo err >&2; exit 3");
    ASSERT_NE(p.Output(), nullptr);
    EXPECT_EQ(p.Stderr(), nullptr);
    // Both outputs share one pipe, so the order in which the child wrote them is kept.
    EXPECT_EQ(ReadAll(p.Output()), "out\nerr\n");
    // A request for no bytes returns 0 without needing a buffer.
    EXPECT_EQ(p.Output()->Read(nullptr, 0), 0);
    EXPECT_TRUE(p.WaitOnExit());
    EXPECT_FALSE(p.Running());
    EXPECT_EQ(p.ExitStatus(), 3);
    EXPECT_EQ(p.ExitCode(), 3);
}

TEST(TProcess, SeparateStderrStream)
{
    TProcess p;
    p.SetExecutable("/bin/sh");
    p.SetParameters({"-c", "echo out; echo err >&2"});
    p.SetOptions(poUsePipes);
    p.Execute();
    ASSERT_NE(p.Stderr(), nullptr);
    // Reading one stream to its end before the other works because the few bytes of error output
    // fit into their pipe. A child that fills it would block, and its standard output would not
    // end.
    EXPECT_EQ(ReadAll(p.Output()), "out\n");
    EXPECT_EQ(ReadAll(p.Stderr()), "err\n");
    EXPECT_TRUE(p.WaitOnExit());
    EXPECT_EQ(p.ExitStatus(), 0);
}

TEST(TProcess, ArgumentsArriveUnchangedWithoutAShell)
{
    TProcess p;
    // Each value would change if it passed through a shell's parsing or were joined and split
    // again. The brackets printed around each argument make the empty one visible too.
    const std::vector<std::string> args{"a b", "say \"x\"", "", "$(id) `id` ; | &", "tail\\"};
    RunShell(p, "for a in \"$@\"; do printf '[%s]' \"$a\"; done", args);
    EXPECT_EQ(ReadAll(p.Output()), "[a b][say \"x\"][][$(id) `id` ; | &][tail\\]");
    p.WaitOnExit();
}

TEST(TProcess, InputClosesToEndTheChild)
{
    TProcess p;
    RunShell(p, "read line; echo \"got $line\"; exit 7");
    EXPECT_TRUE(p.Running());
    // ExitCode gives 0 here as well, so a 0 says nothing about success until Running() is false.
    EXPECT_EQ(p.ExitCode(), 0);  // still running
    const std::string text = "secret\n";
    EXPECT_EQ(p.Input()->Write(text.data(), static_cast<int64_t>(text.size())), 7);
    // Closing also drops the stream object, so a pointer taken from Input() earlier must not be
    // used after this.
    p.CloseInput();
    EXPECT_EQ(p.Input(), nullptr);
    EXPECT_EQ(ReadAll(p.Output()), "got secret\n");
    p.WaitOnExit();
    EXPECT_EQ(p.ExitCode(), 7);
}

TEST(TProcess, PipeSeekAndWrongDirections)
{
    TProcess p;
    // The child writes 16 bytes, and cat then keeps it alive until its input is closed, so the
    // output does not end during the seeks.
    RunShell(p, "printf 0123456789abcdef; cat >/dev/null");
    TInputPipeStream* out = p.Output();
    char buffer[4];
    ASSERT_EQ(out->Read(buffer, 4), 4);
    EXPECT_EQ(out->Seek(0, TSeekOrigin::soCurrent), 4);
    // A pipe can move forward only by reading bytes and dropping them. From position 4 to 10 that
    // is 6 bytes, and the next byte, after the ten digits, is 'a'.
    EXPECT_EQ(out->Seek(10, TSeekOrigin::soBeginning), 10);  // skips 6 bytes
    ASSERT_EQ(out->Read(buffer, 1), 1);
    EXPECT_EQ(buffer[0], 'a');
    // The position is 11 by now. Going back would need bytes already consumed, and the end of a
    // pipe is not known, so both kinds of seek are refused.
    EXPECT_THROW(out->Seek(2, TSeekOrigin::soBeginning), EPipeSeek);
    EXPECT_THROW(out->Seek(-1, TSeekOrigin::soCurrent), EPipeSeek);
    EXPECT_THROW(out->Seek(0, TSeekOrigin::soEnd), EPipeSeek);
    try {
        out->Write("x", 1);
        FAIL();
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), "Cannot write to this stream, not implemented");
    }
    try {
        p.Input()->Read(buffer, 1);
        FAIL();
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), "Cannot read from this stream, not implemented");
    }
    try {
        p.Input()->Seek(0, TSeekOrigin::soCurrent);
        FAIL();
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), "Invalid seek in TProcess");
    }
    p.CloseInput();
    // With the input closed the child ends, and 5 of its 16 bytes are left to skip, so a seek by
    // 100 runs into the end. Were the input still open, the seek would wait for more output.
    EXPECT_THROW(out->Seek(100, TSeekOrigin::soCurrent), EStreamError);  // past what the child wrote
    p.WaitOnExit();
}

TEST(InputPipeStream, AFailedReadIsAnErrorNotTheEndOfOutput)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    // Two descriptors on which read() fails for different reasons. The system's reason has to
    // appear in the message.
    const struct {
        const char* name;
        int descriptor;
        const char* reason;
    } cases[] = {
        {"a write-only end", pipeEnds[1], "Bad file descriptor"},
        {"a directory", ::open("/", O_RDONLY | O_DIRECTORY), "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TInputPipeStream stream(c.descriptor);
        char buffer[8];
        try {
            stream.Read(buffer, sizeof buffer);
            FAIL() << "read as the end of output";
        } catch (const EPipeError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        // A forward seek reads, so it meets the same error. A seek by 0 reads nothing and returns
        // the position, which is still 0.
        EXPECT_THROW(stream.Seek(3, TSeekOrigin::soCurrent), EPipeError);
        EXPECT_EQ(stream.Seek(0, TSeekOrigin::soCurrent), 0);
    }
}

TEST(InputPipeStream, NonBlockingPipeStillWaitsForTheChild)
{
    // Whoever set the descriptor non-blocking, "no bytes yet" is not the end of the child's output.
    TProcess p;
    // The delay lets the first read find the pipe empty while the child is still alive, which on a
    // non-blocking descriptor is an error code and not an end of output.
    RunShell(p, "sleep 0.2; echo late");
    const int fd = p.Output()->Handle();
    // Adds the flag to those already set, so that the other flags stay as they are.
    ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
    EXPECT_EQ(ReadAll(p.Output()), "late\n");
    p.WaitOnExit();
}

TEST(TProcess, StartFailures)
{
    TProcess empty;
    try {
        empty.Execute();
        FAIL();
    } catch (const EProcess& e) {
        EXPECT_STREQ(e.what(), "Cannot execute empty command-line");
    }
    // No child was started, so there is nothing to wait for or to end, and both calls say so by
    // returning false instead of throwing.
    EXPECT_FALSE(empty.WaitOnExit());
    EXPECT_FALSE(empty.Terminate(0));

    TProcess missing;
    missing.SetExecutable("/nonexistent/trace tool");
    missing.SetParameters({"-x"});
    missing.SetOptions(poUsePipes | poStderrToOutPut);
    try {
        missing.Execute();
        FAIL();
    } catch (const EProcess& e) {
        // The message shows the command line with quotes where they are needed: around the path
        // with the blank, not around -x.
        EXPECT_STREQ(e.what(), "Failed to execute \"/nonexistent/trace tool\" -x : 2");
    }
    EXPECT_FALSE(missing.Running());
    ASSERT_NE(missing.Output(), nullptr);  // the parent's end is there and reads nothing
    char c;
    EXPECT_EQ(missing.Output()->Read(&c, 1), 0);
}

TEST(TProcess, TerminateEndsARunningChild)
{
    TProcess p;
    // exec makes the sleep itself the child. Otherwise it could survive the shell and keep the
    // pipe open, and ReadAll would wait for it.
    RunShell(p, "exec sleep 30");
    EXPECT_TRUE(p.Terminate(0));
    EXPECT_EQ(ReadAll(p.Output()), "");
    EXPECT_TRUE(p.WaitOnExit());
    // A child ended by a signal reports 128 plus the signal number, as shells do; SIGTERM is 15.
    EXPECT_EQ(p.ExitStatus(), 128 + 15);
    EXPECT_FALSE(p.Terminate(0));
}

TEST(TProcess, SuspendAndResume)
{
    TProcess p;
    RunShell(p, "read x; echo done");
    EXPECT_EQ(p.Suspend(), 0);
    // The child has to be resumed before its output is read, as a stopped process cannot react to
    // the closed input.
    EXPECT_EQ(p.Resume(), 0);
    p.CloseInput();
    EXPECT_EQ(ReadAll(p.Output()), "done\n");
    p.WaitOnExit();
    // The child has ended and been waited for, so there is no process left to suspend.
    EXPECT_EQ(p.Suspend(), -1);
}

TEST(TProcess, EnvironmentDirectoryAndPathSearch)
{
    TProcess p;
    p.SetExecutable("sh");  // found on PATH
    p.SetParameters({"-c", "echo \"$ONLY:$HOME:$(pwd)\""});
    // The list replaces the parent's environment instead of adding to it, which is why $HOME comes
    // out empty between the two colons.
    p.SetEnvironment({"ONLY=1", "PATH=/usr/bin:/bin"});
    p.SetCurrentDirectory("/tmp");
    p.SetOptions(poUsePipes | poWaitOnExit);
    p.Execute();  // waits: output fits the pipe
    EXPECT_FALSE(p.Running());
    // /tmp may be a symbolic link. pwd in the child prints the resolved path, so the expected text
    // is resolved too.
    EXPECT_EQ(ReadAll(p.Output()), "1::" + std::filesystem::canonical("/tmp").string() + "\n");
}

TEST(TProcess, ChildGetsOnlyTheStandardDescriptors)
{
    // What the parent holds without close-on-exec (the client library's socket to the server, for
    // one) must not reach the child, with pipes or without.
    // Far above the lowest free number, which the child's own first descriptor takes when the
    // parent holds nothing above 2 (run outside ctest).
    const int opened = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(opened, 0);
    // F_DUPFD takes the lowest free number from 100 up, and the copy does not carry close-on-exec.
    // It would therefore reach the child unless the process class sees to it.
    const int inherited = ::fcntl(opened, F_DUPFD, 100);
    ::close(opened);
    ASSERT_GE(inherited, 100);
    for (const bool pipes : {true, false}) {
        SCOPED_TRACE(pipes ? "with pipes" : "without pipes");
        const std::string marker = ::testing::TempDir() + "/fds-" + std::to_string(::getpid());
        TProcess p;
        p.SetExecutable("/bin/sh");
        // The list goes to a file named by $1, so the same check works in the round without pipes.
        p.SetParameters({"-c", "ls /proc/self/fd > \"$1\"", "sh", marker});
        p.SetOptions(pipes ? (poUsePipes | poWaitOnExit) : poWaitOnExit);
        // Both option sets wait for the exit, so the file is complete when it is read below.
        p.Execute();
        std::ifstream in(marker);
        std::vector<int> fds;
        for (int fd; in >> fd;)
            fds.push_back(fd);
        std::filesystem::remove(marker);
        // 0-2, the descriptor ls reads /proc/self/fd through, and the one the redirection opened
        // over standard output is 1 again: so at most one above 2, and never the inherited one.
        EXPECT_EQ(std::count(fds.begin(), fds.end(), inherited), 0);
        EXPECT_LE(std::count_if(fds.begin(), fds.end(), [](int fd) { return fd > 2; }), 1);
    }
    ::close(inherited);
}
