/*
 * Builds one monitoring window per database registration file, runs its set-up and then keeps
 * refreshing it by timer. A tick of tiUpdate has the engine read new data, either on the main
 * thread or on a detached worker that posts its outcome back; CompleteCycle then decides whether
 * the timer goes on, and RunDisplaySteps hands changed lists to the grids. Main thread and worker
 * share the engine and its state, where Update, ConnectionLost and CloseForm decide what may run.
 * Widgets are used on the main thread, so the worker gets its view choices by value. A close
 * during a worker cycle hides the window and frees it when that cycle has reported its end.
 */
#include "monitoring/ui/Monitoring.h"
#include "platform/qt/QtLocalizer.h"
#include "monitoring/ui/MonitoringPanels.h"

#include "monitoring/ui/CloseingForm.h"
#include "monitoring/ui/MonitoringDetailPage.h"
#include "monitoring/ui/MonitoringExportMenu.h"
#include "monitoring/ui/MonitoringGridSetUp.h"
#include "monitoring/ui/OpenDatabase.h"
#include "platform/Clock.h"
#include "platform/Localizer.h"
#include "platform/LogSink.h"
#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "shell/SettingsGuard.h"
#include "shell/SilentAbort.h"
#include "shell/ZVK_Declaration.h"
#include "shell/ui/Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <pthread.h>
#include <thread>

const char* const TfrmMonitoring::GridViewRoot = "Software\\dunmoor\\varkest\\gridview\\";

// A worker's queued result reaches the window only while this token still names it; the window
// empties it when it is destroyed (both on the main thread, so no lock is needed).
struct TfrmMonitoring::Token {
    TfrmMonitoring* window = nullptr;
};

namespace {

const char* const rsTooManyErrors =
    "Es sind zu viele Fehler aufgetreten, das update wird angehalten! Versuchen sie das Programm neu zu starten!";
const char* const rsTooLittleMemory = "Es ist zuwenig Speicher im RAM vorhanden!";
const char* const rsConnectionLost = "Datenbank - Verbindung verloren, keine Aktualisierung der Werte!";
const char* const kPropertyKey = "Software\\dunmoor\\varkest\\property\\";
// How long a closing window lets a running cycle answer its cancel before aborting it.
constexpr int kCloseGraceMs = 1000;

// Compares the file names as plain text, so two spellings of one path count as different files.
// The first match wins, and without a main window there is none.
TfrmMonitoring* WindowShowing(const QString& fileName)
{
    if (!frmMain)
        return nullptr;
    for (QWidget* child : frmMain->MDIChildren())
        if (auto* window = qobject_cast<TfrmMonitoring*>(child); window && window->Xml.fileName() == fileName)
            return window;
    return nullptr;
}


// The layout is installed by its constructor, so callers add their content later through
// panel->layout().
QFrame* NewPanel(const char* name, QWidget* parent, QBoxLayout::Direction direction = QBoxLayout::TopToBottom)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    auto* layout = new QBoxLayout(direction, panel);
    layout->setContentsMargins(0, 0, 0, 0);
    return panel;
}

// The view does not own its model: the grid models belong to DataSources, which has to outlive the
// connection between the two. The destructor cuts that connection first.
QTableView* NewGridView(const char* name, QAbstractItemModel* model, QWidget* parent)
{
    auto* view = new QTableView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->setDefaultSectionSize(20);
    return view;
}

// The object name matters beyond styling: ActiveLevel returns it for the pages of grDetail.
// Content may be null; the page then has an empty vertical layout for the caller to fill, as
// tsOverview and tsDetail do.
QWidget* NewPage(const char* name, QWidget* content, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content) layout->addWidget(content);
    return page;
}

}  // namespace

// --- Creation -------------------------------------------------------------------------------------

TfrmMonitoring* TfrmMonitoring::Create(QObject* /*AOwner*/, const QString& XML_Filename, int Nr)
{
    // A directory fails this test just like a missing file. Both failures in this method leave by
    // EAbort, so a caller gets either a window or an exception.
    if (!QFileInfo(XML_Filename).isFile()) {
        Beep();
        ShowError(QString::fromStdString(Loc("Die Datenbank Registrierungsdatei %s wurde nicht gefunden!"))
                      .replace(QLatin1String("%s"), XML_Filename)
                      .toStdString());
        throw EAbort();
    }
    auto* window = new TfrmMonitoring;
    window->InstanceNumber = Nr;
    // The search runs before the new window receives its file name, so it cannot find itself.
    TfrmMonitoring* open = WindowShowing(XML_Filename);
    if (open)
        frmMain->BringToFront(open);
    window->Xml.setFileName(XML_Filename);
    if (open) {
        // With aborted_ set, the destructor skips FormDestroy, so this duplicate stores no layouts
        // and leaves the tray icon alone. The close still runs closeEvent, and the direct delete
        // also discards the deferred deletion that WA_DeleteOnClose has queued.
        window->aborted_ = true;
        window->close();
        delete window;
        throw EAbort();
    }
    // A replacement, if one is set, takes over the whole set-up; FormCreate and the timers it
    // would start are then left out.
    if (SetUpReplacement)
        SetUpReplacement(*window);
    else
        window->FormCreate();
    return window;
}

