/*
 * Edits one database profile, an XML file, in a modal dialog with two pages. The constructor
 * builds the form and then fills it, either from the given profile or, without a file name, from
 * the defaults in the settings store. A table made by profileFields ties profile nodes to their
 * controls, and reading, writing and most of the defaulting walk that table instead of naming
 * controls one by one. OK encrypts the password, loads the file again (or a template for a new
 * profile), writes the fields over it and saves. The connection test and the charset query share
 * one worker thread slot, and the dialog refuses to close while it is in use.
 */
#include "shell/ui/RegisterDatabase.h"

#include "platform/Localizer.h"
#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "shell/PasswordCrypt.h"
#include "shell/ProgramSettings.h"
#include "shell/XMLDocument.h"
#include "shell/ZVK_Declaration.h"
#include "shell/ui/NewProfileDefaults.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

// A profile stores the charset by name, not by list position, so the order of these entries does
// not matter to saved profiles, but their spelling does.
const QStringList TdlgRegisterDatabase::CharacterSets = {
    "NONE",      "OCTETS",    "ASCII",     "UNICODE_FSS", "UTF8",      "ISO8859_1", "ISO8859_2",
    "ISO8859_3", "ISO8859_4", "ISO8859_5", "ISO8859_6",   "ISO8859_7", "ISO8859_8", "ISO8859_9",
    "ISO8859_13", "WIN1250",  "WIN1251",   "WIN1252",     "WIN1253",   "WIN1254",   "WIN1255",
    "WIN1256",   "WIN1257",   "WIN1258",   "BIG_5",       "KOI8R",     "KOI8U",     "CYRL",
    "KSC_5601",  "NEXT",      "SJIS_0208", "EUCJ_0208",   "GB_2312",   "CP943C",    "TIS620",
};

namespace {

// Passed by the reads as well as the writes of profile values in this dialog. Both sides have to
// use the same name, or a saved value would not be found again and its default would be shown.
const QString V = QStringLiteral("Value");

// fromStdString reads the text as UTF-8, which the umlauts in the captions depend on.
QString L(const char* german) { return QString::fromStdString(Loc(german)); }

const char* const rsDialectNotSupported = "SLQ-Dialekt wird nicht unterstützt. Nur 1 oder 3 möglich!";
const char* const rsDatabaseFileMissing = "Die Datenbankdatei %s existiert nicht!";
const char* const rsReopenWindow =
    "Sie haben die Einstellungen geändert. Damit die Änderungen wirksam werden müssen sie das aktive Fenster "
    "schliessen und anschliessend wieder öffnen!";
const char* const rsDefaultColorsQuestion = "Wollen sie die Farben wirklich zu den Standardfarben wechseln?";
const char* const rsConnectionTestSucceeded = "Der Verbindungstest war erfolgreich!";
const char* const rsDatabaseNotOpened = "Die Datenbankdatei konnte nicht geöffnet werden!";

// Indexed by the position in cbExportInterval, not by the number of hours. Position 4 is the entry
// "6" and gives "00:00, 06:00, 12:00, 18:00"; position 0 is "Aus" and has no times. A new interval
// needs an entry at the same position in both lists, and the bound 7 in
// cbExportIntervalPropertiesChange has to grow with them.
const char* const IntervalDescriptions[] = {
    "",
    "00:00, 01:00, 02:00, 03:00, 04:00, 05:00, 06:00, 07:00, 08:00, 09:00, 10:00, 11:00, ...",
    "00:00, 02:00, 04:00, 06:00, 08:00, 10:00, 12:00, 14:00, 16:00, 18:00, 20:00, 22:00",
    "00:00, 03:00, 06:00, 09:00, 12:00, 15:00, 18:00, 21:00",
    "00:00, 06:00, 12:00, 18:00",
    "00:00, 12:00",
    "00:00",
};

// A value missing from a key of the defaults (or of another type) fails the key's whole group.
struct MissingDefault {};

// Turns an absent value into an exception, so that one gap leaves the reading of a whole section
// at once. MissingDefault does not derive from std::exception, so callers need catch (...) to see
// it.
template <class T>
T required(const std::optional<T>& value)
{
    if (!value)
        throw MissingDefault{};
    return *value;
}

QCheckBox* checkBox(const char* caption, bool checked) { return NewCheckBox(L(caption), checked); }

// The layout makes the control a child of the new row, and the row itself has no parent yet. The
// caller must put the returned widget into a layout, which then owns the row and the control in
// it.
QWidget* withUnit(QWidget* control, const char* unit)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(control, 1);
    layout->addWidget(new QLabel(L(unit)));
    return row;
}

QWidget* withButton(QWidget* control, QPushButton* button)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(control, 1);
    layout->addWidget(button);
    return row;
}

}  // namespace

