#pragma once
// The tool bar above the master grid of the "Detail" page (Panel6): the cells' line limit, the hint
// that shows the whole text of a cut SQL or plan cell, the switch between texts with line breaks
// and their one-line forms, and the real-time filter of the transaction, attachment and statement
// grids with its reset. It also holds the mouse-down guard: a button held on a master grid keeps
// threaded refresh cycles off for at most 10 s.
//
// The window gives it its grids once they exist (Attach); the level change of the detail grid calls
// LevelChanged and the detail-tab change DetailPageChanged, which enable the controls.
#include <QFrame>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QString>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "monitoring/ui/MonitoringGridColumns.h"

class QLabel;
class SettingsStore;
class TfrmMonitoring;
class QPushButton;
class QSpinBox;
class QTableView;
class QTimer;

// One column's visibility as the single-line switch sets it.
struct TColumnSwitch {
    int id;
    bool visible;
};
// What the switch sets in one view ("tvStatements", "tvStatements2", "tvSQL",
// "tvCompiled_Statements"; nothing for others) when it turns to one-line texts (OneLine) or back.
std::vector<TColumnSwitch> SingleLineSwitches(const std::string& viewName, bool OneLine, const TGridVersion& version);

struct TGridToolViews {
    // The eleven master views (level order does not matter) and the two detail views that the tools
    // reach. Each may be null.
    QTableView *tvAlarms = nullptr, *tvDatabases = nullptr, *tvTransactions = nullptr, *tvAttachments = nullptr,
               *tvStatements = nullptr, *tvCompiled_Statements = nullptr, *tvSQL = nullptr, *tvUsers = nullptr,
               *tvProcesses = nullptr, *tvClients = nullptr, *tvRoles = nullptr;
    QTableView *tvAttachments2 = nullptr, *tvStatements2 = nullptr;
    // The column models; when given, the single-line switch keeps their visible flags in step.
    TMonitoringGridViews* columns = nullptr;
    TGridVersion version;
    std::atomic<bool>* MouseDownPreventUpdate = nullptr;
    // The open master level ("lvStatements", ...).
    std::function<QString()> ActiveLevel;
};

class TMonitoringGridTools : public QFrame {
public:
    explicit TMonitoringGridTools(QWidget* parent = nullptr);

    // Installs the filters of the three real-time views and watches the grids' mouse.
    void Attach(const TGridToolViews& views);

    // --- Calls of the level and tab changes ------------------------------------------------------
    // Shows the new level's line limit without passing it on, and enables the single-line switch
    // (statements, compiled-statements and SQL levels, or the statements tab open) and the filter
    // buttons (transactions, attachments and statements levels).
    void LevelChanged(const QString& level, bool statementsTabOpen);
    // Shows a level's line limit in speShowLines without passing it on.
    void ShowLevelLineLimit(const QString& level);
    void DetailPageChanged(bool statementsTabOpen);

    // --- Controls --------------------------------------------------------------------------------
    QLabel* lblRowCount = nullptr;
    QSpinBox* speShowLines = nullptr;
    QPushButton* btnSingleLine = nullptr;  // property "tag": 0 texts with line breaks, 1 one-line texts
    QLabel* lblMonitoringMode = nullptr;
    QPushButton* btnSetFilterToRealTime = nullptr;
    QPushButton* btnClearFilter = nullptr;
    QTimer* tiShowHint = nullptr;
    QTimer* tiMouseDown = nullptr;
    QLabel* HintWindow = nullptr;  // the hint controller's window

    int SingleLineTag() const { return singleLineTag_; }

    // --- Handlers (public so that tests drive them) -------------------------------------------------
    void speShowLinesPropertiesEditValueChanged();
    void tvMouseMove(QTableView* Sender, const QPoint& pos);  // tvStatements or tvSQL
    void tvStatements2MouseMove(const QPoint& pos);
    void tiShowHintTimer();
    void tvMouseDown();
    void tvMouseUp();
    void tiMouseDownTimer();
    void btnSingleLineClick();
    void btnSetFilterToRealTimeClick();
    void btnClearFilterClick();
    // Transactions, attachments and statements filtered to rows not "FINISHED": the button, and
    // every window start (before and after its stored layouts are restored).
    void SetRealTimeFilters();

    // --- Hint state -------------------------------------------------------------------------------
    QTableView* FTableView = nullptr;
    QPersistentModelIndex FGridRecord;  // row under the mouse when the hint was armed (its first cell)
    int FItem = -1;                     // column ID under the mouse then, -1 for none
    int FRecIdx = -1;
    int FFieldIdx = -1;
    int FX = 0, FY = 0;
    bool FHintDisplayed = false;
    QString AHint;
    bool ChangingCellHight = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TGridToolViews views_;
    int singleLineTag_ = 0;
    QPersistentModelIndex hintCell_;  // the cell of FRecIdx and FFieldIdx, kept when the mouse leaves
    QTimer* hintHide_ = nullptr;  // the hint controller's hide pause

    QTableView* levelView(const QString& level) const;
    std::vector<QTableView*> masterViews() const;
    bool isTextColumn(const QTableView* view, int columnId) const;
    void hintOver(QTableView* view, const QPoint& pos);
    void hideHint();
    void leaveCells();
    void applySwitches(QTableView* table, TGridView* columns, const std::string& name, bool oneLine);
};

// The window's set-up step for its grids' cells and this tool bar (TfrmMonitoring::SetGridFilters,
// after the column builders): the cell delegates of every grid, the tool bar at the top of the
// detail page (object name "Panel6"), the filters of the three real-time grids and the mouse watch.
// Called again it re-attaches the same tool bar.
TMonitoringGridTools* SetUpGridCellTools(TfrmMonitoring& w);
// The line limits of the window's eleven master views, stored with and restored after the grid
// layouts under the database caption; the restore shows the open level's limit in the tool bar.
void StoreGridLineLimits(TfrmMonitoring& w, SettingsStore& store);
void RestoreGridLineLimits(TfrmMonitoring& w, const SettingsStore& store);
