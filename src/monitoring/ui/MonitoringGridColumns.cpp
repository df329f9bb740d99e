/*
 * Builds the column lists of the monitoring grids as plain data and later corrects which columns
 * are visible. A builder first resets its view with prepare, then appends its own columns, and in
 * all views but the alarm view adds a shared 23-offset statistics block. Columns are reached by ID
 * (creation index) or by slot, and the two differ once a block is built without its I/O part.
 * ApplyGridVisibilityPass works with literal IDs and with the statisticsStart that startBlock
 * stored, so the order of the add calls, the start numbers and the slot counts have to change
 * together. The server version enters as three flags, tested when a column is built and again in
 * the pass.
 */
#include "monitoring/ui/MonitoringGridColumns.h"

#include <stdexcept>

#include "platform/Localizer.h"

using VT = TColumnValueType;
using RI = TRepositoryItem;

// An ungated column passes on any server; the others depend on the flag of their own version
// alone.
bool TGridVersion::allows(TVersionGate gate) const
{
    switch (gate) {
    case TVersionGate::None: return true;
    case TVersionGate::V30: return FB_Version_Greater_or_Equal_30;
    case TVersionGate::V40: return FB_Version_Greater_or_Equal_40;
    case TVersionGate::V50: return FB_Version_Greater_or_Equal_50;
    }
    // Reached only by a value outside the enumerators, which then counts as ungated.
    return true;
}

// Compares as text, character by character, against each threshold, so the flags accumulate:
// "4.0.2" sets the 3.0 and 4.0 flags and leaves 5.0 unset, while "2.5" sets none.
TGridVersion GridVersionOf(const std::string& version)
{
    TGridVersion v;
    v.FB_Version_Greater_or_Equal_30 = version >= "3.0";
    v.FB_Version_Greater_or_Equal_40 = version >= "4.0";
    v.FB_Version_Greater_or_Equal_50 = version >= "5.0";
    return v;
}

// The ID doubles as the index, which holds because add numbers columns by the current size and
// nothing removes a single one. An ID out of range, including the -1 of an empty slot, gives
// nullptr. The pointer goes stale when a later add makes the vector grow.
TGridColumn* TGridView::byId(int id)
{
    return id >= 0 && id < static_cast<int>(columns.size()) ? &columns[static_cast<size_t>(id)] : nullptr;
}
// Shares the range check of the non-const overload; that one only reads, and the result goes back
// as a pointer to const.
const TGridColumn* TGridView::byId(int id) const { return const_cast<TGridView*>(this)->byId(id); }

// Two steps: slot to ID, then ID to column. An empty slot holds -1, which byId turns into nullptr,
// so callers need one null test for both a slot out of range and an unused one.
TGridColumn* TGridView::bySlot(int slot)
{
    if (slot < 0 || slot >= static_cast<int>(slotIds.size())) return nullptr;
    return byId(slotIds[static_cast<size_t>(slot)]);
}
const TGridColumn* TGridView::bySlot(int slot) const { return const_cast<TGridView*>(this)->bySlot(slot); }

// Follows creation order and ignores position, so the result is not the visual order of a
// rearranged grid.
std::vector<int> TGridView::visibleIds() const
{
    std::vector<int> ids;
    for (const auto& c : columns)
        if (c.visible) ids.push_back(c.ID);
    return ids;
}

// ID and position are overwritten whatever the caller set. The slot is checked before anything is
// stored, so a throw leaves the view as it was. A slot already in use is redirected to the new
// column, while the earlier one stays reachable by ID. The returned reference lasts only until the
// next add that reallocates.
TGridColumn& TGridView::add(TGridColumn column, int slot)
{
    column.ID = static_cast<int>(columns.size());
    column.position = column.ID;
    // A negative slot means the default, the slot with the same number as the ID.
    if (slot < 0) slot = column.ID;
    if (slot >= static_cast<int>(slotIds.size())) throw std::logic_error(name + ": slot past the column array");
    slotIds[static_cast<size_t>(slot)] = column.ID;
    columns.push_back(std::move(column));
    return columns.back();
}

// Empties the slots but keeps their number, so High() and the bounds check in add still apply
// afterwards.
void TGridView::removeAllColumns()
{
    columns.clear();
    std::fill(slotIds.begin(), slotIds.end(), -1);
}

