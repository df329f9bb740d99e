#pragma once
// The column model of the monitoring grids: for every grid view the columns it is built with, in
// creation order (a column's ID is its creation index and the column ID of the record field it
// shows), the view's column array of slots, and the statistics block that every view but the
// alarm view ends with. Plain data: the grid widgets take captions, widths, visibility and order
// from here, and the display proxy takes the display kinds.
#include <optional>
#include <string>
#include <vector>

enum class TColumnValueType { SmallInt, Integer, LargeInt, Float, DateTime, String, Boolean };

// Shared edit settings of the form's edit repository.
enum class TRepositoryItem {
    None,
    erPercent,         // "0.0 %"
    erTransactionIDs,  // right-aligned, thousands separators
    erRecords,         // the same
    erTime,
    erDateTime,
    erMemo,            // multi-line, read-only
    erCancelAttachmentStatement,
    erEmptyButton,
};

// How a cell's text is made beyond its repository item.
enum class TColumnDisplay { Plain, Pages, Memory };

// The server version from which a column is visible.
enum class TVersionGate { None, V30, V40, V50 };

enum class TSortDirection { None, Ascending, Descending };

struct TGridVersion {
    bool FB_Version_Greater_or_Equal_30 = false;
    bool FB_Version_Greater_or_Equal_40 = false;
    bool FB_Version_Greater_or_Equal_50 = false;
    bool allows(TVersionGate gate) const;
};
// The flags of "2.5", "3.0", "4.0", "5.0" (6.0 counts as 5.0).
TGridVersion GridVersionOf(const std::string& version);

struct TGridColumn {
    int ID = -1;
    std::string caption;      // as shown (resource strings already in the language active when built)
    std::string sourceText;   // the German original of a resource string; empty for a fixed text
    TColumnValueType valueType = TColumnValueType::String;
    int width = 64;
    TRepositoryItem item = TRepositoryItem::None;
    TSortDirection sort = TSortDirection::None;
    bool visible = true;
    bool editable = true;
    TColumnDisplay display = TColumnDisplay::Plain;
    std::string cellDraw;    // name of the cell-draw handler, empty for none
    std::string properties;  // name of the get-properties handler, empty for none
    TVersionGate gate = TVersionGate::None;
    int position = -1;       // visual position; the creation order until a layout says otherwise
    bool widthStored = false;  // the width came from a stored layout (else it is at least the caption's)
};

struct TGridView {
    std::string name;                  // "tvDatabases", ...
    std::string arrayName;             // "DatabaseGridColumn", ...
    std::vector<TGridColumn> columns;  // index = ID
    std::vector<int> slotIds;            // slot -> column ID, -1 for an empty slot
    int statisticsStart = 0;           // the view's start field (0 for views without a block)
    bool hasStartField = false;

    TGridColumn* byId(int id);
    const TGridColumn* byId(int id) const;
    TGridColumn* bySlot(int slot);
    const TGridColumn* bySlot(int slot) const;
    int High() const { return static_cast<int>(slotIds.size()) - 1; }
    // IDs of the visible columns in ID order.
    std::vector<int> visibleIds() const;
    // Builder steps: a column appended with the next ID, stored into a slot (its ID by default).
    TGridColumn& add(TGridColumn column, int slot = -1);
    void removeAllColumns();
};

// Appends the statistics block (23 columns with the I/O part, 16 without) after the view's columns,
// each into slot Start + k.
void CreateStatisticsColumns(TGridView& View, const std::string& TableScanDraw, const std::string& CacheHitDraw,
                             bool WithIO, int Start, const TGridVersion& version);
// Slots Start+16 to Start+21 visible on 3.0 and later, Start+22 on 4.0 and later.
void SetRecordStatsColumnsVisible(TGridView& View, int Start, const TGridVersion& version);

// Every grid view of a monitoring window.
struct TMonitoringGridViews {
    TGridView tvAlarms, tvDatabases, tvTransactions, tvAttachments, tvAttachments2, tvStatements, tvStatements2,
        tvCompiled_Statements, tvCompiled_Statements2, tvUsers, tvProcesses, tvClients, tvRoles, tvTableStats, tvSQL;

    std::vector<TGridView*> all();
    TGridView* find(const std::string& name);
};

// The builders, in the order the set-up calls them.
void CreateAlarmsColumns(TMonitoringGridViews& v, const TGridVersion& version);
void CreateDatabasesColumns(TMonitoringGridViews& v, const TGridVersion& version);
void CreateTransactionsColumns(TMonitoringGridViews& v, const TGridVersion& version);
void CreateAttachmentsColumns(TMonitoringGridViews& v, const TGridVersion& version);
void CreateStatementsColumns(TMonitoringGridViews& v, const TGridVersion& version);
void CreateCompiledStatementsColumns(TMonitoringGridViews& v, const TGridVersion& version);
void CreateUsersColumns(TMonitoringGridViews& v, const TGridVersion& version);
void CreateProcessesColumns(TMonitoringGridViews& v, const TGridVersion& version);
void CreateClientsColumns(TMonitoringGridViews& v, const TGridVersion& version);
void CreateRolesColumns(TMonitoringGridViews& v, const TGridVersion& version);
void CreateTableStatsColumns(TMonitoringGridViews& v, const TGridVersion& version);
void CreateSQLColumns(TMonitoringGridViews& v, const TGridVersion& version);
// All of them in order; the compiled-statement views only for a server 5.0 or later.
void CreateGridColumns(TMonitoringGridViews& v, const TGridVersion& version);

// The visibility pass that runs once the stored layouts are restored: version gates, the process
// column form, the cancel column hidden, the text columns back to their line-break forms.
void ApplyGridVisibilityPass(TMonitoringGridViews& v, const TGridVersion& version, bool OptShowFullPath);
