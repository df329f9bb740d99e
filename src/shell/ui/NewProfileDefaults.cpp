/*
 * Creates the widgets that two dialogs share, stores them in the dialog's own members and sets
 * their starting values and reactions. The Create and Build functions have to run first, because
 * the Apply, Check and Update functions go straight through those member pointers. Most widgets
 * are created without a parent and get one when a layout takes them, either here or in the dialog.
 * The dialog's CheckTPM flag is the one piece of shared state: while it is set, a rate radio can
 * be checked without rewriting the rate. The templates are compiled here for exactly two dialog
 * types, by the macro at the end.
 */
#include "shell/ui/NewProfileDefaults.h"

#include "platform/Localizer.h"
#include "platform/SettingsStore.h"
#include "shell/ProgramSettings.h"
#include "shell/ZVK_Declaration.h"
#include "shell/ui/ProgramProperty.h"
#include "shell/ui/RegisterDatabase.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>

namespace {

// The German source text is itself the lookup key, so changing a literal passed here also changes
// which translation is found.
QString L(const char* german) { return QString::fromStdString(Loc(german)); }

}  // namespace

// The range has to come before the value: a new QSpinBox allows 0 to 99, so setting 3050 first
// would leave 99 in the box. Later setValue calls are clamped to this range as well.
QSpinBox* NewSpinBox(int minimum, int maximum, int value)
{
    auto* box = new QSpinBox;
    box->setRange(minimum, maximum);
    box->setValue(value);
    return box;
}

QCheckBox* NewCheckBox(const QString& caption, bool checked)
{
    auto* box = new QCheckBox(caption);
    box->setChecked(checked);
    return box;
}

