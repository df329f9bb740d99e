/*
 * Checks the memory and table-scan pies of a monitoring panel that holds a reference to a shared
 * TMonitoringState. The fixture fills the process and user lists after the panel is built, so rows
 * are read at a refill and not at construction. A test then calls the timer handler directly or
 * clicks a radio button and looks at the resulting slices. Checks within a test build on the
 * panel's earlier state, so their order counts.
 */
#include "common/GuiTestMain.h"

#include <QChart>
#include <QChartView>
#include <QDir>
#include <QImage>
#include <QPieSeries>
#include <QPieSlice>
#include <QRadioButton>
#include <QTimer>

#include "monitoring/MonitoringState.h"
#include "monitoring/ui/MonitoringPieCharts.h"

namespace {

// usedMiB is stored as bytes, and the pie shows MiB again: 8 becomes 8388608 bytes and a slice
// value of 8.0. The fixed counts reappear in the slice label as T: 2, A: 1, S: 0.
void AddProcess(TProcessesList& list, int pid, const std::string& name, int64_t usedMiB, double scan, int color)
{
    RProcesse p;
    p.PID = pid;
    p.Processe2 = name;
    p.Attachment = 1;
    p.Transaction = 2;
    p.Statement = 0;
    p.Used = Variant::fromInt64(usedMiB * 1048576);
    p.TableScan = scan;
    p.PIe_Color = color;
    list.Add(p);
}

void AddUser(TUsersList& list, const std::string& name, int64_t usedMiB)
{
    RUser u;
    u.User = name;
    u.Attachment = 1;
    u.Transaction = 0;
    u.Statement = 0;
    u.Used = Variant::fromInt64(usedMiB * 1048576);
    u.TableScan = 0.0;
    u.PIE_Color = 0x00FF00;
    list.Add(u);
}

struct PieFixture : ::testing::Test {
    // Declared before the panel, which takes a reference to it and so has to be destroyed first.
    TMonitoringState state;
    TMonitoringPieCharts panel{state};

    void SetUp() override
    {
        // Row i uses i + 1 MiB and scans 10 × i, so by size both pies run from app7 down to app0.
        // Only app2, the sixth largest, is red: the colour value keeps red in its low byte.
        for (int i = 0; i < 8; ++i)
            AddProcess(state.ProcessesList, 100 + i, "app" + std::to_string(i) + ".exe", i + 1, 10.0 * i,
                       i == 2 ? 0x0000FF : 0x808080);
        AddUser(state.UsersList, "SYSDBA", 5);
        AddUser(state.UsersList, "ALICE", 7);
    }
};

}  // namespace

TEST_F(PieFixture, TimerAndRadioButtonsRefillBothPies)
{
    EXPECT_TRUE(panel.tiUpdatePieChart->isActive());
    EXPECT_EQ(panel.tiUpdatePieChart->interval(), 1500);
    EXPECT_TRUE(panel.rbLeadingIO_Process->isChecked());
    EXPECT_TRUE(panel.rbGroupingPIE_All->isChecked());
    EXPECT_EQ(panel.ChartLeadingIO->chart()->title(), "Grösster Speicherverbrauch");
    EXPECT_EQ(panel.ChartLargestTableScan->chart()->title(), "Grösster Tabellenscan");

    panel.tiUpdatePieChartTimer();
    ASSERT_EQ(panel.Series7->count(), 8);
    EXPECT_EQ(panel.Series7->slices().first()->label(), "app7.exe [PID: 107, T: 2, A: 1, S: 0]");
    EXPECT_DOUBLE_EQ(panel.Series7->slices().first()->value(), 8.0);
    EXPECT_FALSE(panel.Series7->slices().first()->isLabelVisible());
    EXPECT_EQ(panel.Series11->count(), 8);

    // Clicking "Top 5" refills at once: six slices and the rest of the two smallest.
    panel.rbGroupingPIE_Top5->click();
    // app7 to app2 keep their slices, while app1 with 2 MiB and app0 with 1 MiB merge into the
    // last one, 3.0. In the scan pie the same two rows give 10 + 0.
    ASSERT_EQ(panel.Series7->count(), 7);
    QPieSlice* rest = panel.Series7->slices().last();
    EXPECT_EQ(rest->label(), "Andere");
    EXPECT_DOUBLE_EQ(rest->value(), 3.0);
    EXPECT_EQ(rest->color(), QColor(255, 0, 0)) << "the colour of the sixth entry, a Windows red";
    ASSERT_EQ(panel.Series11->count(), 7);
    EXPECT_DOUBLE_EQ(panel.Series11->slices().last()->value(), 10.0);

    panel.rbLeadingIO_Users->click();
    // "Top 5" is still chosen, but two users are too few for an "Andere" slice. ALICE with 7 MiB
    // comes before SYSDBA with 5, although she was added later.
    ASSERT_EQ(panel.Series7->count(), 2);
    EXPECT_EQ(panel.Series7->slices().first()->label(), "ALICE [T: 0, A: 1, S: 0]");
    EXPECT_EQ(panel.Series11->count(), 2);

    panel.rbLeadingIO_Roles->click();
    EXPECT_EQ(panel.Series7->count(), 0) << "an empty list gives an empty pie";
}