namespace {

// A column under construction; the modifiers return it for chaining.
struct Col {
    TGridColumn c;
    Col& item(RI i) { c.item = i; return *this; }
    Col& ascending() { c.sort = TSortDirection::Ascending; return *this; }
    Col& descending() { c.sort = TSortDirection::Descending; return *this; }
    Col& hidden() { c.visible = false; return *this; }
    Col& readOnly() { c.editable = false; return *this; }
    Col& draw(std::string handler) { c.cellDraw = std::move(handler); return *this; }
    Col& props(std::string handler) { c.properties = std::move(handler); return *this; }
    Col& display(TColumnDisplay d) { c.display = d; return *this; }
    // Can only take visibility away: a V30 column on a 2.5 server becomes invisible, but a column
    // already hidden stays hidden on 4.0. The order of hidden() and gate() in a chain therefore
    // makes no difference.
    Col& gate(TVersionGate g, const TGridVersion& v)
    {
        c.gate = g;
        c.visible = c.visible && v.allows(g);
        return *this;
    }
    // Lets a finished chain be passed straight to TGridView::add, which receives its own copy.
    operator TGridColumn() const { return c; }
};

// Takes the caption as given, without a lookup, and leaves sourceText empty, which marks the text
// as not translatable.
Col fixed(const char* caption, VT type, int width)
{
    Col col;
    col.c.caption = caption;
    col.c.valueType = type;
    col.c.width = width;
    return col;
}

// The German text is the lookup key as well as the stored source, so a changed character in it,
// even a blank, changes the key.
Col res(const std::string& german, VT type, int width)
{
    Col col = fixed("", type, width);
    col.c.caption = Loc(german);
    col.c.sourceText = german;
    return col;
}

// Has to run before the first add, because add refuses a slot beyond slotCount. It also drops
// earlier columns and the stored block start, so a builder can be run again on the same view.
void prepare(TGridView& view, const char* name, const char* arrayName, int slotCount)
{
    view.name = name;
    view.arrayName = arrayName;
    view.slotIds.assign(static_cast<size_t>(slotCount), -1);
    view.removeAllColumns();
    view.statisticsStart = 0;
    view.hasStartField = false;
}

// Records where the block begins for the later visibility pass. The number must equal the Start
// given to CreateStatisticsColumns, otherwise the pass switches the wrong slots. It comes after
// prepare, which resets both fields.
void startBlock(TGridView& view, int start, bool withStartField)
{
    view.hasStartField = withStartField;
    view.statisticsStart = withStartField ? start : 0;
}

struct BlockColumn {
    const char* caption;
    VT type;
    int width;
    RI item;
    TColumnDisplay display;
};

// The index is the offset k inside the block, and other code relies on it by number: 0 to 5 are
// the I/O part, 6 and 7 the two percentages, 8 to 22 the record counters, of which 16 to 22 are
// version-gated. Moving or inserting a row shifts all of these ranges.
const BlockColumn kBlock[23] = {
    {"Reads", VT::LargeInt, 80, RI::None, TColumnDisplay::Pages},
    {"Writes", VT::LargeInt, 80, RI::None, TColumnDisplay::Pages},
    {"Fetches", VT::LargeInt, 80, RI::None, TColumnDisplay::Pages},
    {"Marks", VT::LargeInt, 80, RI::None, TColumnDisplay::Pages},
    {"Used", VT::LargeInt, 80, RI::None, TColumnDisplay::Memory},
    {"Allocated", VT::LargeInt, 80, RI::None, TColumnDisplay::Memory},
    {"Table Scan", VT::Float, 60, RI::erPercent, TColumnDisplay::Plain},
    {"Cache-Treffer-Verhältnis", VT::Float, 60, RI::erPercent, TColumnDisplay::Plain},
    {"Seq Reads", VT::LargeInt, 80, RI::erRecords, TColumnDisplay::Plain},
    {"Idx Reads", VT::LargeInt, 80, RI::erRecords, TColumnDisplay::Plain},
    {"Inserts", VT::LargeInt, 80, RI::erRecords, TColumnDisplay::Plain},
    {"Updates", VT::LargeInt, 80, RI::erRecords, TColumnDisplay::Plain},
    {"Deletes", VT::LargeInt, 80, RI::erRecords, TColumnDisplay::Plain},
    {"Backouts", VT::LargeInt, 80, RI::erRecords, TColumnDisplay::Plain},
    {"Purges", VT::LargeInt, 80, RI::erRecords, TColumnDisplay::Plain},
    {"Expunges", VT::LargeInt, 80, RI::erRecords, TColumnDisplay::Plain},
    {"Locks", VT::LargeInt, 80, RI::erRecords, TColumnDisplay::Plain},
    {"Waits", VT::LargeInt, 80, RI::erRecords, TColumnDisplay::Plain},
    {"Conflicts", VT::LargeInt, 80, RI::erRecords, TColumnDisplay::Plain},
    {"Backversion Reads", VT::LargeInt, 80, RI::erRecords, TColumnDisplay::Plain},
    {"Fragment Reads", VT::LargeInt, 80, RI::erRecords, TColumnDisplay::Plain},
    {"Rpt Reads", VT::LargeInt, 80, RI::erRecords, TColumnDisplay::Plain},
    {"IMGC", VT::LargeInt, 80, RI::erRecords, TColumnDisplay::Plain},
};

Col blockColumn(int k, const TGridVersion& version)
{
    const BlockColumn& b = kBlock[k];
    // The modifiers return a reference to the temporary from res; it is copied into col before the
    // temporary ends with this statement.
    Col col = res(b.caption, b.type, b.width).item(b.item).display(b.display);
    // Offsets 16 to 21 run from Locks to Rpt Reads, and 22 is IMGC. SetRecordStatsColumnsVisible
    // repeats these limits and has to agree with them.
    if (k >= 16 && k <= 21) col.gate(TVersionGate::V30, version);
    if (k == 22) col.gate(TVersionGate::V40, version);
    return col;
}

}  // namespace

