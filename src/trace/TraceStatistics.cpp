/*
 * Folds trace events into five shared lists: rows by event name, by statement, procedure and
 * trigger of a database, and by table of a database. A key is built from the identifying cells,
 * and the row under it is created or updated. FoldTraceStatistics does this on the calling thread
 * with a RowIndex beside each list. TStatisticShards does it for a batch on several threads, by
 * way of Prepare, FoldShard and PublishNewRows. Both ways share the functions that fill and update
 * rows, so a change there affects both. The lists are changed under StatisticLock, which
 * FoldTraceStatisticsLocked expects its caller to hold.
 */
#include "trace/TraceStatistics.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "trace/Parsing.h"

// ---------------------------------------------------------------------------------------------
// Table rows of a table-statistics text

void ForEachTableStatisticRow(std::string_view text,
                              const std::function<void(std::string_view, const std::array<int64_t, 8>&)>& fn)
{
    // The vector keeps its capacity between calls on a thread. fn must therefore not call this
    // function again on the same thread, since the inner call would clear the lines the outer loop
    // is still reading. The lines are views into text, so text must live until the function
    // returns.
    thread_local std::vector<std::string_view> lines;
    lines.clear();
    // With <= the part after the last line feed is taken too, so even an empty text gives one
    // empty line and lines is never empty.
    for (size_t from = 0; from <= text.size();) {
        size_t lf = text.find('\n', from);
        if (lf == text.npos) lf = text.size();
        std::string_view line = text.substr(from, lf - from);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        from = lf + 1;
    }
    size_t first = 0;
    if (first < lines.size() && IsBlankLine(lines[first])) ++first;

    // Column edges of the 2.5 and 3.0 layout: name 31 wide, then eight right-aligned counters of
    // 10. The header, when there is one, gives the real edges: each counter ends where its word
    // ends (4.0 and later widen the name column to the longest name).
    static const char* const kWords[8] = {"Natural", "Index", "Update", "Insert", "Delete", "Backout", "Purge", "Expunge"};
    std::array<size_t, 8> ends{};
    // Each edge is one past the last character of its counter: 41, 51 and so on up to 111. The
    // first counter then covers positions 31 to 40 and the name positions 0 to 30.
    for (size_t i = 0; i < 8; ++i) ends[i] = 41 + 10 * i;
    // A single remaining line is not looked at as a header; the loop below reads it as a row with
    // the default edges.
    if (lines.size() - first > 1) {
        if (Contains(lines[first], "Table")) {
            const std::string_view header = lines[first];
            size_t searchFrom = 0;
            std::array<size_t, 8> found{};
            bool all = true;
            for (size_t i = 0; i < 8 && all; ++i) {
                // Each word is searched for behind the end of the one before, so the edges found
                // rise from column to column.
                const size_t at = header.find(kWords[i], searchFrom);
                if (at == header.npos) all = false;
                else found[i] = searchFrom = at + std::strlen(kWords[i]);
            }
            // The edges found are used only as a full set; if one word is missing, the defaults
            // stay. The test for 10 keeps ends[0] - 10 below from wrapping round in unsigned
            // arithmetic. The later edges are larger and need no test of their own.
            if (all && found[0] >= 10) ends = found;
            ++first;
        }
        if (first < lines.size() && Contains(lines[first], "*****************")) ++first;
    }
    const size_t nameWidth = ends[0] - 10;
    std::array<int64_t, 8> counters{};
    for (size_t i = first; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::string_view name = TrimText(line.substr(0, std::min(nameWidth, line.size())));
        // Lines without a name are passed over, among them the empty line that follows a closing
        // line feed.
        if (name.empty()) continue;
        for (size_t c = 0; c < 8; ++c) {
            const size_t begin = ends[c] - 10;
            // A line may end before its last columns, and substr throws when its start lies beyond
            // the end. Such a column gets an empty slice, and a slice that gives no number counts
            // as 0.
            const std::string_view slice = begin < line.size() ? line.substr(begin, ends[c] - begin) : std::string_view();
            counters[c] = ParseTraceInteger(TrimText(slice)).value_or(0);
        }
        fn(name, counters);
    }
}

std::vector<TraceTableRow> ParseTableStatisticRows(std::string_view text)
{
    std::vector<TraceTableRow> rows;
    ForEachTableStatisticRow(text, [&](std::string_view name, const std::array<int64_t, 8>& counters) {
        // The name is copied here, so the returned rows do not depend on text any more.
        rows.push_back({std::string(name), counters});
    });
    return rows;
}

// ---------------------------------------------------------------------------------------------
// Keys and rows

namespace {

// The key as the lists compare it: only a to z folded to upper case.
void AppendFoldedText(std::string& key, std::string_view text)
{
    // Folding starts at the old end of the key, so parts added earlier are left alone.
    const size_t at = key.size();
    key.append(text);
    for (size_t i = at; i < key.size(); ++i)
        if (key[i] >= 'a' && key[i] <= 'z') key[i] = char(key[i] - 32);
    // The zero byte closes each part. Without it the pairs "AB", "C" and "A", "BC" would both give
    // "ABC" and fall into one row.
    key += '\0';
}

// Null and empty both give a lone zero byte and so share a key. The overload for cells has to give
// the same bytes for the same value, because an index is rebuilt from the stored rows but searched
// with the cells of events.
void AppendFoldedKey(std::string& key, const Variant& v)
{
    if (!v.isNullOrEmpty()) AppendFoldedText(key, v.displayText());
    else key += '\0';
}

void AppendFoldedKey(std::string& key, const TCellView& cell)
{
    if (cell.IsText) AppendFoldedText(key, cell.Text);
    else AppendFoldedKey(key, cell.Value);
}

// Together with std::equal_to<> the is_transparent mark lets the map be searched with a
// string_view, without building a std::string for each look-up.
struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
};

