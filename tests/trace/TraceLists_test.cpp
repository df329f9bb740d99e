#include "TraceTestSupport.h"

namespace {

RParsed WithId(int id, const char* name = "X")
{
    RParsed p;
    p.ID = id;
    p.EventName = name;
    return p;
}

TEST(ParsedList, EmptyListAndModifiedFlag)
{
    TParsedList list;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.Modified());
    EXPECT_TRUE(list.FindParsed(1).isNull());
    EXPECT_TRUE(list.GetParsed(0).ID.isEmpty());
    EXPECT_THROW(list.GetParsed(-1), std::out_of_range);
    EXPECT_THROW(list.SetParsed(0, RParsed{}), std::out_of_range);
    EXPECT_THROW(list.Delete(0), std::out_of_range);
    EXPECT_THROW(list.Insert(1, RParsed{}), std::out_of_range);
    list.Clear();
    EXPECT_TRUE(list.Modified());
    list.SetModified(false);
    list.Add(WithId(2));
    list.Add(WithId(1));
    list.SetModified(false);
    list.Sort();
    list.Delete(1);
    EXPECT_FALSE(list.Modified());
    EXPECT_EQ(list.GetParsed(0).ID.toInt(), 1);
}

TEST(ParsedList, RecordsComeBackWithEveryValueTypeAndSharedTexts)
{
    TParsedList list;
    RParsed p;
    p.ID = 5;
    p.TimeStamp = Variant::fromDateTime(45000.25);
    p.TraceID = "(1:2)";
    p.AttachmendID = Variant::fromInt64(4294967296LL);
    p.SQL_Hash = Variant::null();
    p.ExecTime = Variant(2.5);
    p.Reads = Variant::fromCurrency(12345);
    p.Writes = Variant(true);
    static const char sqlWithNul[] = "SELECT '\xf6'\r\nFROM X\0Y";
    p.SQL = std::string(sqlWithNul, sizeof sqlWithNul - 1);
    p.NotParsed = "";
    p.EventNameHash = std::vector<uint8_t>(16, 0xab);
    for (int i = 0; i < 3; ++i) list.Add(p);
    const RParsed back = list.GetParsed(2);
    for (const auto& field : ParsedFields()) {
        EXPECT_EQ((back.*field.Member).type(), (p.*field.Member).type()) << field.Name;
        EXPECT_TRUE(back.*field.Member == p.*field.Member) << field.Name;
    }
    EXPECT_EQ(back.SQL.toString().size(), sizeof sqlWithNul - 1);
    EXPECT_EQ(back.EventNameHash, p.EventNameHash);
    EXPECT_TRUE(list.GetParsed(0).RoleName.isEmpty());
    EXPECT_TRUE(list.Field(1, &RParsed::SQL_Hash).isNull());
    EXPECT_TRUE(list.Field(3, &RParsed::SQL).isEmpty());
}

// Each cell is packed in as few bytes as its type needs; the edges of each width and digests of
// any length come back as they went in, and a stored record never changes under a reader that
// took it before the record was replaced.
TEST(ParsedList, PackedCellsKeepEdgeValuesAndStoredRecordsStayAsTheyWere)
{
    struct Case {
        const char* name;
        Variant value;
        std::vector<uint8_t> digest;
    };
    const Case cases[] = {
        {"int min", Variant(INT32_MIN), {}},
        {"int max", Variant(INT32_MAX), std::vector<uint8_t>(3, 0x01)},
        {"negative int64", Variant::fromInt64(-5000000000LL), std::vector<uint8_t>(16, 0xff)},
        {"false", Variant(false), std::vector<uint8_t>(40, 0x7f)},
        {"negative currency", Variant::fromCurrency(-1), {}},
        {"date", Variant::fromDateTime(-0.5), {}},
        {"empty text", Variant(""), {}},
    };
    TParsedList list;
    for (const Case& c : cases) {
        RParsed p = WithId(1);
        p.StatementID = c.value;
        p.RecordFetched = c.value;
        p.EventNameHash = c.digest;
        list.AddSequenced(p, 9);
        const RParsed back = list.GetParsed(list.Count() - 1);
        EXPECT_EQ(back.StatementID.type(), c.value.type()) << c.name;
        EXPECT_TRUE(back.StatementID == c.value) << c.name;
        EXPECT_TRUE(back.RecordFetched == c.value) << c.name;
        EXPECT_TRUE(back.TraceID.isEmpty()) << c.name;
        EXPECT_EQ(back.EventNameHash, c.digest) << c.name;
        EXPECT_TRUE(list.Field(list.Count() - 1, &RParsed::RecordFetched) == c.value) << c.name;
    }

    // A table-statistics text with its header and asterisk lines is stored in two parts and
    // comes back whole, to the statistics too; one without them stays one text.
    const std::string stars(20, '*');
    for (const std::string& table : {"Table   Natural\r\n" + stars + "\r\nT1       3\r\nT2       4", "Table   Natural\r\n" + stars + "\r\n",
                                     std::string("Table   Natural\r\nT1       3\r\nT2       4"), std::string("T1\nT2")}) {
        RParsed p = WithId(3);
        p.TableStatistic = table;
        list.Add(p);
        EXPECT_EQ(Text(list.GetParsed(list.Count() - 1).TableStatistic), table);
        EXPECT_EQ(Text(list.Field(list.Count() - 1, &RParsed::TableStatistic)), table);
        RParsedStatistics cells;
        list.GetStatisticCells(list.Count() - 1, cells);
        EXPECT_EQ(Text(cells.TableStatistic.ToVariant()), table);
    }

    const TParsedRecord before = list.Record(0);
    RParsed changed = WithId(2, "Y");
    changed.SQL = "SELECT 2";
    list.SetParsed(0, changed);
    EXPECT_EQ(list.Sequence(0), 9u);
    EXPECT_EQ(Text(list.GetParsed(0).SQL), "SELECT 2");
    RParsedStatistics old;
    TParsedList::StatisticCellsOf(before, old);
    EXPECT_EQ(old.EventName.Text, "X");
    EXPECT_TRUE(old.SQL.IsNullOrEmpty());
}