// IDs continue from the columns already present, while slots are counted from Start. With the I/O
// part and exactly Start columns before it, both match: the database view has 27, so its block
// takes IDs and slots 27 to 49.
void CreateStatisticsColumns(TGridView& View, const std::string& TableScanDraw, const std::string& CacheHitDraw,
                             bool WithIO, int Start, const TGridVersion& version)
{
    // Checks the last slot of the block before adding anything, so a slot array that is too short
    // does not leave half a block behind. For the database view 27 + 22 = 49, which is exactly
    // High() of its 50 slots.
    if (Start + 22 > View.High()) throw std::logic_error(View.name + ": statistics block past the column array");
    if (WithIO)
        for (int k = 0; k <= 5; ++k) View.add(blockColumn(k, version), Start + k);
    View.add(blockColumn(6, version).draw(TableScanDraw), Start + 6);
    // Without the I/O part, slots Start to Start+5 and Start+7 stay at -1. The offsets of the
    // remaining columns do not move, so slot arithmetic is the same for both forms.
    if (WithIO) View.add(blockColumn(7, version).draw(CacheHitDraw), Start + 7);
    for (int k = 8; k <= 22; ++k) View.add(blockColumn(k, version), Start + k);
}

// Assigns visibility outright instead of combining it, so a column hidden by other means is shown
// again if the version allows it.
void SetRecordStatsColumnsVisible(TGridView& View, int Start, const TGridVersion& version)
{
    // Goes by slot because IDs may lag behind: in the table statistics view, with Start 1, slot 17
    // holds column 10.
    for (int slot = Start + 16; slot <= Start + 21; ++slot)
        if (auto* c = View.bySlot(slot)) c->visible = version.FB_Version_Greater_or_Equal_30;
    if (auto* c = View.bySlot(Start + 22)) c->visible = version.FB_Version_Greater_or_Equal_40;
}

// The pointers refer to members of this object and are valid only as long as it stays in place.
// The list is kept by hand; a view left out of it cannot be reached through find.
std::vector<TGridView*> TMonitoringGridViews::all()
{
    return {&tvAlarms,       &tvDatabases,           &tvTransactions,         &tvAttachments, &tvAttachments2,
            &tvStatements,   &tvStatements2,         &tvCompiled_Statements,  &tvCompiled_Statements2,
            &tvUsers,        &tvProcesses,           &tvClients,              &tvRoles,       &tvTableStats,
            &tvSQL};
}

// Names are assigned by prepare, so a view can be found by name only after its builder, or the
// bare prepare in CreateGridColumns, has run. The comparison is exact, including case.
TGridView* TMonitoringGridViews::find(const std::string& name)
{
    for (TGridView* v : all())
        if (v->name == name) return v;
    return nullptr;
}

// The version is unused since none of these columns is gated. There is no statistics block either,
// so statisticsStart stays 0.
void CreateAlarmsColumns(TMonitoringGridViews& v, const TGridVersion&)
{
    TGridView& t = v.tvAlarms;
    prepare(t, "tvAlarms", "AlarmGridColumn", 8);
    t.add(res("ID", VT::Integer, 75).hidden().readOnly());
    t.add(res("Datum / Zeit:", VT::DateTime, 130).item(RI::erDateTime).descending().readOnly());
    t.add(res("Type", VT::String, 285).readOnly());
    t.add(res("Benutzer", VT::String, 150).readOnly());
    t.add(res("Prozess", VT::String, 350).readOnly());
    t.add(res("Client-IP", VT::String, 150).readOnly());
    t.add(res("Details", VT::String, 285).readOnly());
    // This is ID 7, hidden here and hidden again by ApplyGridVisibilityPass, which addresses it by
    // that number.
    t.add(res("Abbruch", VT::String, 160)
              .item(RI::erCancelAttachmentStatement)
              .props("tvAlarmsCancelButtonGetProperties")
              .hidden());
}

