/*
 * Reports failures of the settings file to the log and, at most once until the report is reset, to
 * the user. The message is queued to the application's event loop, so the reporting code neither
 * waits for a dialog nor has to run on the main thread. The reporting functions are noexcept and
 * can be called while another error is being handled.
 */
#include "shell/SettingsGuard.h"

#include "platform/Localizer.h"
#include "platform/LogSink.h"
#include "platform/MessageLayer.h"
#include "shell/ZVK_Declaration.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>

namespace {

const char* const rsSettingsNotWritten = "Die Einstellungsdatei %s kann nicht geschrieben werden: %s. "
                                         "Das Programm arbeitet mit den Einstellungen im Speicher weiter.";
const char* const rsSettingsNotRead = "Die Einstellungsdatei %s kann nicht gelesen werden: %s. "
                                      "Sie wird nicht überschrieben; das Programm arbeitet mit den "
                                      "Einstellungen im Speicher weiter.";

std::atomic<bool> failureShown{false};

std::string ReplaceFirst(std::string text, const std::string& value)
{
    if (size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

// Swallows everything, because an exception leaving a noexcept caller would end the program.
void LogLine(const std::string& line) noexcept
{
    try {
        OutputDebugLine(line);
    } catch (...) {
    }
}

}  // namespace

std::string SettingsFailureText(const SettingsError& error)
{
    const bool unreadable = error.cause() == SettingsError::Cause::UnreadableFile;
    // The inner call fills the first "%s" with the file name, which leaves the second for the
    // reason; a translation must keep that order.
    return ReplaceFirst(ReplaceFirst(Loc(unreadable ? rsSettingsNotRead : rsSettingsNotWritten), error.fileName()),
                        error.reason());
}

void ReportSettingsFailure(const SettingsError& error) noexcept
{
    LogLine(std::string("Varkest: settings: ") + error.what());
    // Testing and setting in one atomic step lets only one of two threads that fail together go on
    // to the message.
    if (failureShown.exchange(true))
        return;
    try {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || ProgramClosing)
            return;
        // The text is built now, since the error object may be gone when the queued call runs.
        QMetaObject::invokeMethod(
            app,
            [text = SettingsFailureText(error)] {
                // The program may have begun to close while the message waited.
                if (!ProgramClosing)
                    ShowError(text);
            },
            Qt::QueuedConnection);
    } catch (...) {
    }
}

// Writes to the log only and leaves failureShown alone, so a later file failure can still be
// shown.
void ReportSettingsException(const char* what, const char* message) noexcept
{
    LogLine(std::string("Varkest: settings: ") + what + ": " + message);
}

void ResetSettingsFailureReport()
{
    failureShown = false;
}
