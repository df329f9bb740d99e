/*
 * Shows the program settings and the defaults for new profiles in one modal dialog, loads them
 * from the settings store and writes them back on OK. The constructor first builds all controls
 * and then fills them, so loading can rely on every widget being there. Loading is forgiving: a
 * value that is missing or cannot be read falls back to a default, singly or, for the monitoring
 * defaults, as a group. OK writes both pages in one batch, then applies the skin name and checks
 * the client library, which can keep the dialog open. Store, messages, cipher and file choosers
 * can be replaced through the options, with the program's own used otherwise.
 */
#include "shell/ui/ProgramProperty.h"
#include "platform/qt/QtLocalizer.h"

#include "platform/FbClient.h"
#include "platform/Localizer.h"
#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "shell/PasswordCrypt.h"
#include "shell/ProgramSettings.h"
#include "shell/SettingsGuard.h"
#include "shell/ZVK_Common.h"
#include "shell/ZVK_Declaration.h"
#include "shell/ui/Main.h"
#include "shell/ui/NewProfileDefaults.h"
#include "shell/ui/RegisterDatabase.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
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
#include <QVBoxLayout>

// The position ties a code to its entry in cbLanguage: loading turns the code into an index and
// saving turns the index back. FormCreate has to add the entries in this same order.
const QStringList TdlgProgramProperty::LanguageCodes = {"DE", "EN", "PT", "HUN"};