// The 27 own columns take IDs 0 to 26 and the block 27 to 49, filling all 50 slots. A column
// inserted among them means raising the slot count and both start numbers, and shifting the IDs
// used in ApplyGridVisibilityPass.
void CreateDatabasesColumns(TMonitoringGridViews& v, const TGridVersion& ver)
{
    TGridView& t = v.tvDatabases;
    prepare(t, "tvDatabases", "DatabaseGridColumn", 50);
    t.add(fixed("Database Name", VT::String, 250).ascending());
    t.add(fixed("Page Size", VT::SmallInt, 75).item(RI::erRecords));
    t.add(fixed("ODS-Major", VT::SmallInt, 75));
    t.add(fixed("ODS-Minor", VT::SmallInt, 75));
    t.add(fixed("Oldest Transaction", VT::LargeInt, 110).item(RI::erTransactionIDs));
    t.add(fixed("Oldest Active", VT::LargeInt, 110).item(RI::erTransactionIDs));
    t.add(fixed("Oldest Snapshot", VT::LargeInt, 110).item(RI::erTransactionIDs));
    t.add(fixed("Next Transaction", VT::LargeInt, 110).item(RI::erTransactionIDs));
    t.add(fixed("Page Buffers", VT::Integer, 75).item(RI::erRecords));
    t.add(fixed("SQL Dialect", VT::SmallInt, 75));
    t.add(fixed("Shutdown Mode", VT::String, 106));
    t.add(fixed("Sweep Intervall", VT::Integer, 75).item(RI::erRecords));
    t.add(fixed("Read Only", VT::SmallInt, 75));
    t.add(fixed("Forced Writes", VT::SmallInt, 75));
    t.add(fixed("Reserve Space", VT::SmallInt, 75));
    t.add(fixed("Creation Date", VT::DateTime, 130).item(RI::erDateTime));
    t.add(fixed("Pages", VT::LargeInt, 85).item(RI::erRecords));
    t.add(fixed("Backup State", VT::String, 95));
    t.add(fixed("Crypt Page", VT::LargeInt, 90).gate(TVersionGate::V30, ver));
    t.add(fixed("Owner", VT::String, 85).gate(TVersionGate::V30, ver));
    t.add(fixed("Sec. Database", VT::String, 65).gate(TVersionGate::V30, ver));
    t.add(fixed("Crypt State", VT::String, 150).gate(TVersionGate::V40, ver));
    t.add(fixed("GUID", VT::String, 250).gate(TVersionGate::V40, ver));
    t.add(fixed("File-ID", VT::String, 350).gate(TVersionGate::V40, ver));
    t.add(fixed("Next Attachment", VT::LargeInt, 110).gate(TVersionGate::V40, ver));
    t.add(fixed("Next Statement", VT::LargeInt, 110).gate(TVersionGate::V40, ver));
    t.add(fixed("Replica Mode", VT::String, 110).gate(TVersionGate::V40, ver));
    startBlock(t, 27, true);
    CreateStatisticsColumns(t, "tvDatabasesTableScanCustomDrawCell", "tvDatabasesCacheHitRatioCustomDrawCell", true,
                            27, ver);
}

void CreateTransactionsColumns(TMonitoringGridViews& v, const TGridVersion& ver)
{
    TGridView& t = v.tvTransactions;
    // 13 own columns and 23 of the block use slots 0 to 35; slots 36 and 37 stay empty.
    prepare(t, "tvTransactions", "TransactionGridColumn", 38);
    t.add(fixed("Transaction-ID", VT::LargeInt, 110).item(RI::erTransactionIDs).ascending());
    t.add(fixed("Attachment-ID", VT::LargeInt, 110).item(RI::erTransactionIDs));
    // The state is held twice: the number in a hidden column, the text in the visible one, which
    // has its own draw handler.
    t.add(fixed("State", VT::SmallInt, 75).hidden());
    t.add(fixed("State", VT::String, 80).draw("tvTransactionsSTATE_DESCCustomDrawCell"));
    t.add(fixed("Timestamp", VT::DateTime, 130).item(RI::erDateTime));
    t.add(fixed("TOP Transaction", VT::LargeInt, 110).item(RI::erTransactionIDs));
    t.add(fixed("Oldest Transaction", VT::LargeInt, 110).item(RI::erTransactionIDs));
    t.add(fixed("Oldest Active", VT::LargeInt, 110).item(RI::erTransactionIDs));
    t.add(fixed("Isolation Mode", VT::String, 200));
    t.add(fixed("Lock Timeout", VT::SmallInt, 75));
    t.add(fixed("Read Only", VT::SmallInt, 75));
    t.add(fixed("Auto Commit", VT::SmallInt, 75));
    t.add(fixed("Auto Undo", VT::SmallInt, 75));
    startBlock(t, 13, true);
    CreateStatisticsColumns(t, "tvTransactionsTableScanCustomDrawCell", "tvTransactionsCacheHitRatioCustomDrawCell",
                            true, 13, ver);
}

