/*
 * Drives the configuration viewer with canned rows, with a read that blocks, and with live test
 * servers. ShowFBConfig hands its dialog to the ExecFBConfigDialog hook, so the checks run inside
 * the hook while the viewer exists; other tests build the viewer directly. The read runs beside
 * the main thread, so a test has to call WaitUntilRead before it looks at rows or errors. Messages
 * land in a recording layer that the fixture installs and removes around each test.
 */
#include "common/GuiTestMain.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include "common/TestServerConnection.h"
#include "monitoring/ui/FBConfig.h"
#include "platform/MessageLayer.h"

namespace {

// The value goes into two neighbouring fields of the record, so these rows cannot tell the two
// apart.
RFBConfig Row(int id, const char* name, const char* value, bool isSet = false, const char* source = "")
{
    return RFBConfig{id, name, value, value, isSet, source};
}

// Lets the events run until the viewer's read has come back (at most 30 s).
bool WaitUntilRead(const TdlgShowFBConfig& viewer)
{
    // The steady clock keeps the limit independent of changes to the system time. On a time-out
    // the function returns false and leaves it to the caller to fail the test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (viewer.Reading()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A read against a server that does not answer: it blocks until it is aborted, and then fails as
// the client library reports an aborted attachment.
struct HangingRead {
    // Guards both flags, which are set on different threads. The one condition variable serves the
    // reader waiting for aborted and the test waiting for started, hence notify_all.
    std::mutex mutex;
    std::condition_variable wake;
    bool aborted = false;
    bool started = false;
    void Read(std::vector<RFBConfig>& rows)
    {
        // Added before blocking, so there is a partial result whose survival after the failure can
        // be checked.
        rows.push_back(Row(0, "DatabaseAccess", "Full"));
        std::unique_lock<std::mutex> lock(mutex);
        started = true;
        wake.notify_all();
        // The predicate covers an abort that came before the wait as well as spurious wake-ups.
        // The 20 s limit is shorter than the 30 s of WaitUntilRead, so a missing abort surfaces as
        // the "never aborted" error and not as an endless wait.
        if (!wake.wait_for(lock, std::chrono::seconds(20), [this] { return aborted; }))
            throw FbError("FbError", "never aborted");
        throw FbError("FbError", "Error reading data from the connection.");
    }
    void Abort()
    {
        std::lock_guard<std::mutex> lock(mutex);
        aborted = true;
        wake.notify_all();
    }
};

struct ViewerFixture : ::testing::Test {
    std::shared_ptr<RecordingMessageLayer> messages = std::make_shared<RecordingMessageLayer>();
    int shown = 0;

    void SetUp() override { SetMessageLayer(messages); }
    void TearDown() override
    {
        // The hooks installed by the tests capture the fixture or local variables, so none may
        // outlive its test.
        ExecFBConfigDialog = nullptr;
        SetMessageLayer(nullptr);
    }

    // Rows as a 4.0 server gives them, out of order here so the grid's sort shows.
    static void Recorded(std::vector<RFBConfig>& rows)
    {
        rows.push_back(Row(4, "DefaultDbCachePages", "2048", true, "/opt/firebird/firebird.conf"));
        rows.push_back(Row(0, "DatabaseAccess", "Full"));
        rows.push_back(Row(40, "SecurityDatabase", ""));
    }
};

}  // namespace

TEST_F(ViewerFixture, BelowServer40TheButtonOnlyExplains)
{
    ExecFBConfigDialog = [this](QDialog&) { return ++shown; };
    bool read = false;
    // The flag shows that the rows are not even requested, not merely that no dialog appears.
    ShowFBConfig(false, [&read](std::vector<RFBConfig>&) { read = true; });
    EXPECT_EQ(shown, 0);
    EXPECT_FALSE(read);
    EXPECT_EQ(messages->count(MessageKind::Beep), 1);
    EXPECT_EQ(messages->texts(MessageKind::Information),
              std::vector<std::string>{"Die Anzeige der Config Tabelle funktioniert nur mit dem Firebird-Server >= 4.0!"});
}

TEST_F(ViewerFixture, RecordedRowsShowSortedByIdInAReadOnlyGrid)
{
    // Stands in for the modal loop and returns its result. The global dlgShowFBConfig must point
    // to the viewer in here and be null again once ShowFBConfig returns.
    ExecFBConfigDialog = [this](QDialog& dialog) {
        ++shown;
        auto& viewer = static_cast<TdlgShowFBConfig&>(dialog);
        EXPECT_EQ(dlgShowFBConfig, &viewer);
        EXPECT_TRUE(WaitUntilRead(viewer));
        EXPECT_EQ(viewer.windowTitle(), "Anzeige der Tabelle RDB$CONFIG >= FB4");
        QAbstractItemModel* m = viewer.grFBConfig->model();
        EXPECT_EQ(m->rowCount(), 3);
        EXPECT_EQ(m->headerData(4, Qt::Horizontal).toString(), "Is set");
        EXPECT_EQ(m->index(0, 0).data().toInt(), 0);
        EXPECT_EQ(m->index(1, 0).data().toInt(), 4);
        EXPECT_EQ(m->index(2, 0).data().toInt(), 40);
        EXPECT_EQ(m->index(2, 2).data().toString(), "") << "an entry without a value shows an empty cell";
        EXPECT_EQ(m->index(1, 4).data(Qt::CheckStateRole).toInt(), Qt::Checked);
        EXPECT_EQ(m->index(1, 5).data().toString(), "/opt/firebird/firebird.conf");
        EXPECT_EQ(viewer.grFBConfig->editTriggers(), QAbstractItemView::NoEditTriggers);
        EXPECT_EQ(viewer.grFBConfig->columnWidth(1), 250);

        // The find panel opens on demand and narrows the rows.
        EXPECT_FALSE(viewer.FindPanel->isVisibleTo(&viewer));
        viewer.ShowFindPanel();
        // The lower-case "cache" has to find DefaultDbCachePages, so the search ignores case. The
        // model m taken earlier shrinks from three rows to one, which shows that it is the
        // filtered one.
        viewer.FindPanel->setText(QStringLiteral("cache"));
        EXPECT_EQ(m->rowCount(), 1);
        EXPECT_EQ(m->index(0, 1).data().toString(), "DefaultDbCachePages");
        return int(QDialog::Accepted);
    };
    ShowFBConfig(true, &ViewerFixture::Recorded);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(dlgShowFBConfig, nullptr);
    EXPECT_TRUE(messages->entries().empty());
}

TEST_F(ViewerFixture, AReadErrorIsShownAndTheRowsSoFarStay)
{
    // The first argument of FbError is not expected in the message; the text shown is the second
    // one alone.
    TdlgShowFBConfig viewer(nullptr, [](std::vector<RFBConfig>& rows) {
        rows.push_back(Row(0, "DatabaseAccess", "Full"));
        throw FbError("EIBNativeException", "connection lost to database");
    });
    ASSERT_TRUE(WaitUntilRead(viewer));
    EXPECT_EQ(viewer.grFBConfig->model()->rowCount(), 1);
    EXPECT_EQ(messages->texts(MessageKind::Error), std::vector<std::string>{"connection lost to database"});
}

TEST_F(ViewerFixture, AServerThatDoesNotAnswerIsAbortedAfterTheTimeOutWhileTheViewerIsOpen)
{
    // Shared ownership, because the callbacks handed to the viewer hold the object too and use it
    // from the reading side.
    auto hanging = std::make_shared<HangingRead>();
    bool openWhileReading = false;
    ExecFBConfigDialog = [&](QDialog& dialog) {
        auto& viewer = static_cast<TdlgShowFBConfig&>(dialog);
        openWhileReading = viewer.Reading();
        EXPECT_TRUE(WaitUntilRead(viewer));
        EXPECT_EQ(viewer.grFBConfig->model()->rowCount(), 1) << "the rows read before the failure stay";
        return int(QDialog::Accepted);
    };
    // The 200 ms time-out lies far below the reader's own 20 s. The expected message is the one
    // thrown after an abort, so it also proves that the abort callback ran.
    ShowFBConfig(
        true, [hanging](std::vector<RFBConfig>& rows) { hanging->Read(rows); }, [hanging] { hanging->Abort(); }, 200);
    EXPECT_TRUE(openWhileReading) << "the read held the main thread up";
    EXPECT_EQ(messages->texts(MessageKind::Error),
              std::vector<std::string>{"Error reading data from the connection."});
}

TEST_F(ViewerFixture, AViewerClosedDuringTheReadEndsIt)
{
    auto hanging = std::make_shared<HangingRead>();
    {
        TdlgShowFBConfig viewer(
            nullptr, [hanging](std::vector<RFBConfig>& rows) { hanging->Read(rows); }, [hanging] { hanging->Abort(); });
        // Waiting for started makes sure the viewer is closed during a running read. The lock is
        // declared after the viewer and so is released before the viewer is destroyed; held any
        // longer, it would block Abort, which needs the same mutex.
        std::unique_lock<std::mutex> lock(hanging->mutex);
        hanging->wake.wait(lock, [&] { return hanging->started; });
    }
    std::lock_guard<std::mutex> lock(hanging->mutex);
    EXPECT_TRUE(hanging->aborted);
}

TEST_F(ViewerFixture, ResizingKeepsOkInTheMiddle)
{
    TdlgShowFBConfig viewer(nullptr, &ViewerFixture::Recorded);
    ASSERT_TRUE(WaitUntilRead(viewer));
    viewer.show();
    for (int width : {1366, 801, 400}) {
        viewer.resize(width, 500);
        QApplication::processEvents();
        const int panelWidth = viewer.Panel1->width();
        // Both halves are rounded down separately, and the test has to do the same: a panel of 800
        // and a button of 75 give 400 - 37 = 363, whereas (800 - 75) / 2 would give 362.
        EXPECT_EQ(viewer.btnOK->x(), viewer.Panel1->x() + panelWidth / 2 - viewer.btnOK->width() / 2) << width;
        EXPECT_EQ(viewer.Panel1->height(), 41);
    }
}

TEST_F(ViewerFixture, On30TestServerTheReadFailsAndTheViewerOpensEmpty)
{
    VARKEST_REQUIRE_SERVER_VERSION("3.0");
    const FbConnectionDefinition def = TestServerDefinition();
    ExecFBConfigDialog = [this](QDialog& dialog) {
        ++shown;
        EXPECT_TRUE(WaitUntilRead(static_cast<TdlgShowFBConfig&>(dialog)));
        EXPECT_EQ(static_cast<TdlgShowFBConfig&>(dialog).grFBConfig->model()->rowCount(), 0);
        return int(QDialog::Accepted);
    };
    // The version flag forced on: a 3.0 server has no RDB$CONFIG.
    ShowFBConfig(true, def, 30000);
    EXPECT_EQ(shown, 1);
    const auto errors = messages->texts(MessageKind::Error);
    // An assertion that stops the test, since the next line reads errors[0].
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("RDB$CONFIG"), std::string::npos) << errors[0];

