/*
 * Checks the helpers that turn monitoring state into what the user sees: percentages, the shown
 * user list, header labels, warning colours and the alarm balloon. Inputs are built by hand and
 * compared with literal results, so no server takes part. Tests whose expected text depends on
 * number and date formats run in a fixture that swaps the process-wide default locale; the others
 * are plain tests.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "monitoring/MonitoringDisplay.h"
#include "monitoring/MonitoringProfile.h"
#include "monitoring/MonitoringState.h"
#include "platform/Clock.h"

namespace {

// The default locale is global to the process, so it is changed per test and put to the C locale
// afterwards, not to whatever was set before.
class GermanLocale : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
    // Built on demand, because a format made before SetUp would carry the previous default locale.
    DisplayFormat fmt() const { return DisplayFormat::fromLocale(); }
};

// Fills just the inputs of the two percentages; TableScan and CacheHitRatio are left for the code
// under test to compute.
RUser UserRow(const char* name, double seq, double idx, double reads, double fetches)
{
    RUser u;
    u.User = Variant(std::string(name));
    u.Record_Seq_Reads = Variant(seq);
    u.Record_Idx_Reads = Variant(idx);
    u.Reads = Variant(reads);
    u.Fetches = Variant(fetches);
    return u;
}

}  // namespace

TEST(MonitoringDisplay, AggregatePercentages)
{
    // Table scan is seq / (seq + idx): 300 / 400 gives 75. Cache hit is (fetches - reads) /
    // fetches: (200 - 50) / 200 gives 75.
    struct Case {
        double seq, idx, reads, fetches, tableScan, cacheHit;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},         // nothing read: 0 %, not a division by zero
        {300, 100, 50, 200, 75, 75},
        {0, 10, 0, 10, 0, 100},
    };
    for (const auto& c : cases) {
        RUser u = UserRow("A", c.seq, c.idx, c.reads, c.fetches);
        ComputeAggregatePercentages(u);
        EXPECT_DOUBLE_EQ(u.TableScan.toDouble(), c.tableScan) << c.seq << "/" << c.idx;
        EXPECT_DOUBLE_EQ(u.CacheHitRatio.toDouble(), c.cacheHit) << c.reads << "/" << c.fetches;
    }
    RUser empty;  // Null counters count as 0
    ComputeAggregatePercentages(empty);
    EXPECT_DOUBLE_EQ(empty.TableScan.toDouble(), 0);
}

TEST(MonitoringDisplay, TheShownListIsRebuiltOnlyFromAModifiedWorkingList)
{
    TUsersList working, shown;
    shown.Add(UserRow("old", 0, 0, 0, 0));
    // Both flags are set by hand, so the outcome does not hang on what Add leaves in them.
    shown.SetModified(false);
    working.Add(UserRow("A", 300, 100, 0, 0));
    working.Add(UserRow("B", 1, 1, 0, 0));
    working.SetModified(false);
    EXPECT_FALSE(RebuildShownList(working, shown));
    ASSERT_EQ(shown.Count(), 1);
    EXPECT_FALSE(shown.Modified());

    working.SetModified(true);
    EXPECT_TRUE(RebuildShownList(working, shown));
    ASSERT_EQ(shown.Count(), 2);
    EXPECT_EQ(shown.GetUser(0).User.displayText(), "A");
    EXPECT_DOUBLE_EQ(shown.GetUser(0).TableScan.toDouble(), 75);
    EXPECT_DOUBLE_EQ(working.GetUser(1).TableScan.toDouble(), 50);  // written back
    // The rebuild reads the working flag without clearing it, so a caller that wants the next
    // rebuild skipped has to reset it.
    EXPECT_TRUE(working.Modified());
    EXPECT_TRUE(shown.Modified());
}

TEST_F(GermanLocale, HeaderLabelTexts)
{
    TMonitoringState s;
    s.PageSize = 8192;
    // Rates are page counts: 1280 * 8192 bytes is 10 MB. Fetches use a larger unit, so 131072 *
    // 8192 bytes shows as 1 GB.
    s.DisplayCurrentWrites = 1280;
    s.AvarageWrites = 0;
    s.DisplayCurrentFetches = 131072;
    s.DisplayDays = 2;
    // A fraction of a day, with whole days kept apart in DisplayDays.
    s.DisplayTime = (3 * 3600 + 4 * 60 + 5) / 86400.0;
    s.DisplayTableScan = 12.34;
    // One decimal is shown, so 99.96 rounds up to 100,0 while 12.34 becomes 12,3.
    s.DisplayCacheHitRatio = 99.96;
    s.DisplayFileSize = 3 * 1048576;
    s.DisplayUpdateTime = 57;
    s.DisplayOpenDatabase = 4;
    s.DisplaySweep = 12345;
    s.DisplayCurrentTpm = 1200;
    s.DisplayTIPSize = 16;
    s.DisplaylbServerTimestamp = encodeDateTime(2024, 3, 9, 14, 5, 59);
    const THeaderTexts t = HeaderLabelTexts(s, fmt(), QStringLiteral("HH:mm"));
    EXPECT_EQ(t.CurrentWrites, "10,00 MB/s");
    EXPECT_EQ(t.AvarageWrites, "0,00 MB/s");
    EXPECT_EQ(t.CurrentFetches, "1,00 GB/s");
    EXPECT_EQ(t.MonitoringTime, "2d 03:04:05");
    EXPECT_EQ(t.TableScan, "12,3 %");
    EXPECT_EQ(t.CacheHitRatio, "100,0 %");
    EXPECT_EQ(t.FileSize, "3,00 MB");
    EXPECT_EQ(t.UpdateTime, "57 ms");
    EXPECT_EQ(t.OpenDatabase, "4");
    EXPECT_EQ(t.AwaitingSweep, "12345");  // plain digits, no separators
    EXPECT_EQ(t.CurrentTpm, "1200 tpm");
    EXPECT_EQ(t.TIPSize, "16 KB");
    EXPECT_EQ(t.ServerTimestamp, "09.03.2024 14:05");

    // 2^20 * 2^14 is 2^34 bytes, which is 16384 MB; reads stay in MB even at this size.
    s.PageSize = 1LL << 20;  // page counts times page size beyond 32 bits
    s.DisplayCurrentReads = 1LL << 14;
    EXPECT_EQ(HeaderLabelTexts(s, fmt(), QStringLiteral("HH:mm")).CurrentReads, "16.384,00 MB/s");
}

TEST(MonitoringDisplay, PercentLabelColours)
{
    TMonitoringOptions o;  // limits 40 %, 60 %, 5000 reads
    o.clExcessTableScan = 0x0080FF;
    TMonitoringState s;
    EXPECT_FALSE(PercentLabelColours(s, o).has_value());  // no database row: colours stay

    RDatabase db;
    db.Database_Name = Variant(std::string("x"));
    // The table-scan colour needs a share above 40, more than 5000 sequential reads and the alarm
    // switched on. The cache colour needs a ratio below 60 and ignores that switch, as the last
    // row shows.
    struct Case {
        double tableScan, cacheHit, seqReads;
        bool tableScansOn;
        int tableColour, cacheColour;
    } cases[] = {
        {45, 90, 5000, true, clBlack, clBlack},       // the reads test is strictly greater
        {45, 90, 5001, true, 0x0080FF, clBlack},
        {40, 60, 5001, true, clBlack, clBlack},       // both limits are strict
        {10, 59.9, 5001, true, clBlack, 0x0080FF},
        {45, 50, 5001, false, clBlack, 0x0080FF},     // the table-scan alarm off
    };
    for (const auto& c : cases) {
        // Emptied on each pass so that the list holds one database row, the one with this case's
        // read count.
        s.DatabasesList.ReleaseAllItems();
        db.Record_Seq_Reads = Variant(c.seqReads);
        s.DatabasesList.Add(db);
        s.DisplayTableScan = c.tableScan;
        s.DisplayCacheHitRatio = c.cacheHit;
        o.AlmExcessTableScans = c.tableScansOn;
        const auto colours = PercentLabelColours(s, o);
        ASSERT_TRUE(colours.has_value());
        EXPECT_EQ(colours->TableScan, c.tableColour) << c.tableScan << " " << c.seqReads;
        EXPECT_EQ(colours->CacheHitRatio, c.cacheColour) << c.cacheHit << " " << c.seqReads;
    }
}

TEST_F(GermanLocale, AlarmBalloonText)
{
    RAlarm a;
    a.TimeStamp = Variant::fromDateTime(encodeDateTime(2024, 3, 9, 14, 5, 59));
    a.Typ = Variant(std::string("Langsames Statement"));
    // The database file's extension is dropped, and the three parts are joined with CR LF. Seconds
    // are kept here, unlike in the header's timestamp.
    EXPECT_EQ(AlarmBalloonText("localhost:employee.fdb", a, fmt()),
              "localhost:employee\r\n09.03.2024 14:05:59\r\nLangsames Statement");
    // A dot before the last delimiter is no extension.
    EXPECT_EQ(AlarmBalloonText("192.168.1.7:C:\\db\\employee", a, fmt()).substr(0, 26), "192.168.1.7:C:\\db\\employee");
}