// Row positions by key beside one statistics list. The list keeps its rows in the order they
// were first seen, so a position never changes while the fold runs; a change of the list by
// anyone else (clear, sort, insert, delete, an add of its own) rebuilds the index.
template <class List, class R>
class RowIndex {
public:
    using KeyOf = std::string (*)(const R&);
    explicit RowIndex(KeyOf keyOf) : keyOf_(keyOf) {}

    int Find(const List& list, std::string_view key)
    {
        // The count is compared as well as the generation, so a row added to the list without this
        // index is noticed too.
        if (list.Generation() != generation_ || size_t(list.Count()) != rows_.size()) Rebuild(list);
        const auto it = rows_.find(key);
        return it == rows_.end() ? -1 : it->second;
    }
    // Call this only after Find has returned -1 for the same key. For a known key the list would
    // get a second row while emplace kept the old position.
    int Add(List& list, std::string_view key, const R& row)
    {
        const int index = list.Add(row);
        rows_.emplace(std::string(key), index);
        return index;
    }

private:
    void Rebuild(const List& list)
    {
        generation_ = list.Generation();
        rows_.clear();
        // If two rows have the same key, emplace keeps the position of the first.
        for (int i = 0; i < list.Count(); ++i) rows_.emplace(keyOf_(list.Row(i)), i);
    }

    KeyOf keyOf_;
    uint64_t generation_ = 0;
    std::unordered_map<std::string, int, KeyHash, std::equal_to<>> rows_;
};

// Builds the key of a stored row from two of its fields. The order, database first and then the
// name or hash, must match the KeyOf functions below, or rows would not be found again after a
// rebuild.
template <class R, Variant R::*First, Variant R::*Second>
std::string TwoKeys(const R& r)
{
    std::string key;
    AppendFoldedKey(key, r.*First);
    AppendFoldedKey(key, r.*Second);
    return key;
}

std::string EventKey(const RStatistic& r)
{
    std::string key;
    AppendFoldedKey(key, r.EventName);
    return key;
}

constexpr auto StatementKey = TwoKeys<RHotspotStatement, &RHotspotStatement::DatabaseName, &RHotspotStatement::SQL_Hash>;
constexpr auto ProcedureKey = TwoKeys<RHotspotProcedure, &RHotspotProcedure::DatabaseName, &RHotspotProcedure::ProcedureName>;
constexpr auto TriggerKey = TwoKeys<RHotspotTrigger, &RHotspotTrigger::DatabaseName, &RHotspotTrigger::TriggerName>;
constexpr auto TableKey = TwoKeys<RTableStatistic, &RTableStatistic::DatabaseName, &RTableStatistic::TableName>;

// Built in one buffer of the folding thread, so a look-up allocates nothing.
const std::string& KeyOf(const TCellView& first, const TCellView& second)
{
    // The returned reference is good until the next call of this overload on the same thread,
    // which overwrites the buffer. A caller that keeps the key must copy it, as RowIndex::Add
    // does.
    thread_local std::string key;
    key.clear();
    AppendFoldedKey(key, first);
    AppendFoldedKey(key, second);
    return key;
}

const std::string& KeyOf(const TCellView& first, std::string_view second)
{
    thread_local std::string key;
    key.clear();
    AppendFoldedKey(key, first);
    AppendFoldedText(key, second);
    return key;
}

// The one-thread fold's index beside each list.
template <class List, class R, std::string (*Key)(const R&)>
RowIndex<List, R>& RowsOf()
{
    // There is one index for each combination of list, row and key function, built at the first
    // call. It has no lock of its own and relies on StatisticLock being held by whoever folds.
    static RowIndex<List, R> index(Key);
    return index;
}
const auto EventRows = RowsOf<TStatisticList, RStatistic, EventKey>;
const auto StatementRows = RowsOf<THotspotStatementList, RHotspotStatement, StatementKey>;
const auto ProcedureRows = RowsOf<THotspotProcedureList, RHotspotProcedure, ProcedureKey>;
const auto TriggerRows = RowsOf<THotspotTriggerList, RHotspotTrigger, TriggerKey>;
const auto TableRows = RowsOf<TTableStatisticList, RTableStatistic, TableKey>;

// What one event does to a row, the same whether one thread folds or the shards do. A new row
// gets its ID where it is added to its list.

void NewEventRow(RStatistic& row, const RParsedStatistics& p)
{
    row.EventName = p.EventName.ToVariant();
    row.Count = 1;
}

void CountEvent(RStatistic& row) { row.Count = row.Count + Variant(1); }

template <class R>
void UpdateAverage(R& row)
{
    // Avoids a division by zero for a statement that was prepared but has no counted execution
    // yet; the average is then the total itself. Otherwise a total of 30 over 3 executions gives
    // 10.
    if (row.LastExecution.isNull() || row.ExecCount == Variant(0)) row.ExecAvg = row.ExecTotal;
    else row.ExecAvg = row.ExecTotal / row.ExecCount;
}

template <class R>
void AddCounters(R& row, const RParsedStatistics& p)
{
    row.Reads += p.Reads;
    row.Writes += p.Writes;
    row.Fetches += p.Fetches;
    row.Marks += p.Marks;
}