TEST_F(PieFixture, TicksChangeNothingWhileTheDetailTabIsShown)
{
    bool overview = false;
    panel.OverviewShown = [&overview] { return overview; };
    panel.tiUpdatePieChartTimer();
    EXPECT_EQ(panel.Series7->count(), 0);

    overview = true;
    panel.tiUpdatePieChartTimer();
    EXPECT_EQ(panel.Series7->count(), 8);

    overview = false;
    // Emptying the list makes the difference visible: a refill would now leave 0 slices instead of
    // 8.
    state.ProcessesList.ReleaseAllItems();
    panel.tiUpdatePieChartTimer();
    EXPECT_EQ(panel.Series7->count(), 8) << "the pies keep their last content";
}

TEST_F(PieFixture, AHiddenPieIsNotFilledAndTheOtherTakesThePanel)
{
    // The odd height brings in the rounding: with radio buttons 40 high, for example, 561 remain,
    // so the memory pie gets 280 and the other 281, with no pixel lost.
    panel.resize(400, 601);
    panel.show();
    panel.tiUpdatePieChartTimer();
    const int radioHeight = panel.paLeadingIO->height();
    EXPECT_GT(radioHeight, 0);
    EXPECT_EQ(panel.ChartLeadingIO->height(), (601 - radioHeight) / 2);
    EXPECT_EQ(panel.ChartLeadingIO->height() + panel.ChartLargestTableScan->height(), 601 - radioHeight);

    panel.SetUp(true, false, false);
    // The tick above filled this series, so only after clearing it does a count of 0 prove that
    // the hidden pie is skipped.
    panel.Series11->clear();
    panel.tiUpdatePieChartTimer();
    EXPECT_EQ(panel.Series11->count(), 0);
    EXPECT_FALSE(panel.ChartLargestTableScan->isVisibleTo(&panel));
    EXPECT_EQ(panel.ChartLeadingIO->height(), 601 - radioHeight);

    panel.SetUp(false, false, false);
    EXPECT_FALSE(panel.paLeadingIO->isVisibleTo(&panel));
}

TEST_F(PieFixture, AFailingRowEndsTheTickSilently)
{
    RProcesse broken = state.ProcessesList.GetProcesse(0);
    // The row is a copy and has to be written back with Set. It is the smallest of eight, yet its
    // null count leaves the whole pie empty, not just one slice short.
    broken.Statement = Variant::null();
    state.ProcessesList.Set(0, broken);
    panel.tiUpdatePieChartTimer();  // must not raise
    EXPECT_EQ(panel.Series7->count(), 0);
}

TEST_F(PieFixture, Screenshot)
{
    panel.resize(500, 700);
    panel.show();
    panel.tiUpdatePieChartTimer();
    // The legend lays its markers out in posted events.
    QApplication::processEvents();
    const QImage image = panel.grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QString dir = QStringLiteral(VARKEST_BINARY_DIR) + "/screenshots";
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(dir + "/pie_charts.png"));
    // The largest slice's colour (grey, app7) is drawn somewhere in the memory pie.
    const QRect pie = panel.ChartLeadingIO->geometry();
    bool grey = false, red = false;
    for (int x = pie.left(); x < pie.right(); x += 2)
        for (int y = pie.top(); y < pie.bottom(); y += 2) {
            const QColor c = image.pixelColor(x, y);
            grey = grey || (c.red() == 0x80 && c.green() == 0x80 && c.blue() == 0x80);
            // app2's slice covers 3 of 36 MiB, an angle of 30 degrees, which is wide enough to be
            // met when only every second pixel is read.
            red = red || (c.red() > 240 && c.green() < 20 && c.blue() < 20);
        }
    EXPECT_TRUE(grey);
    EXPECT_TRUE(red);
}
