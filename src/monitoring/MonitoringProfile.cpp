/*
 * Reads a monitoring window's settings from its profile XML and derives values from them: the
 * caption, the update interval, the server's log file and the plain password. Most options are
 * read through tables that pair a node name with a member of TMonitoringOptions, so the value
 * already in the struct serves as the default. The connection section is read by hand into its own
 * struct, because one of its nodes depends on another. The password is decrypted in one step and
 * its outcome reported in a second, so the caller can act between them.
 */
#include "monitoring/MonitoringProfile.h"

#include <QDir>
#include <QDomDocument>

#include <algorithm>

#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "platform/Variant.h"
#include "shell/PasswordCrypt.h"
#include "shell/ZVK_Declaration.h"

const char* const FirebirdInstancesKey = "SOFTWARE\\Firebird Project\\Firebird Server\\Instances";

namespace {

const QString kValue = QStringLiteral("Value");

std::string text(const QDomDocument& xml, const char* section, const char* node, const char* def)
{
    return ReadXMLValue(xml, section, node, kValue, QString::fromUtf8(def)).toStdString();
}

// Has the same parameter order as flag, which lets readNodes take either one as its reader.
int number(const QDomDocument& xml, const char* section, const char* node, int def)
{
    return ReadXMLValueInt(xml, section, node, kValue, def);
}

bool flag(const QDomDocument& xml, const char* section, const char* node, bool def)
{
    return ReadXMLValueBool(xml, section, node, kValue, def);
}

// One profile node of a section and the option field it fills; the table is the reading order.
template <typename T>
struct Node {
    const char* name;
    // A pointer to member names the field without an object; readNodes applies it to the options
    // it is given. The value type is part of the node type, so bool and int fields need separate
    // tables.
    T TMonitoringOptions::*field;
};

// The first string is the lookup key in the profile and need not match the field name. Changing
// its spelling would make existing profiles miss the node and fall back to the default.
const Node<bool> alarmFlags[] = {
    {"ExcessTableScan", &TMonitoringOptions::AlmExcessTableScans},
    {"ExcessCacheHitRatio", &TMonitoringOptions::AlmExcessCacheHitRatio},
    {"ForcedWriteStatus", &TMonitoringOptions::AlmForcedWriteState},
    {"InvalidCharset", &TMonitoringOptions::AlmInvalidCharset},
    {"ServerVersion", &TMonitoringOptions::AlmServerVersion},
    {"ServerLog", &TMonitoringOptions::AlmServerLog},
    {"ODSVersion", &TMonitoringOptions::AlmODSVersion},
    {"SweepInterval", &TMonitoringOptions::AlmSweepInterval},
    {"StuckTransactions", &TMonitoringOptions::AlmStuckTransaction},
    {"SlowStatments", &TMonitoringOptions::AlmSlowStatments},
};
const Node<int> alarmNumbers[] = {
    {"ExcessTableScanPercent", &TMonitoringOptions::AlmExcessTableScanPercent},
    {"ExcessCacheHitRatioPercent", &TMonitoringOptions::AlmExcessCacheHitRatioPercent},
    {"ExcessTableScanReads", &TMonitoringOptions::AlmExcessTableScanReads},
    {"ServerLogRefresh", &TMonitoringOptions::AlmServerLogRefresh},
    {"SlowStatmentTime", &TMonitoringOptions::AlmSlowStatmentTime},
    {"StuckTransactionsCount", &TMonitoringOptions::AlmStuckTransactionsCount},
    {"SweepIntervalCount", &TMonitoringOptions::AlmSweepIntervalCount},
};
// Kept apart from alarmFlags so that these two are read after the numbers, as the call order in
// ReadMonitoringOptions shows. The spelling of the keys counts here too.
const Node<bool> alarmSweepFlags[] = {
    {"SweewIntervalAutomatic", &TMonitoringOptions::AlmSweepIntervalAutomatic},
    {"SweepIntervalFix", &TMonitoringOptions::AlmSweepIntervalFix},
};
const Node<bool> chartFlags[] = {
    {"Show3D", &TMonitoringOptions::OptShow3D},
    {"IOActivity", &TMonitoringOptions::OptEIOActivity},
    {"LeadingIOConsumers", &TMonitoringOptions::OptLeadingIOConsumer},
    {"DatabaseObjects", &TMonitoringOptions::OptDatabaseObjects},
    {"UsedMemory", &TMonitoringOptions::OptUsedMemory},
    {"LargestTableScans", &TMonitoringOptions::OptLargestTableScan},
    {"PendingTransactions", &TMonitoringOptions::OptPendingTransaction},
    {"TransactionsActivity", &TMonitoringOptions::OptTransactionActivity},
    {"IOActivityThinLines", &TMonitoringOptions::OptEIOActivityThinLines},
    {"PendingTransactionsThinLines", &TMonitoringOptions::OptPendingTransactionThinLines},
};
const Node<bool> miscFlags[] = {
    {"ShowFullPath", &TMonitoringOptions::OptShowFullPath},
    {"ShowTableStats", &TMonitoringOptions::OptShowTableStats},
    {"LogEvent", &TMonitoringOptions::OptLogEvent},
    {"ShowStatementCharsetNONE", &TMonitoringOptions::OptShowStatementCharsetNONE},
    {"UpdateWithThread", &TMonitoringOptions::OptUpdateWithThread},
};
// Colours are stored as plain whole numbers, so they go through the same reader as the other int
// options.
const Node<int> colors[] = {
    {"OAT", &TMonitoringOptions::clOAT},
    {"ExcessTableScan", &TMonitoringOptions::clExcessTableScan},
    {"StateIDLE", &TMonitoringOptions::clStateIDLE},
    {"StateACTIVE", &TMonitoringOptions::clStateACTIVE},
    {"StateSTALLED", &TMonitoringOptions::clStateSTALLED},
    {"StateEXECUTING", &TMonitoringOptions::clStateEXECUTING},
    {"StateFINISHED", &TMonitoringOptions::clStateFINISHED},
};
const Node<bool> exportFlags[] = {
    {"Alarms", &TMonitoringOptions::expAlarms},
    {"Databases", &TMonitoringOptions::expDatabases},
    {"Transactions", &TMonitoringOptions::expTransactions},
    {"Attachments", &TMonitoringOptions::expAttachments},
    {"Statements", &TMonitoringOptions::expStatements},
    {"CompiledStatements", &TMonitoringOptions::expCompiledStatements},
    {"SQLs", &TMonitoringOptions::expSQLs},
    {"Users", &TMonitoringOptions::expUsers},
    {"Processes", &TMonitoringOptions::expProcesses},
    {"Clients", &TMonitoringOptions::expClients},
    {"Roles", &TMonitoringOptions::expRoles},
};

// Reads each node of a table with the field's current value (the built-in one) as its default.
template <typename T, size_t N, typename Read>
void readNodes(const QDomDocument& xml, const char* section, const Node<T> (&nodes)[N], TMonitoringOptions& o,
               Read read)
{
    for (const Node<T>& n : nodes)
        o.*(n.field) = read(xml, section, n.name, o.*(n.field));
}

}  // namespace