// Sets the counters of a new row. Events that bring no figures of their own, a prepare or a start,
// give a numeric 0 to which later finish events can add.
template <class R>
void SetCounters(R& row, const RParsedStatistics& p, bool fromRecord)
{
    row.Reads = fromRecord ? p.Reads : Variant::fromInt64(0);
    row.Writes = fromRecord ? p.Writes : Variant::fromInt64(0);
    row.Fetches = fromRecord ? p.Fetches : Variant::fromInt64(0);
    row.Marks = fromRecord ? p.Marks : Variant::fromInt64(0);
}

// Creates the row from whichever event of the statement comes first. A prepare counts no execution
// and leaves the times null. A start or a finish counts one execution, so a statement whose finish
// is the first event seen still has ExecCount 1. Time and counters come from a finish only.
void NewStatementRow(RHotspotStatement& row, const RParsedStatistics& p, TraceEventKind kind)
{
    row.SQL = p.SQL.ToVariant();
    row.SQL_Hash = p.SQL_Hash.ToVariant();
    row.DatabaseName = p.DatabaseName.ToVariant();
    if (kind == evPrepareStatement) {
        row.FirstExecution = row.LastExecution = Variant::null();
        row.ExecCount = 0;
        row.PrepCount = 1;
        SetCounters(row, p, false);
    } else {
        row.FirstExecution = row.LastExecution = p.TimeStamp;
        row.ExecCount = 1;
        row.PrepCount = 0;
        if (kind == evExecuteStatementFinish) row.ExecTotal = p.ExecTime;
        SetCounters(row, p, kind == evExecuteStatementFinish);
    }
}

// Start and finish of one execution share the work: the start counts it and moves the times, the
// finish adds duration and counters. After a start and its finish on a new row ExecCount is
// therefore 1, not 2.
void UpdateStatementRow(RHotspotStatement& row, const RParsedStatistics& p, TraceEventKind kind)
{
    if (kind == evPrepareStatement) {
        row.PrepCount = row.PrepCount + Variant(1);
    } else if (kind == evExecuteStatementStart) {
        // The times are null while the statement has only been prepared, so null is tested before
        // the comparison. After that the earliest and the latest start are kept, whatever order
        // the events come in.
        if (row.FirstExecution.isNull() || Variant::compare(row.FirstExecution, p.TimeStamp) > 0)
            row.FirstExecution = p.TimeStamp;
        if (row.LastExecution.isNull() || Variant::compare(row.LastExecution, p.TimeStamp) < 0)
            row.LastExecution = p.TimeStamp;
        row.ExecCount = row.ExecCount + Variant(1);
    } else {
        row.ExecTotal += p.ExecTime;
        AddCounters(row, p);
    }
    UpdateAverage(row);
}

// Procedures and triggers: the same rows, a different name field.
template <class R>
void NewRoutineRow(R& row, Variant R::*nameField, const TCellView& name, const RParsedStatistics& p, bool finish)
{
    // nameField picks the name member of the row type, which lets one template serve both lists.
    // As with statements, a row made by a start has counters of 0 and a row made by a finish takes
    // them from the event.
    row.*nameField = name.ToVariant();
    row.DatabaseName = p.DatabaseName.ToVariant();
    row.FirstExecution = row.LastExecution = p.TimeStamp;
    row.ExecCount = 1;
    SetCounters(row, p, finish);
}

// A start counts the execution and sets LastExecution to its own time; a finish adds duration and
// counters without counting again. FirstExecution stays as the new row set it.
template <class R>
void UpdateRoutineRow(R& row, const RParsedStatistics& p, bool finish)
{
    if (!finish) {
        row.ExecCount = row.ExecCount + Variant(1);
        row.LastExecution = p.TimeStamp;
    } else {
        row.ExecTotal += p.ExecTime;
        AddCounters(row, p);
    }
    UpdateAverage(row);
}

// The order must be that of kWords in ForEachTableStatisticRow, because values[c] is stored
// through kTableCounters[c]. Swapping two entries in only one of the places would put figures into
// the wrong columns.
Variant RTableStatistic::*const kTableCounters[8] = {&RTableStatistic::Natural, &RTableStatistic::Index,
                                                     &RTableStatistic::Update,  &RTableStatistic::Insert,
                                                     &RTableStatistic::Delete,  &RTableStatistic::Backout,
                                                     &RTableStatistic::Purge,   &RTableStatistic::Expunge};

void NewTableRow(RTableStatistic& row, const TCellView& database, std::string_view tableName,
                 const std::array<int64_t, 8>& values)
{
    row.TableName = std::string(tableName);
    row.DatabaseName = database.ToVariant();
    for (size_t c = 0; c < 8; ++c) row.*kTableCounters[c] = Variant::fromInt64(values[c]);
}

void AddTableRow(RTableStatistic& row, const std::array<int64_t, 8>& values)
{
    for (size_t c = 0; c < 8; ++c) row.*kTableCounters[c] += Variant::fromInt64(values[c]);
}

// The hotspot list an event of this kind goes to.
enum class Hotspot { None, Statement, Procedure, Trigger };

// A statement event without a hash has no key to be found by, so it goes to no hotspot list; it is
// still counted by event name and by table.
Hotspot HotspotOf(const RParsedStatistics& p, TraceEventKind kind)
{
    switch (kind) {
    case evPrepareStatement:
    case evExecuteStatementStart:
    case evExecuteStatementFinish: return p.SQL_Hash.IsNull() ? Hotspot::None : Hotspot::Statement;
    case evExecuteProcedureStart:
    case evExecuteProcedureFinish: return Hotspot::Procedure;
    case evExecuteTriggerStart:
    case evExecuteTriggerFinish: return Hotspot::Trigger;
    default: return Hotspot::None;
    }
}

bool IsFinish(TraceEventKind kind) { return kind == evExecuteProcedureFinish || kind == evExecuteTriggerFinish; }

