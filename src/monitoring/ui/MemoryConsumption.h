#pragma once
// The memory window of a monitoring window: how many bytes its record lists, grid views and
// charts take, one row each and a total, refreshed while it stays open.
#include <QDialog>
#include <functional>
#include <vector>

#include "monitoring/MemoryConsumptionEstimate.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTableView;
struct TMonitoringState;

class TdlgMemoryConsumption : public QDialog {
    Q_OBJECT
public:
    // The flags are stored before the rows are built, since the rows depend on them.
    TdlgMemoryConsumption(QWidget* AOwner, bool Grt_30, bool Grt_40, bool Grt_50);

    bool FBV_Grt_30 = false;
    bool FBV_Grt_40 = false;  // kept; no row depends on it
    bool FBV_Grt_50 = false;
    double LastUpdate = 0;  // when the rows were last filled; 0 before the first fill
    int32_t Total = 0;

    // Fills the rows from the sources (UpdateMemoryConsumption); also after a failure the
    // indicator stops and the grid shows the rows filled so far.
    void Fill(const TMemoryConsumptionSources& sources);

    const std::vector<TMemoryRow>& Rows() const { return rows_; }
    // Consumption_str: a row's value as a byte size.
    static QString FormatByteSize(double bytes);

    QStandardItemModel* mdMemory = nullptr;
    QTableView* grMemory = nullptr;
    QProgressBar* ActivityIndicator = nullptr;
    QPushButton* btnOK = nullptr;

private:
    void FormCreate();
    void StoreRow(int index);
    void UpdateNavigatorInfo();

    std::vector<TMemoryRow> rows_;
    QLabel* navigatorInfo_ = nullptr;
};

// The one open memory window of the program (it is modal), or nullptr.
extern TdlgMemoryConsumption* dlgMemoryConsumption;

// How the window is shown modally; tests replace it.
extern std::function<int(QDialog&)> ExecMemoryConsumptionDialog;

// btnMemoryConsumptionClick: opens the window for a monitoring window's state, fills it at once
// unless a refresh cycle runs, shows it modally, and clears ShowMemoryConsumption however it closes.
// sources() gives the current counters; it is asked for each fill.
void OpenMemoryConsumption(TMonitoringState& S, const std::function<TMemoryConsumptionSources()>& sources);

// UpdateMemoryConsumption: fills the open memory window; nothing when none is open.
void UpdateMemoryConsumption(const TMemoryConsumptionSources& sources);

// The counters of a monitoring window with the sizes of this program's own objects: a grid view
// is a QTableView, a series point a QPointF.
TMemoryConsumptionSources MemoryConsumptionSourcesOf(const TMonitoringState& S,
                                                     std::function<int(const std::string&)> gridRecordCount,
                                                     std::function<int(const std::string&)> seriesPointCount,
                                                     bool OptPendingTransactionThinLines, bool OptEIOActivityThinLines);

// The display refresh's step: fills the open window again once its rows are more than 10 s old.
void RefreshMemoryConsumptionIfDue(const TMonitoringState& S, const std::function<TMemoryConsumptionSources()>& sources);