namespace {

// Both attachment views share this layout, so their column IDs agree and the visibility pass can
// treat them alike. They differ in names, the width of the role column and the handler prefix. 29
// own columns plus 23 fill the 52 slots.
void buildAttachmentsView(TGridView& t, const char* name, const char* arrayName, int roleWidth,
                          const std::string& prefix, const TGridVersion& ver)
{
    prepare(t, name, arrayName, 52);
    t.add(fixed("Attachment-ID", VT::LargeInt, 125).item(RI::erTransactionIDs).ascending());
    t.add(fixed("Server-PID", VT::Integer, 110).item(RI::erTransactionIDs));
    t.add(fixed("State", VT::SmallInt, 75).hidden());
    t.add(fixed("State", VT::String, 80).draw(prefix + "STATE_DESCCustomDrawCell"));
    t.add(fixed("Attachment Name", VT::String, 255));
    t.add(fixed("User", VT::String, 125));
    t.add(fixed("Role", VT::String, roleWidth));
    t.add(fixed("Remote Protocol", VT::String, 75));
    t.add(fixed("Remote Address", VT::String, 130));
    t.add(fixed("Remote-PID", VT::Integer, 75));
    t.add(fixed("Characterset", VT::String, 110));
    t.add(fixed("Timestamp", VT::DateTime, 130).item(RI::erDateTime));
    t.add(fixed("Garbage Collection", VT::SmallInt, 75));
    // IDs 13 and 14 carry the same caption; the visibility pass shows exactly one of them,
    // depending on OptShowFullPath.
    t.add(fixed("Remote Process", VT::String, 255));
    t.add(fixed("Remote Process", VT::String, 255).hidden());
    t.add(fixed("Client Version", VT::String, 180).gate(TVersionGate::V30, ver));
    t.add(fixed("Remote Version", VT::String, 60).gate(TVersionGate::V30, ver));
    t.add(fixed("Remote Host", VT::String, 150).gate(TVersionGate::V30, ver));
    t.add(fixed("Remote OS User", VT::String, 80).gate(TVersionGate::V30, ver));
    t.add(fixed("Auth. Methode", VT::String, 70).gate(TVersionGate::V30, ver));
    t.add(fixed("System Flag", VT::String, 200).gate(TVersionGate::V30, ver));
    t.add(fixed("Idle Timeout", VT::Integer, 75).gate(TVersionGate::V40, ver));
    t.add(fixed("Idle Timer", VT::DateTime, 130).item(RI::erDateTime).gate(TVersionGate::V40, ver));
    t.add(fixed("Statement Timeout", VT::Integer, 75).gate(TVersionGate::V40, ver));
    t.add(fixed("Wire Compressed", VT::Boolean, 75).gate(TVersionGate::V40, ver));
    t.add(fixed("Wire Encrypted", VT::Boolean, 75).gate(TVersionGate::V40, ver));
    t.add(fixed("Wire Crypt Plugin", VT::String, 150).gate(TVersionGate::V40, ver));
    t.add(fixed("Session Timezone", VT::String, 100).gate(TVersionGate::V50, ver));
    t.add(fixed("Parallel Workers", VT::Integer, 75).gate(TVersionGate::V50, ver));
    startBlock(t, 29, true);
    CreateStatisticsColumns(t, prefix + "TableScanCustomDrawCell", prefix + "CacheHitRatioCustomDrawCell", true, 29,
                            ver);
}

// 15 own columns and the block fill the 38 slots. Only the view built with sorted set starts out
// ordered by statement ID.
void buildStatementsView(TGridView& t, const char* name, const char* arrayName, bool sorted,
                         const std::string& prefix, const TGridVersion& ver)
{
    prepare(t, name, arrayName, 38);
    Col id = fixed("Statement-ID", VT::LargeInt, 110).item(RI::erTransactionIDs).readOnly();
    // Changes id in place; the returned reference is not needed here.
    if (sorted) id.ascending();
    t.add(id);
    t.add(fixed("Attachment-ID", VT::LargeInt, 110).item(RI::erTransactionIDs).readOnly());
    t.add(fixed("Transaction-ID", VT::LargeInt, 110).item(RI::erTransactionIDs).readOnly());
    t.add(fixed("State", VT::SmallInt, 75).hidden().readOnly());
    // Both statement views name this same handler, while the handlers of the block follow prefix.
    t.add(fixed("State", VT::String, 80).draw("tvStatementsSTATE_DESCCustomDrawCell").readOnly());
    t.add(fixed("Timestamp", VT::DateTime, 130).item(RI::erDateTime).readOnly());
    t.add(fixed("SQL-Text", VT::String, 500).item(RI::erMemo));
    t.add(res("Execution Plan", VT::String, 500).item(RI::erMemo));
    t.add(fixed("Explained Plan", VT::String, 500).item(RI::erMemo).gate(TVersionGate::V30, ver));
    // IDs 9 to 11 repeat the captions of 6 to 8 as hidden counterparts. The visibility pass keeps
    // it that way, showing 6 to 8 (8 from 3.0) and hiding 9 to 11.
    t.add(fixed("SQL-Text", VT::String, 500).item(RI::erMemo).hidden());
    t.add(res("Execution Plan", VT::String, 500).item(RI::erMemo).hidden());
    t.add(fixed("Explained Plan", VT::String, 500).item(RI::erMemo).hidden());
    t.add(fixed("Statement Timeout", VT::Integer, 75).gate(TVersionGate::V40, ver));
    t.add(fixed("Statement Timer", VT::DateTime, 130).item(RI::erDateTime).gate(TVersionGate::V40, ver));
    t.add(fixed("Comiled Statement-ID", VT::LargeInt, 75).gate(TVersionGate::V50, ver));
    startBlock(t, 15, true);
    CreateStatisticsColumns(t, prefix + "TableScanCustomDrawCell", prefix + "CacheHitRatioCustomDrawCell", true, 15,
                            ver);
}

// Does not call startBlock, so hasStartField stays false and statisticsStart stays 0 even though a
// block exists at slot 8.
void buildCompiledStatementsView(TGridView& t, const char* name, const char* arrayName, const TGridVersion& ver)
{
    prepare(t, name, arrayName, 34);
    t.add(fixed("Compiled Statement-ID", VT::LargeInt, 110).ascending().readOnly());
    t.add(fixed("SQL-Text", VT::String, 500).item(RI::erMemo));
    t.add(fixed("SQL-Text", VT::String, 500).item(RI::erMemo).hidden());
    t.add(fixed("Explained Plan", VT::String, 500).item(RI::erMemo).gate(TVersionGate::V30, ver));
    t.add(fixed("Explained Plan", VT::String, 500).item(RI::erMemo).hidden());
    t.add(fixed("Object Name", VT::String, 200));
    t.add(fixed("Object Type", VT::String, 200));
    t.add(fixed("Package Name", VT::String, 200));
    CreateStatisticsColumns(t, "", "", true, 8, ver);
    // The block occupies IDs 8 to 30, and only 12 and 13 keep their visibility: offsets 4 and 5,
    // Used and Allocated. The pointer is used without a null test because the 8 own columns and 23
    // block columns just added cover the range.
    for (int id = 8; id <= 30; ++id)
        if (id != 12 && id != 13) t.byId(id)->visible = false;
}

// Layout shared by the user, client and role views: one sorted key column, three counts and the
// block at 4, together 27 slots. keyCaption goes through the localizer and is thus a lookup key,
// not final text.
void buildAggregateView(TGridView& t, const char* name, const char* arrayName, const char* keyCaption,
                        const std::string& prefix, const TGridVersion& ver)
{
    prepare(t, name, arrayName, 27);
    t.add(res(keyCaption, VT::String, 220).ascending());
    t.add(res("Attachments", VT::LargeInt, 110).item(RI::erTransactionIDs));
    t.add(res("Transactions", VT::LargeInt, 110).item(RI::erTransactionIDs));
    t.add(res("Statements", VT::LargeInt, 110).item(RI::erTransactionIDs));
    startBlock(t, 4, true);
    CreateStatisticsColumns(t, prefix + "TableScanCustomDrawCell", prefix + "CacheHitRatioCustomDrawCell", true, 4, ver);
}

}  // namespace

