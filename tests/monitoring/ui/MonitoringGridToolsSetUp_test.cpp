// The window's set-up step for the grids' cells: the tool bar sits above the master grid, every
// grid paints through the colouring delegate, the three real-time grids have their filter, and a
// press on a master grid holds the refresh.
#include "common/GuiTestMain.h"

#include <QBoxLayout>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "monitoring/ui/Monitoring.h"
#include "monitoring/ui/MonitoringCellColouring.h"
#include "monitoring/ui/MonitoringGridFilter.h"
#include "monitoring/ui/MonitoringGridLines.h"
#include "monitoring/ui/MonitoringGridTools.h"
#include "platform/SettingsStore.h"

namespace {

// Builds a real window from a minimal profile file for each test. The tests then run
// SetUpGridCellTools themselves, so they control when the set-up step happens.
class GridToolsSetUp : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TfrmMonitoring* w = nullptr;

    void SetUp() override
    {
        // The empty hook has to be in place before Create runs. It is static, so TearDown resets
        // it to keep it from reaching the tests of other fixtures.
        TfrmMonitoring::SetUpReplacement = [](TfrmMonitoring&) {};
        const QString profile = dir.filePath("p.zvk");
        QFile f(profile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<Quorvane/>");
        f.close();
        w = TfrmMonitoring::Create(nullptr, profile, 1);
        // The version flag is set after Create, because Engine belongs to the window, and before a
        // test calls SetUpGridCellTools.
        w->Engine->Version.FB_Version_Greater_or_Equal_30 = true;
    }
    void TearDown() override
    {
        w->S().CloseForm = true;
        delete w;
        TfrmMonitoring::SetUpReplacement = nullptr;
    }
};

}  // namespace

TEST_F(GridToolsSetUp, PutsTheToolBarAboveTheMasterGridAndTheDelegatesIntoEveryGrid)
{
    TMonitoringGridTools* tools = SetUpGridCellTools(*w);
    ASSERT_NE(tools, nullptr);
    auto* layout = qobject_cast<QBoxLayout*>(w->tsDetail->layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->indexOf(tools), 0);
    EXPECT_LT(layout->indexOf(tools), layout->indexOf(w->grDetail->parentWidget()));  // the detail splitter
    // The step may run twice on one window: the second call returns the existing tool bar instead
    // of adding another.
    EXPECT_EQ(SetUpGridCellTools(*w), tools) << "one tool bar per window";

    for (QTableView* t : {w->tvAlarms, w->tvDatabases, w->tvTransactions, w->tvAttachments, w->tvStatements, w->tvSQL,
                          w->tvUsers, w->tvProcesses, w->tvClients, w->tvRoles, w->tvAttachments2, w->tvStatements2,
                          w->tvTableStats, w->tvCompiled_Statements})
        EXPECT_NE(dynamic_cast<TCellColourDelegate*>(t->itemDelegate()), nullptr) << t->objectName().toStdString();
    // Only these three of the checked grids carry a filter, and the databases grid below stands
    // for one that must not get it.
    for (QTableView* t : {w->tvTransactions, w->tvAttachments, w->tvStatements})
        EXPECT_NE(GridFilterOf(*t), nullptr) << t->objectName().toStdString();
    EXPECT_EQ(GridFilterOf(*w->tvDatabases), nullptr);

    // The handler is called on the tool bar, but the filter is read from the window's own grid,
    // which proves that the set-up connected the two.
    tools->btnSetFilterToRealTimeClick();
    EXPECT_TRUE(GridFilterOf(*w->tvStatements)->Active());
}

TEST_F(GridToolsSetUp, APressOnAMasterGridHoldsTheRefresh)
{
    SetUpGridCellTools(*w);
    w->resize(900, 600);
    // The Detail tab is made current and the window shown before the press, so that the grid is on
    // screen when the mouse event reaches its viewport.
    w->pcGridOverview->setCurrentWidget(w->tsDetail);
    w->show();
    QTest::mousePress(w->tvUsers->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(w->S().MouseDownPreventUpdate);
    QTest::mouseRelease(w->tvUsers->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(w->S().MouseDownPreventUpdate);
}

TEST_F(GridToolsSetUp, LineLimitsComeBackWithTheLayoutsAndShowInTheToolBar)
{
    TMonitoringGridTools* tools = SetUpGridCellTools(*w);
    w->lblDatabase->setText(QStringLiteral("localhost:EMPLOYEE.FDB"));
    FileSettingsStore store(dir.filePath(QStringLiteral("settings.ini")).toStdString());
    SetCellTextMaxLineCount(*w->tvSQL, 4);
    StoreGridLineLimits(*w, store);
    // The limit goes back to 0 after storing, so the 4 expected below can only come from the
    // settings file and not from a value left on the grid.
    SetCellTextMaxLineCount(*w->tvSQL, 0);

    // The SQL page is opened before the restore because the spin box shows the limit of the open
    // level. With another page open, the restored 4 would not have to appear there.
    w->grDetail->setCurrentWidget(w->tvSQL->parentWidget());
    RestoreGridLineLimits(*w, store);
    EXPECT_EQ(CellTextMaxLineCount(*w->tvSQL), 4);
    EXPECT_EQ(tools->speShowLines->value(), 4);
}
