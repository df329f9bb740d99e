/*
 * Checks the memory estimate, a table of rows that MemoryConsumptionRows lays out for a server
 * version and FillMemoryConsumption then fills. Record lists come from a TMonitoringState, while
 * grid and chart counts come from callbacks, so no window is needed. The expected bytes are worked
 * out by hand from sizeof and from the object sizes each test sets. Rows are found by their
 * Remark, so those texts serve as keys here.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "monitoring/MemoryConsumptionEstimate.h"
#include "monitoring/MonitoringState.h"

namespace {

// The pointer is into the given vector. A missing row gives nullptr, which the version test uses
// as its answer; the fill tests dereference the result directly and so rely on the row being
// there.
const TMemoryRow* RowNamed(const std::vector<TMemoryRow>& rows, const std::string& remark)
{
    for (const auto& r : rows)
        if (r.Remark == remark) return &r;
    return nullptr;
}

}  // namespace

TEST(MemoryConsumptionRows, RowsFollowTheServerVersion)
{
    struct Case {
        const char* name;
        bool grt30, grt50;
        size_t rows;
        bool compiled, tableStats;
    };
    // The two Table Statistic rows match the step from 32 to 34, and 5.0 keeps them beside its
    // Compiled Statements rows. A 5.0 server sets both flags, since grt50 comes on top of grt30.
    const Case cases[] = {
        {"2.5", false, false, 32, false, false},
        {"3.0 / 4.0", true, false, 34, false, true},
        {"5.0", true, true, 38, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = MemoryConsumptionRows(c.grt30, c.grt50);
        ASSERT_EQ(rows.size(), c.rows);
        // IDs count from 1 without gaps, so the row at index 0 has ID 1.
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].ID, static_cast<int>(i) + 1);
        EXPECT_EQ(rows.front().Remark, "Generic TList \"Alarms\"");
        EXPECT_EQ(rows.back().Remark, "Total Memory");
        EXPECT_EQ(rows.back().Group, TMemoryGroup::Total);
        EXPECT_EQ(RowNamed(rows, "Generic TList \"Compiled Statements Detail\"") != nullptr, c.compiled);
        EXPECT_EQ(RowNamed(rows, "Datagrid \"Compiled Statements\"") != nullptr, c.compiled);
        EXPECT_EQ(RowNamed(rows, "Generic TList \"Table Statistic\"") != nullptr, c.tableStats);
        EXPECT_EQ(RowNamed(rows, "Datagrid \"Table Statistic\"") != nullptr, c.tableStats);
        EXPECT_NE(RowNamed(rows, "Chart \"Largest tablescan\""), nullptr);
        for (const auto& r : rows) EXPECT_EQ(r.Consumption, 0);
    }
}

TEST(MemoryConsumptionFill, EmptyListsGridsAndChartsGiveZero)
{
    TMonitoringState state;
    auto rows = MemoryConsumptionRows(true, true);
    TMemoryConsumptionSources sources;
    sources.State = &state;
    sources.GridRecordCount = [](const std::string&) { return 0; };
    sources.SeriesPointCount = [](const std::string&) { return 0; };
    // Sizes other than zero make sure that the zeros below come from the empty counts and not from
    // a zero factor.
    sources.GridViewObjectSize = 100;
    sources.SeriesValuesObjectSize = 16;
    EXPECT_EQ(FillMemoryConsumption(rows, sources), 0);
    for (const auto& r : rows) EXPECT_EQ(r.Consumption, 0) << r.Remark;
}

TEST(MemoryConsumptionFill, ListsCountRecordsAndTheirTextsOnce)
{
    TMonitoringState state;
    RAttachment a;
    a.Attachment_ID = 1;
    a.User = "MÜLLER";             // 6 characters in 7 bytes
    a.Remote_PID = 1234;           // its text form: 4 characters
    a.Role = Variant::null();      // Null adds nothing
    a.Remote_Address = "";         // nor does an empty text
    a.Remote_Process = "/usr/bin/isql";  // not a counted field
    state.AttachmentsList.Add(a);
    state.AttachmentsList2.Add(a);
    state.AttachmentsList2.Add(a);
    RStatement s;
    s.Statement_ID = 7;
    s.SQL_Text = "select 1";
    s.SQL_Text2 = "select 1";
    s.State_Desc = "ACTIVE";
    state.StatementsList.Add(s);
    RUser u;
    u.User = "😀";  // beyond the basic plane: two UTF-16 units
    state.UsersList.Add(u);

    auto rows = MemoryConsumptionRows(true, false);
    TMemoryConsumptionSources sources;
    sources.State = &state;
    const int32_t total = FillMemoryConsumption(rows, sources);

    // One record is the fixed size plus 6 for the user name, counted in characters and not in its
    // 7 bytes, plus 4 for the PID as text. Attachment_ID is not counted, or its one digit would
    // show up here.
    const int32_t attachment = static_cast<int32_t>(sizeof(RAttachment)) + 6 + 4;
    EXPECT_EQ(RowNamed(rows, "Generic TList \"Attachments\"")->Consumption, attachment);
    // The detail list holds the same record twice, and both its fixed size and its texts count for
    // each copy.
    EXPECT_EQ(RowNamed(rows, "Generic TList \"Attachments Detail\"")->Consumption, 2 * attachment);
    EXPECT_EQ(RowNamed(rows, "Generic TList \"Statements\"")->Consumption,
              static_cast<int32_t>(sizeof(RStatement)) + 8 + 8 + 6);
    EXPECT_EQ(RowNamed(rows, "Generic TList \"Users\"")->Consumption, static_cast<int32_t>(sizeof(RUser)) + 2);
    int64_t sum = 0;
    for (const auto& r : rows)
        if (r.Group != TMemoryGroup::Total) sum += r.Consumption;
    // The Total row is left out of the sum, as it would otherwise count everything twice.
    EXPECT_EQ(total, sum);
    EXPECT_EQ(rows.back().Consumption, total);
}

TEST(MemoryConsumptionFill, GridsAndChartsCountWhatTheWindowHolds)
{
    // The counts are picked so that a wrong series shows: one point can come from Series15 alone,
    // so the thin I/O chart's 16 bytes prove that it was read.
    std::map<std::string, int> points = {{"Series5", 10}, {"Series6", 10}, {"Series13", 3}, {"Series14", 3},
                                         {"Series8", 20}, {"Series15", 1}, {"Series7", 6}, {"Series11", 4}};
    TMemoryConsumptionSources sources;
    sources.GridRecordCount = [](const std::string& view) { return view == "tvSQL" ? 5 : 0; };
    sources.SeriesPointCount = [&points](const std::string& series) {
        auto it = points.find(series);
        return it == points.end() ? 0 : it->second;
    };
    sources.GridViewObjectSize = 1000;
    sources.SeriesValuesObjectSize = 16;

    struct Case {
        const char* name;
        bool thinPending, thinIO;
        int32_t pending, io;
    };
    // The pending chart follows its own thin-line option whatever the I/O chart's says.
    const Case cases[] = {
        {"area series", false, false, 20 * 16, 20 * 16},
        {"thin pending only", true, false, 6 * 16, 20 * 16},
        {"thin I/O only", false, true, 20 * 16, 1 * 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sources.OptPendingTransactionThinLines = c.thinPending;
        sources.OptEIOActivityThinLines = c.thinIO;
        auto rows = MemoryConsumptionRows(false, false);
        FillMemoryConsumption(rows, sources);
        // 5 records of 1000 bytes each; the other views report no records and stay at 0.
        EXPECT_EQ(RowNamed(rows, "Datagrid \"SQLs\"")->Consumption, 5000);
        EXPECT_EQ(RowNamed(rows, "Datagrid \"Alarms\"")->Consumption, 0);
        EXPECT_EQ(RowNamed(rows, "Chart \"Pending transactions\"")->Consumption, c.pending);
        EXPECT_EQ(RowNamed(rows, "Chart \"I/O activity\"")->Consumption, c.io);
        EXPECT_EQ(RowNamed(rows, "Chart \"Leading I/O\"")->Consumption, 6 * 16);
        EXPECT_EQ(RowNamed(rows, "Chart \"Largest tablescan\"")->Consumption, 4 * 16);
        // No state: the list rows are 0.
        EXPECT_EQ(RowNamed(rows, "Generic TList \"Alarms\"")->Consumption, 0);
    }
}

// 3,000,000 records of 1000 bytes are 3,000,000,000, above the int32_t maximum of 2,147,483,647.
// The row stops at that maximum, and so does the total, although it adds further rows to one
// already full. State and the series callback stay unset, so the fill has to manage without them.
TEST(MemoryConsumptionFill, ValuesSaturateInsteadOfWrapping)
{
    TMemoryConsumptionSources sources;
    sources.GridRecordCount = [](const std::string&) { return 3000000; };
    sources.GridViewObjectSize = 1000;
    auto rows = MemoryConsumptionRows(false, false);
    const int32_t total = FillMemoryConsumption(rows, sources);
    EXPECT_EQ(RowNamed(rows, "Datagrid \"SQLs\"")->Consumption, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(total, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(rows.back().Consumption, std::numeric_limits<int32_t>::max());
}

TEST(MemoryConsumptionFill, AFailureLeavesTheRowsFilledSoFar)
{
    TMemoryConsumptionSources sources;
    sources.GridViewObjectSize = 1;
    sources.GridRecordCount = [](const std::string& view) {
        if (view == "tvTransactions") throw std::runtime_error("gone");
        return 7;
    };
    auto rows = MemoryConsumptionRows(false, false);
    std::vector<int> stored;
    // The third argument receives the index of each row once its value is stored. The exception
    // passes through to the caller, and rows keeps what was written before it.
    EXPECT_THROW(FillMemoryConsumption(rows, sources, [&stored](int i) { stored.push_back(i); }), std::runtime_error);
    EXPECT_EQ(RowNamed(rows, "Datagrid \"Databases\"")->Consumption, 7);
    EXPECT_EQ(RowNamed(rows, "Datagrid \"Attachments\"")->Consumption, 0);
    ASSERT_FALSE(stored.empty());
    // The last reported index is that of the last row completed; the row whose count failed is not
    // reported. The index counts from 0, unlike ID.
    EXPECT_EQ(rows[static_cast<size_t>(stored.back())].Remark, "Datagrid \"Databases\"");
}

TEST(MemoryConsumptionRefresh, DueOnlyWhileOpenAndAfterTenSeconds)
{
    // Times are in days, so a millisecond is 1/86,400,000. The checks stay 1 ms to either side of
    // ten seconds, which a double near 45000 resolves easily, and leave out the exact limit, where
    // rounding could decide.
    const double ms = 1.0 / 86400000.0;
    const double last = 45000.5;
    EXPECT_FALSE(MemoryConsumptionRefreshDue(true, true, last, last + 9999 * ms));
    EXPECT_TRUE(MemoryConsumptionRefreshDue(true, true, last, last + 10001 * ms));
    // Either flag being false holds the refresh back, however long ago the last one was.
    EXPECT_FALSE(MemoryConsumptionRefreshDue(false, true, last, last + 60000 * ms));
    EXPECT_FALSE(MemoryConsumptionRefreshDue(true, false, last, last + 60000 * ms));
}
