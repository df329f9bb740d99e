// The monitoring window's cycle and set-up when things go wrong, on recorded rows (no server):
// a cycle result that arrives after the time-out, and set-up steps that fail after the connection
// was made. The hung server itself is tried against the real one (MonitoringWindowServer_test).
#include "common/GuiTestMain.h"
#include "common/WaitFor.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>

#include "RecordedWindow.h"
#include "monitoring/MonitoringRowSource.h"
#include "monitoring/ui/CloseingForm.h"
#include "monitoring/ui/Monitoring.h"
#include "monitoring/ui/MonitoringTimeCharts.h"
#include "platform/MessageLayer.h"

namespace {

// Answers every question with yes, after running what the test gives (closing the window, say).
class AnsweringMessages : public RecordingMessageLayer {
public:
    std::function<void()> whileAsking;
    bool askYesNo(const std::string& text) override
    {
        RecordingMessageLayer::askYesNo(text);
        if (whileAsking) whileAsking();
        return true;
    }
};

class WindowFaults : public ::testing::Test {
protected:
    std::shared_ptr<RecordingMessageLayer> messages = std::make_shared<RecordingMessageLayer>();
    QTemporaryDir dir;
    TRecordedRowSource* source = nullptr;

    void SetUp() override { SetMessageLayer(messages); }
    void TearDown() override
    {
        TfrmMonitoring::SetUpReplacement = nullptr;
        if (dlgCloseingForm) dlgCloseingForm->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMessageLayer(nullptr);
    }

    QString Profile(const char* name)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("<Quorvane/>");
        return path;
    }
    // A window whose cycles read recorded rows.
    TfrmMonitoring* OpenRecorded(const char* name = "recorded.zvk")
    {
        TfrmMonitoring::SetUpReplacement = [this](TfrmMonitoring& w) {
            auto rows = std::make_unique<TRecordedRowSource>();
            source = rows.get();
            w.Engine->SetRowSource(std::move(rows));
        };
        return TfrmMonitoring::Create(nullptr, Profile(name), 1);
    }
    static void Close(TfrmMonitoring* w)
    {
        QPointer<TfrmMonitoring> window(w);
        w->close();
        // Outside an event loop the deferred delete needs sending.
        WaitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !window;
        });
    }
};

}  // namespace

TEST_F(WindowFaults, AResultPostedBeforeTheTimeOutFiresKeepsItsConnection)
{
    TfrmMonitoring* w = OpenRecorded();
    w->tiUpdateTimer();
    ASSERT_TRUE(w->WorkerRunning());
    // The worker has finished and posted; its result waits in the queue (no events run here)
    // when the time-out fires.
    while (w->Engine->WorkerHoldsConnection()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    w->tiCycleTimeoutTimer();
    EXPECT_EQ(source->Aborts, 0);
    ASSERT_TRUE(WaitFor([&] { return !w->WorkerRunning(); }));
    EXPECT_FALSE(w->S().ConnectionLost);
    EXPECT_TRUE(w->lblConnectionLost->isHidden());
    EXPECT_FALSE(w->tiReconnect->isActive());
    EXPECT_TRUE(w->tiUpdate->isActive());
    EXPECT_EQ(w->S().ErrorCount, 0);
    Close(w);
}

TEST_F(WindowFaults, ALostConnectionsChartPointWaitsForTheRunningCycle)
{
    HeldRowSource* held = nullptr;
    TfrmMonitoring::SetUpReplacement = [&held](TfrmMonitoring& w) {
        auto rows = std::make_unique<HeldRowSource>();
        held = rows.get();
        w.Engine->SetRowSource(std::move(rows));
    };
    TfrmMonitoring* w = TfrmMonitoring::Create(nullptr, Profile("held.zvk"), 1);
    w->SetUpCharts();
    auto* charts = w->findChild<TMonitoringTimeCharts*>();
    ASSERT_NE(charts, nullptr);
    charts->Chart(ciTransactions).Enabled = true;
    const int before = charts->SeriesPointCount("Series1");
    w->tiUpdateTimer();
    held->WaitInside();
    w->fdConnectionLost();  // as the connection reports it while the worker is inside its cycle
    EXPECT_EQ(charts->SeriesPointCount("Series1"), before) << "a point made of half-written values";
    held->Release();
    ASSERT_TRUE(WaitFor([&] { return !w->WorkerRunning(); }));
    EXPECT_EQ(charts->SeriesPointCount("Series1"), before + 1);
    Close(w);
}

TEST_F(WindowFaults, ACancelSurvivesTheWindowClosingWhileItAsks)
{
    auto answering = std::make_shared<AnsweringMessages>();
    SetMessageLayer(answering);
    QPointer<TfrmMonitoring> w = OpenRecorded();
    answering->whileAsking = [&] {
        w->S().CloseForm = true;
        delete w.data();
    };
    w->CancelStatement(5);
    EXPECT_FALSE(w);
}

TEST_F(WindowFaults, TheDetailPanelKeepsTheSplittersHeightUnlessItGrowsPastTheRule)
{
    TfrmMonitoring* w = OpenRecorded();
    w->pcGridOverview->setCurrentWidget(w->tsDetail);
    w->resize(1200, 900);
    w->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(w->paDetailDescription->maximumHeight(), QWIDGETSIZE_MAX) << "the splitter must be free to move";
    const auto panelAfterResize = [&](int height) {
        w->SetDetailPanelHeight(height);  // as the user drags the splitter
        QCoreApplication::processEvents();
        w->resize(1200, w->height() == 900 ? 901 : 900);
        QCoreApplication::processEvents();
        return w->paDetailDescription->height();
    };
    const int low = static_cast<int>((w->height() - w->paMainInfo->height()) * 0.6) - 40;
    EXPECT_EQ(panelAfterResize(low), low);
    const int high = static_cast<int>((w->height() - w->paMainInfo->height()) * 0.6) + 20;
    const int after = panelAfterResize(high);
    EXPECT_EQ(after, (w->height() - w->paMainInfo->height()) / 2);
    Close(w);
}

TEST_F(WindowFaults, TheClientsLevelIsCaptionedInGerman)
{
    TfrmMonitoring* w = OpenRecorded();
    const int at = w->grDetail->indexOf(w->tvClients->parentWidget());
    ASSERT_GE(at, 0);
    EXPECT_EQ(w->grDetail->tabText(at), "Klienten");
    Close(w);
}