// The engine is held by shared_ptr because a detached worker may still be using it after the
// window has gone. The token is shared so that a worker can keep a weak reference to it.
TfrmMonitoring::TfrmMonitoring()
    : Engine(std::make_shared<TMonitoringEngine>()), token_(std::make_shared<Token>())
{
    token_->window = this;
    setObjectName(QStringLiteral("frmMonitoring"));
    // An accepted close frees the window. Where closeEvent ignores the event, this attribute does
    // nothing and FinishClose has to do the freeing.
    setAttribute(Qt::WA_DeleteOnClose);
    // Must come before BuildForm, which gives each grid a model out of DataSources.
    DataSources = std::make_unique<TMonitoringDataSources>(Engine->S);
    BuildForm();
}

TfrmMonitoring::~TfrmMonitoring()
{
    // Emptied first, so a worker result that is still queued finds no window and is dropped.
    token_->window = nullptr;
    if (!aborted_)
        FormDestroy();
    // Views before the data sources they show.
    const auto views = findChildren<QTableView*>();
    // The child views are deleted by the QWidget base destructor, after this class's members are
    // gone, so they let go of their models here.
    for (QTableView* view : views) view->setModel(nullptr);
}

QString TfrmMonitoring::DatabaseCaption() const { return lblDatabase->text(); }