// The text of the table statistics, converted when the cell holds something else; empty when
// there is none.
std::string_view TableStatisticText(const RParsedStatistics& p, std::string& converted)
{
    // The result is a view into the event or into converted, so both must outlive its use. Text in
    // one piece is returned without a copy; text with a tail is joined in converted first, as the
    // row parser needs one unbroken text.
    if (p.TableStatistic.IsNullOrEmpty()) return {};
    if (p.TableStatistic.IsText && p.TableStatistic.TextTail.empty()) return p.TableStatistic.Text;
    if (p.TableStatistic.IsText) converted.assign(p.TableStatistic.Text).append(p.TableStatistic.TextTail);
    else converted = p.TableStatistic.Value.toString();
    return converted;
}

// ---------------------------------------------------------------------------------------------
// One thread

template <class List, class R, class New, class Update>
void FoldRow(List& list, RowIndex<List, R>& rows, const std::string& key, New create, Update update)
{
    // Finds the row or creates it, in one place for all five lists. The caller must hold
    // StatisticLock, since the index returned by Find is used right after it to edit the list.
    const int index = rows.Find(list, key);
    if (index >= 0) {
        update(list.Edit(index));
        return;
    }
    R row;
    // Rows without an ID member skip this. The number is one more than the rows present, so the
    // fifth row of a list gets 5; it must be set before the row is added.
    if constexpr (requires { row.ID; }) row.ID = list.Count() + 1;
    create(row);
    rows.Add(list, key, row);
}

}  // namespace

void FoldTraceStatistics(const RParsed& parsed)
{
    // The cells are made before the lock is taken, which keeps that work out of the time other
    // users of the lists have to wait.
    const RParsedStatistics cells = StatisticCellsOf(parsed);
    std::lock_guard<TCriticalSection> lock(StatisticLock);
    FoldTraceStatisticsLocked(cells);
}

void FoldTraceStatisticsLocked(const RParsedStatistics& p)
{
    {
        // The event name has a buffer of its own, apart from those of the two KeyOf functions, and
        // is cleared for each event.
        thread_local std::string key;
        key.clear();
        AppendFoldedKey(key, p.EventName);
        FoldRow(*StatisticList, EventRows(), key, [&](RStatistic& row) { NewEventRow(row, p); }, CountEvent);
    }
    const TraceEventKind kind = EventKindOfDigest(p.EventNameHash);
    switch (HotspotOf(p, kind)) {
    case Hotspot::Statement:
        FoldRow(*HotspotStatementList, StatementRows(), KeyOf(p.DatabaseName, p.SQL_Hash),
                [&](RHotspotStatement& row) { NewStatementRow(row, p, kind); },
                [&](RHotspotStatement& row) { UpdateStatementRow(row, p, kind); });
        break;
    case Hotspot::Procedure:
        FoldRow(*HotspotProcedureList, ProcedureRows(), KeyOf(p.DatabaseName, p.ProcedureName),
                [&](RHotspotProcedure& row) {
                    NewRoutineRow(row, &RHotspotProcedure::ProcedureName, p.ProcedureName, p, IsFinish(kind));
                },
                [&](RHotspotProcedure& row) { UpdateRoutineRow(row, p, IsFinish(kind)); });
        break;
    case Hotspot::Trigger:
        FoldRow(*HotspotTriggerList, TriggerRows(), KeyOf(p.DatabaseName, p.TriggerName),
                [&](RHotspotTrigger& row) {
                    NewRoutineRow(row, &RHotspotTrigger::TriggerName, p.TriggerName, p, IsFinish(kind));
                },
                [&](RHotspotTrigger& row) { UpdateRoutineRow(row, p, IsFinish(kind)); });
        break;
    case Hotspot::None: break;
    }
    // Must stand outside the call below, since text and the table names passed on may be views
    // into it.
    std::string converted;
    const std::string_view text = TableStatisticText(p, converted);
    if (text.empty()) return;
    ForEachTableStatisticRow(text, [&](std::string_view tableName, const std::array<int64_t, 8>& values) {
        // A table named twice in one text is created by its first line and added to by the second.
        FoldRow(*TableStatisticList, TableRows(), KeyOf(p.DatabaseName, tableName),
                [&](RTableStatistic& row) { NewTableRow(row, p.DatabaseName, tableName, values); },
                [&](RTableStatistic& row) { AddTableRow(row, values); });
    });
}

// ---------------------------------------------------------------------------------------------
// Shards
//
// A batch of events is folded in two steps on all shard threads at once. First each thread
// prepares a range of the events: event kind, the keys of its rows and the rows of its table
// statistics. Then each thread walks all events in order and folds only the rows whose key falls
// to its shard. A row depends on the events of its own key alone, taken in order, so every row
// gets the values one thread would give it. Rows that already stand in a list are changed in
// place (each by one shard only); rows first seen in the batch wait in their shard and are added
// after the batch in the order they were first seen, which gives them the IDs and the places
// that one thread gives them. The lists are held under StatisticLock from the first change to
// the last add, so the window never sees half a batch.

namespace {

// A key with its hash, looked up without building a string.
struct KeyRef {
    // A view into the key buffer of a preparing thread. It is good until that buffer is filled for
    // the next batch.
    std::string_view Key;
    size_t Hash;
};

// The three overloads must agree for equal keys, because rows are stored under a std::string but
// searched with a KeyRef. The KeyRef overload returns the hash worked out in Prepare, so the
// folding threads do not hash the key again.
struct ShardKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
    size_t operator()(const std::string& key) const { return std::hash<std::string_view>()(key); }
    size_t operator()(const KeyRef& key) const { return key.Hash; }
};

