#pragma once
// The estimate the memory window shows: one row per record list, grid view and chart of a
// monitoring window and a total, without the window itself. The rows present depend on the
// server version; the values are filled from the window's state as it stands.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TMonitoringState;

enum class TMemoryGroup { List, Grid, Chart, Total };

struct TMemoryRow {
    int ID = 0;          // 1, 2, 3 ... over the rows present
    int Slot = 0;        // which object the row counts (index into the row table)
    TMemoryGroup Group = TMemoryGroup::List;
    std::string Remark;  // e.g. Generic TList "Alarms", Datagrid "SQLs", Chart "Memory", Total Memory
    int32_t Consumption = 0;
};

// The rows in their order, each with Consumption 0: 32 for a 2.5 server, 34 for 3.0 and 4.0,
// 38 for 5.0 and later.
std::vector<TMemoryRow> MemoryConsumptionRows(bool Grt_30, bool Grt_50);

// What a fill reads. The grid views and the chart series are named as in the monitoring window
// ("tvAlarms", "Series7"); a missing counter counts 0.
struct TMemoryConsumptionSources {
    const TMonitoringState* State = nullptr;
    std::function<int(const std::string& viewName)> GridRecordCount;
    std::function<int(const std::string& seriesName)> SeriesPointCount;
    bool OptPendingTransactionThinLines = false;
    bool OptEIOActivityThinLines = false;
    int GridViewObjectSize = 0;    // bytes of one grid-view object
    int SeriesValuesObjectSize = 0;  // bytes of what holds one point's X value
};

// The value of one row: for a list, records × record size plus the characters of its counted
// text fields that are not Null; for a grid, records × grid-view size; for a chart, over its
// series, points × value-holder size. In 32 bits, saturated instead of wrapping. The total row
// gives 0 here; FillMemoryConsumption sums it.
int32_t MemoryRowValue(const TMemoryRow& row, const TMemoryConsumptionSources& sources);

// Fills the rows in their order, the total row last with the sum, and returns the total; stored
// is told each row's index once its value is in. A failure leaves the rows filled so far.
// Without a State every list row is 0.
int32_t FillMemoryConsumption(std::vector<TMemoryRow>& rows, const TMemoryConsumptionSources& sources,
                              const std::function<void(int index)>& stored = {});

// The series a chart row counts, as the thin-line options choose them.
std::vector<std::string> MemoryChartSeries(const TMemoryRow& row, const TMemoryConsumptionSources& sources);

// The display refresh fills an open memory window again once more than 10,000 ms have passed.
bool MemoryConsumptionRefreshDue(bool ShowMemoryConsumption, bool windowOpen, double LastUpdate, double now);