// Runs in the constructor, before any database is known: it makes widgets, timers and connections
// but loads nothing. Set-up later fills the labels and starts the refresh.
void TfrmMonitoring::BuildForm()
{
    auto timer = [this](const char* name, int interval) {
        auto* t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(interval);
        return t;
    };
    tiUpdate = timer("tiUpdate", 1000);
    tiFormClose = timer("tiFormClose", 1000);
    tiReconnect = timer("tiReconnect", 15000);
    tiReconnectWatchdog = timer("tiReconnectWatchdog", 15000);
    tiAutomaticExport = timer("tiAutomaticExport", 30000);
    tiUpdatePieChart = timer("tiUpdatePieChart", 1500);
    // The interval given here is a starting value. StartWorkerCycle passes a freshly read one on
    // each start, and closeEvent replaces it with the short grace period.
    tiCycleTimeout = timer("tiCycleTimeout", CycleTimeoutMs());
    tiCycleTimeout->setSingleShot(true);
    connect(tiUpdate, &QTimer::timeout, this, &TfrmMonitoring::tiUpdateTimer);
    connect(tiFormClose, &QTimer::timeout, this, &TfrmMonitoring::tiFormCloseTimer);
    connect(tiReconnect, &QTimer::timeout, this, &TfrmMonitoring::tiReconnectTimer);
    // Both reconnect timers lead to the same handler, so closing has to stop both of them.
    connect(tiReconnectWatchdog, &QTimer::timeout, this, &TfrmMonitoring::tiReconnectTimer);
    connect(tiAutomaticExport, &QTimer::timeout, this, &TfrmMonitoring::tiAutomaticExportTimer);
    connect(tiUpdatePieChart, &QTimer::timeout, this, &TfrmMonitoring::tiUpdatePieChartTimer);
    connect(tiCycleTimeout, &QTimer::timeout, this, &TfrmMonitoring::tiCycleTimeoutTimer);
    tiUpdatePieChart->start();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header
    paMainInfo = NewPanel("paMainInfo", this, QBoxLayout::TopToBottom);
    auto* labels = new QHBoxLayout;
    labels->setContentsMargins(4, 2, 4, 0);
    labels->setSpacing(16);
    // Database name, version and sizes come from the profile and the server: never markup.
    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    lblDatabase = label("lblDatabase");
    QFont bold = lblDatabase->font();
    bold.setBold(true);
    lblDatabase->setFont(bold);
    lblVersion = label("lblVersion");
    lblPageSize = label("lblPageSize");
    lblCacheSize = label("lblCacheSize");
    // These two take their places in the header's grid of value labels (SetUpCharts), so they stay
    // out of this line: a layout still holding them would keep placing them over that grid.
    lblServerTimestamp = label("lblServerTimestamp");
    lblCacheHitRatio = label("lblCacheHitRatio");
    for (QLabel* l : {lblDatabase, lblVersion, lblPageSize, lblCacheSize})
        labels->addWidget(l);
    labels->addStretch(1);
    paMainInfo->layout()->addItem(labels);
    lblConnectionLost = label("lblConnectionLost");
    lblConnectionLost->setText(Tr(rsConnectionLost));
    lblConnectionLost->setStyleSheet(QStringLiteral("color: red;"));
    lblConnectionLost->setWordWrap(true);
    lblConnectionLost->setCursor(Qt::PointingHandCursor);
    lblConnectionLost->hide();
    // QLabel has no clicked signal, so eventFilter watches for the mouse release on this label.
    lblConnectionLost->installEventFilter(this);
    paMainInfo->layout()->addWidget(lblConnectionLost);
    AddMemoryAndConfigButtons(*this);
    root->addWidget(paMainInfo);

    pcGridOverview = new QTabWidget(this);
    pcGridOverview->setObjectName(QStringLiteral("pcGridOverview"));
    root->addWidget(pcGridOverview, 1);

    // Overview: three columns of chart places.
    tsOverview = NewPage("tsOverview", nullptr, pcGridOverview);
    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    Panel2 = NewPanel("Panel2", tsOverview);
    Panel4 = NewPanel("Panel4", tsOverview);
    Panel3 = NewPanel("Panel3", tsOverview);
    Panel5 = NewPanel("Panel5", Panel2);
    paObjectsChart = NewPanel("paObjectsChart", Panel2);
    Panel8 = NewPanel("Panel8", Panel4);
    paIOChart = NewPanel("paIOChart", Panel4);
    Panel11 = NewPanel("Panel11", Panel3);
    paPieCharts = NewPanel("paPieCharts", Panel3);
    Panel2->layout()->addWidget(Panel5);
    Panel2->layout()->addWidget(paObjectsChart);
    Panel4->layout()->addWidget(Panel8);
    Panel4->layout()->addWidget(paIOChart);
    Panel3->layout()->addWidget(Panel11);
    Panel3->layout()->addWidget(paPieCharts);
    AttachPieCharts(*this);  // sets rbLeadingIO_*
    columns->addWidget(Panel2);
    // The stretch gives the middle column whatever is left, since resizeEvent fixes the outer two
    // at a third of the width each.
    columns->addWidget(Panel4, 1);
    columns->addWidget(Panel3);
    // layout() returns a plain QLayout, which has no addLayout. The cast holds because NewPage
    // installs a QVBoxLayout on every page it makes.
    static_cast<QBoxLayout*>(tsOverview->layout())->addLayout(columns);
    pcGridOverview->addTab(tsOverview, Tr("Übersicht"));

    // Detail page: the levels of grDetail above, the detail tabs below.
    tsDetail = NewPage("tsDetail", nullptr, pcGridOverview);
    grDetail = new QTabWidget(tsDetail);
    grDetail->setObjectName(QStringLiteral("grDetail"));
    auto& ds = *DataSources;
    tvDatabases = NewGridView("tvDatabases", &ds.DatabasesDataSource, grDetail);
    tvTransactions = NewGridView("tvTransactions", &ds.TransactionsDataSource, grDetail);
    tvAttachments = NewGridView("tvAttachments", &ds.AttachmentsDataSource, grDetail);
    tvStatements = NewGridView("tvStatements", &ds.StatementsDataSource, grDetail);
    tvCompiled_Statements = NewGridView("tvCompiled_Statements", &ds.CompiledStatementsDataSource, grDetail);
    tvSQL = NewGridView("tvSQL", &ds.SQLDataSource, grDetail);
    tvUsers = NewGridView("tvUsers", &ds.UsersDataSource, grDetail);
    tvProcesses = NewGridView("tvProcesses", &ds.ProcessesDataSource, grDetail);
    tvClients = NewGridView("tvClients", &ds.ClientsDataSource, grDetail);
    tvRoles = NewGridView("tvRoles", &ds.RolesDataSource, grDetail);
    tvAlarms = NewGridView("tvAlarms", &ds.AlarmsDataSource, grDetail);
    // The level names become the page object names that ActiveLevel returns and other methods
    // compare as text, so renaming one here means changing those comparisons too. The captions are
    // for display and go through translation.
    const struct {
        const char* level;
        QTableView* view;
        const char* caption;
    } levels[] = {{"lvDatabases", tvDatabases, "Datenbank"},       {"lvTransactions", tvTransactions, "Transaktionen"},
                  {"lvAttachments", tvAttachments, "Attachments"}, {"lvStatements", tvStatements, "Statements"},
                  {"lvCompiled_Statements", tvCompiled_Statements, "Compiled Statements"},
                  {"lvSQL", tvSQL, "SQL"},                         {"lvUsers", tvUsers, "Benutzer"},
                  {"lvProcesses", tvProcesses, "Prozesse"},        {"lvClients", tvClients, "Klienten"},
                  {"lvRoles", tvRoles, "Rollen"},                  {"lvAlarms", tvAlarms, "Alarme"}};
    for (const auto& l : levels) grDetail->addTab(NewPage(l.level, l.view, grDetail), Tr(l.caption));

    paDetailDescription = NewPanel("paDetailDescription", tsDetail);
    pcShowDetail = new QTabWidget(paDetailDescription);
    pcShowDetail->setObjectName(QStringLiteral("pcShowDetail"));
    tvAttachments2 = NewGridView("tvAttachments2", &ds.AttachmentsDataSource2, pcShowDetail);
    tvStatements2 = NewGridView("tvStatements2", &ds.StatementsDataSource2, pcShowDetail);
    tvCompiled_Statements2 = NewGridView("tvCompiled_Statements2", &ds.CompiledStatementsDataSource2, pcShowDetail);
    tvTableStats = NewGridView("tvTableStats", &ds.TableStatsDataSource2, pcShowDetail);
    tsAttachments = NewPage("tsAttachments", tvAttachments2, pcShowDetail);
    tsStatements = NewPage("tsStatements", tvStatements2, pcShowDetail);
    tsCompiled_Statements = NewPage("tsCompiled_Statements", tvCompiled_Statements2, pcShowDetail);
    tsTableStats = NewPage("tsTableStats", tvTableStats, pcShowDetail);
    tsDetailAlarmDescription = NewPage("tsDetailAlarmDescription", nullptr, pcShowDetail);
    pcShowDetail->addTab(tsAttachments, QStringLiteral("Attachments"));
    pcShowDetail->addTab(tsStatements, QStringLiteral("Statements"));
    pcShowDetail->addTab(tsCompiled_Statements, QStringLiteral("Compiled Statements"));
    pcShowDetail->addTab(tsTableStats, Tr("Tabellenstatistik"));
    pcShowDetail->addTab(tsDetailAlarmDescription, Tr("Alarmbeschreibung"));
    paDetailDescription->layout()->addWidget(pcShowDetail);
    spDetail = new QSplitter(Qt::Vertical, tsDetail);
    spDetail->setObjectName(QStringLiteral("spDetail"));
    spDetail->setChildrenCollapsible(false);
    spDetail->addWidget(grDetail);
    spDetail->addWidget(paDetailDescription);
    // Extra height goes to the upper grids when the window grows; the detail panel keeps its
    // height until resizeEvent finds it too tall.
    spDetail->setStretchFactor(0, 1);
    spDetail->setStretchFactor(1, 0);
    tsDetail->layout()->addWidget(spDetail);
    pcGridOverview->addTab(tsDetail, Tr("Details"));
    // Connected after the tabs are in place, because adding the first page to a tab widget makes
    // it current and would already emit this signal.
    connect(pcGridOverview, &QTabWidget::currentChanged, this, &TfrmMonitoring::CatchUpShownGrid);
    connect(grDetail, &QTabWidget::currentChanged, this, &TfrmMonitoring::CatchUpShownGrid);
    MonitoringExportOf(*this).Install();  // export menu of the grids, Export and Print buttons
    // The size comes last because resizeEvent works on the panels and the splitter created above.
    resize(1200, 900);
}