namespace {


// These texts are the German lookup keys for Tr and Loc and are translated only at the moment they
// are shown.
const char* const rsOffice2010BlueWarning =
    "Das Skin Office2010Blue ist momentan eingestellt, auf HDPI-Monitoren wählen sie besser ein Vektorbasiertes "
    "Skin aus (WXI oder Office2019...)!";
const char* const rsOpenConnections =
    "Die Klient-DLL kann nicht auf ihre Richtigkeit Überprüft werden, da es noch offene Verbindungen gibt.";
// withFile puts the file name in place of "%s", so a translation has to keep that marker.
const char* const rsNot64BitLibrary = "Die Herstellerbibliothek %s ist keine 64-Bit DLL!";
const char* const rsNot32BitLibrary = "Die Herstellerbibliothek %s ist keine 32-Bit DLL!";
const char* const rsVendorLibMissing = "Die Klient-DLL %s existiert nicht!";

// Selected when no skin name is stored. Choosing it by hand brings up the HDPI warning.
const char* const DefaultSkin = "Office2010Blue";
// Serves as both look and state: VendorLibMarkedEmpty compares the box's style sheet with exactly
// this string.
const QString VendorLibEmptyStyle = QStringLiteral("QLineEdit { background-color: #ff8080; }");

// Translates before inserting the name, since the lookup needs the text with its marker intact.
QString withFile(const char* german, const QString& file)
{
    return Tr(german).replace(QLatin1String("%s"), file);
}

QString text(const std::string& s) { return QString::fromStdString(s); }

// A value of the monitoring defaults that exists but cannot be read fails the whole group.
struct UnreadableDefault {};

// Separates three outcomes: an absent value gives nullopt and leaves the control alone, a readable
// one is returned, and one that exists but yields nothing throws. The reader is passed as a member
// pointer, so one template serves strings, integers and booleans.
template <class T>
std::optional<T> presentValue(const SettingsStore& store, const char* key, const char* name,
                              std::optional<T> (SettingsStore::*read)(const std::string&, const std::string&) const)
{
    if (!store.valueExists(key, name))
        return std::nullopt;
    std::optional<T> value = (store.*read)(key, name);
    // Ends in the catch block of readDefaultMonitoring, which then replaces the whole group.
    if (!value)
        throw UnreadableDefault{};
    return value;
}

// Runs one read; whatever it raises leaves the control as the read's fallback set it.
template <class Read>
void guarded(Read read)
{
    try {
        // Callers set their fallback before the call and assign only after a read has returned, so
        // an exception leaves the fallback in place.
        read();
    } catch (...) {
    }
}

QSpinBox* spinBox(int minimum, int maximum, int value) { return NewSpinBox(minimum, maximum, value); }
QCheckBox* checkBox(const QString& caption, bool checked) { return NewCheckBox(caption, checked); }

// The widget at stretchIndex takes the spare width; with -1 it stays behind the last widget.
QWidget* row(std::initializer_list<QWidget*> widgets, int stretchIndex = 0)
{
    // The container becomes the parent of the widgets. For radios this also makes them an
    // exclusive group, separate from other radios on the same page.
    auto* container = new QWidget;
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    int index = 0;
    // With the default index 0 an edit box followed by its "..." button gets stretch 1 and the
    // button 0. With -1 no widget matches and the spacer added below takes the width.
    for (QWidget* w : widgets)
        layout->addWidget(w, index++ == stretchIndex ? 1 : 0);
    if (stretchIndex < 0)
        layout->addStretch(1);
    return container;
}

QWidget* withUnit(QWidget* control, const QString& unit)
{
    return row({control, new QLabel(unit)});
}

// The comparison ignores letter case, so a stored "utf8" finds an entry "UTF8".
void setComboText(QComboBox* combo, const QString& value)
{
    // A name the fixed list does not hold leaves the selection as it is.
    const int index = combo->findText(value, Qt::MatchFixedString);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

// The values of the default keys below "...\property\default\" that are read one by one, each
// with its built-in value, in the order they are written.
enum class DefaultKind { Check, Radio, Spin, Color };

// Joins a stored value to its control, so that reading and writing work from the same list. The
// kind has to fit the real class of the control, because it decides the static_cast.
struct DefaultValueField {
    // Compared by address when the fields of one section are picked, so it has to be the shared
    // key constant itself and not another string with the same text.
    const char* key;
    const char* name;
    DefaultKind kind;
    QWidget* control;
    int builtIn;  // Booleans as 0 or 1
};

// Built anew for each load and save from the current member pointers, so the controls must exist
// before the call. A new default needs one row here, and both reading and writing then cover it.
std::vector<DefaultValueField> defaultValueFields(TdlgProgramProperty& d)
{
    using K = DefaultKind;
    const DefaultAlarmValues a;
    const DefaultChartValues c;
    const DefaultColorValues col;
    const DefaultMiscellaneaValues m;
    const char* A = DefaultAlarmsKey;
    const char* C = DefaultChartsKey;
    const char* F = DefaultColorsKey;
    const char* M = DefaultMiscellaneaKey;
    // The names are what the store holds, letter for letter; a renamed one would no longer find
    // its saved value and would show the built-in one. "ExcessTableScan" occurs under alarms and
    // under colours, so a name is unique only together with its key. The sweep pair is read with
    // "SweepIntervalFix" last, so that radio wins if both are stored true.
    return {
        {A, "ExcessTableScan", K::Check, d.cbAlmExcessTableScan, a.excessTableScan},
        {A, "ForcedWriteStatus", K::Check, d.cbAlmForcedWriteStatus, a.forcedWriteStatus},
        {A, "InvalidCharset", K::Check, d.cbAlmInvalidCharset, a.invalidCharset},
        {A, "ServerVersion", K::Check, d.cbAlmServerVersion, a.serverVersion},
        {A, "ServerLog", K::Check, d.cbAlmServerLog, a.serverLog},
        {A, "ODSVersion", K::Check, d.cbAlmODSVersion, a.odsVersion},
        {A, "SweepInterval", K::Check, d.cbAlmSweepInterval, a.sweepInterval},
        {A, "StuckTransactions", K::Check, d.cbAlmStuckTransactions, a.stuckTransactions},
        {A, "SlowStatments", K::Check, d.cbAlmSlowStatments, a.slowStatments},
        {A, "ExcessTableScanPercent", K::Spin, d.speAlmExcessTableScanPercent, a.excessTableScanPercent},
        {A, "ExcessTableScanReads", K::Spin, d.speAlmExcessTableScanReads, a.excessTableScanReads},
        {A, "ServerLogRefresh", K::Spin, d.speAlmServerLogRefresh, a.serverLogRefresh},
        {A, "SlowStatmentTime", K::Spin, d.speAlmSlowStatmentTime, a.slowStatmentTime},
        {A, "StuckTransactionsCount", K::Spin, d.speAlmStuckTransactionsCount, a.stuckTransactionsCount},
        {A, "SweepIntervalCount", K::Spin, d.speAlmSweepIntervalCount, a.sweepIntervalCount},
        {A, "SweewIntervalAutomatic", K::Radio, d.rbAlmSweewIntervalAutomatic, a.sweewIntervalAutomatic},
        {A, "SweepIntervalFix", K::Radio, d.rbAlmSweepIntervalFix, a.sweepIntervalFix},
        {C, "Show3D", K::Check, d.cbChartShow3D, c.show3D},
        {C, "IOActivity", K::Check, d.cbChartIOActivity, c.ioActivity},
        {C, "LeadingIOConsumers", K::Check, d.cbChartLeadingIOConsumers, c.leadingIOConsumers},
        {C, "DatabaseObjects", K::Check, d.cbChartDatabaseObjects, c.databaseObjects},
        {C, "UsedMemory", K::Check, d.cbChartUsedMemory, c.usedMemory},
        {C, "LargestTableScans", K::Check, d.cbChartLargestTableScans, c.largestTableScans},
        {C, "PendingTransactions", K::Check, d.cbChartPendingTransactions, c.pendingTransactions},
        {C, "TransactionsActivity", K::Check, d.cbChartTransactionsActivity, c.transactionsActivity},
        {C, "IOActivityThinLines", K::Check, d.cbChartIOActivityThinLines, c.ioActivityThinLines},
        {C, "PendingTransactionsThinLines", K::Check, d.cbChartPendingTransactionsThinLines,
         c.pendingTransactionsThinLines},
        {F, "OAT", K::Color, d.ccbOAT, col.oat},
        {F, "ExcessTableScan", K::Color, d.ccbExcessTableScan, col.excessTableScan},
        {F, "StateIDLE", K::Color, d.ccbStateIdle, col.stateIdle},
        {F, "StateACTIVE", K::Color, d.ccbStateActive, col.stateActive},
        {F, "StateSTALLED", K::Color, d.ccbStateStalled, col.stateStalled},
        {F, "StateEXECUTING", K::Color, d.ccbStateExecuting, col.stateExecuting},
        {F, "StateFINISHED", K::Color, d.ccbStateFinished, col.stateFinished},
        {M, "ShowFullPath", K::Check, d.cbShowFullPath, m.showFullPath},
        {M, "ShowTableStats", K::Check, d.cbShowTableStats, m.showTableStats},
        {M, "LogEvent", K::Check, d.cbLogEvent, m.logEvent},
        {M, "ShowStatementCharsetNONE", K::Check, d.cbShowStatementCharsetNONE, m.showStatementCharsetNONE},
    };
}

// Out-of-range numbers are clamped by the spin box itself. If neither radio of a pair is stored
// true, the one checked when the form was built stays checked.
void setDefaultField(const DefaultValueField& f, int value)
{
    switch (f.kind) {
    case DefaultKind::Check: static_cast<QCheckBox*>(f.control)->setChecked(value != 0); break;
    case DefaultKind::Radio:
        // Of a radio pair only the one that is true gets checked, which unchecks its partner.
        if (value != 0)
            static_cast<QRadioButton*>(f.control)->setChecked(true);
        break;
    case DefaultKind::Spin: static_cast<QSpinBox*>(f.control)->setValue(value); break;
    case DefaultKind::Color: static_cast<TColorBox*>(f.control)->setBGR(value); break;
    }
}

// Sets the control in every case: to the stored value if one was read, otherwise to the built-in
// one, including after an exception.
void readDefaultField(const DefaultValueField& f, const SettingsStore& store)
{
    int value = f.builtIn;
    guarded([&] {
        // Check boxes and radios are stored as booleans, numbers and colours as integers, matching
        // writeDefaultField.
        if (f.kind == DefaultKind::Check || f.kind == DefaultKind::Radio) {
            if (auto stored = store.readBool(f.key, f.name))
                value = *stored ? 1 : 0;
        } else if (auto stored = store.readInteger(f.key, f.name)) {
            value = *stored;
        }
    });
    setDefaultField(f, value);
}

// Both radios of a pair are written, so the store ends up with one true and one false.
void writeDefaultField(const DefaultValueField& f, SettingsStore& store)
{
    switch (f.kind) {
    case DefaultKind::Check:
    case DefaultKind::Radio:
        // QAbstractButton is the common base of check boxes and radios, so one cast serves both
        // kinds.
        store.writeBool(f.key, f.name, static_cast<QAbstractButton*>(f.control)->isChecked());
        break;
    case DefaultKind::Spin: store.writeInteger(f.key, f.name, static_cast<QSpinBox*>(f.control)->value()); break;
    case DefaultKind::Color: store.writeInteger(f.key, f.name, static_cast<TColorBox*>(f.control)->bgr()); break;
    }
}

// No main window gives nullopt and not 0, so checkVendorLib can tell "nothing open" from "not
// known". The count covers every tabbed window, not only the monitoring ones.
std::optional<int> childWindowsOfMainWindow()
{
    if (!frmMain)
        return std::nullopt;
    return static_cast<int>(frmMain->MDIChildren().size());
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TdlgProgramProperty::TdlgProgramProperty(QWidget* AOwner, TProgramPropertyOptions options)
    : QDialog(AOwner), options_(std::move(options))
{
    // This folder is where the skin files are looked up.
    if (options_.ProgramFolder.isEmpty())
        options_.ProgramFolder = QCoreApplication::applicationDirPath();
    // The order matters: FormCreate fills controls that exist only after buildForm.
    buildForm();
    FormCreate();
}

// An injected object takes precedence over the program-wide one. The pointers in the options are
// not owned through these accessors, so they have to outlive the dialog's use of them.
SettingsStore& TdlgProgramProperty::store() const { return options_.Store ? *options_.Store : Settings(); }
MessageLayer& TdlgProgramProperty::messages() const { return options_.Messages ? *options_.Messages : Messages(); }
PasswordCrypt& TdlgProgramProperty::crypt() const { return options_.Crypt ? *options_.Crypt : SharedPasswordCrypt(); }

// Lists the skin files of one folder by name without their ending: "WXI.skinres" becomes "WXI".
// Only the last ending is removed, so a name with further dots keeps them.
QStringList TdlgProgramProperty::SkinNamesIn(const QString& folder)
{
    QStringList names;
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.skinres")},
                                                           QDir::Files | QDir::CaseSensitive | QDir::Readable);
    for (const QFileInfo& file : files)
        names << file.completeBaseName();
    // The file system may match the pattern in any letter case; ours does not, so add the rest.
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files))
        if (file.suffix().compare(QLatin1String("skinres"), Qt::CaseInsensitive) == 0 &&
            !names.contains(file.completeBaseName()))
            names << file.completeBaseName();
    // The two passes add names in separate runs, so the sorting has to wait until both are done.
    names.sort(Qt::CaseInsensitive);
    return names;
}

