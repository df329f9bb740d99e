/*
 * Checks how monitored users, processes, roles and clients become the slices of a pie.
 * AddPieEntries turns rows into labelled entries, FillPieSeries sorts these by size, largest
 * first, and hands them to a TPieSink, and PieValueText formats a slice's figure. Most tests build
 * entries by hand, let a recording sink collect the calls and compare labels, values and colours.
 * Slice values are MiB for memory and the plain number for table scans.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "monitoring/ClientsClasses.h"
#include "monitoring/MonitoringPieData.h"
#include "monitoring/ProcessesClasses.h"
#include "monitoring/RolesClasses.h"
#include "monitoring/UsersClasses.h"

namespace {

struct Slice {
    std::string label;
    double value;
    int color;
};

// Takes the place of the chart: it keeps the slices in the order they arrive and counts the Clear
// calls, so a test can tell a refill from slices added to old content.
struct RecordingSink : TPieSink {
    std::vector<Slice> slices;
    int clears = 0;
    void Clear() override
    {
        ++clears;
        slices.clear();
    }
    void AddSlice(const std::string& label, double value, int color) override { slices.push_back({label, value, color}); }
};

RPIE Entry(const std::string& label, double used, double tableScan, int color)
{
    RPIE p;
    p.St = label;
    // The size is cut to whole bytes here, while the table scan keeps its fraction, which the
    // rounding test depends on.
    p.Used = Variant::fromInt64(static_cast<int64_t>(used));
    p.TableScan = tableScan;
    p.PIE_Color = color;
    return p;
}

// n entries "e0".."e(n-1)" in ascending size, so the sort has to reverse them.
void AddEntries(TPIEList& list, int n, double usedStep = 1048576.0, double scanStep = 1.0)
{
    // Entry i gets i + 1 steps and the colour 100 + i, so with the default steps e7 has 8 MiB, a
    // scan value of 8 and colour 107.
    for (int i = 0; i < n; ++i) list.Add(Entry("e" + std::to_string(i), usedStep * (i + 1), scanStep * (i + 1), 100 + i));
}

std::vector<std::string> Labels(const RecordingSink& sink)
{
    std::vector<std::string> out;
    for (const auto& s : sink.slices) out.push_back(s.label);
    return out;
}

}  // namespace

TEST(PieSlices, GroupingDecidesOwnSlicesAndTheRest)
{
    struct Case {
        const char* name;
        int entries;
        TPieGrouping grouping;
        size_t slices;
        bool rest;
    };
    // Top5 leaves six entries their own slice, not five; from the seventh on they are merged. Six
    // entries therefore give six slices and no rest, eight give six plus "Andere".
    const Case cases[] = {
        {"empty, all", 0, TPieGrouping::All, 0, false},
        {"empty, top 5", 0, TPieGrouping::Top5, 0, false},
        {"six entries, top 5", 6, TPieGrouping::Top5, 6, false},
        {"eight entries, all", 8, TPieGrouping::All, 8, false},
        {"eight entries, top 5", 8, TPieGrouping::Top5, 7, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (TPieKind kind : {TPieKind::Memory, TPieKind::TableScan}) {
            // A fresh list for each kind, so both start from the ascending order whatever the fill
            // before did to its list.
            TPIEList list;
    AddEntries(list, c.entries);
            RecordingSink sink;
            FillPieSeries(kind, list, c.grouping, sink);
            EXPECT_EQ(sink.clears, 1);
            ASSERT_EQ(sink.slices.size(), c.slices);
            // back() must not be called on an empty vector, so emptiness is tested first; an empty
            // pie then counts as one without a rest.
            EXPECT_EQ(!sink.slices.empty() && sink.slices.back().label == "Andere", c.rest);
        }
    }
}

TEST(PieSlices, TopFiveSumsTheRestInTheSixthEntrysColour)
{
    TPIEList list;
    AddEntries(list, 8);
    RecordingSink memory;
    FillPieSeries(TPieKind::Memory, list, TPieGrouping::Top5, memory);
    // Largest first: e7 .. e2 get their own slices (in MiB); e1 and e0 (2 MiB and 1 MiB) are the rest.
    EXPECT_EQ(Labels(memory), (std::vector<std::string>{"e7", "e6", "e5", "e4", "e3", "e2", "Andere"}));
    EXPECT_DOUBLE_EQ(memory.slices[0].value, 8.0);
    EXPECT_DOUBLE_EQ(memory.slices[6].value, 3.0);
    EXPECT_EQ(memory.slices[6].color, 102);  // the colour of e2, the entry at index 5

    TPIEList again;
    AddEntries(again, 8);
    RecordingSink scans;
    FillPieSeries(TPieKind::TableScan, again, TPieGrouping::Top5, scans);
    EXPECT_DOUBLE_EQ(scans.slices[0].value, 8.0);
    EXPECT_DOUBLE_EQ(scans.slices[6].value, 3.0);
}

TEST(PieSlices, TheRestIsRoundedAfterEachAddition)
{
    struct Case {
        const char* name;
        std::vector<double> restScans;  // table scans of the entries after the sixth
        double rest;                    // 0: no slice "Andere"
    };
    // The running sum is rounded after each addition, halves to even. In the last case 1.5 becomes
    // 2, then 2 + 0.5 = 2.5 becomes 2 again. Rounding once at the end would turn 0.4 + 0.4 into 1
    // instead of 0, and 0.6 + 0.6 into 1 instead of 2.
    const Case cases[] = {
        {"0.4 + 0.4 stays 0", {0.4, 0.4}, 0},
        {"0.6 + 0.6 gives 1 then 2", {0.6, 0.6}, 2},
        {"halves go to even: 0.5 -> 0, 0.5 -> 0", {0.5, 0.5}, 0},
        {"1.5 -> 2, then 2.5 -> 2", {1.5, 0.5}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPIEList list;
        // Six entries with scans from 90 down to 85 take the own slices, so just the small scans
        // reach the rest.
        for (int i = 0; i < 6; ++i) list.Add(Entry("big" + std::to_string(i), 0, 90.0 - i, 1));
        for (double scan : c.restScans) list.Add(Entry("small", 0, scan, 2));
        RecordingSink sink;
        FillPieSeries(TPieKind::TableScan, list, TPieGrouping::Top5, sink);
        // A rest that rounds to 0 gets no slice at all, so the count stays at six.
        if (c.rest == 0) {
            EXPECT_EQ(sink.slices.size(), 6u);
        } else {
            ASSERT_EQ(sink.slices.size(), 7u);
            EXPECT_DOUBLE_EQ(sink.slices.back().value, c.rest);
        }
    }
}

TEST(PieSlices, AMemoryRestBeyond32BitsShowsInFull)
{
    TPIEList list;
    AddEntries(list, 6);
    const double gib = 1024.0 * 1048576.0;
    list.Add(Entry("huge1", 1.5 * gib, 0, 1));
    list.Add(Entry("huge2", 1.5 * gib, 0, 1));
    // The two huge entries sort first; the rest is two of the small ones (1 and 2 MiB).
    RecordingSink sink;
    FillPieSeries(TPieKind::Memory, list, TPieGrouping::Top5, sink);
    ASSERT_EQ(sink.slices.size(), 7u);
    EXPECT_DOUBLE_EQ(sink.slices[0].value, 1536.0);
    EXPECT_DOUBLE_EQ(sink.slices.back().value, 3.0);

    TPIEList rest;
    // The six entries hold 4 to 24 GiB, which leaves both 1.5 GiB entries for the rest. Their sum
    // of 3221225472 bytes is past the signed 32-bit limit of 2147483647.
    AddEntries(rest, 6, 4.0 * gib);
    rest.Add(Entry("r1", 1.5 * gib, 0, 1));
    rest.Add(Entry("r2", 1.5 * gib, 0, 1));
    RecordingSink big;
    FillPieSeries(TPieKind::Memory, rest, TPieGrouping::Top5, big);
    EXPECT_DOUBLE_EQ(big.slices.back().value, 3072.0);
}

TEST(PieSlices, AFailureKeepsTheSlicesAddedBeforeIt)
{
    // Sorting with a Null key fails before the pie is touched: the old content stays.
    TPIEList unsortable;
    AddEntries(unsortable, 2);
    RPIE nullUsed = Entry("n", 0, 0, 1);
    nullUsed.Used = Variant::null();
    unsortable.Add(nullUsed);
    RecordingSink sink;
    // Put in directly to play the content of an earlier fill; it would be gone if Clear ran before
    // the sort.
    sink.slices.push_back({"old", 1, 1});
    EXPECT_THROW(FillPieSeries(TPieKind::Memory, unsortable, TPieGrouping::All, sink), VariantError);
    EXPECT_EQ(Labels(sink), std::vector<std::string>{"old"});

    // A slice that cannot be drawn after the sort: the slices before it remain.
    TPIEList partial;
    AddEntries(partial, 3);
    RPIE badColour = Entry("smallest", 0, 0, 1);
    // The field is a Variant and takes the text without complaint; the failure comes when the
    // colour is needed as a number. With a scan of 0 this entry sorts last, after 3, 2 and 1.
    badColour.PIE_Color = "not a colour";
    partial.Add(badColour);
    RecordingSink scans;
    EXPECT_THROW(FillPieSeries(TPieKind::TableScan, partial, TPieGrouping::All, scans), VariantError);
    EXPECT_EQ(Labels(scans), (std::vector<std::string>{"e2", "e1", "e0"}));
}

TEST(PieEntries, LabelsCarryTheCountsOfEachRow)
{
    TUsersList users;
    RUser u;
    u.User = "SYSDBA";
    u.Transaction = 2;
    u.Attachment = 1;
    u.Statement = 3;
    u.Used = Variant::fromInt64(4096);
    u.TableScan = 12.5;
    u.PIE_Color = 0x0000FF;
    users.Add(u);
    TProcessesList processes;
    RProcesse p;
    p.PID = 4711;
    p.Processe2 = "isql";
    p.Attachment = 1;
    p.Transaction = 0;
    p.Statement = 0;
    p.PIe_Color = 0xFF0000;
    processes.Add(p);
    TRolesList roles;
    RRole r;
    r.Role = "RDB$ADMIN";
    r.Attachment = 4;
    r.Transaction = 5;
    r.Statement = 6;
    roles.Add(r);
    TClientsList clients;
    RClient c;
    c.Client = "10.0.0.7";
    c.Attachment = 1;
    c.Transaction = 1;
    c.Statement = 1;
    clients.Add(c);

    // The four calls append to one list, so an index follows the order of the calls: user 0,
    // process 1, role 2, client 3.
    TPIEList entries;
    AddPieEntries(users, entries);
    AddPieEntries(processes, entries);
    AddPieEntries(roles, entries);
    AddPieEntries(clients, entries);
    ASSERT_EQ(entries.Count(), 4);
    // The counts differ from each other so that a swap of T, A and S in the label would show.
    EXPECT_EQ(entries.GetPIE(0).St.toString(), "SYSDBA [T: 2, A: 1, S: 3]");
    EXPECT_EQ(entries.GetPIE(0).Used.toInt(), 4096);
    EXPECT_DOUBLE_EQ(entries.GetPIE(0).TableScan.toDouble(), 12.5);
    EXPECT_EQ(entries.GetPIE(0).PIE_Color.toInt(), 0x0000FF);
    EXPECT_EQ(entries.GetPIE(1).St.toString(), "isql [PID: 4711, T: 0, A: 1, S: 0]");
    EXPECT_EQ(entries.GetPIE(1).PIE_Color.toInt(), 0xFF0000);
    EXPECT_EQ(entries.GetPIE(2).St.toString(), "RDB$ADMIN [T: 5, A: 4, S: 6]");
    EXPECT_EQ(entries.GetPIE(3).St.toString(), "10.0.0.7 [T: 1, A: 1, S: 1]");

    // A count that is not a number ends the filling.
    RUser bad = u;
    bad.Statement = Variant::null();
    TUsersList broken;
    broken.Add(bad);
    TPIEList none;
    EXPECT_THROW(AddPieEntries(broken, none), VariantError);
}

TEST(PieValueText, FormatsWithTheUsersSeparators)
{
    // PieValueText follows the default QLocale at the time of the call. Memory gets three
    // decimals, so 1234.5678 becomes 1,234.568, and table scans get one.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(PieValueText(TPieKind::Memory, 1234.5678), "1,234.568 MB");
    EXPECT_EQ(PieValueText(TPieKind::TableScan, 12.34), "12.3 %");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(PieValueText(TPieKind::Memory, 1234.5678), "1.234,568 MB");
    // The default locale belongs to the whole process; without the reset, German separators would
    // reach later tests.
    QLocale::setDefault(QLocale::c());
}
