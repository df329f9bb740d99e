/*
 * Holds the shell's program-wide settings and flags, and reads and writes profile values in a DOM
 * document. The readers share one lookup from the root through section to node and return the
 * caller's default at the first gap, whereas the writer creates the missing elements, so a written
 * value is found again under the same names. Integers pass through a strict decimal parser,
 * Booleans through their text form. The template function builds the text of a fresh profile,
 * whose nodes the same routines can then reach once it is parsed.
 */
#include "shell/ZVK_Declaration.h"

#include <QDomDocument>
#include <QDomElement>
#include <QStringList>

#include <optional>

int ProgramLanguage = 0;
bool LanguageFolderExists = false;
bool LocalizerActive = false;
int UpdateInterval = 0;
double LastUpdate = 0.0;
bool UpdateCheckDue = false;
uint32_t InstanceMessage = 0;
bool MinimizeToTaskbar = false;
bool ShowAlarms = false;
bool MailSend = false;
QString MailPassword;
QString DefaultExportDirectory;
bool ScrollbarOldStyle = false;
bool AlarmPageInWebBrowser = false;
bool Is64BitProgram = false;
// The one atomic here; the other variables have no synchronisation of their own, so sharing them
// between threads needs a lock.
std::atomic<bool> ProgramClosing{false};

