#pragma once
// The profile settings of a monitoring window: read once from its profile file, value by value
// with their defaults, in two blocks (the Monitoring section before connecting, the other
// sections once the server version is known). The window never writes the profile.
#include <QString>

#include <cstdint>
#include <string>

class QDomDocument;
class PasswordCrypt;
class SettingsStore;

// The Monitoring section (FB_Version is read only when the server gives no version).
struct TMonitoringConnectionSettings {
    bool Local = true;
    std::string Databasename;
    std::string Servername;         // read only when not local
    std::string DatabaseAliasname;
    std::string StoredPassword;     // the cipher text as the profile holds it
    std::string Charset = "NONE";
    int Port = 3050;
    std::string Username = "SYSDBA";
    std::string Role;
    int SQLDialect = 3;
    int TPM = 60;
};

TMonitoringConnectionSettings ReadMonitoringSection(const QDomDocument& xml);
// Monitoring/FB_Version, default "3.0".
std::string ReadProfileFBVersion(const QDomDocument& xml);

// The sections Alarms, Charts, Miscellanea, Colors and AutomaticExport.
struct TMonitoringOptions {
    // Alarms
    bool AlmExcessTableScans = true;
    bool AlmExcessCacheHitRatio = true;
    bool AlmForcedWriteState = true;
    bool AlmInvalidCharset = true;
    bool AlmServerVersion = true;
    bool AlmServerLog = true;
    bool AlmODSVersion = true;
    bool AlmSweepInterval = true;
    bool AlmStuckTransaction = true;
    bool AlmSlowStatments = true;
    int AlmExcessTableScanPercent = 40;
    int AlmExcessCacheHitRatioPercent = 60;
    int AlmExcessTableScanReads = 5000;
    int AlmServerLogRefresh = 5;
    int AlmSlowStatmentTime = 5;
    int AlmStuckTransactionsCount = 10000;
    int AlmSweepIntervalCount = 0;
    bool AlmSweepIntervalAutomatic = true;
    bool AlmSweepIntervalFix = false;
    // Charts
    bool OptShow3D = true;
    bool OptEIOActivity = true;
    bool OptLeadingIOConsumer = true;
    bool OptDatabaseObjects = true;
    bool OptUsedMemory = true;
    bool OptLargestTableScan = true;
    bool OptPendingTransaction = true;
    bool OptTransactionActivity = true;
    bool OptEIOActivityThinLines = false;
    bool OptPendingTransactionThinLines = false;
    // Miscellanea
    bool OptShowFullPath = true;
    bool OptShowTableStats = true;
    bool OptLogEvent = false;
    bool OptShowStatementCharsetNONE = false;
    bool OptUpdateWithThread = true;
    // Colors (Windows colour values, red in the lowest byte)
    int clOAT = 16776960;
    int clExcessTableScan = 33023;
    int clStateIDLE = 16744448;
    int clStateACTIVE = 65280;
    int clStateSTALLED = 128;
    int clStateEXECUTING = 16776960;
    int clStateFINISHED = 32768;
    // AutomaticExport
    int expInterval = 0;
    std::string expDirectory = DefaultExportDirectory();
    std::string expFilenamePraefix = "ZVK_Export";
    bool expAlarms = true;
    bool expDatabases = true;
    bool expTransactions = true;
    bool expAttachments = true;
    bool expStatements = true;
    bool expCompiledStatements = true;
    bool expSQLs = true;
    bool expUsers = true;
    bool expProcesses = true;
    bool expClients = true;
    bool expRoles = true;

    // The system's temporary folder with its trailing separator.
    static std::string DefaultExportDirectory();
};

void ReadMonitoringOptions(const QDomDocument& xml, TMonitoringOptions& options);

// What follows the last backslash or colon (a forward slash does not count).
std::string FileNamePart(const std::string& path);
// "localhost:" + file name part for a local profile, otherwise server + ":" + file name part.
std::string DatabaseCaption(const TMonitoringConnectionSettings& settings);

// 60000 / TPM rounded, at least 500 ms. A TPM below 1 (a hand-edited profile) counts as 1.
int UpdateIntervalFromTPM(int TPM);
int ClampedTPM(int TPM);

// The local server's log file from the settings key FirebirdInstancesKey: the value "LogFile"
// when set, otherwise the folder "DefaultInstance" + "firebird.log".
// Empty (no watch) when neither is set.
std::string LocateFirebirdLogFile(const SettingsStore& store);
extern const char* const FirebirdInstancesKey;

// The profile password, decrypted with the profile key; the component then rests.
enum class TPasswordOutcome { Decrypted, Empty, Failed };
struct TProfilePassword {
    TPasswordOutcome Outcome = TPasswordOutcome::Empty;
    std::string Password;
};
TProfilePassword DecryptProfilePassword(PasswordCrypt& crypt, const std::string& stored);
// Shows the message of an empty or failed password (beep first); nothing for a decrypted one.
void ReportProfilePassword(const TProfilePassword& result);