TMonitoringConnectionSettings ReadMonitoringSection(const QDomDocument& xml)
{
    TMonitoringConnectionSettings s;
    const char* m = "Monitoring";
    // Must be read before the server name, which is looked up only for a profile that is not
    // local; otherwise Servername stays empty.
    s.Local = flag(xml, m, "Local", true);
    s.Databasename = text(xml, m, "Databasename", "");
    if (!s.Local)
        s.Servername = text(xml, m, "Servername", "");
    s.DatabaseAliasname = text(xml, m, "DatabaseAliasname", "");
    // Still encrypted here; DecryptProfilePassword turns it into plain text.
    s.StoredPassword = text(xml, m, "Password", "");
    s.Charset = text(xml, m, "Charset", "NONE");
    s.Port = number(xml, m, "Port", 3050);
    s.Username = text(xml, m, "Username", "SYSDBA");
    s.Role = text(xml, m, "Role", "");
    s.SQLDialect = number(xml, m, "SQLDialect", 3);
    s.TPM = number(xml, m, "TPM", 60);
    return s;
}

std::string ReadProfileFBVersion(const QDomDocument& xml) { return text(xml, "Monitoring", "FB_Version", "3.0"); }

std::string TMonitoringOptions::DefaultExportDirectory()
{
    QString dir = QDir::toNativeSeparators(QDir::tempPath());
    // A root directory already ends in a separator, so one is added only where it is absent.
    // Callers can append a file name directly.
    if (!dir.endsWith(QDir::separator()))
        dir += QDir::separator();
    return dir.toStdString();
}