namespace {

// Gives a null element when a level is missing. Names are case-sensitive, and where a section
// occurs twice only the first is searched, even if the node stands in the second.
QDomElement findNode(const QDomDocument& xml, const QString& section, const QString& node)
{
    const QDomElement root = xml.documentElement();
    if (root.isNull())
        return {};
    const QDomElement sectionElement = root.firstChildElement(section);
    if (sectionElement.isNull())
        return {};
    return sectionElement.firstChildElement(node);
}

// Decimal text of a signed 32-bit integer: an optional sign and digits, nothing else.
std::optional<int> parseDecimalInt(const QString& text)
{
    // The characters are checked by hand because toInt also accepts surrounding blanks; " 12" is
    // refused here.
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        ++i;
    // Reached by empty text and by a lone sign.
    if (i == text.size())
        return std::nullopt;
    for (; i < text.size(); ++i)
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
    // Digits alone do not prove the range: "2147483648" passes the loop, but toInt reports the
    // overflow through ok.
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

}  // namespace

QString ReadXMLValue(const QDomDocument& xml, const QString& section, const QString& node, const QString& attribute,
                     const QString& defaultValue)
{
    const QDomElement element = findNode(xml, section, node);
    // hasAttribute separates a missing attribute from an empty one: Value="" returns the empty
    // text, not the default.
    if (element.isNull() || !element.hasAttribute(attribute))
        return defaultValue;
    return element.attribute(attribute);
}

int ReadXMLValueInt(const QDomDocument& xml, const QString& section, const QString& node, const QString& attribute,
                    int defaultValue)
{
    const QDomElement element = findNode(xml, section, node);
    if (element.isNull() || !element.hasAttribute(attribute))
        return defaultValue;
    // Unlike the text reader, this takes the default for Value="" too, so the blank nodes of a new
    // profile read as the caller's number.
    return parseDecimalInt(element.attribute(attribute)).value_or(defaultValue);
}

bool ReadXMLValueBool(const QDomDocument& xml, const QString& section, const QString& node,
                      const QString& attribute, bool defaultValue)
{
    // The default applies only when the value is missing. Value="" or Value="1" gives false even
    // with a default of true.
    return IsXMLTrue(ReadXMLValue(xml, section, node, attribute, XMLBoolText(defaultValue)));
}

void WriteXMLValue(QDomDocument& xml, const QString& section, const QString& node, const QString& attribute,
                   const QString& value)
{
    // QDomElement is a handle to shared nodes, so appending to root or setting an attribute below
    // changes xml itself.
    QDomElement root = xml.documentElement();
    if (root.isNull())
        throw ProfileError("the profile document is not loaded");
    QDomElement sectionElement = root.firstChildElement(section);
    if (sectionElement.isNull())
        sectionElement = root.appendChild(xml.createElement(section)).toElement();
    QDomElement nodeElement = sectionElement.firstChildElement(node);
    if (nodeElement.isNull())
        nodeElement = sectionElement.appendChild(xml.createElement(node)).toElement();
    nodeElement.setAttribute(attribute, value);
}

void WriteXMLValueInt(QDomDocument& xml, const QString& section, const QString& node, const QString& attribute,
                      int value)
{
    // QString::number writes plain digits without group separators, which parseDecimalInt accepts
    // again, as in "-5".
    WriteXMLValue(xml, section, node, attribute, QString::number(value));
}

QString ProfileTemplateText()
{
    // The first entry of each list is the section, the rest are its nodes, written with an empty
    // Value. These spellings are the lookup keys, "SweewIntervalAutomatic" included: renaming one
    // here leaves existing profiles with the old key.
    const QStringList sections[] = {
        {"Monitoring", "Servername", "Databasename", "DatabaseAliasname", "Port", "Local", "Username", "Password",
         "Role", "Charset", "SQLDialect", "TPM"},
        {"Alarms", "ExcessTableScan", "ForcedWriteStatus", "InvalidCharset", "ServerVersion", "ServerLog",
         "ODSVersion", "SweepInterval", "StuckTransactions", "SlowStatments", "ExcessTableScanPercent",
         "ExcessTableScanReads", "ServerLogRefresh", "SlowStatmentTime", "StuckTransactionsCount",
         "SweewIntervalAutomatic", "SweepIntervalFix", "SweepIntervalCount"},
        {"Charts", "Show3D", "IOActivity", "LeadingIOConsumers", "DatabaseObjects", "UsedMemory",
         "LargestTableScans", "PendingTransactions", "TransactionsActivity", "IOActivityThinLines",
         "PendingTransactionsThinLines"},
        {"Colors", "OAT", "ExcessTableScan", "StateIDLE", "StateACTIVE", "StateSTALLED", "StateEXECUTING",
         "StateFINISHED"},
        {"Miscellanea", "ShowFullPath", "ShowTableStats", "LogEvent", "ShowStatementCharsetNONE"},
    };
    const QStringList exportTrue = {"Alarms",     "Databases", "Transactions", "Attachments",
                                    "Statements", "CompiledStatements", "SQLs", "Users",
                                    "Processes",  "Clients",   "Roles"};

    // Nothing is escaped, so node and value must be free of XML special characters. "Interval"
    // with "0" gives <Interval Value="0"/> behind two tabs.
    auto nodeLine = [](const QString& node, const QString& value) {
        return QStringLiteral("\t\t<%1 Value=\"%2\"/>\n").arg(node, value);
    };

    // The root's name is free, since the lookups start from documentElement whatever it is called.
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<!-- Configuration file for program dunmoor_Varkest.EXE -->\n"
                                  "<Quorvane>\n");
    for (const QStringList& section : sections) {
        text += QStringLiteral("\t<%1>\n").arg(section.front());
        for (qsizetype i = 1; i < section.size(); ++i)
            text += nodeLine(section[i], {});
        text += QStringLiteral("\t</%1>\n").arg(section.front());
    }
    // Built apart from the table because some of its nodes start with a value, "0" or "True",
    // instead of an empty one.
    text += QStringLiteral("\t<AutomaticExport>\n");
    text += nodeLine(QStringLiteral("Interval"), QStringLiteral("0"));
    text += nodeLine(QStringLiteral("Directory"), {});
    text += nodeLine(QStringLiteral("FilenamePraefix"), {});
    for (const QString& node : exportTrue)
        text += nodeLine(node, QStringLiteral("True"));
    text += QStringLiteral("\t</AutomaticExport>\n</Quorvane>\n");
    return text;
}
