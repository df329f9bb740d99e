/*
 * Checks the panels around the monitoring grids in a real window: the pie charts of the overview,
 * the server configuration button and the memory consumption window. Test data goes into the
 * window's process list, and the pies pick it up when the window's timer handler is called by
 * hand. Dialogs do not open on screen: function hooks take their place and look at the dialog
 * while it is supposed to be running. Messages go to a recording layer, and TearDown takes back
 * the hooks and the layer.
 */
#include "common/GuiTestMain.h"

#include <QChartView>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <QPieSeries>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include "monitoring/ui/FBConfig.h"
#include "monitoring/ui/MemoryConsumption.h"
#include "monitoring/ui/Monitoring.h"
#include "monitoring/ui/MonitoringPanels.h"
#include "monitoring/ui/MonitoringPieCharts.h"
#include "platform/MessageLayer.h"

namespace {

class PanelsWindow : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<RecordingMessageLayer> messages = std::make_shared<RecordingMessageLayer>();
    TfrmMonitoring* w = nullptr;

    void SetUp() override
    {
        SetMessageLayer(messages);
        TfrmMonitoring::SetUpReplacement = [](TfrmMonitoring&) {};
        const QString profile = dir.filePath("p.zvk");
        QFile f(profile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<Quorvane/>");
        f.close();
        w = TfrmMonitoring::Create(nullptr, profile, 1);
    }
    void TearDown() override
    {
        // These hooks are global and their lambdas hold references to locals of the test. Left in
        // place, they would refer to dead variables in the next test.
        ExecMemoryConsumptionDialog = nullptr;
        ExecFBConfigDialog = nullptr;
        // One test deletes the window itself and sets w to null, and a failed SetUp leaves it null
        // as well.
        if (w) {
            w->S().CloseForm = true;
            delete w;
        }
        TfrmMonitoring::SetUpReplacement = nullptr;
        SetMessageLayer(nullptr);
    }

    // Fills the list only. The pies do not change until tiUpdatePieChartTimer runs.
    void AddProcess(int pid, int64_t used)
    {
        RProcesse p;
        p.PID = pid;
        p.Processe2 = "app.exe";
        p.Attachment = 1;
        p.Transaction = 0;
        p.Statement = 0;
        p.Used = Variant::fromInt64(used);
        p.TableScan = 1.0;
        // The colour has its red part in the lowest byte, as Windows colours do, so 0x0000FF is
        // pure red. The drawing test searches for it.
        p.PIe_Color = 0x0000FF;
        w->S().ProcessesList.Add(p);
    }
};

}  // namespace

TEST_F(PanelsWindow, ThePiesSitInTheOverviewAndDriveTheShownAggregates)
{
    TMonitoringPieCharts* pies = PieChartsOf(*w);
    ASSERT_NE(pies, nullptr);
    EXPECT_TRUE(w->paPieCharts->isAncestorOf(pies));
    EXPECT_FALSE(pies->tiUpdatePieChart->isActive()) << "the window's own timer drives the pies";
    EXPECT_EQ(w->rbLeadingIO_Process, pies->rbLeadingIO_Process);
    EXPECT_EQ(w->rbLeadingIO_User, pies->rbLeadingIO_Users);

    w->pcGridOverview->setCurrentWidget(w->tsOverview);
    EXPECT_TRUE(w->ShownAggregates().ShowProcesses) << "Process is checked at start";
    pies->rbLeadingIO_Clients->click();
    EXPECT_TRUE(w->ShownAggregates().ShowClients);
    EXPECT_FALSE(w->ShownAggregates().ShowProcesses);
    pies->rbLeadingIO_Process->click();

    AddProcess(10, 2 * 1048576);
    AddProcess(11, 1048576);
    w->tiUpdatePieChartTimer();
    EXPECT_EQ(pies->Series7->count(), 2);
    EXPECT_EQ(pies->Series11->count(), 2);

    // On the Detail tab the pies keep their content.
    w->pcGridOverview->setCurrentWidget(w->tsDetail);
    // With the list empty, an update would bring the pies down to 0 slices. The 2 still found
    // shows that the handler does nothing while the Detail tab is open.
    w->S().ProcessesList.ReleaseAllItems();
    w->tiUpdatePieChartTimer();
    EXPECT_EQ(pies->Series7->count(), 2);

    // The profile's chart options decide which pies are filled.
    w->pcGridOverview->setCurrentWidget(w->tsOverview);
    // The list is still empty. The leading I/O pie is updated and drops to 0, while the
    // switched-off pie is skipped and keeps its 2 old slices.
    w->Engine->Opt.OptLargestTableScan = false;
    w->tiUpdatePieChartTimer();
    EXPECT_EQ(pies->Series7->count(), 0);
    EXPECT_EQ(pies->Series11->count(), 2) << "a hidden pie is left alone";
    EXPECT_FALSE(pies->ChartLargestTableScan->isVisibleTo(pies));
}