struct ShardKeyEqual {
    using is_transparent = void;
    bool operator()(const std::string& a, const std::string& b) const { return a == b; }
    bool operator()(const KeyRef& a, const std::string& b) const { return a.Key == b; }
    bool operator()(const std::string& a, const KeyRef& b) const { return a == b.Key; }
};

// A shard's rows of one list: where each key's row stands (its index in the list, or, below 0,
// its place among the rows added in this batch) and the rows added in this batch.
template <class R>
struct ShardRows {
    struct Added {
        uint64_t FirstSeen;  // event position in the batch, then table row of that event
        R Row;
        // Points at the value in Rows that belongs to this row, so that its final list position
        // can be written there after the batch.
        int* Slot;
    };
    std::unordered_map<std::string, int, ShardKeyHash, ShardKeyEqual> Rows;
    std::vector<Added> New;
    // Set when a row already in the list was updated. PublishNewRows reads and resets it once the
    // threads are done.
    bool Changed = false;
};

struct Shard {
    ShardRows<RStatistic> Events;
    ShardRows<RHotspotStatement> Statements;
    ShardRows<RHotspotProcedure> Procedures;
    ShardRows<RHotspotTrigger> Triggers;
    ShardRows<RTableStatistic> Tables;
    std::vector<std::string> Errors;
};

// Prepare and Resync must both use this function with the same number of shards; otherwise a
// stored row would be registered with one shard while its events went to another. The higher bits
// are mixed into the lower ones before the remainder is taken. For a small hash of 10 and 4 shards
// the result is 10 % 4 = 2. shards must not be 0.
uint32_t ShardOfHash(size_t hash, size_t shards) { return uint32_t((hash ^ (hash >> 29)) % shards); }

// One key of an event and the shard it falls to.
struct ShardKey {
    KeyRef Key;
    uint32_t Shard;
};

struct TablePart {
    ShardKey Key;
    std::string_view Name;
    std::array<int64_t, 8> Counters;
};

// What Prepare leaves for the folding threads, which only read it. Event points into the caller's
// array or into decoded, Tables into the parts of the thread that prepared it, so neither may
// change before the fold is over.
struct PreparedEvent {
    const RParsedStatistics* Event;
    TraceEventKind Kind;
    bool Failed;
    ShardKey Name;
    Hotspot Spot;
    ShardKey SpotKey;
    const TablePart* Tables;
    uint32_t TableCount;
};

// Helper threads that run one job on every shard index at once; the calling thread takes
// index 0.
class ShardCrew {
public:
    explicit ShardCrew(int size)
    {
        // The threads start in the constructor body, when the mutex and the conditions they wait
        // on already exist. A size of 1 starts none.
        for (int i = 1; i < size; ++i) threads_.emplace_back([this, i] { Serve(i); });
    }
    ~ShardCrew()
    {
        {
            // stop_ is set under the mutex, so a helper cannot miss it between testing its
            // condition and going to sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        start_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    ShardCrew(const ShardCrew&) = delete;
    ShardCrew& operator=(const ShardCrew&) = delete;

    // Returns when every index has run; a failure of any is raised here, after all have ended.
    void Run(const std::function<void(int)>& job)
    {
        // Without helpers the job runs directly, and a failure goes straight to the caller.
        if (threads_.empty()) {
            job(0);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Only a pointer is kept. The job outlives its use because Run does not return before
            // running_ is back to 0. Job, count and round are set under one lock, so a helper that
            // sees the new round sees all of them.
            job_ = &job;
            failure_ = nullptr;
            ++round_;
            running_ = threads_.size();
        }
        start_.notify_all();
        std::exception_ptr failure;
        // A failure is held back here. Leaving at once would destroy the caller's job and data
        // while helpers still work with them.
        try {
            job(0);
        } catch (...) {
            failure = std::current_exception();
        }
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return running_ == 0; });
        job_ = nullptr;
        // The calling thread's own failure goes first; a helper's is raised only if there is none.
        if (!failure) failure = failure_;
        if (failure) std::rethrow_exception(failure);
    }

private:
    void Serve(int index)
    {
        // Linux allows 15 characters and the closing zero for a thread name, and this name uses
        // them all.
        pthread_setname_np(pthread_self(), "TStatisticShard");
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            // Comparing rounds instead of waiting for a bare signal lets a helper that comes late,
            // even one that has only just started, still run the round. It also keeps it from
            // running the same round twice.
            start_.wait(lock, [&] { return stop_ || round_ != seen; });
            if (stop_) return;
            seen = round_;
            const std::function<void(int)>* job = job_;
            lock.unlock();
            std::exception_ptr failure;
            try {
                (*job)(index);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            // The first helper failure is kept and later ones are dropped.
            if (failure && !failure_) failure_ = failure;
            if (--running_ == 0) done_.notify_one();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    const std::function<void(int)>* job_ = nullptr;
    uint64_t round_ = 0;
    size_t running_ = 0;
    std::exception_ptr failure_;
    bool stop_ = false;
};

// What the shards last saw of a list; anything else means the list was changed by someone else.
struct ListState {
    // These initial values match no list, so the first batch always reads the lists in.
    const void* Address = nullptr;
    uint64_t Generation = 0;
    int Count = -1;
    template <class List>
    bool Matches(const List& list) const
    {
        return Address == &list && Generation == list.Generation() && Count == list.Count();
    }
    template <class List>
    void Note(const List& list)
    {
        Address = &list;
        Generation = list.Generation();
        Count = list.Count();
    }
};

}  // namespace

struct TStatisticShards::Impl {
    explicit Impl(int count) : shards(size_t(count)), crew(count), parts(size_t(count)), keys(size_t(count)) {}

