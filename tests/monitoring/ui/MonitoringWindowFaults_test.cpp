// The monitoring window's cycle and set-up when things go wrong, on recorded rows (no server):
// a cycle result that arrives after the time-out, and set-up steps that fail after the connection
// was made. The hung server itself is tried against the real one (MonitoringWindowServer_test).
#include "common/GuiTestMain.h"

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

#include "monitoring/MonitoringRowSource.h"
#include "monitoring/ui/CloseingForm.h"
#include "monitoring/ui/Monitoring.h"
#include "platform/MessageLayer.h"

namespace {

bool WaitFor(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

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

TEST_F(WindowFaults, TheClientsLevelIsCaptionedInGerman)
{
    TfrmMonitoring* w = OpenRecorded();
    const int at = w->grDetail->indexOf(w->tvClients->parentWidget());
    ASSERT_GE(at, 0);
    EXPECT_EQ(w->grDetail->tabText(at), "Klienten");
    Close(w);
}
