#pragma once
// Program-wide state of the shell: the program settings copied from the settings store by
// ReadProgramSettings, the state flags of the program, and the four routines through which every
// reader and writer of a database profile reaches its values.
#include <QString>

#include <atomic>
#include <cstdint>
#include <stdexcept>

class QDomDocument;

// --- Program settings and state flags (all zero, false or empty at program start) ---------------

extern int ProgramLanguage;          // 1 DE, 2 EN, 3 PT, 4 HUN; 0 without language files
extern bool LanguageFolderExists;    // a folder "Language" lies beside the program
extern bool LocalizerActive;         // the localizer was set up on that folder
extern int UpdateInterval;           // 0 every start, 1 daily, otherwise weekly
extern double LastUpdate;            // last update check, days since 1899-12-30; 0: never
extern bool UpdateCheckDue;          // an update check runs at this start
extern uint32_t InstanceMessage;     // identifier of the single-instance message
extern bool MinimizeToTaskbar;       // close minimises (true) or hides in the notification area
extern bool ShowAlarms;              // balloon notice for every new alarm
extern bool MailSend;                // alarm mails are sent
extern QString MailPassword;         // the decrypted SMTP password
extern QString DefaultExportDirectory;
extern bool ScrollbarOldStyle;       // classic scroll bars
extern bool AlarmPageInWebBrowser;   // false at start and never true
extern bool Is64BitProgram;
// Set by the close action; read by timers of the main window and of the monitoring windows.
extern std::atomic<bool> ProgramClosing;

// --- Database profile values --------------------------------------------------------------------
// A section is the first child element of the root with the section's name, a node the first child
// element of its section with the node's name; callers pass "Value" as the attribute.

class ProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The attribute's text (also when empty); the default when the root, section, node or attribute is
// missing. Never raises.
QString ReadXMLValue(const QDomDocument& xml, const QString& section, const QString& node, const QString& attribute,
                     const QString& defaultValue);
// The attribute as a decimal 32-bit integer; the default when it is missing, empty or no integer.
// Never raises.
int ReadXMLValueInt(const QDomDocument& xml, const QString& section, const QString& node, const QString& attribute,
                    int defaultValue);
// Sets the attribute, appending a missing section as the root's last child and a missing node as
// its section's last child; nothing else changes. Raises ProfileError when there is no root element.
void WriteXMLValue(QDomDocument& xml, const QString& section, const QString& node, const QString& attribute,
                   const QString& value);
void WriteXMLValueInt(QDomDocument& xml, const QString& section, const QString& node, const QString& attribute,
                      int value);

// Profile Booleans: written "True" or "False", true exactly when the upper-cased text is "TRUE".
inline QString XMLBoolText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }
inline bool IsXMLTrue(const QString& text) { return text.toUpper() == QLatin1String("TRUE"); }
// ReadXMLValue with a Boolean default, compared as above.
bool ReadXMLValueBool(const QDomDocument& xml, const QString& section, const QString& node,
                      const QString& attribute, bool defaultValue);

// The text of a new profile file, before the profile dialog writes its values.
QString ProfileTemplateText();