// --- Set-up ---------------------------------------------------------------------------------------

void TfrmMonitoring::AddProgressLine(const std::string& text)
{
    if (!dlgOpenDatabase)
        return;
    dlgOpenDatabase->meShowProgress->appendPlainText(QString::fromStdString(text));
    // Set-up occupies the main thread, so the progress window could not repaint without this.
    // Other pending events run as well, which means that timers and clicks can be handled in the
    // middle of set-up.
    QCoreApplication::processEvents();
}

// Drives the engine's set-up through hooks: the engine does the database work and calls back for
// progress lines, grid columns and captions. Every result but Ready ends in the closing timer;
// Ready goes on to ShowSetUpResult.
void TfrmMonitoring::FormCreate()
{
    TMonitoringEngine& e = *Engine;
    e.Log.LogEvent("FormCreate Begin");
    setWindowTitle(QFileInfo(Xml.fileName()).fileName());
    S().SelectedAlarmRow = -1;
    S().PauseAlarmInfo = false;

    bool showProgress = true;
    TSetUpHooks hooks;
    // This hook refers to the local showProgress, so it is valid only until FormCreate returns.
    hooks.Progress = [this, &showProgress](const std::string& line) {
        if (showProgress && !dlgOpenDatabase) {
            // The first line: the memory check has passed, the progress window comes up.
            dlgOpenDatabase = new TdlgOpenDatabase(this);
            dlgOpenDatabase->show();
            showProgress = false;
        }
        AddProgressLine(line);
    };
    hooks.CreateGridColumns = [this] { CreateGridColumns(); };
    hooks.ChangeLanguage = [this] { ChangeLangauge(); };
    hooks.ShownAggregates = [this] { return ShownAggregates(); };
    hooks.CaptionKnown = [this](const std::string& caption) {
        // The first caption goes into the header label and a later one into the window title:
        // after calls with A and then B, the label shows A and the title B. A filled label also
        // tells FormDestroy that set-up got far enough for layouts to be stored.
        if (lblDatabase->text().isEmpty())
            lblDatabase->setText(QString::fromStdString(caption));
        else
            setWindowTitle(QString::fromStdString(caption));
    };

    TSetUpFacts facts;
    const TSetUpResult result = e.SetUp(Xml.fileName(), InstanceNumber, hooks, facts);
    if (result != TSetUpResult::Ready) {
        // Closing is left to the timer because Create is still on the stack and returns this
        // window to its caller. A direct close could have the window freed too early.
        tiFormClose->start();
        // For the other unsuccessful results an open progress window stays up until closeEvent
        // closes it.
        if (result == TSetUpResult::Failed && dlgOpenDatabase) dlgOpenDatabase->close();
        if (result != TSetUpResult::EndedAtOnce) e.Log.LogEvent("FormCreate End");
        return;
    }
    try {
        ShowSetUpResult(facts);
    } catch (const std::exception& e) {
        // The connection is made but the window cannot be completed: reported once, and the
        // window closes and frees itself like any failed set-up.
        OutputDebugLine(std::string("Varkest: set-up failed: ") + exceptionClassName(e) + ": " + e.what());
        // FormCreate may have failed after ShowSetUpResult started these timers, so they are
        // stopped before the error dialog, whose event loop would let them fire.
        tiUpdate->stop();
        tiAutomaticExport->stop();
        // Keeps FormDestroy from storing the layouts of a half-built window and has it close the
        // closing form.
        S().ExeptionAtOpen = true;
        Beep();
        ShowError(formatExceptionText(e));
        tiFormClose->start();
    }
    if (dlgOpenDatabase) dlgOpenDatabase->close();
    e.Log.LogEvent("FormCreate End");
}

