/*
 * Checks how trace events turn into statistics rows, first the reading of table statistics text
 * and then the folding of events into the shared lists. Table builds the report text, and the
 * static helpers of the fixture build events that FoldTraceStatistics adds to the hotspot, table
 * and event count lists. The expected rows depend on the order of the calls, since a finish counts
 * differently when its row already stands. The last test folds one mixed run of events on one
 * thread and then through shards, and compares the resulting rows. The lists are global, so each
 * run makes its own state first.
 */
#include "TraceTestSupport.h"

#include "platform/LogSink.h"
#include "trace/TraceReport.h"
#include "trace/TraceStatistics.h"

namespace {

// Lays out a header, a line of asterisks and one line per row, with the name left-aligned in width
// characters and each count right-aligned in ten. A row may give fewer than eight counts, and its
// line then ends early.
std::string Table(const std::vector<std::pair<std::string, std::vector<std::string>>>& rows, size_t width)
{
    // The order is that of the counters: index 0 is Natural, index 3 Insert and index 7 Expunge.
    static const char* words[] = {"Natural", "Index", "Update", "Insert", "Delete", "Backout", "Purge", "Expunge"};
    // A text as long as its column or longer is returned uncut, so an overlong name would push the
    // counts of its row to the right of the header's columns.
    auto pad = [](std::string s, size_t w, bool left) {
        return s.size() >= w ? s : (left ? s + std::string(w - s.size(), ' ') : std::string(w - s.size(), ' ') + s);
    };
    std::string header = pad("Table", width, true);
    for (const char* w : words) header += pad(w, 10, false);
    // The asterisk line is as long as the header: 31 + 8 * 10 = 111 characters for a width of 31.
    std::string text = header + "\r\n" + std::string(header.size(), '*') + "\r\n";
    for (const auto& [name, counts] : rows) {
        std::string line = pad(name, width, true);
        for (const std::string& c : counts) line += pad(c, 10, false);
        text += line + "\r\n";
    }
    return text;
}

TEST(TableStatisticRows, ColumnEdgesComeFromTheHeader)
{
    // The ten digits fill their column completely, so no blank parts them from the name column.
    // The second row has a count but no name and yields no row.
    const auto rows31 = ParseTableStatisticRows(Table({{"ORDERS", {"1234567890", "", "2"}}, {"", {"9"}}}, 31));
    ASSERT_EQ(rows31.size(), 1u);
    EXPECT_EQ(rows31[0].TableName, "ORDERS");
    EXPECT_EQ(rows31[0].Counters[0], 1234567890);  // ten digits: the first is not cut off
    EXPECT_EQ(rows31[0].Counters[1], 0);
    EXPECT_EQ(rows31[0].Counters[2], 2);

    const std::string longName = "ORDERS_WITH_A_RATHER_LONG_NAME_XYZ";
    // The name fills its whole column of 34 characters, so the edge can only come from the header.
    // With the usual 31 the end of the name would fall into the first count.
    const auto wide = ParseTableStatisticRows(
        Table({{longName, {"1", "2", "3", "4", "5", "6", "7", "8"}}, {"RDB$DATABASE", {"", "", "", "", "", "", "", "99"}}},
              longName.size()));
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_EQ(wide[0].TableName, longName);
    EXPECT_EQ(wide[0].Counters, (std::array<int64_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(wide[1].Counters[7], 99);

    // One character more than the width above, so that edges fixed at 31 would not fit this
    // header.
    const auto width32 = ParseTableStatisticRows(Table({{"T", {"123456789"}}}, 32));
    ASSERT_EQ(width32.size(), 1u);
    EXPECT_EQ(width32[0].Counters[0], 123456789);

    // A single line is a table row even when it is the header; without a header the 3.0 edges hold.
    const auto single = ParseTableStatisticRows("Table                             Natural");
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].TableName, "Table");
    // The word Natural stands where a count is expected and reads as 0.
    EXPECT_EQ(single[0].Counters[0], 0);
    // The empty first line gives no row and is not taken for a header.
    const auto blank = ParseTableStatisticRows("\r\nCUSTOMER                                                              1");
    ASSERT_EQ(blank.size(), 1u);
    EXPECT_EQ(blank[0].Counters[3], 1);
}

// Each test gets new shared lists through the state member, so row indexes and IDs start afresh.
// The helpers are public and static because MixedEvents calls Event without a fixture object.
class StatisticsFoldTest : public ::testing::Test {
public:
    TraceStateScope state;

