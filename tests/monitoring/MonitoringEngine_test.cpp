// The per-table refresh and the data refresh on recorded rows, laid out in the column order of the
// queries built for each server version.
#include "monitoring/MonitoringEngine.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "RecordedRows.h"
#include "platform/Clock.h"
#include "platform/MemoryStatus.h"
#include "platform/MessageLayer.h"

namespace {

// Date values count in days, so one second is 1/86400 of a day.
constexpr double kSecond = 1.0 / 86400.0;
const double kStart = encodeDateTime(2024, 5, 6, 10, 0, 0);

// Versions without a case of their own, 30 among them, fall to 3.0.
TFB_Version VersionOf(int v)
{
    switch (v) {
    case 25: return verFB_25;
    case 40: return verFB_40;
    case 50: return verFB_50;
    default: return verFB_30;
    }
}

// Drives a real engine with rows held in memory instead of a server. Tests set rows per table,
// load once, then run cycles one second apart on a clock they control. The builders below lay rows
// out for the queries in q, so Start must have run before a row is built.
class Engine : public ::testing::Test {
protected:
    // Time moves when a test advances it, so ages and rates can be compared with exact values.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kStart, 1000);
    std::shared_ptr<RecordingMessageLayer> messages = std::make_shared<RecordingMessageLayer>();
    TMonitoringEngine e;
    // Not owned here: the engine holds the source, and the pointer is good until the next
    // SetRowSource.
    TRecordedRowSource* src = nullptr;
    TMonitoringQueryTexts q;

    void SetUp() override
    {
        SetClock(clock);
        SetMessageLayer(messages);
        // 4 GB is far above the 201 MB a cycle needs, so no cycle ends for want of memory.
        SetMemoryStatus(std::make_shared<FixedMemoryStatus>(4ull << 30));
        Start(30);
    }
    void TearDown() override
    {
        SetClock(nullptr);
        SetMessageLayer(nullptr);
        SetMemoryStatus(nullptr);
    }

    // Puts the engine on one server version. Queries and field indexes come from the same options,
    // because an index is a position in the query's column list and the two must agree. Calling it
    // again replaces the row source, so rows set earlier are lost.
    void Start(int version)
    {
        e.Version = VersionFlags(VersionOf(version));
        TQueryOptions o;
        o.Version = e.Version;
        q = BuildMonitoringQueries(o);
        e.Fields = SetFieldIndexes(o);
        // Names are looked up by position: state 0 shows as IDLE and 1 as ACTIVE. In the same way,
        // character set 4 is UTF8.
        e.Lookups.slState = {"IDLE", "ACTIVE", "STALLED"};
        e.Lookups.slIsolationMode = {"CONSISTENCY", "CONCURRENCY", "READ_COMMITTED_RECORD_VERSION"};
        e.Lookups.slShutdownMode = {"ONLINE"};
        e.Lookups.slBackupState = {"NORMAL"};
        e.Lookups.slCharacterSet = {"NONE", "OCTETS", "ASCII", "UNICODE_FSS", "UTF8"};
        if (version >= 30) e.Lookups.slSystemFlag = DefaultSystemFlagNames();
        if (version >= 40) e.Lookups.slCryptState = e.Lookups.slReplicaMode = std::vector<std::string>{"NONE"};
        if (version >= 50) e.Lookups.slObjectType = std::vector<std::string>{"RELATION", "VIEW", "TRIGGER"};
        auto source = std::make_unique<TRecordedRowSource>();
        // The raw pointer has to be taken before the move, which leaves source empty.
        src = source.get();
        e.SetRowSource(std::move(source));
        e.Opt.AlmServerLog = false;
        e.Bind();
        // Equal to the step Cycle advances the clock by, so each cycle comes one full interval
        // after the last.
        e.S.UpdateInterval = 1000;
        e.S.PageSize = 8192;
        e.S.StartTime = kStart;
    }

