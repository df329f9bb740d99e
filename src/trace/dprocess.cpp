/*
 * Runs a child program and follows it from start to collected exit status. SetCommandLine splits
 * text into FExecutable and FParameters; Execute turns these into an argument vector, opens the
 * pipes, spawns the child and hands the parent's pipe ends to the stream objects. Afterwards the
 * state rests on FRunning and FReaped: RefreshRunning polls and WaitOnExit blocks, and both pass
 * the wait status to TakeExitStatus. Once FReaped is set the process id is not waited for again,
 * because the system may give it to another process.
 */
#include "trace/dprocess.h"

#include "platform/Localizer.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

bool NeedsQuoting(const std::string& argument)
{
    // An empty argument needs quotes too, otherwise it would vanish between two blanks.
    return argument.empty() || argument.find_first_of(" \t\"") != std::string::npos;
}

bool IsSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string FormatText(std::string text, const std::string& s, long long d)
{
    const auto sPos = text.find("%s");
    if (sPos != std::string::npos)
        text.replace(sPos, 2, s);
    const auto dPos = text.find("%d");
    if (dPos != std::string::npos)
        text.replace(dPos, 2, std::to_string(d));
    return text;
}

// A write into a pipe whose reader has gone must come back as a short write, not end the program.
void IgnoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