// The set-up's window steps once the engine is ready: pages, charts, filters, the first cycle's
// timer, the layouts and the visibility pass.
void TfrmMonitoring::ShowSetUpResult(const TSetUpFacts& facts)
{
    TMonitoringEngine& e = *Engine;
    setWindowTitle(QString::fromStdString(facts.WindowCaption));
    lblVersion->setText(QString::fromStdString(facts.VersionLabel));
    lblPageSize->setText(QString::fromStdString(facts.PageSizeLabel));
    lblCacheSize->setText(QString::fromStdString(facts.CacheSizeLabel));

    pcGridOverview->setCurrentIndex(0);
    pcShowDetail->setCurrentIndex(0);
    tsAttachments->setEnabled(false);
    tsStatements->setEnabled(false);
    tsCompiled_Statements->setEnabled(false);
    if (e.ShowTableStats())
        tsTableStats->setEnabled(false);
    else
        pcShowDetail->setTabVisible(pcShowDetail->indexOf(tsTableStats), false);
    // One version flag governs both places that show compiled statements, so the level and the
    // detail tab appear or disappear together.
    const bool compiled = e.Version.FB_Version_Greater_or_Equal_50;
    // The tab widget knows the page, not the grid. Putting the view into the page's layout made
    // the page its parent, so parentWidget() gives the right tab.
    grDetail->setTabVisible(grDetail->indexOf(tvCompiled_Statements->parentWidget()), compiled);
    pcShowDetail->setTabVisible(pcShowDetail->indexOf(tsCompiled_Statements), compiled);

    AddProgressLine("Set Chart Properties...");
    SetUpCharts();
    AddProgressLine("Set Grid Filters...");
    SetGridFilters();
    PublishAllLists();  // the first load left the lists unmarked; the grids show it at once

    AttachConnectionEvents();
    S().FirstUpdate = true;
    // The first cycle comes one full interval from now. The charts, filters and first rows are in
    // place by then, which the cycle's display steps build on.
    tiUpdate->setInterval(S().UpdateInterval);
    tiUpdate->start();

    AddProgressLine("Set Grid Layout...");
    RestoreGridLayouts();
    SetGridColumnsVisible();
    SetRealTimeFilters();  // a restored layout brings no filter: the grids still open on the live rows
    AttachDetailNavigation(*this);
    // An expInterval of 0 or below leaves the automatic export off.
    if (e.Opt.expInterval >= 1) tiAutomaticExport->start();
}

void TfrmMonitoring::ChangeLangauge() {}

// --- Refresh cycle --------------------------------------------------------------------------------

QString TfrmMonitoring::ActiveLevel() const
{
    // With no current page the name is empty and matches none of the levels.
    QWidget* page = grDetail->currentWidget();
    return page ? page->objectName() : QString();
}

// Tells the engine which aggregates are on screen. The radio buttons count on the overview page
// and the level on the detail page: with tsDetail in front and lvRoles active, ShowRoles is true
// even if rbLeadingIO_Clients is checked, and ShowClients stays false. It reads widgets, so it has
// to run before the worker starts.
TCycleView TfrmMonitoring::ShownAggregates() const
{
    const bool overview = pcGridOverview->currentWidget() == tsOverview;
    const bool detail = pcGridOverview->currentWidget() == tsDetail;
    const QString level = ActiveLevel();
    TCycleView v;
    v.ShowProcesses = (overview && rbLeadingIO_Process->isChecked()) || (detail && level == QLatin1String("lvProcesses"));
    v.ShowClients = (overview && rbLeadingIO_Clients->isChecked()) || (detail && level == QLatin1String("lvClients"));
    v.ShowRoles = (overview && rbLeadingIO_Roles->isChecked()) || (detail && level == QLatin1String("lvRoles"));
    return v;
}

// The setting is in seconds. A missing, zero or negative value falls back to 120 and gives 120000
// ms; 30 gives 30000 ms. It is read anew on each call, so a change applies from the next worker
// cycle.
int TfrmMonitoring::CycleTimeoutMs()
{
    const auto seconds = Settings().readInteger(kPropertyKey, "RefreshCycleTimeout");
    return (seconds && *seconds > 0 ? *seconds : 120) * 1000;
}

// Used after an exception to tell a lost connection from an error that left it intact. A missing
// row source counts as not connected.
bool TfrmMonitoring::PingConnection()
{
    TMonitoringRowSource* source = Engine->RowSource();
    return source && source->Ping();
}

// Starts at most one cycle per tick. Each early return leaves tiUpdate running, so the next tick
// simply tries again.
void TfrmMonitoring::tiUpdateTimer()
{
    TMonitoringState& s = S();
    if (ProgramClosing) {
        close();
        return;
    }
    // Update stays set for the whole cycle, including the display steps after a worker has ended,
    // so a tick in between cannot start a second cycle on the same engine.
    if (s.Update || workerRunning_ || cancelRunning_)
        return;
    s.Update = true;
    if (tiReconnect->isActive() || s.ConnectionLost || !Engine->RowSource()) {
        s.Update = false;
        return;
    }
    const TCycleView view = ShownAggregates();
    // This path does everything on the main thread, so the window does not respond until the data
    // refresh returns. CompleteCycle has to come before the display steps, as it also does in
    // WorkerEnded.
    if (!Engine->Opt.OptUpdateWithThread || AlarmPageInWebBrowser) {
        tiUpdate->stop();
        try {
            const TCycleOutcome outcome = Engine->DataRefresh(view);
            CompleteCycle(outcome);
            if (!s.CloseForm && !s.ConnectionLost) RunDisplaySteps();
        } catch (const std::exception&) {
            s.ConnectionLost = !PingConnection();
        }
        s.Update = false;
        ReplaySkippedFocusChanges();
        return;
    }
    // Only the threaded path waits for the mouse. Update is released again, otherwise no later
    // tick would get through.
    if (s.MouseDownPreventUpdate) {
        s.Update = false;
        return;
    }
    // CompleteCycle starts the timer again, so the interval counts from the end of a cycle. With a
    // next interval of 5000 ms and a cycle of 3 s, cycles begin about 8 s apart.
    tiUpdate->stop();
    StartWorkerCycle(view);
}