    // Oldest active and oldest snapshot are put one above the oldest transaction. As in the other
    // builders, values in more replace the defaults, so a test names just the columns it cares
    // about.
    FbRow Database(int64_t oit, int64_t next, RecordedRow more = {})
    {
        RecordedRow r = CounterColumns();
        r["MON$DATABASE_NAME"] = "/data/test.fdb";
        r["MON$PAGE_SIZE"] = 8192;
        r["MON$ODS_MAJOR"] = 12;
        r["MON$ODS_MINOR"] = 0;
        r["MON$OLDEST_TRANSACTION"] = Variant::fromInt64(oit);
        r["MON$OLDEST_ACTIVE"] = Variant::fromInt64(oit + 1);
        r["MON$OLDEST_SNAPSHOT"] = Variant::fromInt64(oit + 1);
        r["MON$NEXT_TRANSACTION"] = Variant::fromInt64(next);
        r["MON$PAGE_BUFFERS"] = 2048;
        r["MON$SHUTDOWN_MODE"] = 0;
        r["MON$SWEEP_INTERVAL"] = 0;
        r["MON$READ_ONLY"] = 0;
        r["MON$FORCED_WRITES"] = 1;
        r["MON$PAGES"] = 100;
        r["MON$BACKUP_STATE"] = 0;
        return LayOut(q.Databases, With(r, more));
    }
    FbRow Transaction(int64_t id, int state, int readOnly = 0, RecordedRow more = {})
    {
        RecordedRow r = CounterColumns();
        r["MON$TRANSACTION_ID"] = Variant::fromInt64(id);
        r["MON$ATTACHMENT_ID"] = Variant::fromInt64(7);
        r["MON$STATE"] = state;
        // A fixed start of 60 s before kStart: the same transaction built again later keeps its
        // start time, so rebuilding it is no change.
        r["MON$TIMESTAMP"] = Variant::fromDateTime(kStart - 60 * kSecond);
        r["MON$ISOLATION_MODE"] = 2;
        r["MON$READ_ONLY"] = readOnly;
        return LayOut(q.Transactions, With(r, more));
    }
    FbRow Attachment(int64_t id, RecordedRow more = {})
    {
        RecordedRow r = CounterColumns();
        r["MON$ATTACHMENT_ID"] = Variant::fromInt64(id);
        r["MON$STATE"] = 1;
        r["MON$USER"] = "SYSDBA";
        r["MON$CHARACTER_SET_ID"] = 4;
        r["MON$TIMESTAMP"] = Variant::fromDateTime(kStart - 120 * kSecond);
        r["MON$REMOTE_PROCESS"] = "/usr/bin/isql";
        r["MON$SYSTEM_FLAG"] = 0;
        return LayOut(q.Attachments, With(r, more));
    }
    FbRow Statement(int64_t id, double startedSecondsAgo, RecordedRow more = {})
    {
        RecordedRow r = CounterColumns();
        r["MON$STATEMENT_ID"] = Variant::fromInt64(id);
        r["MON$ATTACHMENT_ID"] = Variant::fromInt64(7);
        r["MON$TRANSACTION_ID"] = Variant::fromInt64(50);
        r["MON$STATE"] = 1;
        // Unlike transactions and attachments, the start is counted back from the current clock.
        // The same call made after a cycle therefore gives a later start.
        r["MON$TIMESTAMP"] = Variant::fromDateTime(Now() - startedSecondsAgo * kSecond);
        r["MON$SQL_TEXT"] = "select * from t";
        return LayOut(q.Statements, With(r, more));
    }
    // The record statistics get an id of their own, statId + 1000, so mixing up the two id columns
    // would show.
    FbRow TableStat(int64_t statId, const std::string& table, int64_t seqReads)
    {
        RecordedRow r = CounterColumns();
        r["MON$STAT_ID"] = Variant::fromInt64(statId);
        r["MON$STAT_GROUP"] = 2;
        r["MON$TABLE_NAME"] = table;
        r["MON$RECORD_STAT_ID"] = Variant::fromInt64(statId + 1000);
        r["MON$RECORD_SEQ_READS"] = Variant::fromInt64(seqReads);
        return LayOut(q.TableStats, r);
    }