void ReadMonitoringOptions(const QDomDocument& xml, TMonitoringOptions& o)
{
    readNodes(xml, "Alarms", alarmFlags, o, flag);
    readNodes(xml, "Alarms", alarmNumbers, o, number);
    readNodes(xml, "Alarms", alarmSweepFlags, o, flag);
    readNodes(xml, "Charts", chartFlags, o, flag);
    readNodes(xml, "Miscellanea", miscFlags, o, flag);
    readNodes(xml, "Colors", colors, o, number);
    const char* e = "AutomaticExport";
    o.expInterval = number(xml, e, "Interval", o.expInterval);
    // The pointer into the old string stays valid long enough, because text() returns a finished
    // new string before the assignment replaces it.
    o.expDirectory = text(xml, e, "Directory", o.expDirectory.c_str());
    o.expFilenamePraefix = text(xml, e, "FilenamePraefix", o.expFilenamePraefix.c_str());
    readNodes(xml, e, exportFlags, o, flag);
}

std::string FileNamePart(const std::string& path)
{
    // Searches for either character, whichever comes last: "C:\Data\emp.fdb" gives "emp.fdb" and
    // "srv:emp" gives "emp", while "/data/emp.fdb" stays whole. A path that ends in one of them
    // gives an empty name.
    size_t cut = path.find_last_of("\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string DatabaseCaption(const TMonitoringConnectionSettings& s)
{
    // A local profile with "C:\Data\emp.fdb" becomes "localhost:emp.fdb".
    return (s.Local ? std::string("localhost") : s.Servername) + ":" + FileNamePart(s.Databasename);
}

// Keeps the divisor in UpdateIntervalFromTPM away from zero and from negative values.
int ClampedTPM(int TPM) { return std::max(TPM, 1); }

int UpdateIntervalFromTPM(int TPM)
{
    // A TPM of 60 gives 1000 ms and 7 gives 8571 ms; 200 would give 300 ms and is raised to 500.
    // The clamp also caps the interval at 60000 ms, so the cast to int cannot overflow.
    int64_t interval = roundHalfEven(60000.0 / ClampedTPM(TPM));
    return static_cast<int>(std::max<int64_t>(interval, 500));
}

std::string LocateFirebirdLogFile(const SettingsStore& store)
{
    // An entry that exists but is empty is treated like an absent one, so the search goes on to
    // the instance folder.
    if (auto file = store.readString(FirebirdInstancesKey, "LogFile"); file && !file->empty())
        return *file;
    auto folder = store.readString(FirebirdInstancesKey, "DefaultInstance");
    if (!folder || folder->empty())
        return {};
    std::string dir = *folder;
    // back() needs a non-empty string, which the check above ensures. "/opt/fb" and "/opt/fb/"
    // both lead to "/opt/fb/firebird.log".
    if (dir.back() != '/')
        dir += '/';
    return dir + "firebird.log";
}

TProfilePassword DecryptProfilePassword(PasswordCrypt& crypt, const std::string& stored)
{
    TProfilePassword r;
    // Nothing is decrypted for an empty text, so the component is put to its resting key
    // explicitly. The separate outcome lets the caller tell an absent password from one that could
    // not be decrypted.
    if (stored.empty()) {
        crypt.rest(CryptKey::DialogResting);
        r.Outcome = TPasswordOutcome::Empty;
        return r;
    }
    // A failed decryption leaves the component as it failed; the window closes right after.
    std::optional<QString> plain =
        DecryptWithKey(crypt, CryptKey::ProfilePassword, CryptKey::DialogResting, QString::fromStdString(stored));
    // An empty optional means failure, whereas an optional holding an empty string is still a
    // decrypted password. On failure Password stays empty, so callers must look at Outcome and not
    // at the text.
    if (!plain) {
        r.Outcome = TPasswordOutcome::Failed;
        return r;
    }
    r.Outcome = TPasswordOutcome::Decrypted;
    r.Password = plain->toStdString();
    return r;
}

void ReportProfilePassword(const TProfilePassword& result)
{
    // Each outcome returns from its own case, and only the two without a usable password make a
    // sound and show a message.
    switch (result.Outcome) {
    case TPasswordOutcome::Decrypted:
        return;
    case TPasswordOutcome::Empty:
        Beep();
        ShowError(rsNoDatabasePassword);
        return;
    case TPasswordOutcome::Failed:
        Beep();
        ShowError(DecryptErrorWithReenterHint(rsDecryptDatabasePasswordError).toStdString());
        return;
    }
}
