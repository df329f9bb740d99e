#pragma once
// Program settings and the defaults for new profiles in the settings store: the key paths, the
// value names, the built-in defaults, and the routine that copies the program-wide values into the
// globals of ZVK_Declaration.
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

class MessageLayer;
class PasswordCrypt;
class SettingsStore;

// Key paths (registry spelling; the store ignores letter case and a trailing "\").
inline constexpr const char* PropertyKey = "Software\\dunmoor\\varkest\\property\\";
inline constexpr const char* DefaultMonitoringKey = "Software\\dunmoor\\varkest\\property\\default\\monitoring";
inline constexpr const char* DefaultAlarmsKey = "Software\\dunmoor\\varkest\\property\\default\\alarms";
inline constexpr const char* DefaultChartsKey = "Software\\dunmoor\\varkest\\property\\default\\charts";
inline constexpr const char* DefaultColorsKey = "Software\\dunmoor\\varkest\\property\\default\\colors";
inline constexpr const char* DefaultMiscellaneaKey = "Software\\dunmoor\\varkest\\property\\default\\miscellanea";

// The client library used when the setting names none: the platform's own, found on the system's
// library path.
inline constexpr const char* DefaultVendorLib = "libfbclient.so.2";
// True when the client library of that name loads (it then stays loaded, as every used one does).
bool ClientLibraryLoads(const QString& fileName);
// The default administrator password that a new profile starts from.
inline constexpr const char* DefaultAdministratorPassword = "pinecrest";

// Built-in defaults of the keys "...\property\default\..." (colours as 0x00BBGGRR).
struct DefaultMonitoringValues {
    QString servername;
    int port = 3050;
    bool local = true;
    QString username = QStringLiteral("SYSDBA");
    QString password = QString::fromLatin1(DefaultAdministratorPassword);
    QString role;
    QString charset = QStringLiteral("NONE");
    int sqlDialect = 3;
    int tpm = 60;
};

struct DefaultAlarmValues {
    bool excessTableScan = true;
    bool forcedWriteStatus = true;
    bool invalidCharset = true;
    bool serverVersion = true;
    bool serverLog = true;
    bool odsVersion = true;
    bool sweepInterval = true;
    bool stuckTransactions = true;
    bool slowStatments = true;
    int excessTableScanPercent = 40;
    int excessTableScanReads = 5000;
    int serverLogRefresh = 5;
    int slowStatmentTime = 5;
    int stuckTransactionsCount = 10000;
    int sweepIntervalCount = 0;
    bool sweewIntervalAutomatic = true;
    bool sweepIntervalFix = false;
};

struct DefaultChartValues {
    bool show3D = true;
    bool ioActivity = true;
    bool leadingIOConsumers = true;
    bool databaseObjects = true;
    bool usedMemory = true;
    bool largestTableScans = true;
    bool pendingTransactions = true;
    bool transactionsActivity = true;
    bool ioActivityThinLines = false;
    bool pendingTransactionsThinLines = false;
};

struct DefaultColorValues {
    int oat = 0xFFFF00;
    int excessTableScan = 0x0080FF;
    int stateIdle = 0xFF8000;
    int stateActive = 0x00FF00;
    int stateStalled = 0x000080;
    int stateExecuting = 0xFFFF00;
    int stateFinished = 0x008000;
};

struct DefaultMiscellaneaValues {
    bool showFullPath = true;
    bool showTableStats = true;
    bool logEvent = false;
    bool showStatementCharsetNONE = false;
};

// Where ReadProgramSettings puts what does not go into a global: the main window's list of files
// to open, the client library of the driver link, the scroll-bar mode of the look and feel.
// Unset callbacks are skipped.
struct ProgramSettingsTargets {
    std::function<void(const QString&)> setOpenFileName;  // only when OpenAtProgramStart is present
    std::function<void(const QString&)> setVendorLib;
    std::function<void(bool)> setClassicScrollbars;
    std::function<QDateTime()> now;  // current time for a missing LastUpdate (default: the clock)
    std::function<bool(const QString&)> clientLibraryLoads;  // default: ClientLibraryLoads
};

// Reads "Software\dunmoor\varkest\property\" into the globals of ZVK_Declaration, each value in
// its own guard with its default, and decrypts the mail password with the mail key.
void ReadProgramSettings(const ProgramSettingsTargets& targets, SettingsStore& store, MessageLayer& messages,
                         PasswordCrypt& crypt);
// The same on the process-wide store, message layer and shared component.
void ReadProgramSettings(const ProgramSettingsTargets& targets);

// LastUpdate is written as ISO 8601 text; the older form in the user's locale is still read.
QString FormatLastUpdate(const QDateTime& when);
std::optional<QDateTime> ParseLastUpdate(const QString& text);
void WriteLastUpdate(SettingsStore& store, const QDateTime& when);

// The language code of the settings for the user's locale language ("de" gives "DE", "pt" "PT",
// "hu" "HUN", anything else "EN").
QString LanguageForLocaleCode(const QString& isoLanguageCode);

extern const char* const rsNoVendorLib;  // "Sie haben noch keine Herstellerbibliothek ..."