bool TdlgProgramProperty::VendorLibMarkedEmpty() const
{
    return edVendorLib->styleSheet() == VendorLibEmptyStyle;
}

// The only place that writes the style sheet VendorLibMarkedEmpty reads, which keeps the colour
// and the answer in step.
void TdlgProgramProperty::markVendorLib(bool empty)
{
    edVendorLib->setStyleSheet(empty ? VendorLibEmptyStyle : QString());
}

// The parameter hides the helper function text() inside this method.
void TdlgProgramProperty::showError(const QString& text)
{
    messages().beep();
    messages().showError(text.toStdString());
}

// ---------------------------------------------------------------------------------------------
// The form

void TdlgProgramProperty::buildForm()
{
    setWindowTitle(Tr("Programmeinstellungen"));
    // exec() would make the dialog modal anyway; this covers a dialog opened with show().
    setModal(true);

    pcProgram = new QTabWidget;
    tsProgram = buildProgramPage();
    pcDefaultProperties = new QTabWidget;
    tsDefaultPage1 = buildDefaultsPage1();
    tsDefaultPage2 = buildDefaultsPage2();
    pcDefaultProperties->addTab(tsDefaultPage1, Tr("Seite 1"));
    pcDefaultProperties->addTab(tsDefaultPage2, Tr("Seite 2"));
    tsDefaultProperties = new QWidget;
    auto* defaultsLayout = new QVBoxLayout(tsDefaultProperties);
    defaultsLayout->addWidget(pcDefaultProperties);
    pcProgram->addTab(tsProgram, Tr("Programmeinstellungen"));
    pcProgram->addTab(tsDefaultProperties, Tr("Standardwerte für das Registrieren einer Datenbank"));

    btnOK = new QPushButton(Tr("&OK"));
    // Enter then triggers OK from the edit boxes.
    btnOK->setDefault(true);
    btnCancel = new QPushButton(Tr("&Abbruch"));
    // Goes to btnOKClick and not to accept, because a failed save or a library of the wrong
    // bitness has to keep the dialog open. Cancel can go straight to reject, since nothing is
    // written before OK.
    connect(btnOK, &QPushButton::clicked, this, &TdlgProgramProperty::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TdlgProgramProperty::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pcProgram);
    layout->addLayout(buttons);
    // Ties the dialog to its size hint: the user cannot resize it, and it adapts by itself when
    // cbSkinCompact appears or disappears.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QWidget* TdlgProgramProperty::buildProgramPage()
{
    // Starting values are set before the connections at the end of this method, so no handler runs
    // while controls it uses are still missing.
    auto* page = new QWidget;

    cbLanguage = new QComboBox;
    auto* language = new QGroupBox(Tr("Sprache"));
    auto* languageForm = new QFormLayout(language);
    languageForm->addRow(Tr("Sprache bei Programmstart:"), cbLanguage);

    edOpenAtStart = new QLineEdit;
    edOpenAtStart->setToolTip(Tr("Konfigurationsdateien mit Semikolon separieren"));
    btnOpenFile = new QPushButton(QStringLiteral("..."));
    rbProgramMinimizeNoAlarms = new QRadioButton(Tr("Zur Taskbar minimieren und keine Anzeige von Alarmen"));
    rbProgramMinimizeWithAlarms =
        new QRadioButton(Tr("Minimieren zur Benachrichtigungszone und das Icon bei Alarm ändern"));
    rbProgramMinimizeWithAlarms->setChecked(true);
    cbShowAlarms = checkBox(Tr("Anzeige einer Benachrichtigung bei jedem neuen Alarm"), true);
    // Left empty here; FormCreate sets the text according to the program's bitness.
    lblClientLibrary = new QLabel;
    edVendorLib = new QLineEdit;
    btnOpenVendorLib = new QPushButton(QStringLiteral("..."));
    edDefaultExportDirectory = new QLineEdit;
    btnOpenExportDirectory = new QPushButton(QStringLiteral("..."));
    cbUpdateInterval = new QComboBox;
    cbSkinname = new QComboBox;
    cbSkinCompact = checkBox(Tr("Compact"), false);
    // Applies to the skin "WXI" alone and is shown only while that one is selected.
    cbSkinCompact->setVisible(false);
    rbScrollbarOldStyle = new QRadioButton(Tr("Old Style"));
    rbScrollbarNewStyle = new QRadioButton(Tr("New Style"));
    rbScrollbarNewStyle->setChecked(true);
    // Radios sharing a parent are one exclusive group: each pair gets a container of its own.
    auto* minimise = new QWidget;
    auto* minimiseLayout = new QVBoxLayout(minimise);
    minimiseLayout->setContentsMargins(0, 0, 0, 0);
    minimiseLayout->addWidget(rbProgramMinimizeNoAlarms);
    minimiseLayout->addWidget(rbProgramMinimizeWithAlarms);
    minimiseLayout->addWidget(cbShowAlarms);

    auto* program = new QGroupBox(Tr("Programm"));
    auto* programForm = new QFormLayout(program);
    programForm->addRow(Tr("Öffnen bei Programmstart:"), row({edOpenAtStart, btnOpenFile}));
    programForm->addRow(minimise);
    programForm->addRow(lblClientLibrary, row({edVendorLib, btnOpenVendorLib}));
    programForm->addRow(Tr("Standart Export Verzeichnis:"), row({edDefaultExportDirectory, btnOpenExportDirectory}));
    programForm->addRow(Tr("Auf neue Version überprüfen:"), cbUpdateInterval);
    programForm->addRow(Tr("Skin:"), row({cbSkinname, cbSkinCompact}));
    // The row's container also keeps the scrollbar radios from sharing a group with others in the
    // form.
    programForm->addRow(Tr("Skrollbalken:"), row({rbScrollbarOldStyle, rbScrollbarNewStyle}, -1));

    rbMail_No_E_Mail = new QRadioButton(Tr("Keine E-Mail versenden"));
    rbMail_Send_E_Mail = new QRadioButton(Tr("E-Mail versenden (Alarme)"));
    rbMail_No_E_Mail->setChecked(true);
    edMailRecipients = new QLineEdit;
    edMailSender = new QLineEdit;
    edMailSMTP_Server = new QLineEdit;
    // Stays at this value when no "MailPort" is stored.
    speMailPort = spinBox(0, 65535, 587);
    cbMailNeedAuth = checkBox(Tr("Der Postausgangsserver benötigt Anmeldung"), false);
    edMailUser = new QLineEdit;
    edMailPassword = new QLineEdit;
    edMailPassword->setEchoMode(QLineEdit::Password);
    auto* mail = new QGroupBox(Tr("E-Mail"));
    auto* mailForm = new QFormLayout(mail);
    mailForm->addRow(row({rbMail_No_E_Mail, rbMail_Send_E_Mail}, -1));
    mailForm->addRow(Tr("E-Mail Empfänger (durch Semikolon trennen)"), edMailRecipients);
    mailForm->addRow(Tr("Sender"), edMailSender);
    mailForm->addRow(Tr("SMTP Server Adresse (Verschlüselung abhängig vom Port)"),
                     row({edMailSMTP_Server, speMailPort}));
    mailForm->addRow(cbMailNeedAuth);
    mailForm->addRow(Tr("Benutzer"), edMailUser);
    mailForm->addRow(Tr("Passwort"), edMailPassword);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(language);
    layout->addWidget(program);
    layout->addWidget(mail);
    layout->addStretch(1);

    connect(btnOpenFile, &QPushButton::clicked, this, &TdlgProgramProperty::btnOpenFileClick);
    connect(btnOpenVendorLib, &QPushButton::clicked, this, &TdlgProgramProperty::btnOpenVendorLibClick);
    connect(btnOpenExportDirectory, &QPushButton::clicked, this, &TdlgProgramProperty::btnOpenExportDirectoryClick);
    // toggled also fires when code checks a radio, so loading updates the dependent controls, not
    // just a click by the user.
    for (QRadioButton* rb : {rbProgramMinimizeNoAlarms, rbProgramMinimizeWithAlarms, rbScrollbarOldStyle,
                             rbScrollbarNewStyle})
        connect(rb, &QRadioButton::toggled, this, &TdlgProgramProperty::rbProgramMinimizeNoAlarmsClick);
    for (QRadioButton* rb : {rbMail_No_E_Mail, rbMail_Send_E_Mail})
        connect(rb, &QRadioButton::toggled, this, &TdlgProgramProperty::rbMail_No_E_MailClick);
    // The login boxes depend on this check box as well as on the mail radios, so both lead to the
    // same handler.
    connect(cbMailNeedAuth, &QCheckBox::toggled, this, &TdlgProgramProperty::rbMail_No_E_MailClick);
    return page;
}

QWidget* TdlgProgramProperty::buildDefaultsPage1()
{
    auto* page = new QWidget;

    // Has to come first, because the form below lays out the members this call creates.
    CreateConnectionControls(*this);

    auto* database = new QGroupBox(Tr("Datenbank"));
    auto* form = new QFormLayout(database);
    // The row gives the protocol radios a parent of their own; the rate radios get theirs from the
    // "Monitoring" group.
    form->addRow(Tr("Protokoll:"), row({rbProtocol_Local, rbProtocol_TCP_IP}, -1));
    form->addRow(Tr("Servername oder IP:"), edProtocol_Servername);
    form->addRow(Tr("Port:"), edProtocol_Port);
    form->addRow(Tr("Benutzername:"), edUserName);
    form->addRow(Tr("Passwort:"), edPassword);
    form->addRow(Tr("Role:"), edRole);
    form->addRow(Tr("Charset:"), cbCharset);
    form->addRow(Tr("SQL-Dialekt:"), edSQLDialect);

    QGroupBox* monitoring = BuildMonitoringRateGroup(*this);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(database);
    layout->addWidget(monitoring);
    layout->addStretch(1);

    // The user's choice only: loading sets the port and the alarm box itself.
    connect(rbProtocol_Local, &QRadioButton::clicked, this, &TdlgProgramProperty::rbProtocol_LocalClick);
    // Connected to clicked, which setChecked does not emit; FormCreate therefore calls
    // UpdateProtocolControls itself after loading.
    connect(rbProtocol_TCP_IP, &QRadioButton::clicked, this, &TdlgProgramProperty::rbProtocol_LocalClick);
    return page;
}

QWidget* TdlgProgramProperty::buildDefaultsPage2()
{
    // The row table below copies the control pointers, so they have to be assigned before it is
    // built.
    CreateAlarmControls(*this);

    auto* alarms = new QGroupBox(Tr("Alarme"));
    auto* alarmLayout = new QGridLayout(alarms);
    // One grid row per entry. Without a check box the entry is a further threshold of the alarm
    // above it, as with the minimum number of rows; without a threshold the alarm is a plain
    // on/off choice.
    const struct {
        QCheckBox* box;
        QString label;
        QSpinBox* threshold;
        QString unit;
    } alarmRows[] = {
        {cbAlmExcessTableScan, Tr("Min. Prozent nicht indexiertes lesen"), speAlmExcessTableScanPercent, Tr("%")},
        {nullptr, Tr("Minimale Anzahl Zeilen bis Alarm"), speAlmExcessTableScanReads, Tr("Zeilen")},
        {cbAlmForcedWriteStatus, {}, nullptr, {}},
        {cbAlmInvalidCharset, {}, nullptr, {}},
        {cbAlmODSVersion, {}, nullptr, {}},
        {cbAlmServerLog, Tr("Aktualisierungszeit der Logdatei"), speAlmServerLogRefresh, Tr("Min.")},
        {cbAlmServerVersion, {}, nullptr, {}},
        {cbAlmSlowStatments, Tr("Min. Ausführungszeit bis Alarm"), speAlmSlowStatmentTime, Tr("s")},
        {cbAlmStuckTransactions, Tr("Min. Anzahl Transaktionen bis Alarm"), speAlmStuckTransactionsCount,
         Tr("Transaktionen")},
    };
    int line = 0;
    for (const auto& r : alarmRows) {
        if (r.box)
            alarmLayout->addWidget(r.box, line, 0);
        if (r.threshold) {
            alarmLayout->addWidget(new QLabel(r.label), line, 1);
            alarmLayout->addWidget(withUnit(r.threshold, r.unit), line, 2);
        }
        // Advances for every entry, so a threshold without a check box still gets its own row.
        // After the nine entries the sweep interval lands in row 9.
        ++line;
    }
    alarmLayout->addWidget(cbAlmSweepInterval, line, 0);
    // The container makes the two sweep radios an exclusive pair apart from everything else on the
    // page.
    alarmLayout->addWidget(row({rbAlmSweewIntervalAutomatic, rbAlmSweepIntervalFix}, -1), line, 1);
    alarmLayout->addWidget(withUnit(speAlmSweepIntervalCount, Tr("Transaktionen")), line, 2);

    // The thin-line boxes start unchecked and keep that only if the charts key cannot be opened;
    // otherwise readDefaultSections sets them.
    QGroupBox* charts = BuildChartsGroup(*this, false);
    QGroupBox* colors = BuildColorsGroup(*this);
    // Passed in German, because BuildMiscellaneaGroup does the translation.
    QGroupBox* misc = BuildMiscellaneaGroup(*this, "Anzeige \"Tabellen Statistik\" (Nur FB3)");
    return ArrangeSecondPage(alarms, charts, colors, misc);
}

// ---------------------------------------------------------------------------------------------
// Loading

void TdlgProgramProperty::FormCreate()
{
    // The label names the bitness because btnOKClick refuses to close on a library that does not
    // match the program's.
    lblClientLibrary->setText(Is64BitProgram ? Tr("Firebird-Klient-Bibliothek (64-Bit):")
                                             : Tr("Firebird-Klient-Bibliothek (32-Bit):"));
    pcProgram->setCurrentIndex(0);
    pcDefaultProperties->setCurrentIndex(0);
    cbUpdateInterval->clear();
    // The index of an entry is the number stored as "UpdateInterval", so new entries may only go
    // at the end. The lists are filled before loading, since an index cannot be selected in an
    // empty box.
    cbUpdateInterval->addItems({Tr("Bei jedem Programmstart"), Tr("Einmal Täglich"), Tr("Einmal Wöchentlich")});
    cbLanguage->clear();
    // Same order as LanguageCodes: index 1 is "EN" in both.
    cbLanguage->addItems({Tr("Deutsch"), Tr("Englisch"), Tr("Portugisisch"), Tr("Ungarisch")});

    // Program settings come first and the monitoring defaults second, because the fallback of the
    // second also sets the client library box that the first has filled.
    readProgramSettings();
    readDefaultMonitoring();
    // Called whether or not a password was decrypted: both password readers skip the cipher for an
    // empty value and are not called for an absent one, so they cannot be relied on to leave it
    // resting.
    crypt().rest(CryptKey::DialogResting);
    readDefaultSections();

    // The loaded protocol decides which controls apply; a server-log alarm that cannot apply is off.
    UpdateProtocolControls(*this);

    // From here on the handler answers the user's choice of a skin.
    connect(cbSkinname, &QComboBox::currentTextChanged, this,
            &TdlgProgramProperty::cbSkinnamePropertiesEditValueChanged, Qt::UniqueConnection);
}

// Each value is read in its own guarded call, so one bad value costs only its own setting. The
// dependent controls are refreshed by hand after their group, since setting a radio that is
// already checked emits no signal.
void TdlgProgramProperty::readProgramSettings()
{
    const QString localeLanguage =
        LanguageForLocaleCode(options_.UserLanguageCode ? options_.UserLanguageCode() : GetUserLanguageCode());
    SettingsStore& s = store();
    // Without the key the controls keep the values given when the form was built, and the skin
    // list stays empty.
    if (!OpenSettingsKey(s, PropertyKey))
        return;

    // The language of the user's locale applies until a stored code replaces it.
    QString language = localeLanguage;
    guarded([&] {
        if (auto stored = s.readString(PropertyKey, "Language"))
            language = text(*stored);
    });
    const int languageIndex = LanguageCodes.indexOf(language);
    // A code outside LanguageCodes selects the fourth entry: "FR" gives indexOf -1 and therefore
    // index 3, "HUN".
    cbLanguage->setCurrentIndex(languageIndex >= 0 ? languageIndex : 3);

    // A stored 7 is shown as index 2, and OK then writes 2 back.
    int interval = 0;
    guarded([&] { interval = s.readInteger(PropertyKey, "UpdateInterval").value_or(0); });
    // The update check takes any value but 0 and 1 as weekly, so the list shows it so.
    cbUpdateInterval->setCurrentIndex(interval == 0 || interval == 1 ? interval : 2);

    guarded([&] {
        if (auto stored = s.readString(PropertyKey, "OpenAtProgramStart"))
            edOpenAtStart->setText(text(*stored));
    });

    // Minimising to the taskbar takes both values: "MinimizeToTaskbar" stored true and
    // "MinimizeToTrayicon" stored false. With either missing or unreadable, the notification area
    // is chosen, because the second value counts as true by default.
    std::optional<bool> taskbar;
    guarded([&] { taskbar = s.readBool(PropertyKey, "MinimizeToTaskbar"); });
    bool trayicon = true;
    guarded([&] { trayicon = s.readBool(PropertyKey, "MinimizeToTrayicon").value_or(true); });
    // The notification-area value is read last, so it wins when both are stored true.
    if (trayicon || !taskbar.value_or(false))
        rbProgramMinimizeWithAlarms->setChecked(true);
    else
        rbProgramMinimizeNoAlarms->setChecked(true);
    bool showAlarms = true;
    guarded([&] { showAlarms = s.readBool(PropertyKey, "ShowAlarms").value_or(true); });
    cbShowAlarms->setChecked(showAlarms);
    // Called directly because the notification-area radio is already checked from building the
    // form; checking it again would not trigger the handler.
    rbProgramMinimizeNoAlarmsClick();

    QString vendorLib;
    guarded([&] { vendorLib = text(s.readString(PropertyKey, "VendorLib").value_or(std::string())); });
    edVendorLib->setText(vendorLib);
    // An empty box means the platform's library: red only when that one does not load.
    const auto loads = options_.ClientLibraryLoads ? options_.ClientLibraryLoads : ClientLibraryLoads;
    // The load test runs only for an empty box, thanks to the short-circuit; a name that was
    // entered is not examined until OK.
    markVendorLib(vendorLib.isEmpty() && !loads(QString::fromLatin1(DefaultVendorLib)));

    QString exportDirectory;
    guarded([&] { exportDirectory = text(s.readString(PropertyKey, "DefaultExportDirectory").value_or(std::string())); });
    edDefaultExportDirectory->setText(exportDirectory);

    bool oldStyle = false;
    guarded([&] { oldStyle = s.readBool(PropertyKey, "ScrollbarOldStyle").value_or(false); });
    (oldStyle ? rbScrollbarOldStyle : rbScrollbarNewStyle)->setChecked(true);
    // The stored scrollbar style is handed to the skin controller already while loading, if the
    // common module exists.
    if (dmZVK_Common)
        dmZVK_Common->dxSkinController.ClassicScrollbars = oldStyle;

    cbSkinname->clear();
    cbSkinname->addItems(SkinNamesIn(options_.ProgramFolder));
    QString skin = QString::fromLatin1(DefaultSkin);
    guarded([&] { skin = text(s.readString(PropertyKey, "Skin").value_or(DefaultSkin)); });
    // A skin whose file is not in the folder gives -1 and so no selection. writeProgramSettings
    // then leaves the stored name alone.
    cbSkinname->setCurrentIndex(cbSkinname->findText(skin));
    bool compact = false;
    guarded([&] { compact = s.readBool(PropertyKey, "SkinCompact").value_or(false); });
    cbSkinCompact->setChecked(compact);
    // Set here by hand because the skin box is connected to its handler only at the end of
    // FormCreate.
    cbSkinCompact->setVisible(cbSkinname->currentText() == QLatin1String("WXI"));

    bool mailSend = false;
    guarded([&] { mailSend = s.readBool(PropertyKey, "MailSend").value_or(false); });
    (mailSend ? rbMail_Send_E_Mail : rbMail_No_E_Mail)->setChecked(true);
    const std::pair<const char*, QLineEdit*> mailTexts[] = {
        {"MailRecipients", edMailRecipients}, {"MailSender", edMailSender},
        {"MailSMTP", edMailSMTP_Server},      {"MailUser", edMailUser}};
    // The structured bindings are copied into named captures, since C++17 lambdas cannot capture
    // them directly.
    for (const auto& [name, box] : mailTexts)
        guarded([&, name = name, box = box] {
            if (auto stored = s.readString(PropertyKey, name))
                box->setText(text(*stored));
        });

    std::optional<std::string> storedMailPassword;
    // Only the read is guarded. Decrypting happens outside, so its error messages are part of the
    // normal path and not swallowed.
    guarded([&] { storedMailPassword = s.readString(PropertyKey, "MailPassword"); });
    // A value that was never stored is passed over silently; one stored as empty is reported by
    // readMailPassword.
    if (storedMailPassword)
        readMailPassword(*storedMailPassword);

    guarded([&] {
        if (auto port = s.readInteger(PropertyKey, "MailPort"))
            speMailPort->setValue(*port);
    });
    guarded([&] {
        if (auto needAuth = s.readBool(PropertyKey, "MailNeedAuth"))
            cbMailNeedAuth->setChecked(*needAuth);
    });
    // Brings the mail boxes into line even if no radio changed during loading, for example when
    // "MailSend" is false and the form already showed that.
    rbMail_No_E_MailClick();
}

// Empties the box first, so every failure ends with an empty password and a message, not with an
// old or encrypted text. An empty stored value is reported without trying to decrypt it.
void TdlgProgramProperty::readMailPassword(const std::string& stored)
{
    edMailPassword->clear();
    if (stored.empty()) {
        showError(Tr(rsNoMailPassword));
        return;
    }
    // Decrypts with the mail key and names DialogResting as the key to return to. An empty result
    // means failure; the message then asks for the password to be entered again.
    if (auto password = DecryptWithKey(crypt(), CryptKey::Mail, CryptKey::DialogResting, text(stored)))
        edMailPassword->setText(*password);
    else
        showError(DecryptErrorWithReenterHint(rsDecryptMailPasswordError));
}

// Works like readMailPassword but with the profile password key, for the password that new
// profiles start with. Clearing the box also removes the built-in password set when the form was
// created.
void TdlgProgramProperty::readDefaultPassword(const std::string& stored)
{
    edPassword->clear();
    if (stored.empty()) {
        showError(Tr(rsNoDatabasePassword));
        return;
    }
    if (auto password = DecryptWithKey(crypt(), CryptKey::ProfilePassword, CryptKey::DialogResting, text(stored)))
        edPassword->setText(*password);
    else
        showError(DecryptErrorWithReenterHint(rsDecryptDatabasePasswordError));
}

// All or nothing, unlike the other readers: absent values leave their controls alone, but one
// unreadable value discards the whole group. If "Servername" loads and "Port" then throws, the
// server name already shown is replaced by the built-in one as well.
void TdlgProgramProperty::readDefaultMonitoring()
{
    SettingsStore& s = store();
    if (!OpenSettingsKey(s, DefaultMonitoringKey))
        return;
    const char* key = DefaultMonitoringKey;
    try {
        if (auto stored = presentValue(s, key, "Password", &SettingsStore::readString))
            readDefaultPassword(*stored);
        if (auto v = presentValue(s, key, "Servername", &SettingsStore::readString))
            edProtocol_Servername->setText(text(*v));
        if (auto v = presentValue(s, key, "Port", &SettingsStore::readInteger))
            edProtocol_Port->setValue(*v);
        // Checking the radio by code emits no clicked signal, so the port and the alarm box stay
        // untouched here; FormCreate updates the dependent controls later.
        if (auto v = presentValue(s, key, "Local", &SettingsStore::readBool))
            (*v ? rbProtocol_Local : rbProtocol_TCP_IP)->setChecked(true);
        if (auto v = presentValue(s, key, "Username", &SettingsStore::readString))
            edUserName->setText(text(*v));
        if (auto v = presentValue(s, key, "Role", &SettingsStore::readString))
            edRole->setText(text(*v));
        if (auto v = presentValue(s, key, "Charset", &SettingsStore::readString))
            setComboText(cbCharset, text(*v));
        if (auto v = presentValue(s, key, "SQLDialect", &SettingsStore::readInteger))
            edSQLDialect->setValue(*v);
        // With no stored rate, 60 applies, which selects "Agressiv".
        const int tpm = presentValue(s, key, "TPM", &SettingsStore::readInteger).value_or(60);
        // The number goes in before the radio. selectTPMRadio holds CheckTPM while it checks, so a
        // stored 45 stays 45 under the user's own rate.
        edMonitoring_TPM->setValue(tpm);
        selectTPMRadio(tpm);
    } catch (...) {
        // Catches exceptions from the store as well as UnreadableDefault, so both end in the same
        // complete set of values.
        applyBuiltInMonitoring();
    }
}

// Restores a complete, consistent set after a failed load; controls that were already filled are
// simply overwritten.
void TdlgProgramProperty::applyBuiltInMonitoring()
{
    edVendorLib->setText(QString::fromLatin1(DefaultVendorLib));
    // The box now holds a name, so the red mark for an empty one no longer applies.
    markVendorLib(false);
    ApplyBuiltInConnectionValues(*this);
}

void TdlgProgramProperty::selectTPMRadio(int tpm)
{
    CheckMonitoringRateRadio(*this, tpm);
}

// Goes through the four sections key by key, so a section that cannot be opened does not affect
// the others. Within an opened section every field gets a value, stored or built-in.
void TdlgProgramProperty::readDefaultSections()
{
    SettingsStore& s = store();
    const std::vector<DefaultValueField> fields = defaultValueFields(*this);
    for (const char* key : {DefaultAlarmsKey, DefaultChartsKey, DefaultColorsKey, DefaultMiscellaneaKey}) {
        // A key that cannot be opened leaves its controls as they are.
        if (!OpenSettingsKey(s, key))
            continue;
        // Each section picks its own rows from the full table; the comparison is of pointers,
        // which works because the table was built from the same constants.
        for (const DefaultValueField& f : fields)
            if (f.key == key)
                readDefaultField(f, s);
    }
}

// ---------------------------------------------------------------------------------------------
// OK

void TdlgProgramProperty::btnOKClick()
{
    // One replace of the file for the whole dialog. Settings that could not be stored must not
    // look saved: the dialog stays open.
    try {
        // Wraps both writers in one batch on the same store they write to, so the two pages are
        // saved together.
        SettingsUpdate batch(store());
        writeProgramSettings();
        writeDefaults();
        // Reached only when both writers have returned; an exception from either jumps past it to
        // a handler that reports the error and leaves the dialog open.
        batch.commit();
    } catch (const SettingsError& e) {
        showError(text(SettingsFailureText(e)));
        return;
    } catch (const std::exception& e) {
        showError(text(e.what()));
        return;
    }
    // Runs only after the commit, so the skin controller never reports a name whose saving failed.
    applySkin();
    // By now the values are stored. A false here only keeps the dialog open so that another
    // library can be chosen, and the next OK writes everything again.
    if (checkVendorLib())
        accept();
}

// Writes the counterpart of every value readProgramSettings loads, under the same names. Runs
// inside the batch opened by btnOKClick.
void TdlgProgramProperty::writeProgramSettings()
{
    SettingsStore& s = store();
    const char* key = PropertyKey;
    if (!OpenSettingsKey(s, key))
        return;
    // No selection gives -1, and the stored language then stays. Index 2, for example, is written
    // as "PT".
    const int language = cbLanguage->currentIndex();
    if (language >= 0 && language < LanguageCodes.size())
        s.writeString(key, "Language", LanguageCodes[language].toStdString());
    // The list index is stored directly as the number.
    s.writeInteger(key, "UpdateInterval", cbUpdateInterval->currentIndex());
    s.writeString(key, "OpenAtProgramStart", edOpenAtStart->text().toStdString());
    // The two radios exclude each other, so exactly one of these values is written true, which is
    // the state the loading rule can read back without ambiguity.
    s.writeBool(key, "MinimizeToTaskbar", rbProgramMinimizeNoAlarms->isChecked());
    s.writeBool(key, "MinimizeToTrayicon", rbProgramMinimizeWithAlarms->isChecked());
    s.writeBool(key, "ShowAlarms", cbShowAlarms->isChecked());
    // The name is stored as typed; checkVendorLib looks at it only after the commit.
    s.writeString(key, "VendorLib", edVendorLib->text().toStdString());
    s.writeString(key, "DefaultExportDirectory", edDefaultExportDirectory->text().toStdString());
    s.writeBool(key, "ScrollbarOldStyle", rbScrollbarOldStyle->isChecked());
    // Without skin files there is nothing to choose from; the stored name then stays.
    if (cbSkinname->currentIndex() >= 0)
        s.writeString(key, "Skin", cbSkinname->currentText().toStdString());
    // Kept as a value of its own next to "Skin", which holds the plain "WXI"; only applySkin joins
    // the two into one name.
    s.writeBool(key, "SkinCompact", cbSkinCompact->isChecked());

    // Stays empty when encrypting fails. The user is told at once, the other settings are still
    // written, and the next load reports the missing password.
    QString mailPassword;
    if (auto encrypted = EncryptWithKey(crypt(), CryptKey::Mail, CryptKey::DialogResting, edMailPassword->text()))
        mailPassword = *encrypted;
    else
        showError(Tr(rsEncryptMailPasswordError));

    s.writeBool(key, "MailSend", rbMail_Send_E_Mail->isChecked());
    s.writeString(key, "MailRecipients", edMailRecipients->text().toStdString());
    s.writeString(key, "MailSender", edMailSender->text().toStdString());
    s.writeString(key, "MailSMTP", edMailSMTP_Server->text().toStdString());
    s.writeString(key, "MailUser", edMailUser->text().toStdString());
    s.writeString(key, "MailPassword", mailPassword.toStdString());
    s.writeInteger(key, "MailPort", speMailPort->value());
    s.writeBool(key, "MailNeedAuth", cbMailNeedAuth->isChecked());
}

// Encrypts the password before any key is opened, then writes the monitoring group and the four
// sections. Runs in the same batch as writeProgramSettings.
void TdlgProgramProperty::writeDefaults()
{
    QString password;
    if (auto encrypted =
            EncryptWithKey(crypt(), CryptKey::ProfilePassword, CryptKey::DialogResting, edPassword->text()))
        password = *encrypted;
    else
        showError(Tr(rsEncryptDatabasePasswordError));

    SettingsStore& s = store();
    if (const char* key = DefaultMonitoringKey; OpenSettingsKey(s, key)) {
        s.writeString(key, "Servername", edProtocol_Servername->text().toStdString());
        s.writeInteger(key, "Port", edProtocol_Port->value());
        s.writeBool(key, "Local", rbProtocol_Local->isChecked());
        s.writeString(key, "Username", edUserName->text().toStdString());
        s.writeString(key, "Password", password.toStdString());
        s.writeString(key, "Role", edRole->text().toStdString());
        s.writeString(key, "Charset", cbCharset->currentText().toStdString());
        s.writeInteger(key, "SQLDialect", edSQLDialect->value());
        // Only the number is stored, not the radio, which is derived again on loading. A user's
        // own rate of 40 therefore comes back as "Normal".
        s.writeInteger(key, "TPM", edMonitoring_TPM->value());
    }
    // The same table as in readDefaultSections, so each control is written under the name and type
    // it is read with.
    const std::vector<DefaultValueField> fields = defaultValueFields(*this);
    for (const char* key : {DefaultAlarmsKey, DefaultChartsKey, DefaultColorsKey, DefaultMiscellaneaKey}) {
        if (!OpenSettingsKey(s, key))
            continue;
        for (const DefaultValueField& f : fields)
            if (f.key == key)
                writeDefaultField(f, s);
    }
}

// With "WXI" selected and Compact checked the controller gets "WXICompact". With any other skin
// the hidden check box has no effect, even if it is still checked.
void TdlgProgramProperty::applySkin()
{
    // The look is the program's own; the chosen name is what the skin controller reports.
    if (!dmZVK_Common || cbSkinname->currentIndex() < 0)
        return;
    const QString skin = cbSkinname->currentText();
    dmZVK_Common->dxSkinController.SkinName =
        skin == QLatin1String("WXI") && cbSkinCompact->isChecked() ? QStringLiteral("WXICompact") : skin;
}

// The result says whether the dialog may close, not whether the library is usable: most problems
// are reported and still return true. Only a library of the wrong bitness returns false.
bool TdlgProgramProperty::checkVendorLib()
{
    // The hook replaces the count of the main window's tabs when it is set.
    const std::optional<int> children =
        options_.OpenChildWindows ? options_.OpenChildWindows() : childWindowsOfMainWindow();
    // An unknown number is treated like open windows: the check is skipped with a warning, and the
    // driver link is not given the new name.
    if (!children || *children > 0) {
        messages().beep();
        messages().showWarning(Loc(rsOpenConnections));
        return true;
    }
    // The library of a name is loaded at the next connection; the loaded ones stay as they are.
    const QString vendorLib = edVendorLib->text();
    FbDriverLink::setVendorLib(vendorLib.toStdString());
    // The library's own name is found on the system's library path; an empty name means that one
    // too, and the settings read after OK warn that none is chosen.
    if (vendorLib.isEmpty() || vendorLib.toUpper() == QString::fromLatin1(DefaultVendorLib).toUpper())
        return true;
    // A missing file is reported, but the dialog still closes with the name stored.
    if (!QFileInfo::exists(vendorLib)) {
        showError(withFile(rsVendorLibMissing, vendorLib));
        return true;
    }
    QFile file(vendorLib);
    // Without read access the bitness cannot be determined, so the system's own reason is shown
    // and the dialog closes.
    if (!file.open(QIODevice::ReadOnly)) {
        messages().showError((vendorLib + QStringLiteral(": ") + file.errorString()).toStdString());
        return true;
    }
    try {
        if (!HasProgramBitness(file)) {
            // The pointer size tells which kind the program itself needs: a 64-bit build, with
            // 8-byte pointers, reports that the file is not a 64-bit library.
            showError(withFile(sizeof(void*) == 8 ? rsNot64BitLibrary : rsNot32BitLibrary, vendorLib));
            // The one case that keeps the dialog open, so that the user can pick another file or
            // cancel.
            return false;
        }
    } catch (const std::exception& e) {
        // Not a library at all: the values are written, the dialog closes with the message.
        messages().showError(e.what());
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Control handlers

void TdlgProgramProperty::btnOpenFileClick()
{
    // The box may hold several files separated by semicolons; the first one decides the starting
    // folder. "/a/x.zvk;/b/y.zvk" opens the chooser in "/a".
    const QString folder = QFileInfo(edOpenAtStart->text().section(QLatin1Char(';'), 0, 0)).absolutePath();
    QString chosen;
    if (options_.ChooseStartFile)
        chosen = options_.ChooseStartFile(folder);
    else
        chosen = QFileDialog::getOpenFileName(this, Tr("Öffnen sie eine Monitoringdatei"), folder,
                                              Tr("Monitoring-Datei") + QStringLiteral(" (*.zvk)"));
    // The chosen file replaces the whole content of the box, including any list; cancelling keeps
    // it.
    if (!chosen.isEmpty())
        edOpenAtStart->setText(chosen);
}

// Starts in the folder of the current library. The file picked here is not examined yet; that
// happens on OK.
void TdlgProgramProperty::btnOpenVendorLibClick()
{
    const QString folder = QFileInfo(edVendorLib->text()).absolutePath();
    QString chosen;
    if (options_.ChooseVendorLib)
        chosen = options_.ChooseVendorLib(folder);
    else
        chosen = QFileDialog::getOpenFileName(this, Tr("Wählen sie die Client-Library aus..."), folder,
                                              Tr("Firebird-Client-Library") + QStringLiteral(" (libfbclient*.so*)"));
    // Cancelling returns before the mark is touched, so an empty box that was red stays red.
    if (chosen.isEmpty())
        return;
    markVendorLib(false);
    edVendorLib->setText(chosen);
}

void TdlgProgramProperty::btnOpenExportDirectoryClick()
{
    ChooseExportDirectoryInto(this, options_.ChooseExportDirectory, edDefaultExportDirectory);
}

// Answers changes made after loading only, so opening the dialog with the default skin stored
// shows no warning. Changing away from "WXI" hides the Compact box but keeps its check state.
void TdlgProgramProperty::cbSkinnamePropertiesEditValueChanged()
{
    if (cbSkinname->currentText() == QLatin1String(DefaultSkin)) {
        messages().beep();
        messages().showWarning(Loc(rsOffice2010BlueWarning));
    }
    cbSkinCompact->setVisible(cbSkinname->currentText() == QLatin1String("WXI"));
}

// Notifications belong to the notification-area choice. Disabling the box keeps its check mark,
// which is still saved.
void TdlgProgramProperty::rbProgramMinimizeNoAlarmsClick()
{
    cbShowAlarms->setEnabled(rbProgramMinimizeWithAlarms->isChecked());
}

// Works out all enabled states from the two inputs each time, so it can be called at any moment
// and in any order. Disabled boxes keep their text, and OK still writes it.
void TdlgProgramProperty::rbMail_No_E_MailClick()
{
    const bool send = rbMail_Send_E_Mail->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{edMailRecipients, edMailSender, edMailSMTP_Server, speMailPort,
                                                      cbMailNeedAuth})
        w->setEnabled(send);
    // A login needs both conditions: with authentication checked but mail switched off, the user
    // and password boxes stay disabled.
    const bool login = send && cbMailNeedAuth->isChecked();
    edMailUser->setEnabled(login);
    edMailPassword->setEnabled(login);
}

// Called for whichever of the four rate radios goes on, not just the slow one; the connections are
// made in BuildMonitoringRateGroup.
void TdlgProgramProperty::rbMonSlowClick()
{
    ApplyMonitoringRate(*this);
}

// Serves both protocol radios, and only for clicks by the user.
void TdlgProgramProperty::rbProtocol_LocalClick()
{
    UpdateProtocolControls(*this);
}

// Uses the default options, so the dialog works on the program's own store, messages and cipher.
// Loading happens in the constructor before exec(), and the result is true only when btnOKClick
// accepted. Cancelling gives false, even if an earlier OK in the same dialog had already saved.
bool ShowProgramProperty(QWidget* parent)
{
    TdlgProgramProperty dialog(parent);
    return dialog.exec() == QDialog::Accepted;
}
