#pragma once
// Writes a crash report ("*.el") when the program dies of a fatal signal. Everything the signal
// handler needs (the folder's descriptor, the texts, the unwinder) is made ready at install time,
// so that the handler itself only makes async-signal-safe calls.
#include <string>

// "$XDG_STATE_HOME/varkest" (or "~/.local/state/varkest"): the program's state directory.
std::string varkestStateDirectory();
// The folder the crash reports go into, and that the main window's send action mails.
std::string exceptionFolder();

// Installs the handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. Creates the folder.
// Returns false (and installs nothing) when the folder cannot be opened.
bool installCrashReporter(const std::string& folder, const std::string& programName, const std::string& version);
// Removes the handlers again (tests).
void uninstallCrashReporter();