// Runs one data refresh on a detached thread and queues its outcome for WorkerEnded. The thread
// holds no pointer to the window, which may be destroyed before the thread ends.
void TfrmMonitoring::StartWorkerCycle(const TCycleView& view)
{
    workerRunning_ = true;
    ++cycleNumber_;
    tiCycleTimeout->start(CycleTimeoutMs());
    // The strong reference keeps the engine alive until the worker is done; the weak one to the
    // token does not prolong anything.
    std::shared_ptr<TMonitoringEngine> engine = Engine;
    std::weak_ptr<Token> token = token_;
    // Taken on the main thread, so the hold is in place before the worker or the time-out can act.
    // The worker gives it back after its refresh, whether that succeeded or threw, and learns
    // whether its attachment was aborted.
    engine->HoldForWorker();
    std::thread([engine, token, view] {
        // Linux allows 15 characters for a thread name; this one has 13.
        pthread_setname_np(pthread_self(), "tiUpdateTimer");
        TCycleOutcome outcome;
        try {
            if (!engine->S.ConnectionLost) outcome = engine->DataRefresh(view);
        } catch (const std::exception& e) {
            // An exception leaving the thread function would end the whole program, so it travels
            // in the outcome and CompleteCycle reports it on the main thread.
            outcome.Ran = true;
            outcome.Raised = true;
            outcome.ExceptionClass = exceptionClassName(e);
            outcome.ExceptionMessage = e.what();
        }
        outcome.Aborted = engine->ReleaseWorkerHold();
        const bool handOver = !engine->S.CloseForm;
        // Posted to qApp because the window may be gone by the time the call is delivered. The
        // token is looked up on the main thread, where the window is also destroyed, so it cannot
        // vanish between the check and the call.
        QMetaObject::invokeMethod(
            qApp,
            [token, engine, outcome, handOver] {
                if (auto t = token.lock(); t && t->window) t->window->WorkerEnded(outcome, handOver);
            },
            Qt::QueuedConnection);
    }).detach();
}

// The main-thread end of a worker cycle. Each path clears Update, without which the next tick and
// tiFormCloseTimer would stay blocked.
void TfrmMonitoring::WorkerEnded(const TCycleOutcome& outcome, bool handOver)
{
    workerRunning_ = false;
    // Also ends the grace period if the window was closed during the cycle.
    tiCycleTimeout->stop();
    TMonitoringState& s = S();
    if (chartPointPending_ && handOver && !s.CloseForm) AddChartPoints();
    // handOver is what the worker saw; CloseForm is tested again because the window may have been
    // closed while the result waited in the queue. The outcome is dropped, and a window that
    // closeEvent kept back is freed now.
    if (!handOver || s.CloseForm) {
        s.Update = false;
        if (deleteWhenWorkerEnds_) FinishClose();
        return;
    }
    try {
        CompleteCycle(outcome);
        // However late a result came, only an aborted attachment is given up; the lost handler
        // has as a rule reported it already, unless the abort came after the cycle's last call.
        if (outcome.Aborted && !s.ConnectionLost) fdConnectionLost();
        if (!s.ConnectionLost) RunDisplaySteps();
    } catch (const std::exception& e) {
        OutputDebugLine(std::string("Varkest: display refresh failed: ") + exceptionClassName(e) + ": " + e.what());
        s.ConnectionLost = !PingConnection();
    }
    s.Update = false;
    ReplaySkippedFocusChanges();
}

void TfrmMonitoring::ReplaySkippedFocusChanges()
{
    if (TMonitoringDetailPage* page = DetailPageOf(*this)) page->Navigation().ReplaySkippedFocusChanges();
}

// A cycle still inside a server call when its time is up waits on a server or a network that no
// longer answers, where a cancel request is never read: the attachment is aborted, the call ends
// as a lost connection and the reconnect attempts take over. A cycle that has posted its result
// is left alone.
void TfrmMonitoring::tiCycleTimeoutTimer()
{
    if (workerRunning_ && Engine->AbortHeldCall())
        OutputDebugLine("Varkest: a refresh cycle outran its time-out; its attachment is aborted");
}

// Books the outcome of a cycle and decides whether another follows. A cycle that did not run
// changes neither the error count nor the interval, but the timer still starts again if memory and
// error count permit.
void TfrmMonitoring::CompleteCycle(const TCycleOutcome& outcome)
{
    TMonitoringState& s = S();
    if (outcome.Ran) {
        if (outcome.Raised) {
            // Without a connection the failure is counted but not shown in a dialog, which would
            // otherwise come up on each failing cycle.
            if (outcome.WasConnected) {
                Beep();
                ShowError("Exception class name = " + outcome.ExceptionClass + "\r\n\r\nException message = " +
                          outcome.ExceptionMessage);
            }
            ++s.ErrorCount;
            // Five errors are tolerated: at a count of 5 the timer is started again below, and the
            // sixth makes it 6 and stops the refresh. The count is not reset by a good cycle here.
            if (s.ErrorCount > 5) {
                tiUpdate->stop();
                ShowError(Loc(rsTooManyErrors));
                Beep();
            }
        }
        ClearDetailListsOfEmptyMasters();
        // The timer is stopped at this point, and setting an interval does not start it.
        tiUpdate->setInterval(outcome.NextInterval);
    }
    // Too many errors with enough memory matches neither branch, since that case has been reported
    // and the timer stopped above. A closing window gets no restart either.
    if (s.ErrorCount <= 5 && outcome.MemoryEnough) {
        if (!s.CloseForm) tiUpdate->start();
    } else if (!outcome.MemoryEnough) {
        tiUpdate->stop();
        Beep();
        ShowWarning(Loc(rsTooLittleMemory));
    }
}