    static RParsed Event(TraceEventKind kind, const char* db, double minute)
    {
        RParsed p;
        p.EventName = TraceEventNames[kind];
        const TDigest d = Md5Digest(TraceEventNames[kind]);
        p.EventNameHash.assign(d.begin(), d.end());
        p.DatabaseName = db;
        // Date values count in days, so a minute is 1/1440: minute 2 is 45000 + 2 / 1440.0.
        p.TimeStamp = Variant::fromDateTime(45000 + minute / 1440.0);
        // The event starts without statement text; Statement sets the text and its hash together.
        p.SQL_Hash = Variant::null();
        return p;
    }
    static RParsed Statement(TraceEventKind kind, const char* db, double minute, const char* sql = "SELECT 1")
    {
        RParsed p = Event(kind, db, minute);
        p.SQL = sql;
        // Equal texts give equal hashes, so events built from the same sql belong to one
        // statement.
        p.SQL_Hash = Md5Hex(sql);
        return p;
    }
    // Works on its own copy, so the caller can fold the event with and without figures.
    static RParsed Finished(RParsed p, int64_t ms, int64_t reads)
    {
        p.ExecTime = Variant::fromInt64(ms);
        p.Reads = Variant::fromInt64(reads);
        p.Writes = p.Fetches = p.Marks = Variant::fromInt64(1);
        return p;
    }
};

TEST_F(StatisticsFoldTest, PrepareStartFinishOfOneStatement)
{
    FoldTraceStatistics(Statement(evPrepareStatement, "a.fdb", 1));
    FoldTraceStatistics(Statement(evExecuteStatementStart, "a.fdb", 2));
    // The database name differs only in letter case and must still find the row of the first two
    // events.
    FoldTraceStatistics(Finished(Statement(evExecuteStatementFinish, "A.FDB", 3), 7, 4));
    ASSERT_EQ(HotspotStatementList->Count(), 1);
    const RHotspotStatement row = HotspotStatementList->GetHotspotStatement(0);
    EXPECT_EQ(row.ID.toInt(), 1);
    EXPECT_EQ(row.PrepCount.toInt(), 1);
    // The start counted this execution; the finish adds its time and figures but no second
    // execution.
    EXPECT_EQ(row.ExecCount.toInt(), 1);
    EXPECT_DOUBLE_EQ(row.FirstExecution.toDouble(), 45000 + 2 / 1440.0);
    // Both times are those of the start at minute 2; the finish at minute 3 does not move them.
    EXPECT_DOUBLE_EQ(row.LastExecution.toDouble(), row.FirstExecution.toDouble());
    EXPECT_EQ(row.ExecTotal.toInt(), 7);
    EXPECT_DOUBLE_EQ(row.ExecAvg.toDouble(), 7.0);
    EXPECT_EQ(row.Reads.toInt(), 4);
    EXPECT_EQ(row.Marks.toInt(), 1);
    // One row per event name, and the three events have three names.
    EXPECT_EQ(StatisticList->Count(), 3);
}

TEST_F(StatisticsFoldTest, FinishOnlyTwoDatabasesAndEventsWithoutText)
{
    FoldTraceStatistics(Finished(Statement(evExecuteStatementFinish, "a.fdb", 5), 10, 2));
    FoldTraceStatistics(Finished(Statement(evExecuteStatementFinish, "b.fdb", 6), 4, 0));
    FoldTraceStatistics(Event(evExecuteStatementFinish, "a.fdb", 7));  // no statement text
    // This event has a statement text, yet it changes neither the count nor the last execution of
    // the a.fdb row checked below.
    FoldTraceStatistics(Statement(evFreeStatement, "a.fdb", 7));
    ASSERT_EQ(HotspotStatementList->Count(), 2);
    const RHotspotStatement a = HotspotStatementList->GetHotspotStatement(0);
    EXPECT_EQ(Text(a.DatabaseName), "a.fdb");
    // No row stood for this statement, so the finish itself counts as an execution and supplies
    // both times.
    EXPECT_EQ(a.ExecCount.toInt(), 1);
    EXPECT_EQ(a.ExecTotal.toInt(), 10);
    EXPECT_DOUBLE_EQ(a.FirstExecution.toDouble(), 45000 + 5 / 1440.0);
    EXPECT_DOUBLE_EQ(a.LastExecution.toDouble(), a.FirstExecution.toDouble());
    EXPECT_EQ(HotspotStatementList->GetHotspotStatement(1).ID.toInt(), 2);

    // Prepared, then only finished: the average stays the total.
    FoldTraceStatistics(Statement(evPrepareStatement, "c.fdb", 8, "SELECT 2"));
    FoldTraceStatistics(Finished(Statement(evExecuteStatementFinish, "c.fdb", 9, "SELECT 2"), 9, 1));
    const RHotspotStatement c = HotspotStatementList->GetHotspotStatement(2);
    EXPECT_TRUE(c.LastExecution.isNull());
    // The prepare had already made the row, so unlike the finishes above this one counts no
    // execution. With a count of 0 the average cannot be a quotient, and the total of 9 stands in
    // its place.
    EXPECT_EQ(c.ExecCount.toInt(), 0);
    EXPECT_EQ(c.ExecAvg.toInt(), 9);
}

TEST_F(StatisticsFoldTest, ProceduresTriggersAndTables)
{
    RParsed finish = Finished(Event(evExecuteProcedureFinish, "a.fdb", 1), 3, 5);
    finish.ProcedureName = "ADD_ORDER";
    // Three blank cells put the 1 into the fourth column, Insert.
    finish.TableStatistic = Table({{"ORDERS", {"", "", "", "1"}}}, 31);
    FoldTraceStatistics(finish);
    RHotspotProcedure first = HotspotProcedureList->GetHotspotProcedure(0);
    EXPECT_EQ(first.ExecCount.toInt(), 1);
    EXPECT_EQ(first.Reads.toInt(), 5);
    EXPECT_TRUE(first.ExecTotal.isEmpty());  // the first finish's time is not counted
    EXPECT_TRUE(first.ExecAvg.isEmpty());

    RParsed start = Event(evExecuteProcedureStart, "a.fdb", 2);
    // The lower-case name must lead to the row of ADD_ORDER, not to a second one.
    start.ProcedureName = "add_order";
    FoldTraceStatistics(start);
    FoldTraceStatistics(finish);
    first = HotspotProcedureList->GetHotspotProcedure(0);
    EXPECT_EQ(HotspotProcedureList->Count(), 1);
    // The first finish made the row and counted one, the start counted the other, and the second
    // finish adds none.
    EXPECT_EQ(first.ExecCount.toInt(), 2);
    EXPECT_EQ(first.ExecTotal.toInt(), 3);
    // Only the second finish added its time of 3, which is shared among two executions: 3 / 2 =
    // 1.5.
    EXPECT_DOUBLE_EQ(first.ExecAvg.toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(first.LastExecution.toDouble(), 45000 + 2 / 1440.0);
    EXPECT_EQ(first.Reads.toInt(), 10);

    RParsed trigger = Finished(Event(evExecuteTriggerFinish, "a.fdb", 3), 1, 1);
    trigger.TriggerName = "ORDERS_BI";
    FoldTraceStatistics(trigger);
    EXPECT_EQ(Text(HotspotTriggerList->GetHotspotTrigger(0).TriggerName), "ORDERS_BI");

    ASSERT_EQ(TableStatisticList->Count(), 1);
    const RTableStatistic orders = TableStatisticList->GetTableStatistic(0);
    // The procedure finish was folded twice and brings one insert each time; the trigger event has
    // no table text.
    EXPECT_EQ(orders.Insert.toInt(), 2);
    EXPECT_EQ(orders.Natural.toInt(), 0);
    EXPECT_EQ(EventCount("EXECUTE_PROCEDURE_FINISH"), 2);
}

// Events of every kind the statistics use, over many keys: database names in two letter cases,
// statements without text, routines started and finished in turn, several table rows per event
// and a table statistic that is no text.
std::vector<RParsed> MixedEvents(int count)
{
    std::vector<RParsed> events;
    // Four spellings of only two names, so the four must fold into two databases.
    const char* dbs[] = {"a.fdb", "B.fdb", "A.FDB", "b.FDB"};
    const TraceEventKind kinds[] = {evPrepareStatement,      evExecuteStatementStart, evExecuteStatementFinish,
                                    evExecuteProcedureStart, evExecuteProcedureFinish, evExecuteTriggerStart,
                                    evExecuteTriggerFinish,  evCommitTransaction,      evFreeStatement};
    for (int n = 0; n < count; ++n) {
        // As 7 and 9 have no common factor, nine events in a row from a multiple of 9 show each
        // kind once. The term n / 9 shifts the sequence in the next nine: n = 0 gives kind 0, n =
        // 9 gives 64 % 9 = 1.
        const TraceEventKind kind = kinds[(n * 7 + n / 9) % 9];
        // The minutes start over every 500 events, so the order of folding is not the order of
        // time.
        RParsed p = StatisticsFoldTest::Event(kind, dbs[n % 4], n % 500 + (n % 3) * 0.25);
        // 211 is prime, so the texts run through 211 statements before they repeat.
        const std::string sql = "SELECT " + std::to_string(n * 31 % 211) + " FROM T";
        if (n % 13 != 0) {
            p.SQL = sql;
            p.SQL_Hash = Md5Hex(sql);
        }
        // Odd and even n differ in letter case, so 1 gives p1 and 18 gives P1, one routine in two
        // spellings.
        p.ProcedureName = n % 2 ? "p" + std::to_string(n % 17) : "P" + std::to_string(n % 17);
        p.TriggerName = "TRG_" + std::to_string(n % 5);
        if (n % 4 == 2) {
            p.ExecTime = n % 90;
            p.Reads = n % 11;
            p.Writes = Variant::fromInt64(n % 3);
            p.Fetches = n % 29;
            p.Marks = n % 5;
        }
        // For small n the first two names differ in case only, as T3 and t3 for n = 3, so one
        // event meets the same key twice. RDB$DATABASE is in all these events, which makes it a
        // key that many batches share.
        if (n % 3 == 0)
            p.TableStatistic = Table({{"T" + std::to_string(n % 41), {std::to_string(n % 7), "", "1"}},
                                      {"t" + std::to_string(n % 43), {"", "2", "", std::to_string(n)}},
                                      {"RDB$DATABASE", {"1"}}},
                                     31);
        else if (n % 61 == 1)
            p.TableStatistic = n;
        events.push_back(std::move(p));
    }
    return events;
}

void ClearSomeLists()
{
    // The lists are shared state, so they are cleared under the lock; the other lists keep their
    // rows.
    std::lock_guard<TCriticalSection> lock(StatisticLock);
    HotspotStatementList->Clear();
    TableStatisticList->Clear();
}

// The shards give every list the rows, values and order of one thread, however the events are
// cut into batches, whatever the number of shards, and also after the window cleared lists
// between two batches.
TEST(StatisticShards, FoldAsOneThreadDoes)
{
    const std::vector<RParsed> events = MixedEvents(6000);
    const size_t clearAt = 4000;
    std::vector<std::string> expected;
    {
        // The inner block frees this state before a shard run creates its own; the rows outlive it
        // as strings.
        TraceStateScope state;
        for (size_t i = 0; i < events.size(); ++i) {
            if (i == clearAt) ClearSomeLists();
            FoldTraceStatistics(events[i]);
        }
        expected = TraceStatisticsRows();
    }
    std::vector<RParsedStatistics> cells;
    for (const RParsed& e : events) cells.push_back(StatisticCellsOf(e));
    for (const int shardCount : {1, 2, 3, 8}) {
        // Declared before the shards, so the lists are freed only after the shards are gone.
        TraceStateScope state;
        TStatisticShards shards(shardCount);
        const size_t sizes[] = {1, 2, 7, 100, 1000, 333};
        for (size_t from = 0, turn = 0; from < cells.size(); ++turn) {
            if (from == clearAt) ClearSomeLists();
            size_t size = std::min(sizes[turn % 6], cells.size() - from);
            // Cuts the batch so that from meets clearAt exactly. After 3996 events the batch of
            // 333 shrinks to 4, and the clear falls between the same two events as in the run on
            // one thread.
            if (from < clearAt) size = std::min(size, clearAt - from);
            EXPECT_TRUE(shards.Fold(cells.data() + from, size).empty());
            from += size;
        }
        EXPECT_EQ(TraceStatisticsRows(), expected) << shardCount << " shards";

        // A batch that only changes rows that stand in the lists marks them modified.
        {
            std::lock_guard<TCriticalSection> lock(StatisticLock);
            HotspotStatementList->SetModified(false);
            TableStatisticList->SetModified(false);
        }
        // Event 9 is a statement start with a text (9 % 13 is not 0) and with table rows (9 % 3 is
        // 0), so it touches both lists.
        shards.Fold(cells.data() + 9, 1);
        EXPECT_TRUE(HotspotStatementList->Modified());
        EXPECT_TRUE(TableStatisticList->Modified());
    }
}

}  // namespace