void CreateAttachmentsColumns(TMonitoringGridViews& v, const TGridVersion& ver)
{
    buildAttachmentsView(v.tvAttachments, "tvAttachments", "AttachmentGridColumn", 85, "tvAttachments", ver);
    buildAttachmentsView(v.tvAttachments2, "tvAttachments2", "Attachment2GridColumn", 80, "tvAttachments2", ver);
}

void CreateStatementsColumns(TMonitoringGridViews& v, const TGridVersion& ver)
{
    buildStatementsView(v.tvStatements, "tvStatements", "StatementGridColumn", true, "tvStatements", ver);
    buildStatementsView(v.tvStatements2, "tvStatements2", "Statement2GridColumn", false, "tvStatements2", ver);
}

void CreateCompiledStatementsColumns(TMonitoringGridViews& v, const TGridVersion& ver)
{
    buildCompiledStatementsView(v.tvCompiled_Statements, "tvCompiled_Statements", "CompiledStatementGridColumn", ver);
    buildCompiledStatementsView(v.tvCompiled_Statements2, "tvCompiled_Statements2", "CompiledStatement2GridColumn",
                                ver);
}

void CreateUsersColumns(TMonitoringGridViews& v, const TGridVersion& ver)
{
    buildAggregateView(v.tvUsers, "tvUsers", "UserGridColumn", "Benutzer", "tvUsers", ver);
}