// Empties the dependent lists when the active master level has no rows: no transactions clears
// attachments and statements, no attachments clears statements. This runs before
// HandOverModifiedLists, so latest() still gives the rows of the previous hand-over and not those
// of the cycle just finished.
void TfrmMonitoring::ClearDetailListsOfEmptyMasters()
{
    TMonitoringState& s = S();
    const QString level = ActiveLevel();
    const uint32_t tick = GetTickCount();
    if (level == QLatin1String("lvDatabases") || level == QLatin1String("lvTransactions") ||
        level == QLatin1String("lvAttachments"))
        Engine->Log.LogEventTime("Update Show Detail Tables", tick, GetTickCount(), true);
    // The rows the last cycle handed over, which the grid shows unless it is hidden.
    if (level == QLatin1String("lvTransactions") && DataSources->TransactionsDataSource.latest().Count() == 0) {
        s.AttachmentsList2.ReleaseAllItems();
        s.StatementsList2.ReleaseAllItems();
    } else if (level == QLatin1String("lvAttachments") && DataSources->AttachmentsDataSource.latest().Count() == 0) {
        s.StatementsList2.ReleaseAllItems();
    }
    Engine->Log.LogEventTime("Refresh Attachment Display", tick, GetTickCount(), true);
}

// The grids show snapshots: each list a cycle changed is handed to its data source once, here,
// after the data refresh has ended. Only the grids shown follow it now (the display refresh tells
// them); a hidden grid follows when it is shown. The Modified flags stay for the display refresh.
void TfrmMonitoring::HandOverModifiedLists()
{
    TMonitoringState& s = S();
    auto& ds = *DataSources;
    // An unmodified list costs no snapshot, and its data source keeps the rows it has. The sources
    // for users, processes, clients and roles are not fed here.
    const auto handOver = [](const auto& list, auto& source) {
        if (list.Modified()) source.HandOver(list.Snapshot());
    };
    handOver(s.AlarmsList, ds.AlarmsDataSource);
    handOver(s.DatabasesList, ds.DatabasesDataSource);
    handOver(s.TransactionsList, ds.TransactionsDataSource);
    handOver(s.AttachmentsList, ds.AttachmentsDataSource);
    handOver(s.StatementsList, ds.StatementsDataSource);
    handOver(s.CompiledStatementsList, ds.CompiledStatementsDataSource);
    handOver(s.SQLList, ds.SQLDataSource);
}

// The grid of the level that has just been shown follows the rows the last cycle handed over. They
// are the main thread's own, so a running cycle does not hold this back.
void TfrmMonitoring::CatchUpShownGrid()
{
    // Nothing is lost on the overview page: switching to tsDetail fires the same slot again.
    // Levels without a branch below are left as they are.
    if (pcGridOverview->currentWidget() != tsDetail) return;
    const QString level = ActiveLevel();
    auto& ds = *DataSources;
    if (level == QLatin1String("lvAlarms")) ds.AlarmsDataSource.CatchUp();
    else if (level == QLatin1String("lvDatabases")) ds.DatabasesDataSource.CatchUp();
    else if (level == QLatin1String("lvTransactions")) ds.TransactionsDataSource.CatchUp();
    else if (level == QLatin1String("lvAttachments")) ds.AttachmentsDataSource.CatchUp();
    else if (level == QLatin1String("lvStatements")) ds.StatementsDataSource.CatchUp();
    else if (level == QLatin1String("lvCompiled_Statements")) ds.CompiledStatementsDataSource.CatchUp();
    else if (level == QLatin1String("lvSQL")) ds.SQLDataSource.CatchUp();
}

// Brings the result of a cycle to the screen, in an order that matters: alarm state first, then
// the snapshots, then the display refresh, and an export last so that it follows the new rows.
void TfrmMonitoring::RunDisplaySteps()
{
    TMonitoringState& s = S();
    // Read before the hand-over, while the alarm grid still shows the rows in which the user set
    // the focus.
    const int focused = FocusedSourceRow(*tvAlarms);
    Engine->Alarms.ResolveRefreshAlarm(focused, s.PauseAlarmInfo,
                                       ActiveLevel() == QLatin1String("lvAlarms") &&
                                           pcShowDetail->currentWidget() == tsDetailAlarmDescription);
    HandOverModifiedLists();
    DisplayRefresh();
    if (expRequestExport) {
        // Cleared before exporting, so an export that throws is not repeated by the next cycle.
        expRequestExport = false;
        AutomaticExport(QString::fromStdString(Engine->Opt.expDirectory) + QLatin1Char('/') + expFilenamePraefixDT);
    }
}

