// Writes a database profile (".zvk") for a server, with every value at its built-in default, and
// puts it at the top of the program's recently opened profiles: scripts/run.sh uses it for the
// demo profile of the local server it starts.
//
//   varkest_profile --host H --port P --database PATH --user U --password-file F --output FILE
#include "shell/PasswordCrypt.h"
#include "shell/ProgramSettings.h"
#include "shell/XMLDocument.h"
#include "shell/ZVK_Declaration.h"
#include "shell/uMRU.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <map>

namespace {

// Every value goes through here as text, stored under the name Value of its section and node. Both
// names are read as Latin-1, so non-ASCII UTF-8 literals would come out garbled.
void setValue(QDomDocument& xml, const char* section, const char* node, const QString& value)
{
    WriteXMLValue(xml, QString::fromLatin1(section), QString::fromLatin1(node), QStringLiteral("Value"), value);
}

void setBool(QDomDocument& xml, const char* section, const char* node, bool value)
{
    setValue(xml, section, node, XMLBoolText(value));
}

// QString::number ignores the locale: 1000 is written as "1000", without a group separator.
void setInt(QDomDocument& xml, const char* section, const char* node, int value)
{
    setValue(xml, section, node, QString::number(value));
}

// The values come from default-constructed structs, so a default changed there reaches new
// profiles without an edit here. A field added to a struct does need its own line, and the
// compiler checks no node name, since these are plain strings.
void writeDefaults(QDomDocument& xml)
{
    const DefaultAlarmValues a;
    setBool(xml, "Alarms", "ExcessTableScan", a.excessTableScan);
    setBool(xml, "Alarms", "ForcedWriteStatus", a.forcedWriteStatus);
    setBool(xml, "Alarms", "InvalidCharset", a.invalidCharset);
    setBool(xml, "Alarms", "ServerVersion", a.serverVersion);
    setBool(xml, "Alarms", "ServerLog", a.serverLog);
    setBool(xml, "Alarms", "ODSVersion", a.odsVersion);
    setBool(xml, "Alarms", "SweepInterval", a.sweepInterval);
    setBool(xml, "Alarms", "StuckTransactions", a.stuckTransactions);
    setBool(xml, "Alarms", "SlowStatments", a.slowStatments);
    setInt(xml, "Alarms", "ExcessTableScanPercent", a.excessTableScanPercent);
    setInt(xml, "Alarms", "ExcessTableScanReads", a.excessTableScanReads);
    setInt(xml, "Alarms", "ServerLogRefresh", a.serverLogRefresh);
    setInt(xml, "Alarms", "SlowStatmentTime", a.slowStatmentTime);
    setInt(xml, "Alarms", "StuckTransactionsCount", a.stuckTransactionsCount);
    // The node name is a key: respelling it here alone would write a different node.
    setBool(xml, "Alarms", "SweewIntervalAutomatic", a.sweewIntervalAutomatic);
    setBool(xml, "Alarms", "SweepIntervalFix", a.sweepIntervalFix);
    setInt(xml, "Alarms", "SweepIntervalCount", a.sweepIntervalCount);

    const DefaultChartValues c;
    setBool(xml, "Charts", "Show3D", c.show3D);
    setBool(xml, "Charts", "IOActivity", c.ioActivity);
    setBool(xml, "Charts", "LeadingIOConsumers", c.leadingIOConsumers);
    setBool(xml, "Charts", "DatabaseObjects", c.databaseObjects);
    setBool(xml, "Charts", "UsedMemory", c.usedMemory);
    setBool(xml, "Charts", "LargestTableScans", c.largestTableScans);
    setBool(xml, "Charts", "PendingTransactions", c.pendingTransactions);
    setBool(xml, "Charts", "TransactionsActivity", c.transactionsActivity);
    setBool(xml, "Charts", "IOActivityThinLines", c.ioActivityThinLines);
    setBool(xml, "Charts", "PendingTransactionsThinLines", c.pendingTransactionsThinLines);

    const DefaultColorValues k;
    setInt(xml, "Colors", "OAT", k.oat);
    setInt(xml, "Colors", "ExcessTableScan", k.excessTableScan);
    setInt(xml, "Colors", "StateIDLE", k.stateIdle);
    setInt(xml, "Colors", "StateACTIVE", k.stateActive);
    setInt(xml, "Colors", "StateSTALLED", k.stateStalled);
    setInt(xml, "Colors", "StateEXECUTING", k.stateExecuting);
    setInt(xml, "Colors", "StateFINISHED", k.stateFinished);

    const DefaultMiscellaneaValues m;
    setBool(xml, "Miscellanea", "ShowFullPath", m.showFullPath);
    setBool(xml, "Miscellanea", "ShowTableStats", m.showTableStats);
    setBool(xml, "Miscellanea", "LogEvent", m.logEvent);
    setBool(xml, "Miscellanea", "ShowStatementCharsetNONE", m.showStatementCharsetNONE);
}

// Returns 1 so that main can report and leave in one statement. The converted text is a temporary
// that lives until fprintf returns, so the pointer stays valid for the call.
int fail(const QString& text)
{
    std::fprintf(stderr, "varkest_profile: %s\n", text.toLocal8Bit().constData());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::map<QString, QString> options;
    const QStringList args = app.arguments();
    // Reads name and value pairs, skipping the program name. With the arguments "--host h --port",
    // i = 3 fails the test 4 < 4, so the dangling --port is not stored and is reported as missing
    // below. A repeated option keeps its last value, and unknown names are stored but not used.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) options[args[i]] = args[i + 1];
    // Only presence is tested, so an empty value passes. Past this loop each options[...] lookup
    // finds an existing entry.
    for (const char* required : {"--host", "--port", "--database", "--user", "--password-file", "--output"})
        if (!options.count(QString::fromLatin1(required)))
            return fail(QStringLiteral("missing %1").arg(QString::fromLatin1(required)));

    QFile passwordFile(options["--password-file"]);
    if (!passwordFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(passwordFile.fileName()));
    // Trimming drops the newline that editors leave at the end of a file; whitespace at either end
    // of the password itself goes too.
    const QString password = QString::fromUtf8(passwordFile.readAll()).trimmed();

    PasswordCrypt crypt;
    // The result can be empty, so it is tested before *stored is read further down.
    const auto stored = EncryptWithKey(crypt, CryptKey::ProfilePassword, CryptKey::StartupResting, password);
    if (!stored) return fail(QString::fromUtf8(rsEncryptDatabasePasswordError));

    try {
        XMLDocument doc;
        // The template comes first, because the values below are written into the document it
        // loads. xml refers to doc's own document, so doc.save() writes these edits.
        doc.loadFromXML(ProfileTemplateText());
        QDomDocument& xml = doc.dom();
        // Supplies only the role, the SQL dialect and TPM; the other Monitoring values come from
        // the options or are fixed here.
        const DefaultMonitoringValues d;
        setValue(xml, "Monitoring", "Servername", options["--host"]);
        setValue(xml, "Monitoring", "Databasename", options["--database"]);
        setValue(xml, "Monitoring", "DatabaseAliasname", QStringLiteral("Demo"));
        setValue(xml, "Monitoring", "Port", options["--port"]);
        // A server reached over TCP/IP, so the port is the instance's own.
        setBool(xml, "Monitoring", "Local", false);
        setValue(xml, "Monitoring", "Username", options["--user"]);
        setValue(xml, "Monitoring", "Password", *stored);
        setValue(xml, "Monitoring", "Role", d.role);
        setValue(xml, "Monitoring", "Charset", QStringLiteral("UTF8"));
        setInt(xml, "Monitoring", "SQLDialect", d.sqlDialect);
        setInt(xml, "Monitoring", "TPM", d.tpm);
        writeDefaults(xml);
        // Saving comes before the list entry, so an exception from it leaves the list untouched.
        // The list gets an absolute path, since a relative one would depend on the directory the
        // program is later started from.
        doc.save(options["--output"]);
        // Profiles opened at start are not added to the list; so the user finds it there later.
        AddToMainWindowMRU(QFileInfo(options["--output"]).absoluteFilePath());
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    return 0;
}