TEST(ParsedList, SortFindInsertAndGrowth)
{
    TParsedList list;
    for (int id : {30, 10, 20, 10}) list.Add(WithId(id));
    list.Sort();
    EXPECT_EQ(list.FindParsed(10).toInt(), 0);  // the first of two equal IDs
    EXPECT_EQ(list.FindParsed(20).toInt(), 2);
    EXPECT_TRUE(list.FindParsed(15).isNull());
    list.Insert(4, WithId(40));
    list.Insert(0, WithId(5));
    EXPECT_EQ(list.GetParsed(0).ID.toInt(), 5);
    EXPECT_EQ(list.GetParsed(5).ID.toInt(), 40);

    TParsedList big;
    for (int i = 25000; i > 0; --i) big.Add(WithId(i, i % 2 ? "odd" : "even"));
    EXPECT_EQ(big.Count(), 25000);
    big.Sort();
    for (int i : {0, 1, 20000, 24999}) EXPECT_EQ(big.GetParsed(i).ID.toInt(), i + 1);
    EXPECT_EQ(Text(big.GetParsed(20000).EventName), "odd");
    EXPECT_EQ(big.FindParsed(20001).toInt(), 20000);
}

// Workers pack events away from the list with their own table of repeated texts; a clear of the
// list between packing and hand-over, or while the statistics read cells, must leave no text
// dangling (the address sanitizer build sees a use after free).
// A text of a megabyte or more is held as the cell it came in rather than copied into the list's
// blocks; it must live exactly as long as a copied one would.
class PackedText : public ::testing::TestWithParam<size_t> {};

TEST_P(PackedText, PackedBatchesAndPinnedCellsOutliveAClear)
{
    TParsedList list;
    auto batch = std::make_unique<TParsedBatch>();
    RParsed event = WithId(7, "EXECUTE_STATEMENT_FINISH");
    event.DatabaseName = "shop.fdb";
    const std::string sql = "SELECT " + std::string(GetParam(), 'x') + " FROM T";
    event.SQL = sql;

    batch->BeginFor(list);
    batch->Add(event, 1);
    batch->AddGap(2);
    list.SetModified(false);
    list.AddBatch(*batch);
    EXPECT_TRUE(list.Modified());
    EXPECT_EQ(batch->Count(), 0u);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GapCount(), 1u);
    EXPECT_EQ(list.Sequence(0), 1u);

    // Packed with the texts the list already shares, then the list is cleared before the
    // hand-over; the list must hold those texts itself once the worker has gone.
    batch->BeginFor(list);
    batch->Add(event, 3);
    {
        RParsedStatistics cells;
        list.GetStatisticCells(0, cells);
        list.Clear();
        EXPECT_EQ(cells.SQL.Text, sql);
        EXPECT_EQ(cells.DatabaseName.Text, "shop.fdb");
    }
    list.AddBatch(*batch);
    batch.reset();
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(Text(list.GetParsed(0).SQL), sql);
    EXPECT_EQ(Text(list.GetParsed(0).DatabaseName), "shop.fdb");

    // A batch begun after a clear shares nothing of the texts before it.
    batch = std::make_unique<TParsedBatch>();
    batch->BeginFor(list);
    batch->Add(event, 4);
    list.AddBatch(*batch);
    list.Clear();
    batch->BeginFor(list);
    batch->Add(event, 5);
    list.AddBatch(*batch);
    batch.reset();
    EXPECT_EQ(Text(list.GetParsed(0).SQL), sql);
    EXPECT_EQ(list.Sequence(0), 5u);

    // Every way out of the list gives the same text; a grid cell only its start.
    RParsedStatistics cells;
    list.GetStatisticCells(0, cells);
    EXPECT_EQ(cells.SQL.ToVariant().textView(), sql);
    EXPECT_EQ(list.Field(0, &RParsed::SQL).textView(), sql);
    EXPECT_EQ(list.ShownField(0, &RParsed::SQL).textView(), std::string_view(sql).substr(0, kTraceViewPrefixBytes));
    event.NotParsed = sql;
    list.Add(event);
    EXPECT_EQ(Text(list.GetParsed(1).NotParsed), sql);
    EXPECT_GE(list.MemoryBytes(), 2 * sql.size());
}