bool TfrmMonitoring::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lblConnectionLost && event->type() == QEvent::MouseButtonRelease) {
        lblConnectionLostClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// --- Closing --------------------------------------------------------------------------------------

void TfrmMonitoring::tiFormCloseTimer()
{
    // The timer repeats, so a close that has to wait for a running cycle is tried again a second
    // later.
    if (!S().Update && !workerRunning_)
        close();
}

// Can run more than once for a window, so closing_ limits the shutdown steps to the first pass.
// What follows depends on the worker: without one the event is accepted and the window freed, with
// one the window waits hidden.
void TfrmMonitoring::closeEvent(QCloseEvent* event)
{
    TMonitoringState& s = S();
    if (!closing_) {
        closing_ = true;
        // Set before anything else is stopped: the worker reads it when its refresh ends, and
        // CompleteCycle then leaves the timer off.
        s.CloseForm = true;
        tiUpdatePieChart->stop();
        tiUpdate->stop();
        tiReconnect->stop();
        tiReconnectWatchdog->stop();
        tiAutomaticExport->stop();
        try {
            // An aborted duplicate does not ask for a closing form when one is already open. The
            // catch-all keeps a failure here out of Qt's event dispatch, so closing goes on.
            if (!aborted_ || !dlgCloseingForm) ShowCloseingForm();
        } catch (...) {
            ShowError("Exception in FormCloseQuery");
        }
        if (dlgOpenDatabase) dlgOpenDatabase->close();
    }
    if (workerRunning_) {
        // The worker still uses the engine (which it shares) and reports its end by a queued
        // call: hide now, cut the running call short, and go when it has ended.
        event->ignore();
        // Qt does not free a window whose close event was ignored, so this flag hands that task to
        // WorkerEnded.
        deleteWhenWorkerEnds_ = true;
        if (QWidget* tab = parentWidget()) tab->hide();
        hide();
        Engine->Cancel();
        tiCycleTimeout->start(kCloseGraceMs);  // a hung call is aborted then
        return;
    }
    event->accept();
}

// Called from WorkerEnded, a method of the same window, so deletion is deferred until control is
// back in the event loop.
void TfrmMonitoring::FinishClose()
{
    deleteWhenWorkerEnds_ = false;
    deleteLater();
}

// Called from the destructor while the grids still exist and have their models, which storing the
// layouts depends on.
void TfrmMonitoring::FormDestroy()
{
    // Layouts are stored only after a set-up that named the database, has a row source and did not
    // fail. Otherwise the half-built grids would overwrite good stored layouts.
    if (!S().ExeptionAtOpen && !lblDatabase->text().isEmpty() && Engine->RowSource())
        GuardedSettingsWrite("the grid layouts", [this] { StoreGridLayouts(); });
    if (frmMain) {
        TTrayIcon& tray = frmMain->TrayIcon();
        // Qt may have taken the closing window out of the list already: it counts the others.
        const QList<QWidget*> children = frmMain->MDIChildren();
        // Leaves this window out of the count, so a list that still holds it and one that does not
        // give the same answer: when the last window closes, the tray animation stops.
        const bool othersLeft = std::any_of(children.begin(), children.end(), [this](QWidget* c) { return c != this; });
        if (tray.Animate() && !othersLeft) tray.SetAnimate(false);
        if (auto* timer = frmMain->findChild<QTimer*>(QStringLiteral("tiCloseForm"))) timer->start();
    }
    if (S().ExeptionAtOpen && dlgCloseingForm) dlgCloseingForm->close();
}

void TfrmMonitoring::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // At a width of 1200 each outer column gets 400. At 1000 the integer division gives 333, and
    // the middle column absorbs the remainder.
    const int side = width() / 3;
    Panel2->setFixedWidth(side);
    Panel3->setFixedWidth(side);
    const int rest = height() - paMainInfo->height();
    Panel5->setFixedHeight(rest / 2);
    Panel8->setFixedHeight(rest / 2);
    Panel11->setFixedHeight(rest / 2);
    // Keeps the detail panel from crowding out the grids. With a height of 900 and a header of 60,
    // rest is 840: a panel above 504 is set back to 420, a smaller one keeps the height the user
    // gave it.
    if (paDetailDescription->height() > rest * 0.6) SetDetailPanelHeight(rest / 2);
}

// The detail panel's height as the splitter gives it; the grid above takes the rest.
void TfrmMonitoring::SetDetailPanelHeight(int height)
{
    QList<int> sizes = spDetail->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    // With a total of 800, a height of 300 gives 500 and 300. A height above the total leaves 0
    // for the grid instead of a negative size, and the splitter fits the pair to the space it
    // really has.
    spDetail->setSizes({std::max(0, total - height), height});
}

// --- Connection -----------------------------------------------------------------------------------

void TfrmMonitoring::fdConnectionLost()
{
    lblConnectionLost->show();
    // Stopping first makes the wait start afresh, so the next attempt comes a full interval after
    // the latest loss. A closing window starts no attempts.
    tiReconnect->stop();
    if (!S().CloseForm) tiReconnect->start();
    AddChartPoints();
    // Set after AddChartPoints, so on a first loss that call still sees the state from before.
    // From here on tiUpdateTimer skips its cycles.
    S().ConnectionLost = true;
}

// Mirrors the lost handler, again changing the flag last. With tiReconnect stopped and the flag
// cleared, the next tick of tiUpdate passes its connection check again.
void TfrmMonitoring::fdConnectionRestored()
{
    lblConnectionLost->hide();
    tiReconnect->stop();
    AddChartPoints();
    S().ConnectionLost = false;
}

// A click makes the attempt at once instead of waiting for the timer, through the same handler.
void TfrmMonitoring::lblConnectionLostClick() { tiReconnectTimer(); }