struct Pipe {
    int read = -1;
    int write = -1;
    bool open() {
        int fds[2];
        // The flag is set in the same call that creates the pipe, so a program started by another
        // thread at that moment cannot inherit an end and hold the pipe open.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
};

void CloseIfOpen(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    // The reset to -1 makes a second call on the same variable harmless.
    fd = -1;
}

// Collects a child that outlives its component, so it never stays a zombie.
void ReapInBackground(pid_t pid)
{
    // The id is captured by value because the thread outlives the TProcess that asked for it.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

std::string QuoteArgument(const std::string& argument)
{
    if (!NeedsQuoting(argument))
        return argument;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine)
{
    std::vector<std::string> words;
    size_t i = 0;
    const size_t n = commandLine.size();
    while (i < n) {
        while (i < n && IsSeparator(commandLine[i]))
            ++i;
        std::string word;
        char quote = 0;
        // Quote characters are kept in the word while it is gathered, and separators inside a
        // quoted stretch do not end it. An unclosed quote runs to the end of the text.
        while (i < n && (quote || !IsSeparator(commandLine[i]))) {
            const char c = commandLine[i++];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            }
            word += c;
        }
        // The pair is removed when it encloses the word: "a b" becomes a b, while --name="a b"
        // starts with a dash and keeps its quotes. A word left empty, from "" or from trailing
        // blanks, is not added.
        if (word.size() >= 2 && (word.front() == '"' || word.front() == '\'') && word.back() == word.front())
            word = word.substr(1, word.size() - 2);
        if (!word.empty())
            words.push_back(word);
    }
    return words;
}

TProcess::TProcess() = default;

TProcess::~TProcess()
{
    // The pipe ends close first, so a child waiting for input sees its end; then a child not yet
    // collected goes to the background waiter.
    FInputStream.reset();
    FOutputStream.reset();
    FStderrStream.reset();
    ReleaseProcessHandles();
}

void TProcess::ReleaseProcessHandles()
{
    if (FProcessHandle > 0 && !FReaped)
        ReapInBackground(FProcessHandle);
    FReaped = true;
}

void TProcess::SetCommandLine(const std::string& value)
{
    // Setting the same text again does not split it anew, so changes made to the executable or
    // parameters since then survive.
    if (value == FCommandLine)
        return;
    FCommandLine = value;
    std::vector<std::string> words = SplitCommandLine(value);
    FParameters.clear();
    if (words.empty())
        return;
    FExecutable = words.front();
    FParameters.assign(words.begin() + 1, words.end());
}

void TProcess::SetOptions(TProcessOptions value)
{
    // Conflicting flags are settled on entry: poNewConsole drops poNoConsole, and poRunSuspended
    // drops poWaitOnExit. Passing 3, for instance, stores 1.
    if (value & poNewConsole)
        value &= ~static_cast<unsigned>(poNoConsole);
    if (value & poRunSuspended)
        value &= ~static_cast<unsigned>(poWaitOnExit);
    FProcessOptions = value;
}

void TProcess::SetWindowColumns(uint32_t value)
{
    // A non-zero value also marks the setting as used. Zero is stored but does not take the mark
    // away; the other single-value window setters work the same way.
    if (value != 0)
        FStartupOptions |= suoUseCountChars;
    dwXCountchars = value;
}

void TProcess::SetWindowRows(uint32_t value)
{
    if (value != 0)
        FStartupOptions |= suoUseCountChars;
    dwYcountChars = value;
}

void TProcess::SetWindowWidth(uint32_t value)
{
    if (value != 0)
        FStartupOptions |= suoUseSize;
    dwXSize = value;
}

void TProcess::SetWindowHeight(uint32_t value)
{
    if (value != 0)
        FStartupOptions |= suoUseSize;
    dwYsize = value;
}

void TProcess::SetWindowLeft(uint32_t value)
{
    if (value != 0)
        FStartupOptions |= suoUsePosition;
    dwx = value;
}

void TProcess::SetWindowTop(uint32_t value)
{
    if (value != 0)
        FStartupOptions |= suoUsePosition;
    dwy = value;
}

TRect TProcess::WindowRect() const
{
    // The sums are made in 64 bits, so a large position plus a large size does not wrap. Left 10
    // and width 300 give Right 310.
    return TRect{dwx, dwy, int64_t(dwx) + dwXSize, int64_t(dwy) + dwYsize};
}

void TProcess::SetWindowRect(const TRect& value)
{
    dwx = static_cast<uint32_t>(value.Left);
    dwy = static_cast<uint32_t>(value.Top);
    dwXSize = static_cast<uint32_t>(value.Right - value.Left);
    dwYsize = static_cast<uint32_t>(value.Bottom - value.Top);
    // Both marks are set whatever the numbers are, unlike in the single setters, where zero sets
    // none.
    FStartupOptions |= suoUseSize | suoUsePosition;
}

// Stores how the child ended: exit(3) gives 3, while death by SIGTERM, signal 15, gives 143. Call
// it with a status that waitpid delivered for an ended child, since it marks the child as
// collected.
void TProcess::TakeExitStatus(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        FExitCode = static_cast<uint32_t>(WEXITSTATUS(waitStatus));
    else if (WIFSIGNALED(waitStatus))
        FExitCode = 128u + static_cast<uint32_t>(WTERMSIG(waitStatus));  // as shells report it
    FRunning = false;
    FReaped = true;
}

void TProcess::RefreshRunning()
{
    if (!FRunning || FReaped)
        return;
    int status = 0;
    pid_t got;
    do {
        // WNOHANG makes waitpid return 0 while the child still runs; neither branch below applies
        // then and the state stays as it is.
        got = ::waitpid(FProcessHandle, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == FProcessHandle && (WIFEXITED(status) || WIFSIGNALED(status)))
        TakeExitStatus(status);
    else if (got < 0) {
        FRunning = false;  // not ours to wait for any more
        FReaped = true;
    }
}

bool TProcess::Running()
{
    RefreshRunning();
    return FRunning;
}

bool TProcess::Active()
{
    return Running();
}

void TProcess::SetActive(bool value)
{
    // The comparison uses the refreshed state, so activating after the child has ended starts it
    // again. Deactivating sends the signal and returns without waiting.
    if (value == Running())
        return;
    if (value)
        Execute();
    else
        Terminate(0);
}

int TProcess::ExitStatus()
{
    RefreshRunning();
    // Execute resets the code to 0, so 0 is also what a running child shows here; ask Running to
    // tell that from a successful end.
    return static_cast<int>(FExitCode);
}

int TProcess::ExitCode()
{
    RefreshRunning();
    return FRunning ? 0 : static_cast<int>(FExitCode);
}

std::string TProcess::BuildCommandLine() const
{
    // This text serves the error messages; Execute passes the vector to the system instead. A set
    // command line wins over the application name, and without both the line is put together with
    // quotes, such as "my tool" -x.
    if (!FApplicationName.empty() || !FCommandLine.empty())
        return FCommandLine.empty() ? FApplicationName : FCommandLine;
    std::string line = QuoteArgument(FExecutable);
    for (const std::string& p : FParameters)
        line += " " + QuoteArgument(p);
    return line;
}

void TProcess::OpenPipeStreams(int input, int output, int error)
{
    FInputStream.reset(input >= 0 ? new TOutputPipeStream(input) : nullptr);
    FOutputStream.reset(output >= 0 ? new TInputPipeStream(output) : nullptr);
    FStderrStream.reset(error >= 0 ? new TInputPipeStream(error) : nullptr);
}

void TProcess::Execute()
{
    if (FApplicationName.empty() && FCommandLine.empty() && FExecutable.empty())
        throw EProcess(Loc("Cannot execute empty command-line"));
    IgnoreBrokenPipes();

    // What runs is the executable and its parameters (a command line was split into them when set);
    // an application name replaces only the program that is started.
    std::vector<std::string> argv = FParameters;
    // The first entry is the name the program sees as its own. It stays the executable even when
    // an application name selects a different file to start.
    argv.insert(argv.begin(), FExecutable.empty() ? FApplicationName : FExecutable);
    const std::string program = FApplicationName.empty() ? FExecutable : FApplicationName;
    const std::string commandLine = BuildCommandLine();

    const bool usePipes = (FProcessOptions & poUsePipes) != 0;
    const bool stderrToOutput = (FProcessOptions & poStderrToOutPut) != 0;
    Pipe in, out, err;
    if (usePipes) {
        const bool opened = in.open() && out.open() && (stderrToOutput || err.open());
        if (!opened) {
            // Saved before the cleanup, because close may overwrite errno. The pipes that were not
            // opened still hold -1 and are skipped.
            const int code = errno;
            for (int* fd : {&in.read, &in.write, &out.read, &out.write, &err.read, &err.write})
                CloseIfOpen(*fd);
            throw EProcess(FormatText(Loc("Failed to execute %s : %d"), commandLine, code));
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // An ignored SIGPIPE and the caller's blocked signals would both pass to the new program. The
    // child therefore starts with SIGPIPE at its default action and an empty signal mask.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (FProcessOptions & poNewProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 makes the child the leader of a new group whose id is its own process id.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);
    if (usePipes) {
        // These actions run in the child in the order they are added, so the copies onto 0, 1 and
        // 2 are made before the higher descriptors are closed. The copies do not carry
        // close-on-exec and survive the program start.
        posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, stderrToOutput ? out.write : err.write, STDERR_FILENO);
    }
    // Whatever else the process holds without close-on-exec (the client library's socket to the
    // server, a pipe some library opened) stays out of the child: only 0, 1 and 2 go across.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (!FCurrentDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, FCurrentDirectory.c_str());

    // The pointers refer into the strings of argv, which must not change until the spawn call
    // returns; the null entry ends the list.
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    // A non-empty list replaces the parent's environment as a whole; an empty one lets the child
    // inherit it.
    std::vector<std::string> environment = FEnvironment;
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    // A bare name such as gzip is looked up in PATH; a name with a slash is taken as a path.
    const bool searchPath = program.find('/') == std::string::npos;
    const int rc = (searchPath ? posix_spawnp : posix_spawn)(&pid, program.c_str(), &actions, &attributes,
                                                             args.data(),
                                                             FEnvironment.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    if (usePipes) {
        // The parent must drop the child's ends. While it kept out.write open, reading the output
        // would never reach the end, even after the child had gone.
        CloseIfOpen(in.read);
        CloseIfOpen(out.write);
        CloseIfOpen(err.write);
        // Done before rc is checked, so the streams own the remaining ends after a failed start
        // too. With stderr merged into the output, err.read is still -1 and no error stream
        // exists.
        OpenPipeStreams(in.write, out.read, err.read);
    }
    // The spawn functions return the error number rather than setting errno.
    if (rc != 0)
        throw EProcess(FormatText(Loc("Failed to execute %s : %d"), commandLine, rc));

    FProcessHandle = pid;
    FThreadHandle = pid;
    FProcessID = pid;
    FThreadID = pid;
    FRunning = true;
    FReaped = false;
    FExitCode = 0;
    if ((FProcessOptions & poWaitOnExit) && !(FProcessOptions & poRunSuspended))
        WaitOnExit();
}

bool TProcess::WaitOnExit()
{
    if (FProcessHandle <= 0 || FReaped) {
        const bool waited = FProcessHandle > 0;  // already collected: the status is known
        FRunning = false;
        return waited;
    }
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(FProcessHandle, &status, 0);
    } while (got < 0 && errno == EINTR);
    FRunning = false;
    if (got != FProcessHandle)
        return false;
    TakeExitStatus(status);
    return true;
}

bool TProcess::Terminate(int)
{
    // The exit code cannot be chosen here; SIGTERM lets the program end cleanly.
    if (!Running())
        return false;
    return ::kill(FProcessHandle, SIGTERM) == 0;
}

int TProcess::Suspend()
{
    // A stopped child still counts as running, since waitpid is called without asking for stops.
    if (!Running())
        return -1;
    return ::kill(FProcessHandle, SIGSTOP) == 0 ? 0 : -1;
}

int TProcess::Resume()
{
    if (!Running())
        return -1;
    return ::kill(FProcessHandle, SIGCONT) == 0 ? 0 : -1;
}

void TProcess::CloseInput()
{
    // Destroying the stream closes the descriptor. Input returns null from then on, and a pointer
    // fetched earlier is no longer valid.
    FInputStream.reset();
}

void TProcess::CloseOutput()
{
    FOutputStream.reset();
}

void TProcess::CloseStderr()
{
    FStderrStream.reset();
}
