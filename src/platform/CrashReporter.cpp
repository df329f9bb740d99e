/*
 * Prepares a crash folder and handlers for fatal signals, then writes one report when such a
 * signal arrives. Installation fills the file-level descriptor and text buffers before it
 * registers the handler, which reads them without allocating strings. After writing, the handler
 * hands the signal back to its default action, so the process still ends.
 */
#include "platform/CrashReporter.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kTextSize = 512;

// -1 while no folder is open; otherwise owned here and closed on reinstall or uninstall.
int folderFd = -1;
char programText[kTextSize];
char versionText[kTextSize];
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];

void copyText(char* to, const std::string& from)
{
    // strncpy adds no terminator when the source fills the count, so the last byte is set by hand;
    // longer texts are cut to 511 bytes.
    std::strncpy(to, from.c_str(), kTextSize - 1);
    to[kTextSize - 1] = 0;
}

void writeText(int fd, const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        // write may take only part of the text, so the loop continues from the first unwritten
        // byte and gives up on an error.
        const ssize_t n = write(fd, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

// Decimal digits of a non-negative number into buf (async-signal-safe).
char* formatNumber(unsigned long long value, char* end)
{
    *--end = 0;
    // Digits are filled in backwards from the end of the buffer: 407 stores 7, 0, 4. The do-while
    // makes 0 come out as "0" rather than as an empty text.
    do {
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    return end;
}

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV (access violation)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGABRT: return "SIGABRT (abort)";
    default: return "signal";
    }
}

void onFatalSignal(int sig, siginfo_t*, void*)
{
    // Both numbers share one buffer, which works because strcat copies the first before the second
    // is formatted.
    char number[32], name[128] = "crash_";
    // crash_<seconds>_<pid>.el, unique enough for one crash per process.
    std::strcat(name, formatNumber(static_cast<unsigned long long>(time(nullptr)), number + sizeof number));
    std::strcat(name, "_");
    std::strcat(name, formatNumber(static_cast<unsigned long long>(getpid()), number + sizeof number));
    std::strcat(name, ".el");
    // O_EXCL refuses an existing name, so an earlier report is not overwritten. If opening fails,
    // the report is skipped but the signal is still raised below.
    const int fd = openat(folderFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeText(fd, "Program: ");
        writeText(fd, programText);
        writeText(fd, "\nVersion: ");
        writeText(fd, versionText);
        writeText(fd, "\nSignal: ");
        writeText(fd, signalName(sig));
        writeText(fd, "\nTime (Unix seconds): ");
        writeText(fd, formatNumber(static_cast<unsigned long long>(time(nullptr)), number + sizeof number));
        writeText(fd, "\nCall stack:\n");
        void* frames[128];
        const int count = backtrace(frames, 128);
        backtrace_symbols_fd(frames, count, fd);
        close(fd);
    }
    // Let the default action end the process (and write a core where that is enabled).
    signal(sig, SIG_DFL);
    // The signal is blocked while its own handler runs, so this one takes effect when the handler
    // returns.
    raise(sig);
}

}  // namespace

std::string varkestStateDirectory()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // An empty variable counts as unset.
    if (state && *state) return std::string(state) + "/varkest";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/state/varkest";
}

std::string exceptionFolder()
{
    return varkestStateDirectory() + "/Exception";
}

bool installCrashReporter(const std::string& folder, const std::string& programName, const std::string& version)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Opened before the old descriptor is closed, so a failure leaves an earlier installation
    // working. Errors from creating the folder show up here.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    if (folderFd >= 0) close(folderFd);
    folderFd = fd;
    copyText(programText, programName);
    copyText(versionText, version);
    // The first call loads the unwinder; doing it now keeps malloc and dlopen out of the handler.
    void* warmUp[4];
    backtrace(warmUp, 4);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        struct sigaction sa {};
        sa.sa_sigaction = onFatalSignal;
        sa.sa_flags = SA_SIGINFO | SA_RESETHAND;
        sigemptyset(&sa.sa_mask);
        // Keeps the earlier action for uninstallCrashReporter to restore.
        sigaction(kSignals[i], &sa, &previous[i]);
    }
    return true;
}

void uninstallCrashReporter()
{
    // Handlers go first, so none of them is left using a closed descriptor.
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) sigaction(kSignals[i], &previous[i], nullptr);
    if (folderFd >= 0) close(folderFd);
    folderFd = -1;
}