    // Replaces the table's rows; they are served again on each refresh until the next call for
    // that table.
    void Rows(TMonitoringTable t, std::vector<FbRow> rows) { src->Set(t, std::move(rows)); }
    void LoadFirst()
    {
        TSetUpFacts facts;
        e.FirstLoad({}, facts);
    }
    // The clock moves before the refresh, so the cycle sees the new time; refreshing first would
    // give ages and rates one second short.
    TCycleOutcome Cycle()
    {
        clock->advance(1000);
        return e.DataRefresh({});
    }
    // Resets the flags so that a test can tell what the next cycle alone stored back.
    void ClearModified()
    {
        e.S.DatabasesList.SetModified(false);
        e.S.TransactionsList.SetModified(false);
        e.S.AttachmentsList.SetModified(false);
        e.S.StatementsList.SetModified(false);
        e.S.TableStatsList.SetModified(false);
        e.S.AlarmsList.SetModified(false);
    }
    int AlarmsOfType(int type) const
    {
        int n = 0;
        for (int i = 0; i < e.S.AlarmsList.Count(); ++i) n += e.S.AlarmsList.At(i).AlarmTyp == Variant(type);
        return n;
    }
};

TEST_F(Engine, AQuietServerCausesNoWriteBackAndMovedCountersShowExecutingForOneCycle)
{
    Rows(TMonitoringTable::Databases, {Database(10, 20)});
    Rows(TMonitoringTable::Transactions, {Transaction(50, 1)});
    Rows(TMonitoringTable::Attachments, {Attachment(7)});
    Rows(TMonitoringTable::Statements, {Statement(3, 1)});
    Rows(TMonitoringTable::TableStats, {TableStat(1, "T1", 5)});
    LoadFirst();
    // One cycle runs before the flags are cleared, so that whatever the first refresh after the
    // load stores is not taken for a change.
    Cycle();
    ClearModified();
    const TCycleOutcome quiet = Cycle();
    EXPECT_FALSE(quiet.Raised);
    EXPECT_FALSE(e.S.DatabasesList.Modified());
    EXPECT_FALSE(e.S.TransactionsList.Modified());
    EXPECT_FALSE(e.S.AttachmentsList.Modified());
    EXPECT_FALSE(e.S.StatementsList.Modified());
    EXPECT_FALSE(e.S.TableStatsList.Modified());

    // Page fetches jump to 500 while the server's state stays 1. The movement alone turns the
    // shown state to EXECUTING.
    Rows(TMonitoringTable::Statements, {Statement(3, 1, {{"MON$PAGE_FETCHES", Variant::fromInt64(500)}})});
    Cycle();
    EXPECT_TRUE(e.S.StatementsList.Modified());
    EXPECT_EQ(e.S.StatementsList.At(0).State_Desc, Variant("EXECUTING"));
    EXPECT_EQ(e.S.StatementsList.At(0).Fetches, Variant(500));
    // The same rows again: nothing moved, so the state goes back to the server's.
    Cycle();
    EXPECT_EQ(e.S.StatementsList.At(0).State, Variant(1));
    EXPECT_EQ(e.S.StatementsList.At(0).State_Desc, Variant("ACTIVE"));
}

TEST_F(Engine, VanishedRowsAreArchivedAsFinishedOrRemoved)
{
    Rows(TMonitoringTable::Databases, {Database(10, 20)});
    Rows(TMonitoringTable::Transactions, {Transaction(50, 1), Transaction(51, 1)});
    Rows(TMonitoringTable::Attachments, {Attachment(7), Attachment(8)});
    Rows(TMonitoringTable::Statements, {Statement(3, 1), Statement(4, 1)});
    // Two rows share stat id 1, so the table name is needed to tell which of them vanished.
    Rows(TMonitoringTable::TableStats, {TableStat(1, "T1", 5), TableStat(1, "T2", 5), TableStat(2, "T1", 5)});
    LoadFirst();
    Cycle();
    Rows(TMonitoringTable::Transactions, {Transaction(51, 1)});
    Rows(TMonitoringTable::Attachments, {Attachment(7)});
    Rows(TMonitoringTable::Statements, {Statement(4, 1)});
    Rows(TMonitoringTable::TableStats, {TableStat(1, "T1", 5), TableStat(2, "T1", 5)});
    Cycle();

    const RTransaction t = e.S.TransactionsList.At(0);
    EXPECT_EQ(t.Transaction_ID, Variant(50));
    EXPECT_EQ(t.State, Variant(100));
    EXPECT_EQ(t.State_Desc, Variant("FINISHED"));
    // Two cycles have passed, so the clock stands at kStart + 2 s and the transaction, begun at
    // kStart - 60 s, ran for 62 s. The tolerance is in days, below a tenth of a millisecond.
    EXPECT_NEAR(t.ExecutionTime.toDouble(), Now() - (kStart - 60 * kSecond), 1e-9);
    EXPECT_EQ(e.S.TransactionsList.At(1).State, Variant(1));
    EXPECT_EQ(e.S.AttachmentsList.Count(), 2);
    EXPECT_EQ(e.S.AttachmentsList.At(1).State_Desc, Variant("FINISHED"));
    EXPECT_EQ(e.S.StatementsList.At(0).State_Desc, Variant("FINISHED"));
    ASSERT_EQ(e.S.TableStatsList.Count(), 2);  // only the vanished row went
    for (int i = 0; i < 2; ++i) EXPECT_NE(e.S.TableStatsList.At(i).Table_Name, Variant("T2"));

    // A finished key that the server reports again lives on with the server's state.
    Rows(TMonitoringTable::Transactions, {Transaction(50, 1), Transaction(51, 1)});
    Cycle();
    EXPECT_EQ(e.S.TransactionsList.At(0).State_Desc, Variant("ACTIVE"));
}

TEST_F(Engine, RenumberedTableStatisticsReplaceTheirRowsWithoutGrowing)
{
    Rows(TMonitoringTable::Databases, {Database(10, 20)});
    std::vector<FbRow> rows;
    for (int i = 0; i < 50; ++i) rows.push_back(TableStat(10 + i, "T" + std::to_string(i), i));
    Rows(TMonitoringTable::TableStats, rows);
    LoadFirst();
    for (int shift = 1; shift <= 5; ++shift) {
        std::vector<FbRow> renumbered;
        // Every id moves up by one while the names stay. T0 goes from 10 to 11, so its old key
        // vanishes and a new one appears in the same cycle, and the list must still hold 50.
        for (int i = 0; i < 50; ++i) renumbered.push_back(TableStat(10 + i + shift, "T" + std::to_string(i), i));
        Rows(TMonitoringTable::TableStats, renumbered);
        Cycle();
        EXPECT_EQ(e.S.TableStatsList.Count(), 50);
        EXPECT_EQ(e.S.ilLastTableStats.size(), 50u);
    }
    // After five shifts T0 stands under 10 + 5 = 15.
    const Variant found = e.S.TableStatsList.FindEx(Variant(15), Variant(2), Variant("T0"));
    ASSERT_FALSE(found.isNull());
}

// A cycle that ends in the middle of the table statistics leaves half a key list: the next one
// must still see which objects vanished since the last full cycle.
TEST_F(Engine, TableStatisticsVanishAfterACycleThatEndedHalfway)
{
    Rows(TMonitoringTable::Databases, {Database(10, 20)});
    Rows(TMonitoringTable::TableStats, {TableStat(10, "A", 1), TableStat(11, "B", 1), TableStat(12, "C", 1)});
    LoadFirst();
    // Text in a numeric column makes the refresh raise when it reaches this row. The column is
    // found by name, since its position depends on the query.
    FbRow unreadable = TableStat(13, "X", 1);
    const std::vector<std::string> columns = SelectedColumns(q.TableStats);
    unreadable[static_cast<size_t>(std::find(columns.begin(), columns.end(), "MON$RECORD_SEQ_READS") - columns.begin())] =
        "many";
    // The unreadable row comes last, so the keys of A and of B under its new id are already noted
    // when the cycle ends.
    Rows(TMonitoringTable::TableStats, {TableStat(10, "A", 1), TableStat(21, "B", 1), unreadable});
    ASSERT_TRUE(Cycle().Raised);
    // The very rows whose keys the halfway cycle had put down.
    Rows(TMonitoringTable::TableStats, {TableStat(10, "A", 1), TableStat(21, "B", 1), TableStat(13, "X", 1)});
    ASSERT_FALSE(Cycle().Raised);
    // Both keys vanished in the halfway cycle. Comparing with that cycle's partial keys would miss
    // them, as the rows now match the ones it had noted.
    EXPECT_TRUE(e.S.TableStatsList.FindEx(Variant(11), Variant(2), Variant("B")).isNull());
    EXPECT_TRUE(e.S.TableStatsList.FindEx(Variant(12), Variant(2), Variant("C")).isNull());
    EXPECT_FALSE(e.S.TableStatsList.FindEx(Variant(21), Variant(2), Variant("B")).isNull());
    EXPECT_EQ(e.S.TableStatsList.Count(), 3);
    EXPECT_EQ(e.S.ilLastTableStats, e.S.ilCurrentTableStats);
}

TEST_F(Engine, TableStatisticsMergeByKeyWhateverTheRowOrder)
{
    Rows(TMonitoringTable::Databases, {Database(10, 20)});
    Rows(TMonitoringTable::TableStats, {TableStat(1, "T1", 5), TableStat(2, "T2", 5), TableStat(3, "T3", 5)});
    LoadFirst();
    // Reversed, with a new row in the middle and a counter moved on the last.
    FbRow again = TableStat(4, "T4", 7);
    again[static_cast<size_t>(e.Fields.FieldIndexTableStatsStatGroup)] = 3;  // the key ignores the group
    // Each known row arrives in another position than before, and T4 comes twice: first with 1
    // read, then with 7. The later row wins, so the list ends with four records and T4 at 7.
    Rows(TMonitoringTable::TableStats, {TableStat(3, "T3", 6), TableStat(4, "T4", 1), again, TableStat(2, "T2", 5),
                                        TableStat(1, "T1", 9)});
    Cycle();
    const auto& list = e.S.TableStatsList;
    ASSERT_EQ(list.Count(), 4) << "a key met twice in one cycle is appended once and then refreshed";
    const auto seqReadsOf = [&](int statId, const char* name) {
        // A negative result means the key is not in the list.
        const int at = list.FindExNear(statId, name, 0);
        return at < 0 ? Variant::null() : list.At(at).Record_Seq_Reads;
    };
    EXPECT_EQ(seqReadsOf(1, "T1"), Variant(9));
    EXPECT_EQ(seqReadsOf(2, "T2"), Variant(5));
    EXPECT_EQ(seqReadsOf(3, "T3"), Variant(6));
    EXPECT_EQ(seqReadsOf(4, "T4"), Variant(7));
}

TEST_F(Engine, TableStatisticsWithoutAStatIdAreLeftOutInsteadOfPiledUp)
{
    Rows(TMonitoringTable::Databases, {Database(10, 20)});
    FbRow a = TableStat(0, "T2", 5), b = TableStat(0, "T3", 5);
    // A row without a stat id has no key to be found by; if it were stored, each cycle would
    // append it again.
    a[static_cast<size_t>(e.Fields.FieldIndexTableStatsStatID)] = Variant::null();
    b[static_cast<size_t>(e.Fields.FieldIndexTableStatsStatID)] = Variant::null();
    Rows(TMonitoringTable::TableStats, {TableStat(1, "T1", 5), a, b});
    LoadFirst();
    // Five cycles make any growth plain: two stray rows a cycle would leave eleven or more records
    // instead of one.
    for (int i = 0; i < 5; ++i) Cycle();
    ASSERT_EQ(e.S.TableStatsList.Count(), 1);
    EXPECT_EQ(e.S.TableStatsList.At(0).Table_Name, Variant("T1"));
}

TEST_F(Engine, ConnectedUsersFallToNoneWhenTheLastAttachmentVanishes)
{
    Rows(TMonitoringTable::Databases, {Database(10, 20)});
    // Two attachments under different user names, so two connected users.
    Rows(TMonitoringTable::Attachments, {Attachment(7), Attachment(8, {{"MON$USER", "ALICE"}})});
    LoadFirst();
    Cycle();
    EXPECT_EQ(e.S.DisplayConnectedUsers, 2);
    // An empty result must still refresh the count; a path that works per row would leave it at 2.
    Rows(TMonitoringTable::Attachments, {});
    Cycle();
    EXPECT_EQ(e.S.DisplayConnectedUsers, 0);
}

TEST_F(Engine, TableStatisticsCompareWithTheRecordsTheListHoldsNow)
{
    Rows(TMonitoringTable::Databases, {Database(10, 20)});
    Rows(TMonitoringTable::TableStats, {TableStat(1, "T1", 5), TableStat(2, "T2", 5), TableStat(3, "T3", 5)});
    LoadFirst();
    Cycle();
    auto& list = e.S.TableStatsList;
    const auto seqReads = [&] {
        std::vector<int64_t> v;
        for (int i = 0; i < list.Count(); ++i) v.push_back(list.At(i).Record_Seq_Reads.toInt64());
        return v;
    };

    // A record changed apart from the refresh is compared as it stands, so the server's value returns.
    RTableStats changed = list.GetTableStats(1);
    changed.Record_Seq_Reads = 99;
    list.SetTableStats(1, changed);
    ClearModified();
    Cycle();
    EXPECT_TRUE(list.Modified());
    EXPECT_EQ(seqReads(), (std::vector<int64_t>{5, 5, 5}));

    // After a row vanished the others are still told apart: a moved counter lands on its own record.
    Rows(TMonitoringTable::TableStats, {TableStat(2, "T2", 5), TableStat(3, "T3", 5)});
    Cycle();
    Rows(TMonitoringTable::TableStats, {TableStat(2, "T2", 5), TableStat(3, "T3", 8)});
    ClearModified();
    Cycle();
    EXPECT_EQ(seqReads(), (std::vector<int64_t>{5, 8}));
    ClearModified();
    Cycle();
    EXPECT_FALSE(list.Modified());
}

TEST_F(Engine, StatementsAndTransactionsCompareWithTheRecordsTheListHoldsNow)
{
    Rows(TMonitoringTable::Databases, {Database(10, 20)});
    Rows(TMonitoringTable::Transactions, {Transaction(50, 1), Transaction(51, 1), Transaction(52, 1)});
    Rows(TMonitoringTable::Statements, {Statement(3, 1), Statement(4, 1), Statement(5, 1)});
    LoadFirst();
    Cycle();
    Cycle();
    const auto fetches = [](const auto& list) {
        std::vector<int64_t> v;
        for (int i = 0; i < list.Count(); ++i) v.push_back(list.At(i).Fetches.toInt64());
        return v;
    };
    // One vector serves both lists, because statements and transactions are built from the same
    // counter defaults and there are three of each.
    const std::vector<int64_t> server = fetches(e.S.StatementsList);

    // Records changed apart from the refresh are compared as they stand, so the server's values return.
    RStatement statement = e.S.StatementsList.GetStatement(1);
    statement.Fetches = 99;
    e.S.StatementsList.SetStatement(1, statement);
    RTransaction transaction = e.S.TransactionsList.GetTransaction(2);
    transaction.Fetches = 99;
    e.S.TransactionsList.SetTransaction(2, transaction);
    ClearModified();
    Cycle();
    EXPECT_TRUE(e.S.StatementsList.Modified());
    EXPECT_TRUE(e.S.TransactionsList.Modified());
    EXPECT_EQ(fetches(e.S.StatementsList), server);
    EXPECT_EQ(fetches(e.S.TransactionsList), server);
    // The counter went from 99 back to the server's value. Any difference from the stored record
    // counts as movement, so the statement shows EXECUTING.
    EXPECT_EQ(e.S.StatementsList.At(1).State_Desc, Variant("EXECUTING"));

    // A statement that appears before the known ones moves their records: each row still lands on
    // its own record, and a quiet cycle stores nothing back.
    Rows(TMonitoringTable::Statements, {Statement(3, 1), Statement(4, 1), Statement(5, 1),
                                        Statement(2, 1, {{"MON$PAGE_FETCHES", Variant::fromInt64(7)}})});
    Cycle();
    Rows(TMonitoringTable::Statements,
         {Statement(2, 1, {{"MON$PAGE_FETCHES", Variant::fromInt64(7)}}), Statement(3, 1),
          Statement(4, 1, {{"MON$PAGE_FETCHES", Variant::fromInt64(8)}}), Statement(5, 1)});
    Cycle();
    // Statement 2 leads with 7 and statement 4 has its new 8, while 3 and 5 keep the server's
    // values.
    EXPECT_EQ(fetches(e.S.StatementsList), (std::vector<int64_t>{7, server[0], 8, server[2]}));
    Cycle();  // the moved statement shows the server's state again
    ClearModified();
    Cycle();
    EXPECT_FALSE(e.S.StatementsList.Modified());
}

TEST_F(Engine, AnAttachmentsSystemFlagIsComparedByItsLookedUpText)
{
    Rows(TMonitoringTable::Databases, {Database(10, 20)});
    LoadFirst();
    // A sequence, not separate cases: storedBack depends on the step before. Null after SYSTEM is
    // a change to USER, but null after null is not, although a null flag never equals the
    // looked-up text. A code without a name shows as "Code 99".
    struct Step {
        Variant flag;
        const char* shown;
        bool storedBack;
    };
    const Step steps[] = {{0, "USER", true}, {0, "USER", false}, {1, "SYSTEM", true}, {Variant::null(), "USER", true},
                          {Variant::null(), "USER", false}, {99, "Code 99", true}, {99, "Code 99", false}};
    for (const Step& step : steps) {
        Rows(TMonitoringTable::Attachments, {Attachment(7, {{"MON$SYSTEM_FLAG", step.flag}})});
        ClearModified();
        Cycle();
        ASSERT_EQ(e.S.AttachmentsList.Count(), 1);
        EXPECT_EQ(e.S.AttachmentsList.At(0).System_Flag_Desc, Variant(step.shown)) << step.flag.displayText();
        // The first step appends the attachment instead of comparing it, so its modified flag is
        // left unchecked.
        if (&step != &steps[0]) EXPECT_EQ(e.S.AttachmentsList.Modified(), step.storedBack) << step.flag.displayText();
    }
}

TEST_F(Engine, StuckTransactionAlarmIsRaisedAndFinishedKeepingTheModifiedFlag)
{
    // With the next transaction at 20, none of the numbers below lies 100 behind, so the first
    // cycle raises nothing.
    e.Opt.AlmStuckTransactionsCount = 100;
    Rows(TMonitoringTable::Databases, {Database(10, 20)});
    Rows(TMonitoringTable::Transactions,
         {Transaction(50, 1), Transaction(51, 1, /*readOnly*/ 1), Transaction(52, 0), Transaction(5000, 1)});
    LoadFirst();
    Cycle();
    EXPECT_EQ(AlarmsOfType(almStuckTransaction), 0);

    // 500 transactions later the read-write, active transaction 50 is older than the limit; the
    // read-only one and the idle one are not alarmed, nor the young one.
    ClearModified();
    // Next is now 520, which puts transaction 50 at 470 behind, past the limit of 100. Number 5000
    // lies ahead of it.
    Rows(TMonitoringTable::Databases, {Database(10, 520)});
    Cycle();  // the database row is refreshed first, so its limit counts in the same cycle
    EXPECT_EQ(AlarmsOfType(almStuckTransaction), 1);
    EXPECT_EQ(e.S.TransactionsList.At(0).Alarm, Variant(1));
    EXPECT_EQ(e.S.TransactionsList.At(1).Alarm, Variant(0));
    EXPECT_EQ(e.S.TransactionsList.At(2).Alarm, Variant(0));
    EXPECT_FALSE(e.S.TransactionsList.Modified());  // raising left the flag as it was
    EXPECT_EQ(e.S.EmailAlarmList.size(), 1u);

    // The transaction ends: its alarm is finished in the same cycle.
    Rows(TMonitoringTable::Transactions, {Transaction(51, 1, 1), Transaction(52, 0), Transaction(5000, 1)});
    Cycle();
    EXPECT_EQ(e.S.TransactionsList.At(0).State_Desc, Variant("FINISHED"));
    // The mark on the archived transaction is cleared and the alarm keeps its place in the list,
    // with -1 for the transaction.
    EXPECT_EQ(e.S.TransactionsList.At(0).Alarm, Variant(0));
    EXPECT_EQ(e.S.AlarmsList.At(0).Transaction_ID, Variant(-1));
}

TEST_F(Engine, SlowStatementNeedsMoreWholeSecondsThanTheLimit)
{
    e.Opt.AlmSlowStatments = true;
    // Ages are cut to whole seconds before the test: 5.9 s counts as 5, which is not more than 5,
    // while 6.0 s counts as 6 and is alarmed.
    e.Opt.AlmSlowStatmentTime = 5;
    e.Opt.AlmExcessTableScans = false;
    Rows(TMonitoringTable::Databases, {Database(10, 20)});
    // The start time is kept from the first row; the next cycle comes 1 s later.
    Rows(TMonitoringTable::Statements, {Statement(3, 4.9), Statement(4, 5.0)});
    LoadFirst();
    // The changed page reads force a write-back, and the slow test runs with it. The start given
    // here is the current time, but the one stored at the load is what counts.
    Rows(TMonitoringTable::Statements,
         {Statement(3, 0, {{"MON$PAGE_READS", 99}}), Statement(4, 0, {{"MON$PAGE_READS", 99}})});
    Cycle();  // 5.9 s and 6.0 s
    EXPECT_EQ(AlarmsOfType(almSlowStatement), 1);
    EXPECT_EQ(e.S.StatementsList.At(0).Alarm2, Variant(0));
    EXPECT_EQ(e.S.StatementsList.At(1).Alarm2, Variant(4));

    // Going back from EXECUTING to the server's state is a write-back too (statement 3 is 6.9 s
    // old then); a row that does not change at all is left alone.
    Cycle();
    EXPECT_EQ(AlarmsOfType(almSlowStatement), 2);
    // Both statements are far older now, yet the rows are unchanged and the number of alarms stays
    // at 2.
    clock->advance(60000);
    Cycle();
    EXPECT_EQ(AlarmsOfType(almSlowStatement), 2);
    Rows(TMonitoringTable::Statements, {});
    Cycle();
    EXPECT_EQ(e.S.StatementsList.At(1).Alarm2, Variant(0));
    // Both statements vanished, so their alarms are closed by setting the statement to -1; the
    // alarms themselves remain.
    EXPECT_EQ(e.S.AlarmsList.At(0).Statement_ID, Variant(-1));
    EXPECT_EQ(e.S.AlarmsList.At(1).Statement_ID, Variant(-1));
}

// A statement's alarms are updated from the row the cycle compared, also when a statement that
// came in the same cycle stands before it in the list.
TEST_F(Engine, StatementAlarmsFollowTheirStatementWhenOneComesBeforeIt)
{
    e.Opt.AlmSlowStatments = true;
    e.Opt.AlmSlowStatmentTime = 5;
    e.Opt.AlmExcessTableScans = true;
    e.Opt.AlmExcessTableScanPercent = 50;
    e.Opt.AlmExcessTableScanReads = 10;
    Rows(TMonitoringTable::Databases, {Database(10, 20)});
    Rows(TMonitoringTable::Transactions, {Transaction(50, 1)});
    Rows(TMonitoringTable::Attachments, {Attachment(7)});
    Rows(TMonitoringTable::Statements, {Statement(3, 1), Statement(4, 30)});
    LoadFirst();
    // Starts from a 30 s old statement and changes sequential reads and state, so the row differs
    // from the stored one and its alarms are looked at again.
    const auto moved = [&](int64_t id, int reads, int state) {
        return Statement(id, 30, {{"MON$RECORD_SEQ_READS", reads}, {"MON$STATE", state}});
    };
    Rows(TMonitoringTable::Statements, {Statement(3, 1), moved(4, 100, 1)});
    Cycle();
    // Statement 4 raises both: it is older than 5 s, and its 100 sequential reads pass the limit
    // of 10.
    ASSERT_EQ(e.S.AlarmsList.Count(), 2);
    // Statement 2 arrives in front, which moves statement 4 from index 1 to 2 in the very cycle
    // that updates its alarms. An index taken before the insertion would point at statement 3.
    Rows(TMonitoringTable::Statements, {Statement(2, 1), Statement(3, 1), moved(4, 200, 2)});
    Cycle();
    ASSERT_EQ(e.S.AlarmsList.Count(), 2);
    const int at = e.S.StatementsList.FindStatement(4).toInt();
    ASSERT_EQ(at, 2);
    for (int i = 0; i < 2; ++i) {
        const RAlarm& a = e.S.AlarmsList.At(i);
        EXPECT_EQ(a.State, e.S.StatementsList.At(at).State) << i;
        ASSERT_TRUE(a.PageInputs) << i;
        // Compares addresses, not contents: the alarm must share the row the list holds now, not
        // keep an older one.
        EXPECT_EQ(a.PageInputs->Statement.get(), e.S.StatementsList.RowAt(at).get()) << i;
        EXPECT_EQ(AlarmPageText(a), BuildAlarmPage(a, a.AlarmTyp.toInt(), 4, e.Alarms.Page)) << i;
    }
}

TEST_F(Engine, TotalsComeFromTheDatabaseRowOrFromTheAttachmentsWhenItCountsNothing)
{
    Rows(TMonitoringTable::Databases, {Database(10, 20, {{"MON$PAGE_READS", 1000}, {"MON$MEMORY_USED", 4096}})});
    Rows(TMonitoringTable::Transactions, {Transaction(50, 1)});
    Rows(TMonitoringTable::Attachments, {Attachment(7, {{"MON$PAGE_READS", 30}}), Attachment(8, {{"MON$PAGE_READS", 40}})});
    Rows(TMonitoringTable::Statements, {Statement(3, 1)});
    LoadFirst();
    Cycle();
    EXPECT_EQ(e.S.TotalReads, 1000);
    EXPECT_EQ(e.S.TotalUsedMem, 4096);
    EXPECT_EQ(e.S.TotalAttachments, 2);
    EXPECT_EQ(e.S.TotalTransactions, 1);

    // The attachments are used when the database row reports nothing, so each of these counters is
    // put to zero.
    RecordedRow zeros;
    for (const char* c : {"MON$PAGE_READS", "MON$PAGE_WRITES", "MON$PAGE_FETCHES", "MON$MEMORY_USED", "MON$MEMORY_ALLOCATED"})
        zeros[c] = 0;
    Rows(TMonitoringTable::Databases, {Database(10, 20, zeros)});
    Cycle();
    // 30 + 40 from the two attachments. Fetches were not set, so both attachments carry the
    // default of 13.
    EXPECT_EQ(e.S.TotalReads, 70);
    EXPECT_EQ(e.S.TotalFetches, 2 * 13);
}

TEST_F(Engine, RatesAndAveragesAcrossCycles)
{
    Rows(TMonitoringTable::Databases, {Database(10, 20, {{"MON$PAGE_READS", 0}})});
    LoadFirst();
    // Sets the starting point for the averages to the moment of the load, so the elapsed time is
    // 1000 ms after one cycle and 2000 ms after two.
    e.S.SaveTicks = GetTickCount();
    Cycle();
    Rows(TMonitoringTable::Databases, {Database(10, 20, {{"MON$PAGE_READS", 2000}})});
    Cycle();  // 2000 pages in 1000 ms
    EXPECT_EQ(e.S.DisplayCurrentReads, 2000);
    // The average spans both cycles: 2000 pages in 2000 ms make 1000 a second, half the current
    // rate.
    EXPECT_EQ(e.S.AvarageReads, 1000);
    Rows(TMonitoringTable::Databases, {Database(10, 20, {{"MON$PAGE_READS", 1000}})});
    Cycle();  // a counter that drops reads as 0, not negative
    EXPECT_EQ(e.S.DisplayCurrentReads, 0);
    // The gap is next minus oldest transaction, 20 - 10.
    EXPECT_EQ(e.S.DisplayTIPSize, TransactionInventorySize(8192, 10));
}

TEST_F(Engine, AnExceptionLeavesTheLaterTablesUnrefreshedAndTheNextCycleStartsNormally)
{
    Rows(TMonitoringTable::Databases, {Database(10, 20)});
    Rows(TMonitoringTable::Attachments, {Attachment(7)});
    LoadFirst();
    // Fails a single fetch, so the second cycle below gets through with the same rows.
    src->FailNextFetch(TMonitoringTable::Transactions, "lost in the middle");
    Rows(TMonitoringTable::Attachments, {Attachment(7), Attachment(8)});
    const TCycleOutcome failed = Cycle();
    EXPECT_TRUE(failed.Raised);
    EXPECT_EQ(failed.ExceptionClass, "FbError");
    EXPECT_EQ(failed.ExceptionMessage, "lost in the middle");
    EXPECT_TRUE(failed.WasConnected);
    // Attachments are refreshed after transactions, so the new attachment 8 is not seen until the
    // next cycle.
    EXPECT_EQ(e.S.AttachmentsList.Count(), 1);
    EXPECT_EQ(src->Commits, 1);  // the commit still ran
    EXPECT_FALSE(e.S.Update);
    const TCycleOutcome next = Cycle();
    EXPECT_FALSE(next.Raised);
    EXPECT_EQ(e.S.AttachmentsList.Count(), 2);
}

TEST_F(Engine, DatabaseWideAlarmsAreRaisedOnceAndTheSweepLimitAgainAfterFallingBelow)
{
    e.Opt.AlmSweepIntervalAutomatic = false;
    e.Opt.AlmSweepIntervalCount = 0;
    // The two settings that raise an alarm by themselves: a sweep interval other than 0 and forced
    // writes off.
    Rows(TMonitoringTable::Databases, {Database(10, 20, {{"MON$SWEEP_INTERVAL", 20000}, {"MON$FORCED_WRITES", 0}})});
    LoadFirst();
    EXPECT_EQ(e.S.SweepInterval, 20000);
    Cycle();
    // The second cycle meets the same conditions, so the counts of 1 below show that a standing
    // condition is not reported again.
    Cycle();
    EXPECT_EQ(AlarmsOfType(almAutomaticSweep), 1);
    EXPECT_EQ(AlarmsOfType(almForcedWrite), 1);
    EXPECT_EQ(AlarmsOfType(almSweepLimit), 1);  // a gap of 0 reaches a limit of 0

    e.Opt.AlmSweepIntervalCount = 5;
    Cycle();  // gap 0 < 5: the latch opens
    // The snapshot moves on far enough to reach the limit of 5. Forced writes are back to the
    // default of 1 here, and the earlier alarm stays in the list, so its count remains 1.
    Rows(TMonitoringTable::Databases, {Database(10, 20, {{"MON$SWEEP_INTERVAL", 20000}, {"MON$OLDEST_SNAPSHOT", 15}})});
    Cycle();
    EXPECT_EQ(AlarmsOfType(almSweepLimit), 2);
    EXPECT_EQ(AlarmsOfType(almForcedWrite), 1);
}

TEST(EngineRules, IntervalMemoryAndInventorySize)
{
    // The work's duration is taken off the interval: 1000 - 950 leaves 50. With less than 50 left,
    // or an overrun, the result is 500 instead.
    EXPECT_EQ(NextUpdateInterval(1000, 950), 50);
    EXPECT_EQ(NextUpdateInterval(1000, 951), 500);
    EXPECT_EQ(NextUpdateInterval(1000, 3000), 500);
    EXPECT_TRUE(EnoughMemoryToOpen(kMinimumFreeMemory));
    EXPECT_FALSE(EnoughMemoryToOpen(kMinimumFreeMemory - 1));
    // The limit itself is still enough; one byte less is not.
    EXPECT_TRUE(EnoughMemoryToGoOn(201ull << 20));
    EXPECT_FALSE(EnoughMemoryToGoOn((201ull << 20) - 1));
    // 8192-byte pages hold (8192 - 20) * 4 = 32688 states: one page up to that gap, two past it.
    EXPECT_EQ(TransactionInventorySize(8192, 32687), 8);
    EXPECT_EQ(TransactionInventorySize(8192, 32688), 16);
}

struct VersionCase {
    int version;
    bool compiled;
};

// The base SetUp has already started version 3.0, so each test has to call Start with its own
// version before it sets rows.
class EngineVersions : public Engine, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(EngineVersions, RefreshPathOfEachServerVersion)
{
    Start(GetParam().version);
    Rows(TMonitoringTable::Databases, {Database(10, 20)});
    Rows(TMonitoringTable::Attachments, {Attachment(7)});
    Rows(TMonitoringTable::Statements, {Statement(3, 1)});
    // Kept as named columns and not as a finished row, so that it can be given an object name
    // later and laid out again.
    RecordedRow compiled = CounterColumns();
    compiled["MON$COMPILED_STATEMENT_ID"] = 77;
    compiled["MON$SQL_TEXT"] = "select 1 from rdb$database";
    // Position 1 in the object type names, which is VIEW.
    compiled["MON$OBJECT_TYPE"] = 1;
    if (GetParam().compiled) Rows(TMonitoringTable::Compiled_Statements, {LayOut(q.Compiled_Statements, compiled)});
    LoadFirst();
    // New counters on the attachment and the statement make the cycle write both back, which is
    // the path that differs by version.
    Rows(TMonitoringTable::Attachments, {Attachment(7, {{"MON$PAGE_READS", 500}})});
    Rows(TMonitoringTable::Statements, {Statement(3, 1, {{"MON$PAGE_READS", 500}})});
    compiled["MON$OBJECT_NAME"] = "P1";
    if (GetParam().compiled) Rows(TMonitoringTable::Compiled_Statements, {LayOut(q.Compiled_Statements, compiled)});
    const TCycleOutcome out = Cycle();
    ASSERT_FALSE(out.Raised) << out.ExceptionMessage;
    const RAttachment a = e.S.AttachmentsList.At(0);
    EXPECT_EQ(a.Reads, Variant(500));
    EXPECT_EQ(e.S.StatementsList.At(0).Reads, Variant(500));
    if (GetParam().version == 25) {
        EXPECT_EQ(a.Record_Locks, Variant(0));  // what only 3.0 reports is 0 after the write-back
        EXPECT_EQ(a.Record_IMGC, Variant(0));
        EXPECT_EQ(a.Idle_Timeout, Variant(0));
    } else {
        // The value comes from the default counters, so the column was read at the right index for
        // this version.
        EXPECT_EQ(a.Record_Locks, Variant(29));
    }
    // Counted over the load and one cycle together. A 0 shows that the table is not queried at all
    // for versions that lack it.
    EXPECT_EQ(src->Fetches[static_cast<size_t>(TMonitoringTable::TableStats)], GetParam().version >= 30 ? 3 : 0);
    EXPECT_EQ(src->Fetches[static_cast<size_t>(TMonitoringTable::Compiled_Statements)], GetParam().compiled ? 2 : 0);
    if (GetParam().compiled) {
        EXPECT_EQ(e.S.CompiledStatementsList.At(0).Object_Name, Variant("P1"));
        EXPECT_EQ(e.S.CompiledStatementsList.At(0).Object_Type, Variant("VIEW"));
    }
}

// Runs the test once per version; compiled statements are expected with 5.0 alone.
INSTANTIATE_TEST_SUITE_P(All, EngineVersions,
                         ::testing::Values(VersionCase{25, false}, VersionCase{30, false}, VersionCase{40, false},
                                           VersionCase{50, true}));

}  // namespace