TEST_F(PanelsWindow, TheConfigButtonOfAnOlderServerOnlyExplains)
{
    auto* button = w->findChild<QPushButton*>(QStringLiteral("btnShowFBConfig"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->size(), QSize(30, 30));
    EXPECT_TRUE(w->paMainInfo->isAncestorOf(button));
    int shown = 0;
    // The hook counts calls instead of opening a dialog, so 0 proves that the click stopped at the
    // message.
    ExecFBConfigDialog = [&shown](QDialog&) { return ++shown; };
    w->S().FB_Version_Greater_or_Equal_40 = false;
    button->click();
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(messages->count(MessageKind::Information), 1);
}

TEST_F(PanelsWindow, TheMemoryButtonCountsTheWindowsListsGridsAndPies)
{
    auto* button = w->findChild<QPushButton*>(QStringLiteral("btnMemoryConsumption"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Speicherverbrauch");
    AddProcess(10, 1048576);
    w->pcGridOverview->setCurrentWidget(w->tsOverview);
    w->tiUpdatePieChartTimer();

    bool checked = false;
    ExecMemoryConsumptionDialog = [&](QDialog& dialog) {
        auto& dlg = static_cast<TdlgMemoryConsumption&>(dialog);
        EXPECT_TRUE(w->S().ShowMemoryConsumption);
        auto value = [&dlg](const std::string& remark) {
            // Looks for the exact row title and gives -1 if it is missing, which no expected size
            // can equal.
            for (const auto& r : dlg.Rows())
                if (r.Remark == remark) return r.Consumption;
            return -1;
        };
        // The 7 is the length of "app.exe", the text AddProcess stores: a list counts its record
        // size plus the characters of its strings. The pie has one slice for the one process,
        // hence one QPointF.
        EXPECT_EQ(value("Generic TList \"Processes\""), static_cast<int>(sizeof(RProcesse)) + 7);
        EXPECT_EQ(value("Chart \"Leading I/O\""), static_cast<int>(sizeof(QPointF)));
        EXPECT_EQ(value("Datagrid \"Processes\""),
                  w->tvProcesses->model()->rowCount() * static_cast<int>(sizeof(QTableView)));
        // The checks above run inside the hook, so without this flag the test would pass even if
        // the dialog never came up.
        checked = true;
        return int(QDialog::Accepted);
    };
    button->click();
    EXPECT_TRUE(checked);
    EXPECT_FALSE(w->S().ShowMemoryConsumption);
}

TEST_F(PanelsWindow, TheMemoryWindowOutlivesItsMonitoringWindow)
{
    ExecMemoryConsumptionDialog = [&](QDialog&) {
        // Deletes the window while its dialog is still running, so the code after the dialog
        // returns must no longer touch the window. Setting w to null keeps TearDown from deleting
        // it twice.
        w->S().CloseForm = true;
        delete w;
        w = nullptr;
        return int(QDialog::Accepted);
    };
    btnMemoryConsumptionClick(*w);
    EXPECT_EQ(dlgMemoryConsumption, nullptr);
}

TEST_F(PanelsWindow, ThePiesAreDrawnInTheWindowsOverview)
{
    AddProcess(10, 3 * 1048576);
    AddProcess(11, 1048576);
    w->resize(1400, 800);
    w->show();
    w->pcGridOverview->setCurrentWidget(w->tsOverview);
    w->tiUpdatePieChartTimer();
    // Showing the window and switching the tab leave layout and paint events pending. They have to
    // be processed before the height is checked and the picture taken.
    QApplication::processEvents();
    TMonitoringPieCharts* pies = PieChartsOf(*w);
    ASSERT_GT(pies->ChartLeadingIO->height(), 100) << "the pie panel gets its share of the overview";
    const QImage image = w->grab().toImage();
    // This local name hides the fixture's temporary directory, so the picture lands under
    // VARKEST_BINARY_DIR and outlives the test.
    const QString dir = QStringLiteral(VARKEST_BINARY_DIR) + "/screenshots";
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(dir + "/monitoring_overview_pies.png"));
    // The chart's corner is converted to window coordinates because the picture shows the whole
    // window.
    const QRect pie(pies->ChartLeadingIO->mapTo(w, QPoint(0, 0)), pies->ChartLeadingIO->size());
    bool red = false;
    for (int x = pie.left(); x < pie.right() && !red; x += 2)
        for (int y = pie.top(); y < pie.bottom() && !red; y += 2) {
            const QColor c = image.pixelColor(x, y);
            // The limits leave some room around pure red. Testing every second pixel is enough for
            // a pie over 100 pixels high, and the search ends at the first hit.
            red = c.red() > 240 && c.green() < 20 && c.blue() < 20;
        }
    EXPECT_TRUE(red) << "the slices (Windows red) are drawn";
}