void CreateClientsColumns(TMonitoringGridViews& v, const TGridVersion& ver)
{
    buildAggregateView(v.tvClients, "tvClients", "ClientGridColumn", "Remote Address", "tvClients", ver);
}

void CreateRolesColumns(TMonitoringGridViews& v, const TGridVersion& ver)
{
    buildAggregateView(v.tvRoles, "tvRoles", "RolesGridColumn", "Role", "tvRoles", ver);
}

void CreateProcessesColumns(TMonitoringGridViews& v, const TGridVersion& ver)
{
    TGridView& t = v.tvProcesses;
    prepare(t, "tvProcesses", "ProcesseGridColumn", 29);
    t.add(res("Prozess-ID", VT::Integer, 80));
    t.add(res("Prozess", VT::String, 500).ascending());
    // Second form of the process column. Both are visible after building; the visibility pass
    // leaves one, ID 1 when OptShowFullPath is set and ID 2 otherwise.
    t.add(res("Prozess", VT::String, 500));
    t.add(res("Attachments", VT::LargeInt, 110).item(RI::erTransactionIDs));
    t.add(res("Transactions", VT::LargeInt, 110).item(RI::erTransactionIDs));
    t.add(res("Statements", VT::LargeInt, 110).item(RI::erTransactionIDs));
    startBlock(t, 6, true);
    CreateStatisticsColumns(t, "tvProcessesTableScanCustomDrawCell", "tvProcessesCacheHitRatioCustomDrawCell", true, 6,
                            ver);
}

void CreateTableStatsColumns(TMonitoringGridViews& v, const TGridVersion& ver)
{
    TGridView& t = v.tvTableStats;
    prepare(t, "tvTableStats", "TableStatGridColumn", 24);
    // The leading blank is part of the lookup key and of sourceText.
    t.add(res(" Tabellenname", VT::String, 210).ascending());
    startBlock(t, 1, true);
    // Built without the I/O part, so the view has 17 columns in 24 slots and IDs no longer equal
    // slots: Table Scan is column 1 in slot 7, Seq Reads column 2 in slot 9.
    CreateStatisticsColumns(t, "tvTable_StatsTableScanCustomDrawCell", "", false, 1, ver);
}

// The 49 slots hold 11 own columns, the 23 of the block (IDs 11 to 33) and 15 averages (IDs 34 to
// 48).
void CreateSQLColumns(TMonitoringGridViews& v, const TGridVersion& ver)
{
    TGridView& t = v.tvSQL;
    prepare(t, "tvSQL", "SQLGridColumn", 49);
    t.add(fixed("Executions", VT::Integer, 90).readOnly());
    t.add(fixed("Last Execution Time", VT::DateTime, 130).item(RI::erDateTime).descending().readOnly());
    t.add(fixed("Average Execution Time", VT::DateTime, 130).item(RI::erTime).readOnly());
    t.add(fixed("Total Execution Time", VT::DateTime, 130).item(RI::erTime).readOnly());
    t.add(fixed("SQL-Text", VT::String, 500).item(RI::erMemo));
    t.add(res("Execution Plan", VT::String, 500).item(RI::erMemo));
    t.add(fixed("Explained Plan", VT::String, 500).item(RI::erMemo).gate(TVersionGate::V30, ver));
    t.add(fixed("SQL-Text", VT::String, 500).item(RI::erMemo).hidden());
    t.add(res("Execution Plan", VT::String, 500).item(RI::erMemo).hidden());
    t.add(fixed("Explained Plan", VT::String, 500).item(RI::erMemo).hidden());
    t.add(fixed("Remote Host", VT::String, 150).gate(TVersionGate::V30, ver));
    startBlock(t, 11, true);
    CreateStatisticsColumns(t, "tvSQLTableScanCustomDrawCell", "tvSQLCacheHitRatioCustomDrawCell", true, 11, ver);
    // Adds one average for each record counter, offsets 8 to 22. add gets no slot, so each lands
    // in the slot of its ID, which is free because the full block before it ended at 33.
    for (int k = 8; k <= 22; ++k) {
        Col avg = fixed("", VT::LargeInt, 80).item(RI::erRecords).readOnly();
        // The caption joins two separate lookups, "Avg " with its trailing blank and the counter's
        // own caption, while sourceText keeps the joined form, for example "Avg Seq Reads".
        avg.c.caption = Loc("Avg ") + Loc(kBlock[k].caption);
        avg.c.sourceText = std::string("Avg ") + kBlock[k].caption;
        // Same version limits as in blockColumn, so an average is gated like the counter it
        // belongs to.
        if (k >= 16 && k <= 21) avg.gate(TVersionGate::V30, ver);
        if (k == 22) avg.gate(TVersionGate::V40, ver);
        t.add(avg);
    }
}