// Red sits in the lowest byte, the reverse of the usual RRGGBB order. For example 33023 is
// 0x0080FF, which gives red 255, green 128 and blue 0. Bits above the lower 24 are ignored.
QColor BGRToColor(int bgr)
{
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// The inverse of BGRToColor: red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023. Alpha is
// not kept.
int ColorToBGR(const QColor& color)
{
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

// The box starts out black, so a dialog that reads no colour for it has to set one itself.
TColorBox::TColorBox(QWidget* parent) : QPushButton(parent)
{
    setMinimumWidth(80);
    connect(this, &QPushButton::clicked, this, &TColorBox::chooseColor);
    setColor(Qt::black);
}

// The colour is kept in color_ and shown as the button's background. Both are set here together,
// so changes should go through this method; name() yields the "#rrggbb" form that the style sheet
// understands.
void TColorBox::setColor(const QColor& color)
{
    color_ = color;
    setStyleSheet(QStringLiteral("background-color: %1;").arg(color.name()));
}

void TColorBox::chooseColor()
{
    // A cancelled colour dialog returns an invalid colour, in which case the current one stays.
    const QColor chosen = QColorDialog::getColor(color_, this);
    if (chosen.isValid())
        setColor(chosen);
}

// ---------------------------------------------------------------------------------------------
// The profile nodes and the controls that edit them, in the order the profile is written.

namespace {

// The kind selects the widget class to which the functions below cast the control. The casts are
// static and unchecked, so a table row whose kind does not fit its control is undefined behaviour,
// not an error message.
enum class FieldKind { Text, Int, Bool, Radio, Color, ComboText, ComboIndex, Password };

// One row of the table: where a value lives in the profile and which control edits it. The node
// name also serves as the value name in the settings store. The widget pointers are borrowed from
// the dialog, so a row must not outlive it.
struct ProfileField {
    const char* section;
    const char* node;
    FieldKind kind;
    QWidget* control;
    QString dialogDefault;          // used when an existing profile lacks the node
    bool inDefaults = true;         // the node has a value in the store's defaults for new profiles
    QWidget* other = nullptr;       // the radio checked when a Radio field is false
};

}  // namespace

namespace {

// The rows copy the control pointers as they are at the time of the call, so this may only be
// called once buildForm has created the controls. The names are looked up in existing profiles and
// in the store and must keep their spelling, odd ones included: a renamed node falls back to its
// default in a profile, and in the store its absence makes the Alarms, Charts, Colors or
// Monitoring section fall back as a whole. Rows with inDefaults false, such as those of
// AutomaticExport, are not looked up in the store.
std::vector<ProfileField> profileFields(TdlgRegisterDatabase& d)
{
    using K = FieldKind;
    const QString T = QStringLiteral("True");
    const QString F = QStringLiteral("False");
    return {
        {"Monitoring", "Databasename", K::Text, d.edDatabase, "", false},
        {"Monitoring", "DatabaseAliasname", K::Text, d.edDatabaseAliasname, "", false},
        {"Monitoring", "Servername", K::Text, d.edProtocol_Servername, ""},
        {"Monitoring", "Port", K::Int, d.edProtocol_Port, "3050"},
        {"Monitoring", "Local", K::Radio, d.rbProtocol_Local, T, true, d.rbProtocol_TCP_IP},
        {"Monitoring", "Username", K::Text, d.edUserName, "SYSDBA"},
        {"Monitoring", "Password", K::Password, d.edPassword, DefaultAdministratorPassword},
        {"Monitoring", "Role", K::Text, d.edRole, ""},
        {"Monitoring", "Charset", K::ComboText, d.cbCharset, "NONE"},
        {"Monitoring", "SQLDialect", K::Int, d.edSQLDialect, "3"},
        {"Monitoring", "TPM", K::Int, d.edMonitoring_TPM, "60"},
        {"Alarms", "ExcessTableScan", K::Bool, d.cbAlmExcessTableScan, T},
        {"Alarms", "ForcedWriteStatus", K::Bool, d.cbAlmForcedWriteStatus, T},
        {"Alarms", "InvalidCharset", K::Bool, d.cbAlmInvalidCharset, T},
        {"Alarms", "ServerVersion", K::Bool, d.cbAlmServerVersion, T},
        {"Alarms", "ServerLog", K::Bool, d.cbAlmServerLog, T},
        {"Alarms", "ODSVersion", K::Bool, d.cbAlmODSVersion, T},
        {"Alarms", "SweepInterval", K::Bool, d.cbAlmSweepInterval, T},
        {"Alarms", "StuckTransactions", K::Bool, d.cbAlmStuckTransactions, T},
        {"Alarms", "SlowStatments", K::Bool, d.cbAlmSlowStatments, T},
        {"Alarms", "ExcessTableScanPercent", K::Int, d.speAlmExcessTableScanPercent, "40"},
        {"Alarms", "ExcessTableScanReads", K::Int, d.speAlmExcessTableScanReads, "5000"},
        {"Alarms", "ServerLogRefresh", K::Int, d.speAlmServerLogRefresh, "5"},
        {"Alarms", "SlowStatmentTime", K::Int, d.speAlmSlowStatmentTime, "5"},
        {"Alarms", "StuckTransactionsCount", K::Int, d.speAlmStuckTransactionsCount, "10000"},
        {"Alarms", "SweepIntervalCount", K::Int, d.speAlmSweepIntervalCount, "0"},
        {"Alarms", "SweewIntervalAutomatic", K::Radio, d.rbAlmSweewIntervalAutomatic, T, true,
         d.rbAlmSweepIntervalFix},
        {"Alarms", "SweepIntervalFix", K::Radio, d.rbAlmSweepIntervalFix, F, true, d.rbAlmSweewIntervalAutomatic},
        {"Charts", "Show3D", K::Bool, d.cbChartShow3D, T},
        {"Charts", "IOActivity", K::Bool, d.cbChartIOActivity, T},
        {"Charts", "LeadingIOConsumers", K::Bool, d.cbChartLeadingIOConsumers, T},
        {"Charts", "DatabaseObjects", K::Bool, d.cbChartDatabaseObjects, T},
        {"Charts", "UsedMemory", K::Bool, d.cbChartUsedMemory, T},
        {"Charts", "LargestTableScans", K::Bool, d.cbChartLargestTableScans, T},
        {"Charts", "PendingTransactions", K::Bool, d.cbChartPendingTransactions, T},
        {"Charts", "TransactionsActivity", K::Bool, d.cbChartTransactionsActivity, T},
        {"Charts", "IOActivityThinLines", K::Bool, d.cbChartIOActivityThinLines, F},
        {"Charts", "PendingTransactionsThinLines", K::Bool, d.cbChartPendingTransactionsThinLines, F},
        {"Colors", "OAT", K::Color, d.ccbOAT, "16776960"},
        {"Colors", "ExcessTableScan", K::Color, d.ccbExcessTableScan, "33023"},
        {"Colors", "StateIDLE", K::Color, d.ccbStateIdle, "16744448"},
        {"Colors", "StateACTIVE", K::Color, d.ccbStateActive, "65280"},
        {"Colors", "StateSTALLED", K::Color, d.ccbStateStalled, "128"},
        {"Colors", "StateEXECUTING", K::Color, d.ccbStateExecuting, "16776960"},
        {"Colors", "StateFINISHED", K::Color, d.ccbStateFinished, "32768"},
        {"Miscellanea", "ShowFullPath", K::Bool, d.cbShowFullPath, T},
        {"Miscellanea", "ShowTableStats", K::Bool, d.cbShowTableStats, T},
        {"Miscellanea", "LogEvent", K::Bool, d.cbLogEvent, F},
        {"Miscellanea", "ShowStatementCharsetNONE", K::Bool, d.cbShowStatementCharsetNONE, F},
        {"AutomaticExport", "Interval", K::ComboIndex, d.cbExportInterval, "0", false},
        {"AutomaticExport", "Directory", K::Text, d.teExportDirectory, QDir::tempPath(), false},
        {"AutomaticExport", "FilenamePraefix", K::Text, d.teExportFilenamePraefix, "ZVK_Export", false},
        {"AutomaticExport", "Alarms", K::Bool, d.cbExpAlarms, T, false},
        {"AutomaticExport", "Databases", K::Bool, d.cbExpDatabases, T, false},
        {"AutomaticExport", "Transactions", K::Bool, d.cbExpTransactions, T, false},
        {"AutomaticExport", "Attachments", K::Bool, d.cbExpAttachments, T, false},
        {"AutomaticExport", "Statements", K::Bool, d.cbExpStatements, T, false},
        {"AutomaticExport", "CompiledStatements", K::Bool, d.cbExpCompiledStatements, T, false},
        {"AutomaticExport", "SQLs", K::Bool, d.cbExpSQLs, T, false},
        {"AutomaticExport", "Users", K::Bool, d.cbExpUsers, T, false},
        {"AutomaticExport", "Processes", K::Bool, d.cbExpProcesses, T, false},
        {"AutomaticExport", "Clients", K::Bool, d.cbExpClients, T, false},
        {"AutomaticExport", "Roles", K::Bool, d.cbExpRoles, T, false},
    };
}

// MatchFixedString compares the whole text without regard to case, so "utf8" selects "UTF8". A
// text that is not in the list gives -1, which leaves no entry selected.
void setComboText(QComboBox* combo, const QString& text)
{
    combo->setCurrentIndex(combo->findText(text, Qt::MatchFixedString));
}

// Qt does not let the checked button of an exclusive group be unchecked directly, so a false value
// is shown by checking the partner instead. The two sweep interval rows name each other as
// partner. They are applied in table order, so SweepIntervalFix comes last and decides when a
// profile contradicts itself.
void setRadio(const ProfileField& f, bool value)
{
    static_cast<QRadioButton*>(value ? f.control : f.other)->setChecked(true);
}

// Puts a value in its text form (as the profile holds it) into the control.
void setFieldText(const ProfileField& f, const QString& value)
{
    switch (f.kind) {
    case FieldKind::Text:
    case FieldKind::Password: static_cast<QLineEdit*>(f.control)->setText(value); break;
    // toInt gives 0 for text that is not a number, and the spin box then limits the value to its
    // own range.
    case FieldKind::Int: static_cast<QSpinBox*>(f.control)->setValue(value.toInt()); break;
    case FieldKind::Bool: static_cast<QCheckBox*>(f.control)->setChecked(IsXMLTrue(value)); break;
    case FieldKind::Radio: setRadio(f, IsXMLTrue(value)); break;
    case FieldKind::Color: static_cast<TColorBox*>(f.control)->setBGR(value.toInt()); break;
    case FieldKind::ComboText: setComboText(static_cast<QComboBox*>(f.control), value); break;
    case FieldKind::ComboIndex: {
        auto* combo = static_cast<QComboBox*>(f.control);
        const int position = value.toInt();
        // A position outside the list falls back to the first entry. In the export interval, which
        // has seven entries, a stored 9 therefore selects position 0, "Aus".
        combo->setCurrentIndex(position >= 0 && position < combo->count() ? position : 0);
        break;
    }
    }
}

// Numbers are read as integers and turned back into text, so that both paths end in setFieldText.
// If the Port node is missing, "3050" becomes the number 3050, then text again, and lands in the
// spin box.
void readXMLField(const ProfileField& f, const QDomDocument& xml)
{
    switch (f.kind) {
    case FieldKind::Int:
    case FieldKind::Color:
    case FieldKind::ComboIndex:
        setFieldText(f, QString::number(ReadXMLValueInt(xml, f.section, f.node, V, f.dialogDefault.toInt())));
        break;
    case FieldKind::Password: break;  // decrypted on its own
    default: setFieldText(f, ReadXMLValue(xml, f.section, f.node, V, f.dialogDefault)); break;
    }
}

// Writes the state of one control under the node it is read from. The password is taken from the
// argument and not from its control, so the plain text does not reach the document. Each radio row
// writes its own button: with the automatic sweep interval chosen, SweewIntervalAutomatic becomes
// true and SweepIntervalFix false.
void writeXMLField(const ProfileField& f, QDomDocument& xml, const QString& encryptedPassword)
{
    QString value;
    switch (f.kind) {
    case FieldKind::Text: value = static_cast<QLineEdit*>(f.control)->text(); break;
    case FieldKind::Password: value = encryptedPassword; break;
    case FieldKind::Int: value = QString::number(static_cast<QSpinBox*>(f.control)->value()); break;
    case FieldKind::Bool:
    case FieldKind::Radio: value = XMLBoolText(static_cast<QAbstractButton*>(f.control)->isChecked()); break;
    case FieldKind::Color: value = QString::number(static_cast<TColorBox*>(f.control)->bgr()); break;
    case FieldKind::ComboText: value = static_cast<QComboBox*>(f.control)->currentText(); break;
    case FieldKind::ComboIndex: value = QString::number(static_cast<QComboBox*>(f.control)->currentIndex()); break;
    }
    WriteXMLValue(xml, f.section, f.node, V, value);
}

// The value of a field in the store's defaults, in its text form; raises MissingDefault.
QString readDefaultField(const ProfileField& f, const SettingsStore& store, const char* key)
{
    switch (f.kind) {
    case FieldKind::Int:
    case FieldKind::Color: return QString::number(required(store.readInteger(key, f.node)));
    case FieldKind::Bool:
    case FieldKind::Radio: return XMLBoolText(required(store.readBool(key, f.node)));
    default: return QString::fromStdString(required(store.readString(key, f.node)));
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TdlgRegisterDatabase::TdlgRegisterDatabase(bool Msg, QWidget* AOwner, const QString& XML_Filename,
                                           TRegisterDatabaseOptions options)
    : QDialog(AOwner), FN(XML_Filename), ShowMsg(Msg), options_(std::move(options)),
      XML(std::make_unique<XMLDocument>())
{
    // The form has to exist before FormCreate, which fills the controls through their pointers.
    buildForm();
    FormCreate();
}

TdlgRegisterDatabase::~TdlgRegisterDatabase()
{
    // A connection attempt is not cancelled from here, so destruction blocks until the thread has
    // ended.
    if (worker_)
        worker_->wait();
}

SettingsStore& TdlgRegisterDatabase::store() const { return options_.Store ? *options_.Store : Settings(); }
MessageLayer& TdlgRegisterDatabase::messages() const { return options_.Messages ? *options_.Messages : Messages(); }
PasswordCrypt& TdlgRegisterDatabase::crypt() const { return options_.Crypt ? *options_.Crypt : SharedPasswordCrypt(); }

// Page 1 is built before page 2, and both before anything is read. The pages are handed to the tab
// widget and that to the dialog's layout, so Qt's parent chain frees the controls with the dialog.
void TdlgRegisterDatabase::buildForm()
{
    setWindowTitle(L("Datenbank Informationen"));
    setModal(true);

    pcProperties = new QTabWidget;
    tsPage1 = buildPage1();
    tsPage2 = buildPage2();
    pcProperties->addTab(tsPage1, L("Seite 1"));
    pcProperties->addTab(tsPage2, L("Seite 2"));

    btnOK = new QPushButton(L("&OK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(L("&Abbruch"));
    connect(btnOK, &QPushButton::clicked, this, &TdlgRegisterDatabase::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TdlgRegisterDatabase::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pcProperties);
    layout->addLayout(buttons);
    // The dialog keeps the size its contents ask for and cannot be resized by the user. It adjusts
    // by itself when a label such as the interval description changes its width.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QWidget* TdlgRegisterDatabase::buildPage1()
{
    auto* page = new QWidget;

    edFilename = new QLineEdit;
    // Creates the connection controls that the layouts below place, such as the protocol radios
    // and the charset box, so it has to come before them.
    CreateConnectionControls(*this);
    edDatabase = new QLineEdit;
    btnOpenDatabase = new QPushButton(QStringLiteral("..."));
    edDatabaseAliasname = new QLineEdit;
    btnTestConnection = new QPushButton(L("Test"));
    btnGetCharset = new QPushButton(L("Ermittle den Charset"));

    auto* protocol = new QHBoxLayout;
    protocol->addWidget(rbProtocol_Local);
    protocol->addWidget(rbProtocol_TCP_IP);
    protocol->addStretch(1);
    auto* vendor = new QLabel(L("Client-Library:") + QLatin1Char(' ') +
                              L("Die Einstellungen können sie unter \"Datei/Programm Einstellungen\" anpassen!"));
    auto* connectionButtons = new QHBoxLayout;
    connectionButtons->addWidget(btnTestConnection);
    connectionButtons->addWidget(btnGetCharset);
    connectionButtons->addStretch(1);

    auto* database = new QGroupBox(L("Datenbank"));
    auto* form = new QFormLayout(database);
    form->addRow(L("Konfigurations - Dateiname:"), edFilename);
    form->addRow(L("Protokoll:"), protocol);
    form->addRow(QString(), vendor);
    form->addRow(L("Servername oder IP:"), edProtocol_Servername);
    form->addRow(L("Port:"), edProtocol_Port);
    form->addRow(L("Datenbank-Datei:"), withButton(edDatabase, btnOpenDatabase));
    form->addRow(L("Alias-Name:"), edDatabaseAliasname);
    form->addRow(QString(), new QLabel(L("Wenn Leer wird der Datenbankname angezeigt (Fenstertitel)")));
    form->addRow(L("Benutzername:"), edUserName);
    form->addRow(L("Passwort:"), edPassword);
    form->addRow(L("Role:"), edRole);
    form->addRow(L("Charset:"), cbCharset);
    form->addRow(L("SQL-Dialekt:"), edSQLDialect);
    form->addRow(QString(), connectionButtons);

    QGroupBox* monitoring = BuildMonitoringRateGroup(*this);

    cbExportInterval = new QComboBox;
    // The profile stores the position in this list, not the hours: "6" is saved as 4. Inserting or
    // reordering entries would change the meaning of saved profiles.
    cbExportInterval->addItems({L("Aus"), "1", "2", "3", "6", "12", "24"});
    lblIntervalDescribtion = new QLabel;
    teExportDirectory = new QLineEdit;
    btnExportDirectory = new QPushButton(QStringLiteral("..."));
    teExportFilenamePraefix = new QLineEdit;
    cbExpAlarms = checkBox("Alarme", false);
    cbExpDatabases = checkBox("Datenbank", false);
    cbExpTransactions = checkBox("Transaktionen", false);
    cbExpAttachments = checkBox("Attachments", false);
    cbExpStatements = checkBox("Statements", false);
    cbExpCompiledStatements = checkBox("Kompilierte Statements", false);
    cbExpSQLs = checkBox("SQL", false);
    cbExpUsers = checkBox("Benutzer", false);
    cbExpProcesses = checkBox("Prozesse", false);
    cbExpClients = checkBox("Klienten", false);
    cbExpRoles = checkBox("Rollen", false);
    auto* exportBox = new QGroupBox(L("Automatischer Export"));
    auto* exportForm = new QFormLayout(exportBox);
    exportForm->addRow(L("Intervall:"), withUnit(cbExportInterval, "h"));
    exportForm->addRow(QString(), lblIntervalDescribtion);
    exportForm->addRow(L("Export Verzeichnis:"), withButton(teExportDirectory, btnExportDirectory));
    exportForm->addRow(L("Dateinamen Präfix:"), teExportFilenamePraefix);
    auto* lists = new QGridLayout;
    const QCheckBox* exportLists[] = {cbExpAlarms, cbExpDatabases, cbExpTransactions, cbExpAttachments,
                                      cbExpStatements, cbExpCompiledStatements, cbExpSQLs, cbExpUsers,
                                      cbExpProcesses, cbExpClients, cbExpRoles};
    // Places the boxes in rows of four: index 6, cbExpSQLs, goes to row 1, column 2. The bound 11
    // has to match the number of entries in exportLists.
    for (int i = 0; i < 11; ++i)
        lists->addWidget(const_cast<QCheckBox*>(exportLists[i]), i / 4, i % 4);
    exportForm->addRow(lists);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(database);
    layout->addWidget(monitoring);
    layout->addWidget(exportBox);

    // The connections come last because a signal can only be connected once its control exists,
    // and some of these controls are created by the helpers called above. Both protocol radios
    // share one handler, which looks at the state of the form and not at the sender.
    connect(rbProtocol_Local, &QRadioButton::clicked, this, &TdlgRegisterDatabase::rbProtocol_TCP_IPClick);
    connect(rbProtocol_TCP_IP, &QRadioButton::clicked, this, &TdlgRegisterDatabase::rbProtocol_TCP_IPClick);
    connect(edMonitoring_TPM, &QSpinBox::valueChanged, this,
            &TdlgRegisterDatabase::edMonitoring_TPMPropertiesEditValueChanged);
    connect(cbExportInterval, &QComboBox::currentIndexChanged, this,
            &TdlgRegisterDatabase::cbExportIntervalPropertiesChange);
    connect(btnOpenDatabase, &QPushButton::clicked, this, &TdlgRegisterDatabase::btnOpenDatabaseClick);
    connect(btnExportDirectory, &QPushButton::clicked, this, &TdlgRegisterDatabase::btnExportDirectoryClick);
    connect(btnTestConnection, &QPushButton::clicked, this, &TdlgRegisterDatabase::btnTestConnectionClick);
    connect(btnGetCharset, &QPushButton::clicked, this, &TdlgRegisterDatabase::btnGetCharsetClick);
    return page;
}

QWidget* TdlgRegisterDatabase::buildPage2()
{
    // Creates the check boxes and threshold boxes placed below. The thresholds array copies their
    // pointers, so it has to be filled after this call.
    CreateAlarmControls(*this);

    auto* alarms = new QGroupBox(L("Alarme"));
    auto* alarmLayout = new QGridLayout(alarms);
    int row = 0;
    for (QCheckBox* box : {cbAlmExcessTableScan, cbAlmForcedWriteStatus, cbAlmInvalidCharset, cbAlmODSVersion,
                           cbAlmServerLog, cbAlmServerVersion, cbAlmSlowStatments, cbAlmStuckTransactions,
                           cbAlmSweepInterval})
        alarmLayout->addWidget(box, row++, 0);
    const struct {
        const char* label;
        QSpinBox* box;
        const char* unit;
    } thresholds[] = {
        {"Min. Prozent nicht indexiertes lesen", speAlmExcessTableScanPercent, "%"},
        {"Minimale Anzahl Zeilen bis Alarm", speAlmExcessTableScanReads, "Zeilen"},
        {"Aktualisierungszeit der Logdatei", speAlmServerLogRefresh, "Min."},
        {"Min. Ausführungszeit bis Alarm", speAlmSlowStatmentTime, "s"},
        {"Min. Anzahl Transaktionen bis Alarm", speAlmStuckTransactionsCount, "Transaktionen"},
    };
    // The second and third columns are counted from the top again. The thresholds therefore stand
    // beside the check boxes by row number only, not beside the alarm they belong to.
    row = 0;
    for (const auto& t : thresholds) {
        alarmLayout->addWidget(new QLabel(L(t.label)), row, 1);
        alarmLayout->addWidget(withUnit(t.box, t.unit), row++, 2);
    }
    alarmLayout->addWidget(rbAlmSweewIntervalAutomatic, row++, 1);
    alarmLayout->addWidget(rbAlmSweepIntervalFix, row, 1);
    alarmLayout->addWidget(withUnit(speAlmSweepIntervalCount, "Transaktionen"), row, 2);

    QGroupBox* charts = BuildChartsGroup(*this, true);

    QGroupBox* colors = BuildColorsGroup(*this);
    btnGetDefaultColors = new QPushButton(L("Standardfarben"));
    static_cast<QFormLayout*>(colors->layout())->addRow(QString(), btnGetDefaultColors);
    // Gives the colour boxes their built-in values at once. They are what remains for a new
    // profile when the key of the default colours cannot be opened, since readDefaultColors then
    // changes nothing.
    applyBuiltInColors();

    QGroupBox* misc = BuildMiscellaneaGroup(*this, "Anzeige \"Tabellen Statistik\" (Nur >=FB3)");
    QWidget* page = ArrangeSecondPage(alarms, charts, colors, misc);

    connect(btnGetDefaultColors, &QPushButton::clicked, this, &TdlgRegisterDatabase::btnGetDefaultColorsClick);
    return page;
}

// ---------------------------------------------------------------------------------------------

void TdlgRegisterDatabase::FormCreate()
{
    pcProperties->setCurrentWidget(tsPage1);
    edFilename->setEnabled(false);
    if (!FN.isEmpty())
        readProfile();
    else
        readDefaultsForNewProfile();
    // The crypt object may be the shared one, so it is put into the resting state on both paths,
    // even when no password was decrypted.
    crypt().rest(CryptKey::DialogResting);
    // Qt sends no change signal when a value is set to what it already was, so the warning label
    // and the interval text are updated explicitly once after filling.
    edMonitoring_TPMPropertiesEditValueChanged();
    cbExportIntervalPropertiesChange();
}

void TdlgRegisterDatabase::readProfile()
{
    XML->setFileName(FN);
    try {
        XML->load();
    } catch (const std::exception& e) {
        // The dialog keeps its form state and an empty file name, so OK asks for a new file.
        messages().beep();
        messages().showError(e.what());
        return;
    }
    // Set only after a successful load, because btnOKClick takes an empty file name box as the
    // sign of a new profile.
    edFilename->setText(XML->fileName());
    for (const ProfileField& f : profileFields(*this))
        readXMLField(f, XML->dom());
    // The password row is skipped by readXMLField and handled here, while the document is still
    // loaded; release() has to stay behind this call.
    readProfilePassword();
    XML->release();

    updateProtocolControls();
    // The profile holds the monitoring rate only as the number TPM. The matching radio is not
    // stored and has to be derived from that number.
    checkTPMRadio(edMonitoring_TPM->value());
}

// Empties the box first, so a missing or undecryptable password leaves it blank instead of showing
// an older value. Neither case ends the reading: the user gets a message, and the other fields of
// the profile stay filled in.
void TdlgRegisterDatabase::readProfilePassword()
{
    const QString stored = ReadXMLValue(XML->dom(), "Monitoring", "Password", V,
                                        QString::fromLatin1(DefaultAdministratorPassword));
    edPassword->clear();
    if (stored.isEmpty()) {
        messages().beep();
        messages().showError(Loc(rsNoDatabasePassword));
        return;
    }
    if (auto password = DecryptWithKey(crypt(), CryptKey::ProfilePassword, CryptKey::DialogResting, stored)) {
        edPassword->setText(*password);
    } else {
        messages().beep();
        messages().showError(DecryptErrorWithReenterHint(rsDecryptDatabasePasswordError).toStdString());
    }
}

// The sections fall back independently: a gap in the alarm defaults does not touch the charts. The
// read functions return false only when built-in values are needed; a key that cannot be opened
// counts as true and leaves the controls as the form was built. That is why the rate is set to 60
// beforehand. The export controls are not touched here, so a new profile starts with the interval
// "Aus" and no lists ticked.
void TdlgRegisterDatabase::readDefaultsForNewProfile()
{
    edMonitoring_TPM->setValue(60);
    if (!readDefaultMonitoring())
        applyBuiltInMonitoring();
    if (!readDefaultAlarms())
        applyBuiltInAlarms();
    // The two thin-line boxes are not part of this fallback and keep the state they were built
    // with.
    if (!readDefaultCharts()) {
        for (QCheckBox* box : {cbChartShow3D, cbChartIOActivity, cbChartLeadingIOConsumers, cbChartDatabaseObjects,
                               cbChartUsedMemory, cbChartLargestTableScans, cbChartPendingTransactions,
                               cbChartTransactionsActivity})
            box->setChecked(true);
    }
    if (!readDefaultColors())
        applyBuiltInColors();
    readDefaultMiscellanea();
    updateProtocolControls();
}

namespace {

// Reads every field of a section from its key of the defaults; false when one value is missing,
// of another type or unreadable (the caller then uses the section's built-in values).
bool readDefaultSection(const std::vector<ProfileField>& fields, const SettingsStore& store, const char* section,
                        const char* key)
{
    try {
        // All values are collected before the first control is changed. A failure at the fifth
        // value thus leaves no mixture of stored and built-in settings behind. The pointers refer
        // into the caller's table, which lives until the call returns.
        std::vector<std::pair<const ProfileField*, QString>> values;
        for (const ProfileField& f : fields)
            if (f.inDefaults && f.kind != FieldKind::Password && qstrcmp(f.section, section) == 0)
                values.emplace_back(&f, readDefaultField(f, store, key));
        for (const auto& [field, value] : values)
            setFieldText(*field, value);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

bool TdlgRegisterDatabase::readDefaultMonitoring()
{
    if (!OpenSettingsKey(store(), DefaultMonitoringKey))
        return true;  // the controls keep their form state
    std::optional<std::string> stored;
    // A read error is treated like a missing password: stored stays empty, and the caller applies
    // the built-in connection values.
    try {
        stored = store().readString(DefaultMonitoringKey, "Password");
    } catch (const std::exception&) {
    }
    if (!stored)
        return false;
    // An empty stored password is accepted without a message, unlike in an existing profile. One
    // that cannot be decrypted is reported and leaves the box empty, but the remaining monitoring
    // defaults are still read.
    if (!stored->empty()) {
        const auto password = DecryptWithKey(crypt(), CryptKey::ProfilePassword, CryptKey::DialogResting,
                                             QString::fromStdString(*stored));
        edPassword->setText(password.value_or(QString()));
        if (!password) {
            messages().beep();
            messages().showError(Loc(rsDecryptDatabasePasswordError));
        }
    }
    // Does not include the password, which is why that is handled separately above.
    if (!readDefaultSection(profileFields(*this), store(), "Monitoring", DefaultMonitoringKey))
        return false;
    CheckTPM = true;
    checkTPMRadio(edMonitoring_TPM->value());
    CheckTPM = false;
    // The rate can be typed in only while the user-defined radio is checked; otherwise the box
    // just shows the number.
    edMonitoring_TPM->setEnabled(rbMonUserDef->isChecked());
    return true;
}

bool TdlgRegisterDatabase::readDefaultAlarms()
{
    if (!OpenSettingsKey(store(), DefaultAlarmsKey))
        return true;
    return readDefaultSection(profileFields(*this), store(), "Alarms", DefaultAlarmsKey);
}

bool TdlgRegisterDatabase::readDefaultCharts()
{
    if (!OpenSettingsKey(store(), DefaultChartsKey))
        return true;
    return readDefaultSection(profileFields(*this), store(), "Charts", DefaultChartsKey);
}

bool TdlgRegisterDatabase::readDefaultColors()
{
    if (!OpenSettingsKey(store(), DefaultColorsKey))
        return true;
    return readDefaultSection(profileFields(*this), store(), "Colors", DefaultColorsKey);
}

// Unlike the other sections, these values fall back one by one: if LogEvent is missing, only its
// box gets the built-in value and the others keep what the store holds.
void TdlgRegisterDatabase::readDefaultMiscellanea()
{
    if (!OpenSettingsKey(store(), DefaultMiscellaneaKey))
        return;
    for (const ProfileField& f : profileFields(*this)) {
        if (qstrcmp(f.section, "Miscellanea") != 0)
            continue;
        try {
            setFieldText(f, readDefaultField(f, store(), DefaultMiscellaneaKey));
        } catch (...) {
            setFieldText(f, f.dialogDefault);
        }
    }
}

void TdlgRegisterDatabase::applyBuiltInMonitoring()
{
    ApplyBuiltInConnectionValues(*this);
}

// Uses the same built-in values that an existing profile gets for missing alarm nodes, so the two
// cases cannot drift apart.
void TdlgRegisterDatabase::applyBuiltInAlarms()
{
    for (const ProfileField& f : profileFields(*this))
        if (qstrcmp(f.section, "Alarms") == 0)
            setFieldText(f, f.dialogDefault);
}

void TdlgRegisterDatabase::applyBuiltInColors()
{
    ApplyBuiltInColors(*this);
}

// ---------------------------------------------------------------------------------------------

void TdlgRegisterDatabase::btnOKClick()
{
    // The button is disabled during a connection run, but the handler can also be called without a
    // click.
    if (ConnectionWorkRunning())
        return;
    // Checked before a file name is asked for, so a refusal leaves a new profile without a name
    // and touches no file.
    if (edSQLDialect->value() == 2) {
        messages().beep();
        messages().showError(Loc(rsDialectNotSupported));
        return;
    }
    // Decided before the chosen name is put into the box and kept for the rest of the handler.
    // Asking the box again later would take a new profile for an existing one and try to load a
    // file that is not there yet. A profile that failed to load also counts as new, as its name
    // was never shown.
    const bool isNew = edFilename->text().isEmpty();
    if (isNew) {
        QString chosen;
        if (options_.ChooseProfileFile) {
            chosen = options_.ChooseProfileFile();
        } else {
            QFileDialog dialog(this, L("Speichern der Konfiguration..."), QString(),
                               L("Varkest-Konfiguration") + QStringLiteral(" (*.zvk)"));
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setDefaultSuffix(QStringLiteral("zvk"));
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
                chosen = dialog.selectedFiles().front();
        }
        if (chosen.isEmpty())
            return;
        XML->setFileName(chosen);
        edFilename->setText(chosen);
    }

    QString encrypted;
    if (auto stored = EncryptWithKey(crypt(), CryptKey::ProfilePassword, CryptKey::DialogResting,
                                     edPassword->text())) {
        encrypted = *stored;
    } else {
        messages().beep();
        messages().showError(Loc(rsEncryptDatabasePasswordError));
    }

    try {
        XML->setFileName(edFilename->text());
        // The document was released after reading, so it is loaded again. Only the nodes in the
        // table are then overwritten, and what else the file or the template contains is carried
        // over.
        if (isNew)
            XML->loadFromXML(ProfileTemplateText());
        else
            XML->load();
        writeProfile(encrypted);
        XML->save(edFilename->text());
    } catch (const std::exception& e) {
        // A profile that could not be written must not look saved: the dialog stays open. A new
        // one stays new, so the next OK asks for a file name again instead of loading a file that
        // was never written.
        XML->release();
        if (isNew) {
            edFilename->clear();
            XML->setFileName(QString());
        }
        messages().beep();
        messages().showError(e.what());
        return;
    }
    XML->release();

    // The profile is already saved at this point. A missing database file only keeps the dialog
    // open for a correction, and the next OK overwrites the same profile without asking for a
    // name.
    bool accepted = true;
    const QString database = edDatabase->text();
    const QString lower = database.toLower();
    // The file can only be looked up for a local connection, and only when the text looks like a
    // file name. "C:/data/SHOP.FDB" is checked whatever its case, whereas an entry like "employee"
    // may be a server-side alias and passes.
    if (rbProtocol_Local->isChecked() && (lower.contains(".fdb") || lower.contains(".gdb")) &&
        !QFileInfo::exists(database)) {
        messages().beep();
        // The placeholder is replaced after translation, so translated texts have to keep the %s.
        messages().showWarning(QString::fromStdString(Loc(rsDatabaseFileMissing)).replace("%s", database).toStdString());
        accepted = false;
    }
    if (ShowMsg && accepted) {
        messages().beep();
        messages().showWarning(Loc(rsReopenWindow));
    }
    if (accepted)
        accept();
}

void TdlgRegisterDatabase::writeProfile(const QString& encryptedPassword)
{
    for (const ProfileField& f : profileFields(*this))
        writeXMLField(f, XML->dom(), encryptedPassword);
}

// ---------------------------------------------------------------------------------------------

void TdlgRegisterDatabase::updateProtocolControls()
{
    UpdateProtocolControls(*this);
}

void TdlgRegisterDatabase::rbProtocol_TCP_IPClick()
{
    updateProtocolControls();
}

void TdlgRegisterDatabase::checkTPMRadio(int tpm)
{
    CheckMonitoringRateRadio(*this, tpm);
}

void TdlgRegisterDatabase::rbMonSlowClick()
{
    ApplyMonitoringRate(*this);
}

// The warning starts above 40: it is hidden at 40 and shown at 41, and so also at the built-in
// rate of 60.
void TdlgRegisterDatabase::edMonitoring_TPMPropertiesEditValueChanged()
{
    lblCausion->setVisible(edMonitoring_TPM->value() > 40);
}

void TdlgRegisterDatabase::cbExportIntervalPropertiesChange()
{
    // The position is -1 while no entry is selected; the bounds check keeps that from reading
    // outside the array and shows an empty text instead.
    const int position = cbExportInterval->currentIndex();
    lblIntervalDescribtion->setText(position >= 0 && position < 7 ? QString::fromLatin1(IntervalDescriptions[position])
                                                                  : QString());
}

void TdlgRegisterDatabase::btnOpenDatabaseClick()
{
    // The file dialog starts in the folder of the current entry, so "C:/db/shop.fdb" opens
    // "C:/db".
    const QString folder = QFileInfo(edDatabase->text()).absolutePath();
    QString chosen;
    if (options_.ChooseDatabaseFile)
        chosen = options_.ChooseDatabaseFile(folder);
    else
        chosen = QFileDialog::getOpenFileName(this, L("Wählen sie die Datenbank-Datei aus..."), folder,
                                              L("Firebird-Datenbanken") + QStringLiteral(" (*.fdb *.gdb *.FDB *.GDB)"));
    if (!chosen.isEmpty())
        edDatabase->setText(chosen);
}

void TdlgRegisterDatabase::btnExportDirectoryClick()
{
    ChooseExportDirectoryInto(this, options_.ChooseExportDirectory, teExportDirectory);
}

// Changes the colour boxes only; the profile itself is not written until OK.
void TdlgRegisterDatabase::btnGetDefaultColorsClick()
{
    messages().beep();
    if (!messages().askYesNo(Loc(rsDefaultColorsQuestion)))
        return;
    if (!readDefaultColors())
        applyBuiltInColors();
}

// ---------------------------------------------------------------------------------------------
// Connection test and character-set query: on a worker thread of their own with a connection of
// their own, while the buttons that could close the dialog or start another run are disabled.

FbConnectionDefinition TdlgRegisterDatabase::CreateConnectionDef() const
{
    FbConnectionDefinition def;
    def.name = "RegisterDatabase";
    def.database = edDatabase->text().toStdString();
    def.server = edProtocol_Servername->text().toStdString();
    def.port = edProtocol_Port->value();
    def.local = rbProtocol_Local->isChecked();
    def.user = edUserName->text().toStdString();
    def.password = edPassword->text().toStdString();
    def.role = edRole->text().toStdString();
    def.charset = cbCharset->currentText().toStdString();
    def.dialect = edSQLDialect->value();
    def.connectTimeoutSeconds = options_.ConnectTimeoutSeconds;
    return def;
}

// Runs work on a thread of its own and hands its result to onSuccess on the GUI thread. Only one
// run is possible at a time, and a second call is dropped without a message. The work function
// must not touch the dialog or its controls; it gets everything it needs in the connection
// definition.
void TdlgRegisterDatabase::runConnectionWork(ConnectionWork work, ConnectionResult onSuccess)
{
    if (worker_)
        return;
    struct Outcome {
        bool ok = false;
        std::optional<QString> result;
        QString error;
    };
    // Shared by the thread and the finished handler, so it lives until both are done with it. It
    // needs no lock, because the handler reads it only after the thread has ended.
    auto outcome = std::make_shared<Outcome>();
    const FbConnectionDefinition def = CreateConnectionDef();
    // Everything is captured by value and this is left out, so the thread does not depend on the
    // dialog. Both catch branches are needed: an exception leaving the thread function would end
    // the program.
    worker_ = QThread::create([def, work, outcome] {
        try {
            outcome->result = work(def);
            outcome->ok = true;
        } catch (const std::exception& e) {
            outcome->error = QString::fromStdString(Loc(rsDatabaseNotOpened) + "\r\n\r\n" + formatExceptionText(e));
        } catch (...) {
            outcome->error = QString::fromStdString(Loc(rsDatabaseNotOpened));
        }
    });
    for (QPushButton* b : {btnOK, btnCancel, btnTestConnection, btnGetCharset})
        b->setEnabled(false);
    // Connected before start(), so that even a very short run is noticed. With this as context the
    // handler runs in the dialog's thread and may use widgets. The run is cleaned up first, so the
    // buttons work again when a message appears; ConnectionWorkFinished is emitted last, after the
    // result has been handled.
    connect(worker_, &QThread::finished, this, [this, outcome, onSuccess] {
        connectionWorkEnded();
        if (outcome->ok)
            onSuccess(outcome->result);
        else
            showConnectionError(outcome->error);
        emit ConnectionWorkFinished();
    });
    worker_->start();
}

void TdlgRegisterDatabase::connectionWorkEnded()
{
    // The finished signal is sent while the thread is still winding down, so wait() makes sure it
    // has really ended before the object is deleted. Clearing worker_ is what permits the next
    // run.
    worker_->wait();
    worker_->deleteLater();
    worker_ = nullptr;
    for (QPushButton* b : {btnOK, btnCancel, btnTestConnection, btnGetCharset})
        b->setEnabled(true);
}

void TdlgRegisterDatabase::showConnectionError(const QString& text)
{
    messages().beep();
    messages().showError(text.toStdString());
}

// The test has no value to return; reaching the end without an exception is the success. It uses
// the values in the form, so a connection can be tried before the profile is saved.
void TdlgRegisterDatabase::btnTestConnectionClick()
{
    runConnectionWork(
        [](const FbConnectionDefinition& def) {
            FbConnection connection(def);
            connection.setReattachOnLoss(false);
            connection.open();
            connection.close();
            return std::optional<QString>();
        },
        [this](const std::optional<QString>&) {
            messages().beep();
            messages().showInformation(Loc(rsConnectionTestSucceeded));
        });
}

void TdlgRegisterDatabase::btnGetCharsetClick()
{
    runConnectionWork(
        [](const FbConnectionDefinition& def) {
            FbConnection connection(def);
            connection.setReattachOnLoss(false);
            connection.open();
            FbQuery fdqGetCharset;
            fdqGetCharset.setSqlLines({"SELECT RDB$CHARACTER_SET_NAME", "FROM RDB$DATABASE;"});
            fdqGetCharset.open(connection.readOnly());
            // A result other than one row leaves the list as it is.
            std::optional<QString> name;
            if (fdqGetCharset.rowCount() == 1) {
                const Variant& value = fdqGetCharset.value(0, "RDB$CHARACTER_SET_NAME");
                // The name can come back padded with blanks, and untrimmed it would not match an
                // entry of the list, since setComboText compares the whole text.
                name = value.isNullOrEmpty() ? QString() : QString::fromStdString(value.toString()).trimmed();
            }
            fdqGetCharset.close();
            connection.readOnly().commit();
            connection.close();
            return name;
        },
        [this](const std::optional<QString>& name) {
            if (name)
                setComboText(cbCharset, *name);
        });
}

// Escape arrives here without the Abbruch button, so disabling that button is not enough to keep
// the dialog open during a run.
void TdlgRegisterDatabase::reject()
{
    if (ConnectionWorkRunning())
        return;
    QDialog::reject();
}

// Covers the close button of the window frame. The event has to be ignored explicitly, or Qt would
// go on to close the window.
void TdlgRegisterDatabase::closeEvent(QCloseEvent* event)
{
    if (ConnectionWorkRunning()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void ShowRegisterDatabase(bool showMsg, const QString& fileName, QWidget* parent)
{
    // The dialog lives on the stack and exec() blocks until it is closed. The outcome is not
    // reported to the caller; the saved file is the only result.
    TdlgRegisterDatabase dialog(showMsg, parent, fileName);
    dialog.exec();
}
