#pragma once
// A settings file that cannot be written must never end the program. Every write of the store
// that is not a dialog's own OK (start-up, a window that closes, the mail and update workers) runs
// guarded: the first failure of a session is shown once, queued to the event loop (never from the
// destructor that wrote; once the program is closing, the log only), every failure goes to the log,
// and the program goes on with the values in memory.
#include "platform/SettingsStore.h"

#include <exception>
#include <string>

// What a person reads about a failed write: which file, and why.
std::string SettingsFailureText(const SettingsError& error);

// Reports one failure as described above. Safe from any thread and from a destructor.
void ReportSettingsFailure(const SettingsError& error) noexcept;
// Anything else that escaped a write (out of memory, say): logged only.
void ReportSettingsException(const char* what, const char* message) noexcept;

// Runs `write`; a failure is reported and goes no further. False when it failed.
template <class Write>
bool GuardedSettingsWrite(const char* what, Write&& write) noexcept
{
    try {
        write();
        return true;
    } catch (const SettingsError& e) {
        ReportSettingsFailure(e);
    } catch (const std::exception& e) {
        ReportSettingsException(what, e.what());
    } catch (...) {
        ReportSettingsException(what, "unknown exception");
    }
    return false;
}

// Tests: the next failure is shown again.
void ResetSettingsFailureReport();