INSTANTIATE_TEST_SUITE_P(ShortAndHeld, PackedText, ::testing::Values(size_t(300), size_t(3) << 20));

TEST(ParsedDataSource, ColumnsGoByColumnNotByFieldPosition)
{
    TParsedList list;
    RParsed p = WithId(1, "Trace started");
    p.Parameters = "param0";
    p.TriggerName = "TRG";
    p.RecordFetched = Variant::fromInt64(3);
    list.Add(p);
    TParsedDataSource source(&list, ParsedColumns());
    EXPECT_EQ(source.GetRecordCount(), 1);
    EXPECT_EQ(ParsedColumns().size(), 30u);
    EXPECT_EQ(Text(source.GetValue(0, 19)), "param0");
    EXPECT_EQ(Text(source.GetValue(0, 20)), "TRG");
    EXPECT_EQ(Text(source.GetValue(0, 29)), "3");
    EXPECT_EQ(std::string(ParsedColumns()[23].Caption), "Ausführungszeit [ms]");
    EXPECT_TRUE(source.GetValue(0, 30).isEmpty());
    EXPECT_TRUE(source.GetValue(0, -1).isEmpty());
    EXPECT_TRUE(source.GetValue(1, 0).isEmpty());
    EXPECT_TRUE(source.GetValue(0, 5).isEmpty());
    EXPECT_EQ(source.AppendRecord(), 1);
    EXPECT_TRUE(source.Modified());
}

TEST(StatisticsLists, KeysFoldOnlyAToZAndFindNeedsSort)
{
    THotspotStatementList list;
    RHotspotStatement a;
    a.DatabaseName = "shop.fdb";
    a.SQL_Hash = "bbb";
    RHotspotStatement b = a;
    b.DatabaseName = "erp.fdb";
    list.Add(a);
    list.Add(b);
    EXPECT_TRUE(list.FindHotspotStatement("erp.fdb", "bbb").isNull());  // not sorted yet
    list.Sort();
    EXPECT_EQ(list.FindHotspotStatement("ERP.FDB", "BBB").toInt(), 0);
    EXPECT_EQ(list.FindHotspotStatement("SHOP.fdb", "bbb").toInt(), 1);
    EXPECT_TRUE(list.FindHotspotStatement("shop.fdb", "bbc").isNull());

    TTableStatisticList tables;
    for (const char* name : {"\xe4PFEL", "ZEBRA", "apfel", "ORDERS"}) {
        RTableStatistic row;
        row.DatabaseName = "x";
        row.TableName = name;
        tables.Add(row);
        tables.Sort();
    }
    EXPECT_EQ(Text(tables.GetTableStatistic(0).TableName), "apfel");
    EXPECT_EQ(Text(tables.GetTableStatistic(3).TableName), "\xe4PFEL");  // beyond a-z: by byte code
    EXPECT_EQ(tables.FindTableStatistic("X", "Apfel").toInt(), 0);
    EXPECT_TRUE(tables.FindTableStatistic("x", "\xc4pfel").isNull());

    TStatisticList counts;
    EXPECT_TRUE(counts.FindStatistic("A").isNull());
    EXPECT_TRUE(counts.GetStatistic(0).Count.isEmpty());
    EXPECT_THROW(counts.GetStatistic(-1), std::out_of_range);
    EXPECT_THROW(counts.SetStatistic(0, RStatistic{}), std::out_of_range);
}

TEST(StatisticsLists, ViewColumnsAndHiddenIds)
{
    EXPECT_EQ(std::string(HotspotStatementColumns()[0].Caption), "SQL");
    EXPECT_EQ(HotspotStatementColumns()[5].Field, &RHotspotStatement::PrepCount);
    EXPECT_EQ(HotspotProcedureColumns()[5].Field, &RHotspotProcedure::ExecAvg);
    EXPECT_TRUE(HotspotTriggerColumns()[0].Hidden);
    EXPECT_EQ(TableStatisticColumns()[1].Field, &RTableStatistic::TableName);
    EXPECT_EQ(std::string(TableStatisticColumns()[10].Caption), "Total Expunge");

    THotspotStatementList list;
    RHotspotStatement row;
    row.SQL = "SELECT 1";
    row.FirstExecution = Variant::null();
    list.Add(row);
    THotspotStatementDataSource source(&list, HotspotStatementColumns());
    EXPECT_EQ(Text(source.GetValue(0, 0)), "SELECT 1");
    EXPECT_TRUE(source.GetValue(0, 6).isNull());
    EXPECT_EQ(Text(source.GetValue(0, 6)), "");
    EXPECT_TRUE(source.GetValue(0, 12).isEmpty());
}

}  // namespace