    // The number of shards is also the number of threads and of preparing ranges, and it stays
    // fixed for the life of the object.
    std::vector<Shard> shards;
    ShardCrew crew;
    std::vector<PreparedEvent> prepared;
    // The cells of stored records, read by the preparing threads.
    std::vector<RParsedStatistics> decoded;
    // One of the two pointers is set by each Fold and the other cleared; Prepare tells by records
    // which kind of input it has.
    const RParsedStatistics* cells = nullptr;
    const TParsedRecord* records = nullptr;
    // Per preparing thread: the table rows and the keys of its range of events.
    std::vector<std::vector<TablePart>> parts;
    std::vector<std::string> keys;
    ListState events, statements, procedures, triggers, tables;

    void Prepare(int thread, size_t count);
    std::vector<std::string> FoldAll(size_t count);
    void FoldShard(int shard);
    std::vector<std::string> PublishAll();
    void ResyncChangedLists();
};

// Runs on each thread for its own range of events and writes only to the elements of that range
// and to its own buffers, so it needs no lock. It does not touch the lists.
void TStatisticShards::Impl::Prepare(int thread, size_t count)
{
    const size_t threads = shards.size();
    // Neighbouring ranges share their border, so no event is left out or taken twice. Ten events
    // on four threads give 0 to 2, 2 to 5, 5 to 7 and 7 to 10, the end not included.
    const size_t begin = count * size_t(thread) / threads, end = count * size_t(thread + 1) / threads;
    std::string& buffer = keys[size_t(thread)];
    std::vector<TablePart>& tableParts = parts[size_t(thread)];
    buffer.clear();
    tableParts.clear();
    // The buffer grows while the range is read, so the keys and names are noted as offsets and
    // turned into views at the end.
    struct Span {
        size_t Offset = 0, Length = 0;
    };
    struct Noted {
        Span Name, Spot;
        size_t FirstTable = 0;
    };
    thread_local std::vector<Noted> noted;
    thread_local std::vector<std::pair<Span, Span>> tableSpans;  // key, name
    noted.assign(end - begin, {});
    tableSpans.clear();
    std::string converted;
    const auto spanFrom = [&](size_t from) { return Span{from, buffer.size() - from}; };
    for (size_t i = begin; i < end; ++i) {
        PreparedEvent& e = prepared[i];
        Noted& n = noted[i - begin];
        // Remembers where the event's table rows begin. The count follows later from the beginning
        // of the next event.
        n.FirstTable = tableSpans.size();
        if (records) {
            // Stored records are turned into cells here, in parallel. decoded was given its size
            // before the threads started, so the address taken below stays good.
            TParsedList::StatisticCellsOf(records[i], decoded[i]);
            e.Event = &decoded[i];
        } else {
            e.Event = &cells[i];
        }
        const RParsedStatistics& p = *e.Event;
        try {
            size_t from = buffer.size();
            AppendFoldedKey(buffer, p.EventName);
            n.Name = spanFrom(from);
            e.Kind = EventKindOfDigest(p.EventNameHash);
            e.Spot = HotspotOf(p, e.Kind);
            from = buffer.size();
            if (e.Spot != Hotspot::None) {
                // Database first and then the name, as in KeyOf and TwoKeys, so that these bytes
                // equal the keys Resync makes from stored rows.
                AppendFoldedKey(buffer, p.DatabaseName);
                AppendFoldedKey(buffer, e.Spot == Hotspot::Statement   ? p.SQL_Hash
                                        : e.Spot == Hotspot::Procedure ? p.ProcedureName
                                                                       : p.TriggerName);
            }
            n.Spot = spanFrom(from);
            converted.clear();
            const std::string_view text = TableStatisticText(p, converted);
            if (!text.empty()) {
                ForEachTableStatisticRow(text, [&](std::string_view name, const std::array<int64_t, 8>& values) {
                    const size_t keyAt = buffer.size();
                    AppendFoldedKey(buffer, p.DatabaseName);
                    AppendFoldedText(buffer, name);
                    const Span key = spanFrom(keyAt);
                    const size_t nameAt = buffer.size();
                    // The name is kept a second time, unfolded, since a new row shows it as
                    // written while the key holds it in upper case. It has to be copied because it
                    // may point into converted, which is reused for the next event.
                    buffer.append(name);
                    tableSpans.push_back({key, spanFrom(nameAt)});
                    // Key and name are filled in after the loop. tableParts and tableSpans must
                    // grow in step, as they are matched by position.
                    tableParts.push_back({{}, {}, values});
                });
            }
            e.Failed = false;
        } catch (const std::exception&) {
            e.Failed = true;
            // Takes back the table rows noted before the failure, so the two lists stay in step
            // and the next event begins at the right place. The event is then left out of the
            // fold.
            tableSpans.resize(n.FirstTable);
            tableParts.resize(n.FirstTable);
        }
    }
    // From here on the buffer must not grow, because the keys and names become views into it.
    const std::string_view all(buffer);
    const auto shardKey = [&](Span span) {
        const std::string_view key = all.substr(span.Offset, span.Length);
        const size_t hash = std::hash<std::string_view>()(key);
        return ShardKey{{key, hash}, ShardOfHash(hash, threads)};
    };
    for (size_t t = 0; t < tableParts.size(); ++t) {
        tableParts[t].Key = shardKey(tableSpans[t].first);
        tableParts[t].Name = all.substr(tableSpans[t].second.Offset, tableSpans[t].second.Length);
    }
    for (size_t i = begin; i < end; ++i) {
        PreparedEvent& e = prepared[i];
        const Noted& n = noted[i - begin];
        e.Name = shardKey(n.Name);
        e.SpotKey = shardKey(n.Spot);
        // An event's table rows end where those of the next event begin. With beginnings at 0, 3
        // and 3 and five rows in all, the counts are 3, 0 and 2.
        const size_t last = i + 1 < end ? noted[i + 1 - begin].FirstTable : tableParts.size();
        e.Tables = tableParts.data() + n.FirstTable;
        e.TableCount = e.Failed ? 0 : uint32_t(last - n.FirstTable);
    }
}

namespace {

// Creates or updates the row of one key on behalf of one shard. Several threads are in here at
// once with the same list, so it must not add, remove or move rows of that list; a new row waits
// in rows.New instead.
template <class List, class R, class New, class Update>
void FoldShardRow(List& list, ShardRows<R>& rows, const KeyRef& key, uint64_t firstSeen, New create, Update update)
{
    const auto it = rows.Rows.find(key);
    if (it == rows.Rows.end()) {
        // A waiting row is noted as -1 minus its place in New: the first gets -1, the third -3,
        // and -1 - (-3) gives place 2 again. Values from 0 up are left for positions in the list.
        const auto placed = rows.Rows.emplace(std::string(key.Key), -1 - int(rows.New.size())).first;
        // The address of the value stays good when the map grows, as unordered_map does not move
        // its elements. New may move its rows when it grows, which is why the map holds a place
        // and not a pointer.
        rows.New.push_back({firstSeen, R{}, &placed->second});
        create(rows.New.back().Row);
        return;
    }
    if (it->second >= 0) {
        update(list.Row(it->second));
        // Only noted here, in the shard's own data; the list itself is marked as modified once,
        // after the threads have ended.
        rows.Changed = true;
    } else {
        update(rows.New[size_t(-1 - it->second)].Row);
    }
}

}  // namespace

// Every shard goes through the whole batch in order and picks out its own keys. That keeps the
// order of events within each row without any exchange between the threads.
void TStatisticShards::Impl::FoldShard(int index)
{
    Shard& shard = shards[size_t(index)];
    const uint32_t me = uint32_t(index);
    for (size_t i = 0; i < prepared.size(); ++i) {
        const PreparedEvent& e = prepared[i];
        if (e.Failed) continue;
        const RParsedStatistics& p = *e.Event;
        // The event position fills the upper 32 bits and the table row the lower ones. Row 3 of
        // event 2 thus sorts after row 2 of event 2 and before any row of event 3.
        const uint64_t seen = uint64_t(i) << 32;
        try {
            if (e.Name.Shard == me)
                FoldShardRow(*StatisticList, shard.Events, e.Name.Key, seen, [&](RStatistic& row) { NewEventRow(row, p); },
                             CountEvent);
            // Spot is tested before the shard, because an event without a hotspot still carries a
            // SpotKey made from an empty key.
            if (e.Spot != Hotspot::None && e.SpotKey.Shard == me) {
                const TraceEventKind kind = e.Kind;
                if (e.Spot == Hotspot::Statement)
                    FoldShardRow(*HotspotStatementList, shard.Statements, e.SpotKey.Key, seen,
                                 [&](RHotspotStatement& row) { NewStatementRow(row, p, kind); },
                                 [&](RHotspotStatement& row) { UpdateStatementRow(row, p, kind); });
                else if (e.Spot == Hotspot::Procedure)
                    FoldShardRow(*HotspotProcedureList, shard.Procedures, e.SpotKey.Key, seen,
                                 [&](RHotspotProcedure& row) {
                                     NewRoutineRow(row, &RHotspotProcedure::ProcedureName, p.ProcedureName, p,
                                                   IsFinish(kind));
                                 },
                                 [&](RHotspotProcedure& row) { UpdateRoutineRow(row, p, IsFinish(kind)); });
                else
                    FoldShardRow(*HotspotTriggerList, shard.Triggers, e.SpotKey.Key, seen,
                                 [&](RHotspotTrigger& row) {
                                     NewRoutineRow(row, &RHotspotTrigger::TriggerName, p.TriggerName, p, IsFinish(kind));
                                 },
                                 [&](RHotspotTrigger& row) { UpdateRoutineRow(row, p, IsFinish(kind)); });
            }
            for (uint32_t t = 0; t < e.TableCount; ++t) {
                const TablePart& part = e.Tables[t];
                if (part.Key.Shard != me) continue;
                FoldShardRow(*TableStatisticList, shard.Tables, part.Key.Key, seen | t,
                             [&](RTableStatistic& row) { NewTableRow(row, p.DatabaseName, part.Name, part.Counters); },
                             [&](RTableStatistic& row) { AddTableRow(row, part.Counters); });
            }
        } catch (const std::exception& ex) {
            // The message is kept and the shard goes on with the next event; what this shard had
            // still to do for the failed event is left out. Fold returns the messages.
            shard.Errors.emplace_back(ex.what());
        }
    }
}

namespace {

// Adds the rows first seen in the batch, in that order, and tells each shard where its rows now
// stand.
template <class List, class R>
void PublishNewRows(List& list, std::vector<Shard>& shards, ShardRows<R> Shard::*rowsOf, ListState& state)
{
    // Pointers into the New vectors of the shards, which therefore must not change until the rows
    // have been added below.
    std::vector<typename ShardRows<R>::Added*> added;
    bool changed = false;
    for (Shard& shard : shards) {
        ShardRows<R>& rows = shard.*rowsOf;
        for (auto& a : rows.New) added.push_back(&a);
        changed = changed || rows.Changed;
        rows.Changed = false;
    }
    // Within one list no two new rows have the same FirstSeen, so the order is fully determined
    // and does not depend on the number of shards.
    std::sort(added.begin(), added.end(), [](const auto* a, const auto* b) { return a->FirstSeen < b->FirstSeen; });
    for (auto* a : added) {
        // Set in the sorted order, one row at a time, because the count grows with each Add.
        if constexpr (requires { a->Row.ID; }) a->Row.ID = list.Count() + 1;
        *a->Slot = list.Add(std::move(a->Row));
    }
    for (Shard& shard : shards) (shard.*rowsOf).New.clear();
    if (changed) list.SetModified(true);
    // Has to come last: after the adds the count differs from the one noted before, and Resync
    // would take the shards' own rows for a foreign change.
    state.Note(list);
}

// A list changed by someone else (the window's clear): each shard learns the rows of its keys
// anew.
template <class List, class R>
void Resync(const List& list, std::vector<Shard>& shards, ShardRows<R> Shard::*rowsOf, ListState& state,
            std::string (*keyOf)(const R&))
{
    // Nothing to do in the usual case, as PublishNewRows has noted the state the last batch left.
    // Rows added by FoldTraceStatistics in between change the count and lead to a new read.
    if (state.Matches(list)) return;
    for (Shard& shard : shards) (shard.*rowsOf).Rows.clear();
    for (int i = 0; i < list.Count(); ++i) {
        std::string key = keyOf(list.Row(i));
        // The hash must be taken before the key is moved into the map. It is the same function
        // Prepare uses, so each row lands in the shard that will get its events.
        const size_t hash = std::hash<std::string_view>()(key);
        (shards[ShardOfHash(hash, shards.size())].*rowsOf).Rows.emplace(std::move(key), i);
    }
    state.Note(list);
}

}  // namespace

// Must run under StatisticLock and before the fold, since the positions held by the shards are
// used to change rows directly.
void TStatisticShards::Impl::ResyncChangedLists()
{
    Resync(*StatisticList, shards, &Shard::Events, events, EventKey);
    Resync(*HotspotStatementList, shards, &Shard::Statements, statements, StatementKey);
    Resync(*HotspotProcedureList, shards, &Shard::Procedures, procedures, ProcedureKey);
    Resync(*HotspotTriggerList, shards, &Shard::Triggers, triggers, TriggerKey);
    Resync(*TableStatisticList, shards, &Shard::Tables, tables, TableKey);
}

std::vector<std::string> TStatisticShards::Impl::PublishAll()
{
    // Runs on the calling thread after all shards have ended, still under StatisticLock.
    PublishNewRows(*StatisticList, shards, &Shard::Events, events);
    PublishNewRows(*HotspotStatementList, shards, &Shard::Statements, statements);
    PublishNewRows(*HotspotProcedureList, shards, &Shard::Procedures, procedures);
    PublishNewRows(*HotspotTriggerList, shards, &Shard::Triggers, triggers);
    PublishNewRows(*TableStatisticList, shards, &Shard::Tables, tables);
    std::vector<std::string> errors;
    for (Shard& shard : shards) {
        errors.insert(errors.end(), shard.Errors.begin(), shard.Errors.end());
        // Emptied so that the next batch does not report the same messages again.
        shard.Errors.clear();
    }
    return errors;
}

// Zero or a negative number gives one shard, which folds on the calling thread without helpers.
TStatisticShards::TStatisticShards(int shards) : impl_(std::make_unique<Impl>(std::max(1, shards))) {}
// Defined here, where Impl is complete, as unique_ptr needs the full type to delete it.
TStatisticShards::~TStatisticShards() = default;

int TStatisticShards::Count() const { return int(impl_->shards.size()); }

// Takes a batch through its steps: prepare in parallel, lock, bring the indexes up to date, fold
// in parallel, add the new rows. The object's buffers are used without a guard, so only one Fold
// may run on it at a time.
std::vector<std::string> TStatisticShards::Impl::FoldAll(size_t count)
{
    if (count == 0) return {};
    prepared.assign(count, PreparedEvent{});
    // Grows but never shrinks, so later batches can reuse the cells. Entries beyond count are not
    // read, as the fold goes by the size of prepared.
    if (records && decoded.size() < count) decoded.resize(count);
    const std::function<void(int)> prepare = [&](int thread) { Prepare(thread, count); };
    crew.Run(prepare);
    // Taken only now, because preparing does not read the lists. The calling thread holds it for
    // the helpers as well; a job that tried to take it on a helper thread would wait for ever.
    std::lock_guard<TCriticalSection> lock(StatisticLock);
    ResyncChangedLists();
    const std::function<void(int)> fold = [&](int shard) { FoldShard(shard); };
    crew.Run(fold);
    return PublishAll();
}

// The events are not copied. They, and the data their cells point to, must stay unchanged until
// the call returns.
std::vector<std::string> TStatisticShards::Fold(const RParsedStatistics* events, size_t count)
{
    impl_->cells = events;
    impl_->records = nullptr;
    return impl_->FoldAll(count);
}

std::vector<std::string> TStatisticShards::Fold(const TParsedRecord* records, size_t count)
{
    impl_->cells = nullptr;
    impl_->records = records;
    return impl_->FoldAll(count);
}

// Empties the five lists under one lock, so no fold can come between them. The indexes are not
// told; RowIndex::Find and Resync compare generation and count at the next fold and rebuild
// themselves.
void ClearTraceStatisticLists()
{
    std::lock_guard<TCriticalSection> lock(StatisticLock);
    StatisticList->Clear();
    HotspotStatementList->Clear();
    HotspotProcedureList->Clear();
    HotspotTriggerList->Clear();
    TableStatisticList->Clear();
}
