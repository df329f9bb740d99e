#pragma once
// The monitoring window: one tabbed child of the main window per profile file. It holds the engine
// (src/monitoring/MonitoringEngine.h) through a shared pointer that each refresh worker shares, its
// timers, the header labels, the overview and detail pages with the places of the charts and grids,
// and the grid data sources the grids show.
//
// Cycles: tiUpdate starts at most one. With UpdateWithThread the data refresh runs on a short-lived
// worker thread that touches only the engine; its result comes back by a queued call, never a
// blocking one, and then the main thread hands the changed lists to the grids' data sources and
// runs the display refresh, which tells the grids shown; a hidden grid follows once it is shown.
// Closing during a cycle hides the window, cancels the running call on the connection (aborting
// it when it hangs) and deletes the window when the worker has ended.
//
// The views' parts live in their own sources and are called through the members marked "views"
// below (MonitoringViewHooks.cpp holds their plain defaults until the views replace them).
#include "monitoring/MonitoringEngine.h"
#include "monitoring/ui/MonitoringGridColumns.h"
#include "shell/XMLDocument.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QRadioButton;
class QSplitter;
class QTabWidget;
class QTableView;
class QTimer;
class QFrame;

class TfrmMonitoring : public QWidget {
    Q_OBJECT
public:
    // Creates the window for a profile, or raises EAbort (shell/SilentAbort.h):
    //  - when no file XML_Filename exists, after a beep and an error box naming it;
    //  - when another monitoring window already shows exactly this file name (letter case
    //    counts), after bringing that window to the front; the closing notice is then shown and
    //    the caller closes it.
    // AOwner is kept for the callers' sake; the main window's tab owns the window once shown.
    static TfrmMonitoring* Create(QObject* AOwner, const QString& XML_Filename, int Nr);
    ~TfrmMonitoring() override;

    // Replaces the set-up of every window created from now on (tests of other windows that only
    // need a window to exist); empty: the real set-up.
    static inline std::function<void(TfrmMonitoring&)> SetUpReplacement;

    int InstanceNumber = 0;
    XMLDocument Xml;  // Xml.fileName() is the profile file the window shows

    // The engine; its state S holds the lists, flags and computed values.
    std::shared_ptr<TMonitoringEngine> Engine;
    TMonitoringState& S() const { return Engine->S; }
    // The grid data sources (main-thread objects bound to the lists of S).
    std::unique_ptr<TMonitoringDataSources> DataSources;

    bool ExeptionAtOpen() const { return Engine->S.ExeptionAtOpen; }
    bool CloseForm() const { return Engine->S.CloseForm; }
    bool Update() const { return Engine->S.Update; }
    // A worker cycle runs (its result has not reached the main thread yet).
    bool WorkerRunning() const { return workerRunning_; }
    // The database caption (lblDatabase).
    QString DatabaseCaption() const;

    // Sets the chart titles from the current language's texts.
    void ChangeLangauge();

    // --- Timers (public so that tests drive them instead of waiting) ---------------------------
    QTimer* tiUpdate = nullptr;
    QTimer* tiFormClose = nullptr;
    QTimer* tiReconnect = nullptr;
    QTimer* tiReconnectWatchdog = nullptr;
    QTimer* tiAutomaticExport = nullptr;
    QTimer* tiUpdatePieChart = nullptr;
    QTimer* tiCycleTimeout = nullptr;  // aborts a cycle that hangs in a server call past the time-out
    void tiUpdateTimer();
    void tiFormCloseTimer();
    void tiCycleTimeoutTimer();

    // The time-out of one cycle: setting "RefreshCycleTimeout" (seconds) under the program
    // settings key, default 120.
    static int CycleTimeoutMs();

    // The connection's lost and restored events (main thread).
    void fdConnectionLost();
    void fdConnectionRestored();
    void lblConnectionLostClick();