// Turns the store's exception into a result, so that a caller can skip one group of settings and
// carry on with the next.
bool OpenSettingsKey(SettingsStore& store, const char* key)
{
    try {
        store.createKey(key);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The radios are checked here before any handler is connected to them, so creating the controls
// triggers no reaction. The server box starts disabled to match the checked "Lokal".
template <class Dialog>
void CreateConnectionControls(Dialog& d)
{
    d.rbProtocol_Local = new QRadioButton(L("Lokal"));
    d.rbProtocol_TCP_IP = new QRadioButton(L("TCP/IP"));
    d.rbProtocol_Local->setChecked(true);
    d.edProtocol_Servername = new QLineEdit;
    d.edProtocol_Servername->setEnabled(false);
    d.edProtocol_Port = NewSpinBox(0, 65535, 3050);
    d.edUserName = new QLineEdit(QStringLiteral("SYSDBA"));
    d.edPassword = new QLineEdit(QString::fromLatin1(DefaultAdministratorPassword));
    d.edPassword->setEchoMode(QLineEdit::Password);
    d.edRole = new QLineEdit;
    d.cbCharset = new QComboBox;
    d.cbCharset->addItems(TdlgRegisterDatabase::CharacterSets);
    d.cbCharset->setMaxVisibleItems(20);
    d.edSQLDialect = NewSpinBox(1, 3, 3);
}

// Checks "Agressiv" and sets 60 before the radios are connected, so the two already agree and
// rbMonSlowClick cannot run during construction, when the TPM box may not exist yet.
template <class Dialog>
QGroupBox* BuildMonitoringRateGroup(Dialog& d)
{
    d.rbMonSlow = new QRadioButton(L("Konservativ"));
    d.rbMonNormal = new QRadioButton(L("Normal"));
    d.rbMonFast = new QRadioButton(L("Agressiv"));
    d.rbMonUserDef = new QRadioButton(L("Benutzerdef."));
    d.rbMonFast->setChecked(true);
    // The box holds 1 to 120, so a stored rate outside that range is clamped when it is loaded.
    d.edMonitoring_TPM = NewSpinBox(1, 120, 60);
    d.edMonitoring_TPM->setEnabled(false);
    d.lblCausion = new QLabel(L("Achtung: Bei sehr belasteten Datenbanken (die Performance kann sich reduzieren)"));
    d.lblCausion->setStyleSheet(QStringLiteral("color: red;"));
    d.lblCausion->setWordWrap(true);
    auto* monitoring = new QGroupBox(L("Monitoring"));
    auto* layout = new QGridLayout(monitoring);
    layout->addWidget(d.rbMonSlow, 0, 0);
    layout->addWidget(d.rbMonNormal, 0, 1);
    layout->addWidget(d.rbMonFast, 0, 2);
    layout->addWidget(d.rbMonUserDef, 0, 3);
    layout->addWidget(new QLabel(L("Transaction / Min.")), 1, 0);
    layout->addWidget(d.edMonitoring_TPM, 1, 1);
    layout->addWidget(d.lblCausion, 2, 0, 1, 4);

    // A change within the group emits toggled twice, once for the radio that goes off and once for
    // the one that goes on; only the latter is passed on. The dialog is the connection's context
    // object, so the connection ends with it.
    for (QRadioButton* rb : {d.rbMonSlow, d.rbMonNormal, d.rbMonFast, d.rbMonUserDef})
        QObject::connect(rb, &QRadioButton::toggled, &d, [&d](bool on) {
            if (on)
                d.rbMonSlowClick();
        });
    return monitoring;
}

// Runs through rbMonSlowClick when a rate radio goes on. The user's own rate has no branch, so
// switching to it keeps the last number as the starting point: from "Normal" the box shows 40 and
// becomes editable.
template <class Dialog>
void ApplyMonitoringRate(Dialog& d)
{
    // Set while CheckMonitoringRateRadio checks a radio to match a number already in the box; that
    // number must survive.
    if (d.CheckTPM)
        return;
    if (d.rbMonSlow->isChecked())
        d.edMonitoring_TPM->setValue(20);
    else if (d.rbMonNormal->isChecked())
        d.edMonitoring_TPM->setValue(40);
    else if (d.rbMonFast->isChecked())
        d.edMonitoring_TPM->setValue(60);
    d.edMonitoring_TPM->setEnabled(d.rbMonUserDef->isChecked());
}

// Derives the radio from the number: 40 checks "Normal", while 45 checks the user's own rate and
// the box keeps 45.
template <class Dialog>
void CheckMonitoringRateRadio(Dialog& d, int tpm)
{
    // The earlier state is put back at the end instead of false, so a caller that has already set
    // the flag keeps its protection.
    const bool saved = d.CheckTPM;
    d.CheckTPM = true;
    switch (tpm) {
    case 20: d.rbMonSlow->setChecked(true); break;
    case 40: d.rbMonNormal->setChecked(true); break;
    case 60: d.rbMonFast->setChecked(true); break;
    default: d.rbMonUserDef->setChecked(true); break;
    }
    d.CheckTPM = saved;
    // Needed here because ApplyMonitoringRate returns early while CheckTPM is set, and does not
    // run at all when the radio was already checked.
    d.edMonitoring_TPM->setEnabled(d.rbMonUserDef->isChecked());
}

// Overwrites every connection control, including the password, whatever was loaded before. The
// server box's enabled state is not touched; that is left to UpdateProtocolControls.
template <class Dialog>
void ApplyBuiltInConnectionValues(Dialog& d)
{
    const DefaultMonitoringValues v;
    d.edProtocol_Servername->setText(v.servername);
    d.edProtocol_Port->setValue(v.port);
    (v.local ? d.rbProtocol_Local : d.rbProtocol_TCP_IP)->setChecked(true);
    d.edUserName->setText(v.username);
    d.edPassword->setText(v.password);
    d.edRole->setText(v.role);
    // The match ignores letter case. A name missing from the list gives -1, which clears the
    // selection.
    d.cbCharset->setCurrentIndex(d.cbCharset->findText(v.charset, Qt::MatchFixedString));
    d.edSQLDialect->setValue(v.sqlDialect);
    // The number goes in first and the radio is then derived from it, the same order the settings
    // dialog uses when loading.
    d.edMonitoring_TPM->setValue(v.tpm);
    CheckMonitoringRateRadio(d, v.tpm);
}

// Has to run after the protocol radios are set by code if the dialog reacts only to clicks, as the
// settings dialog does. Choosing TCP/IP clears the server-log alarm; going back to "Lokal" enables
// the box again but does not check it.
template <class Dialog>
void UpdateProtocolControls(Dialog& d)
{
    // "Lokal" reaches the local server over loopback, so its port counts as much as a remote one's.
    const bool tcp = d.rbProtocol_TCP_IP->isChecked();
    d.edProtocol_Servername->setEnabled(tcp);
    d.cbAlmServerLog->setEnabled(!tcp);
    d.speAlmServerLogRefresh->setEnabled(!tcp);
    if (tcp)
        d.cbAlmServerLog->setChecked(false);
}

// Needs no connections of its own; the values set here stay visible until the dialog loads stored
// or built-in ones. The two sweep radios exclude each other only once they share a parent, which
// the dialog's layout gives them.
template <class Dialog>
void CreateAlarmControls(Dialog& d)
{
    d.cbAlmExcessTableScan = NewCheckBox(L("Exzenssiver Tablellenscan"), true);
    d.speAlmExcessTableScanPercent = NewSpinBox(0, 100, 40);
    // The lower limit of 100 also applies to loaded values: a stored 50 shows as 100.
    d.speAlmExcessTableScanReads = NewSpinBox(100, INT_MAX, 5000);
    d.cbAlmForcedWriteStatus = NewCheckBox(L("Forced-Write Status"), true);
    d.cbAlmInvalidCharset = NewCheckBox(L("Ungültiger Zeichensatz"), true);
    d.cbAlmODSVersion = NewCheckBox(L("ODS-Version"), true);
    d.cbAlmServerLog = NewCheckBox(L("Server Log"), true);
    d.speAlmServerLogRefresh = NewSpinBox(1, 10, 5);
    d.cbAlmServerVersion = NewCheckBox(L("Server Version"), true);
    d.cbAlmSlowStatments = NewCheckBox(L("Langsame Statements"), true);
    d.speAlmSlowStatmentTime = NewSpinBox(1, INT_MAX, 5);
    d.cbAlmStuckTransactions = NewCheckBox(L("Hängende Transaktion"), true);
    d.speAlmStuckTransactionsCount = NewSpinBox(1, INT_MAX, 10000);
    d.cbAlmSweepInterval = NewCheckBox(L("Bereinigungs Intervall"), true);
    d.rbAlmSweewIntervalAutomatic = new QRadioButton(L("Automatisch"));
    d.rbAlmSweepIntervalFix = new QRadioButton(L("Fixer Wert"));
    d.rbAlmSweewIntervalAutomatic->setChecked(true);
    d.speAlmSweepIntervalCount = NewSpinBox(0, INT_MAX, 0);
}

// The two thin-line boxes repeat the captions of the first and sixth chart boxes, so the heading
// above them in the second column is what tells them apart.
template <class Dialog>
QGroupBox* BuildChartsGroup(Dialog& d, bool thinLinesChecked)
{
    d.cbChartIOActivity = NewCheckBox(L("E/A Aktivitäten"), true);
    d.cbChartLeadingIOConsumers = NewCheckBox(L("Grösser Speicherverbrauch"), true);
    d.cbChartDatabaseObjects = NewCheckBox(L("Datenbank Objekte"), true);
    d.cbChartUsedMemory = NewCheckBox(L("Benutzer Speicher"), true);
    d.cbChartLargestTableScans = NewCheckBox(L("Grösster Tabellen Scan"), true);
    d.cbChartPendingTransactions = NewCheckBox(L("Anstehende Transaktionen"), true);
    d.cbChartTransactionsActivity = NewCheckBox(L("Transaktions aktivitäten"), true);
    d.cbChartShow3D = NewCheckBox(L("Anzeige in 3D"), true);
    d.cbChartIOActivityThinLines = NewCheckBox(L("E/A Aktivitäten"), thinLinesChecked);
    d.cbChartPendingTransactionsThinLines = NewCheckBox(L("Anstehende Transaktionen"), thinLinesChecked);
    auto* charts = new QGroupBox(L("Diagramme"));
    auto* layout = new QGridLayout(charts);
    // Counts the grid rows of the first column; the second column uses fixed rows 0 to 2 beside
    // it.
    int line = 0;
    for (QCheckBox* box : {d.cbChartIOActivity, d.cbChartLeadingIOConsumers, d.cbChartDatabaseObjects,
                           d.cbChartUsedMemory, d.cbChartLargestTableScans, d.cbChartPendingTransactions,
                           d.cbChartTransactionsActivity, d.cbChartShow3D})
        layout->addWidget(box, line++, 0);
    layout->addWidget(new QLabel(L("Anzeige mit dünnen Linen:")), 0, 1);
    layout->addWidget(d.cbChartIOActivityThinLines, 1, 1);
    layout->addWidget(d.cbChartPendingTransactionsThinLines, 2, 1);
    return charts;
}

// The colour boxes get no colour here; ApplyBuiltInColors or the dialog's own loading sets it.
template <class Dialog>
QGroupBox* BuildColorsGroup(Dialog& d)
{
    d.ccbOAT = new TColorBox;
    d.ccbExcessTableScan = new TColorBox;
    d.ccbStateIdle = new TColorBox;
    d.ccbStateActive = new TColorBox;
    d.ccbStateStalled = new TColorBox;
    d.ccbStateExecuting = new TColorBox;
    d.ccbStateFinished = new TColorBox;
    auto* colors = new QGroupBox(L("Farben"));
    auto* form = new QFormLayout(colors);
    form->addRow(L("Älteste aktive Transaktion"), d.ccbOAT);
    form->addRow(L("Exzenssiver Tabellenscan"), d.ccbExcessTableScan);
    form->addRow(L("Status: \"IDLE\""), d.ccbStateIdle);
    form->addRow(L("Status: \"ACTIVE\""), d.ccbStateActive);
    form->addRow(L("Status: \"STALLED\""), d.ccbStateStalled);
    form->addRow(L("Status: \"EXECUTING\""), d.ccbStateExecuting);
    form->addRow(L("Status: \"FINISHED\""), d.ccbStateFinished);
    return colors;
}

// The values are passed as BGR integers, the same form in which the settings dialog reads and
// writes them.
template <class Dialog>
void ApplyBuiltInColors(Dialog& d)
{
    const DefaultColorValues v;
    d.ccbOAT->setBGR(v.oat);
    d.ccbExcessTableScan->setBGR(v.excessTableScan);
    d.ccbStateIdle->setBGR(v.stateIdle);
    d.ccbStateActive->setBGR(v.stateActive);
    d.ccbStateStalled->setBGR(v.stateStalled);
    d.ccbStateExecuting->setBGR(v.stateExecuting);
    d.ccbStateFinished->setBGR(v.stateFinished);
}

// The caption goes through L, so the dialog has to pass the German source text and not a
// translated one.
template <class Dialog>
QGroupBox* BuildMiscellaneaGroup(Dialog& d, const char* tableStatsCaption)
{
    d.cbShowFullPath = NewCheckBox(L("Anzeige \"Remote Process\" mit Verzeichnis"), true);
    d.cbShowTableStats = NewCheckBox(L(tableStatsCaption), true);
    d.cbLogEvent = NewCheckBox(L("Aufzeichnung Ereignisse in DbgView (für Debugging)"), false);
    d.cbShowStatementCharsetNONE = NewCheckBox(L("Anzeige der Statements mit Charset \"NONE\""), false);
    auto* misc = new QGroupBox(L("Verschiedenes"));
    auto* layout = new QVBoxLayout(misc);
    for (QCheckBox* box : {d.cbShowFullPath, d.cbShowTableStats, d.cbLogEvent, d.cbShowStatementCharsetNONE})
        layout->addWidget(box);
    return misc;
}

// An empty result means the choice was cancelled, and the box then keeps its folder. The hook
// replaces the folder dialog completely, so no window opens when it is set.
void ChooseExportDirectoryInto(QWidget* parent, const std::function<QString(const QString&)>& choose, QLineEdit* box)
{
    QString chosen;
    if (choose)
        chosen = choose(box->text());
    else
        chosen = QFileDialog::getExistingDirectory(parent, L("Wählen sie das Export Verzeichnis aus..."), box->text());
    if (!chosen.isEmpty())
        box->setText(chosen);
}

// Alarms and miscellanea span both grid columns; charts and colours take one each. The layout
// makes the new page the parent of all four.
QWidget* ArrangeSecondPage(QWidget* alarms, QWidget* charts, QWidget* colors, QWidget* misc)
{
    auto* page = new QWidget;
    auto* layout = new QGridLayout(page);
    layout->addWidget(alarms, 0, 0, 1, 2);
    layout->addWidget(charts, 1, 0);
    layout->addWidget(colors, 1, 1);
    layout->addWidget(misc, 2, 0, 1, 2);
    return page;
}

// The two dialogs that show these controls.
#define VARKEST_NEW_PROFILE_DEFAULTS_FOR(Dialog)                                  \
    template void CreateConnectionControls<Dialog>(Dialog&);                      \
    template QGroupBox* BuildMonitoringRateGroup<Dialog>(Dialog&);                \
    template void ApplyMonitoringRate<Dialog>(Dialog&);                           \
    template void CheckMonitoringRateRadio<Dialog>(Dialog&, int);                 \
    template void ApplyBuiltInConnectionValues<Dialog>(Dialog&);                  \
    template void UpdateProtocolControls<Dialog>(Dialog&);                        \
    template void CreateAlarmControls<Dialog>(Dialog&);                           \
    template QGroupBox* BuildChartsGroup<Dialog>(Dialog&, bool);                  \
    template QGroupBox* BuildColorsGroup<Dialog>(Dialog&);                        \
    template void ApplyBuiltInColors<Dialog>(Dialog&);                            \
    template QGroupBox* BuildMiscellaneaGroup<Dialog>(Dialog&, const char*);

// The template bodies are visible only in this source file, so other units link against these
// instantiations. A new shared template has to be added to the macro, and a further dialog needs a
// line of its own here.
VARKEST_NEW_PROFILE_DEFAULTS_FOR(TdlgProgramProperty)
VARKEST_NEW_PROFILE_DEFAULTS_FOR(TdlgRegisterDatabase)

#undef VARKEST_NEW_PROFILE_DEFAULTS_FOR