// Can be called again for another version, since each builder starts from an emptied view.
// Visibility, widths and positions changed in the meantime are lost, so stored layouts have to be
// applied afterwards.
void CreateGridColumns(TMonitoringGridViews& v, const TGridVersion& version)
{
    CreateAlarmsColumns(v, version);
    CreateDatabasesColumns(v, version);
    CreateTransactionsColumns(v, version);
    CreateAttachmentsColumns(v, version);
    CreateStatementsColumns(v, version);
    if (version.FB_Version_Greater_or_Equal_50) {
        CreateCompiledStatementsColumns(v, version);
    } else {
        // Below 5.0 the two views get their names and empty slots but no columns. find still
        // returns them, and columns from an earlier build are cleared.
        prepare(v.tvCompiled_Statements, "tvCompiled_Statements", "CompiledStatementGridColumn", 34);
        prepare(v.tvCompiled_Statements2, "tvCompiled_Statements2", "CompiledStatement2GridColumn", 34);
    }
    CreateUsersColumns(v, version);
    CreateProcessesColumns(v, version);
    CreateClientsColumns(v, version);
    CreateRolesColumns(v, version);
    CreateTableStatsColumns(v, version);
    CreateSQLColumns(v, version);
}

namespace {

// Takes column IDs, not slots, and passes over those the view does not have.
void setVisible(TGridView& view, std::initializer_list<int> ids, bool visible)
{
    for (int id : ids)
        if (auto* c = view.byId(id)) c->visible = visible;
}

// Both ends are included, and the numbers are again IDs; an ID the view lacks is passed over.
void setRange(TGridView& view, int from, int to, bool visible)
{
    for (int id = from; id <= to; ++id)
        if (auto* c = view.byId(id)) c->visible = visible;
}

}  // namespace

// Assigns visibility outright, so for the columns named here it overrides what a stored layout
// restored. Columns it does not name keep their state. It must run after the builders, because on
// views without columns it has no effect.
void ApplyGridVisibilityPass(TMonitoringGridViews& v, const TGridVersion& ver, bool OptShowFullPath)
{
    const bool v30 = ver.FB_Version_Greater_or_Equal_30, v40 = ver.FB_Version_Greater_or_Equal_40,
               v50 = ver.FB_Version_Greater_or_Equal_50;
    for (TGridView* a : {&v.tvAttachments, &v.tvAttachments2}) {
        setVisible(*a, {13}, OptShowFullPath);
        setVisible(*a, {14}, !OptShowFullPath);
    }
    setVisible(v.tvProcesses, {1}, OptShowFullPath);
    setVisible(v.tvProcesses, {2}, !OptShowFullPath);

    setVisible(v.tvAlarms, {7}, false);

    setRange(v.tvDatabases, 18, 20, v30);
    setRange(v.tvAttachments, 15, 20, v30);
    setRange(v.tvAttachments2, 15, 20, v30);

    // ID 10 is the remote host, gated at 3.0 like the explained plan at 6. IDs 7 to 9 are the
    // hidden counterparts of the texts at 4 to 6.
    setVisible(v.tvSQL, {4, 5}, true);
    setVisible(v.tvSQL, {6, 10}, v30);
    setRange(v.tvSQL, 7, 9, false);
    for (TGridView* s : {&v.tvStatements, &v.tvStatements2}) {
        setVisible(*s, {6, 7}, true);
        setVisible(*s, {8}, v30);
        setRange(*s, 9, 11, false);
    }

    setVisible(v.tvDatabases, {21}, v40);
    setRange(v.tvAttachments, 21, 26, v40);
    setRange(v.tvAttachments2, 21, 26, v40);
    setVisible(v.tvStatements, {12, 13}, v40);
    setVisible(v.tvStatements2, {12, 13}, v40);

    // The compiled-statement views are left out on purpose of their start value: it is 0, so slots
    // 16 to 22 would be switched, and these hold record counters that their builder has hidden.
    for (TGridView* view : {&v.tvAttachments, &v.tvAttachments2, &v.tvClients, &v.tvDatabases, &v.tvProcesses,
                            &v.tvRoles, &v.tvSQL, &v.tvStatements, &v.tvStatements2, &v.tvTableStats,
                            &v.tvTransactions, &v.tvUsers}) {
        SetRecordStatsColumnsVisible(*view, view->statisticsStart, ver);
        // ID 48 is the last average column, for offset 22: 34 + (22 - 8) = 48. It lies outside the
        // block, so the call above does not reach it.
        if (view == &v.tvSQL) setVisible(v.tvSQL, {48}, v40);
    }

    setVisible(v.tvStatements, {14}, v50);
    setVisible(v.tvStatements2, {14}, v50);
    // IDs 27 and 28, the session timezone and the parallel workers, are the last own columns
    // before the block at 29.
    setRange(v.tvAttachments, 27, 28, v50);
    setRange(v.tvAttachments2, 27, 28, v50);
}