    // --- Components the views fill ------------------------------------------------------------
    QFrame* paMainInfo = nullptr;
    QLabel* lblDatabase = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblPageSize = nullptr;
    QLabel* lblCacheSize = nullptr;
    QLabel* lblServerTimestamp = nullptr;
    QLabel* lblCacheHitRatio = nullptr;
    QLabel* lblConnectionLost = nullptr;
    QTabWidget* pcGridOverview = nullptr;  // pages tsOverview, tsDetail
    QWidget* tsOverview = nullptr;
    QWidget* tsDetail = nullptr;
    // The overview: left column Panel2 (Panel5 above: transactions chart; below: objects chart),
    // middle Panel4 (Panel8 above: pending chart; below: I/O chart), right Panel3 (Panel11 above:
    // memory chart; below: the pie charts panel paPieCharts). The charts go into these panels'
    // layouts.
    QFrame *Panel2 = nullptr, *Panel3 = nullptr, *Panel4 = nullptr;
    QFrame *Panel5 = nullptr, *Panel8 = nullptr, *Panel11 = nullptr;
    QFrame *paObjectsChart = nullptr, *paIOChart = nullptr, *paPieCharts = nullptr;
    QRadioButton *rbLeadingIO_User = nullptr, *rbLeadingIO_Process = nullptr, *rbLeadingIO_Clients = nullptr,
                 *rbLeadingIO_Roles = nullptr;
    // The detail page: the grid grDetail with one level per list (lvDatabases, lvTransactions,
    // lvAttachments, lvStatements, lvCompiled_Statements, lvSQL, lvUsers, lvProcesses, lvClients,
    // lvRoles, lvAlarms), and below it paDetailDescription with the detail tabs pcShowDetail
    // (tsAttachments, tsStatements, tsCompiled_Statements, tsTableStats, tsDetailAlarmDescription).
    QTabWidget* grDetail = nullptr;
    QFrame* paDetailDescription = nullptr;
    QSplitter* spDetail = nullptr;  // between grDetail and paDetailDescription
    void SetDetailPanelHeight(int height);
    QTabWidget* pcShowDetail = nullptr;
    QWidget *tsAttachments = nullptr, *tsStatements = nullptr, *tsCompiled_Statements = nullptr,
            *tsTableStats = nullptr, *tsDetailAlarmDescription = nullptr;
    // The fourteen grid views, each bound to its data source.
    QTableView *tvAlarms = nullptr, *tvDatabases = nullptr, *tvTransactions = nullptr, *tvAttachments = nullptr,
               *tvStatements = nullptr, *tvCompiled_Statements = nullptr, *tvSQL = nullptr, *tvUsers = nullptr,
               *tvProcesses = nullptr, *tvClients = nullptr, *tvRoles = nullptr, *tvAttachments2 = nullptr,
               *tvStatements2 = nullptr, *tvCompiled_Statements2 = nullptr, *tvTableStats = nullptr;
    // The grid level shown by grDetail ("lvDatabases", ...), empty when none.
    QString ActiveLevel() const;

    // The aggregates shown this cycle, as the tick records them for the worker.
    TCycleView ShownAggregates() const;

    // The column models of the grid views (column arrays, statistics starts) for the server's
    // version; built once by CreateGridColumns. GridTable gives the table view of a column model.
    TMonitoringGridViews GridViews;
    TGridVersion GridVersion;
    QTableView* GridTable(const TGridView& view) const;
    // Every data source follows its list as it stands (after the set-up's first load).
    void PublishAllLists();

    // Grid layouts under "Software\dunmoor\varkest\gridview\" + database caption + view subkey.
    void StoreGridLayouts();
    void RestoreGridLayouts();

    // --- Cancelling statements and attachments (main thread) -----------------------------------
    // Each asks first; a confirmed cancel waits for a running cycle and holds the next one back
    // until the delete has ended.
    void CancelStatement(int64_t StatementID);
    void CancelAttachment(int64_t AttachmentID);
    bool CancelRunning() const { return cancelRunning_; }
    void aclCancelStatementExecute();   // the alarm grid's "Statement" button
    void aclCancelAttachmentExecute();  // the alarm grid's "Attachment" button
    // The statement (Statement) or attachment of an alarm, or the message that it has none.
    void CancelForAlarm(const RAlarm& alarm, bool Statement);
    // The grid tool bar's and the detail panel's cancel buttons; sender is the button's name
    // ("btnCancelAttachment", "btnCancelStatement", "btnCancelAttachment2", "btnCancelStatement2").
    void btnCancelAttachmentClick(const QString& sender);
    void btnCancelAttachment2Click(const QString& sender);

    // The connection's lost and restored events reach the main thread from whichever thread made
    // the failing call; set once the set-up has connected.
    void AttachConnectionEvents();
    static const char* const GridViewRoot;

    // A pending automatic export, requested by the export timer of the views.
    bool expRequestExport = false;
    QString expFilenamePraefixDT;

    // --- Views (defaults in MonitoringViewHooks.cpp) -------------------------------------------
    void CreateGridColumns();      // CreateAlarmsColumns ... CreateSQLColumns, in their order
    void SetGridColumnsVisible();  // the visibility pass after the layout restore
    void SetUpCharts();            // "Set Chart Properties..."
    void SetGridFilters();         // "Set Grid Filters..."
    void SetRealTimeFilters();
    void DisplayRefresh();         // the display step after every data refresh
    void AddChartPoints();
    void AutomaticExport(const QString& FileMask);
    void tiReconnectTimer();       // one reconnect attempt
    void tiAutomaticExportTimer();
    void tiUpdatePieChartTimer();

protected:
    TfrmMonitoring();
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Token;  // what a worker's queued result finds the window by
    std::shared_ptr<Token> token_;
    bool aborted_ = false;  // a refused window is discarded without its set-up and destroy steps
    bool closing_ = false;
    bool deleteWhenWorkerEnds_ = false;
    bool workerRunning_ = false;
    bool cancelRunning_ = false;
    bool chartPointPending_ = false;  // a lost or restored connection's point waits for the cycle's end
    uint64_t cycleNumber_ = 0;

    void BuildForm();
    void FormCreate();
    void ShowSetUpResult(const TSetUpFacts& facts);
    void FormDestroy();
    void AddProgressLine(const std::string& text);
    void StartWorkerCycle(const TCycleView& view);
    void WorkerEnded(const TCycleOutcome& outcome, bool handOver);
    void CompleteCycle(const TCycleOutcome& outcome);
    void ClearDetailListsOfEmptyMasters();
    void RunDisplaySteps();
    // After a cycle's hand-over: the detail catches up with a selection made while it ran.
    void ReplaySkippedFocusChanges();
    void HandOverModifiedLists();
    void CatchUpShownGrid();
    bool PingConnection();
    void FinishClose();
};