    // With the flag as a 3.0 server sets it nothing is read at all.
    messages->clear();
    ShowFBConfig(false, def, 30000);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(messages->count(MessageKind::Information), 1);
}

TEST_F(ViewerFixture, On40TestServerTheViewerShowsTheServersOwnRows)
{
    VARKEST_REQUIRE_SERVER_VERSION("4.0");
    const std::string port = std::to_string(TestServer::fromEnvironment().port);
    // Results are carried out in locals because the viewer is gone once ShowFBConfig returns.
    int rows = 0;
    bool portShown = false;
    ExecFBConfigDialog = [&](QDialog& dialog) {
        ++shown;
        EXPECT_TRUE(WaitUntilRead(static_cast<TdlgShowFBConfig&>(dialog)));
        const QAbstractItemModel* model = static_cast<TdlgShowFBConfig&>(dialog).grFBConfig->model();
        rows = model->rowCount();
        for (int r = 0; r < rows; ++r)
            if (model->index(r, 1).data().toString() == "RemoteServicePort")
                portShown = model->index(r, 2).data().toString().toStdString() == port;
        const QString dir = QStringLiteral(VARKEST_BINARY_DIR) + "/screenshots";
        QDir().mkpath(dir);
        dialog.resize(1366, 633);
        EXPECT_TRUE(dialog.grab().save(dir + "/fb_config_server40.png"));
        return int(QDialog::Accepted);
    };
    ShowFBConfig(true, TestServerDefinition(), 30000);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(messages->texts(MessageKind::Error).empty());
    EXPECT_GT(rows, 50);
    EXPECT_TRUE(portShown);
}

TEST_F(ViewerFixture, Screenshot)
{
    TdlgShowFBConfig viewer(nullptr, &ViewerFixture::Recorded);
    ASSERT_TRUE(WaitUntilRead(viewer));
    viewer.resize(1000, 300);
    viewer.show();
    QApplication::processEvents();
    const QImage image = viewer.grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QString dir = QStringLiteral(VARKEST_BINARY_DIR) + "/screenshots";
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(dir + "/fb_config.png"));
    // One pixel serves as the reference, and the scan of rows 20 to 59 stops at the first that
    // differs. This rules out a blank picture without depending on fonts or style.
    const QRgb first = image.pixel(image.width() / 4, 30);
    bool varied = false;
    for (int x = 0; x < image.width() && !varied; x += 2)
        for (int y = 20; y < 60 && !varied; ++y) varied = image.pixel(x, y) != first;
    EXPECT_TRUE(varied);
}
