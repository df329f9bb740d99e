// The monitoring window against the real server, offscreen: a profile opens into grids that show
// the server's rows, layouts come back per column ID, statements and attachments are cancelled
// through the window's actions, and a lost connection is noticed and regained. Cycles and reconnect
// attempts are started by calling their timer handlers; the tests only wait for the worker threads
// those start.
#include "common/GuiTestMain.h"
#include "common/WaitFor.h"

#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QPieSeries>
#include <QPieSlice>
#include <QProcess>
#include <QRadioButton>
#include <QTextDocument>
#include <QChart>
#include <QChartView>
#include <QPushButton>
#include <QPointer>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "common/TestServer.h"
#include "monitoring/MonitoringCancel.h"
#include "monitoring/RecordDataSource.h"
#include "monitoring/ui/CloseingForm.h"
#include "monitoring/ui/MemoryConsumption.h"
#include "monitoring/ui/Monitoring.h"
#include "monitoring/ui/MonitoringDetailPage.h"
#include "monitoring/ui/MonitoringGridFilter.h"
#include "monitoring/ui/MonitoringGridLayout.h"
#include "monitoring/ui/MonitoringPanels.h"
#include "monitoring/ui/MonitoringPieCharts.h"
#include "monitoring/ui/OpenDatabase.h"
#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "shell/PasswordCrypt.h"

namespace {

FbConnectionDefinition DefinitionOf(const TestServer& s, const std::string& database)
{
    FbConnectionDefinition d;
    d.local = false;
    d.server = s.host;
    d.port = s.port;
    d.database = database;
    d.user = s.user;
    d.password = s.password;
    d.charset = "UTF8";
    d.connectTimeoutSeconds = 5;
    return d;
}

int64_t CurrentConnection(FbConnection& c)
{
    FbQuery q("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    q.open(c.readOnly());
    c.readOnly().commit();
    return q.row(0)[0].toInt64();
}

// The shown row of a grid whose column ID has the value, -1 when none.
int RowWith(const QTableView& table, int columnId, int64_t value)
{
    const QAbstractItemModel* m = table.model();
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, columnId).data(RawValueRole).toLongLong() == value) return r;
    return -1;
}

// The three live grids open filtered to rows whose state text is not "FINISHED", and show none.
void ExpectRealTimeFilters(const TfrmMonitoring& w, const char* when)
{
    const struct {
        QTableView* table;
        int stateText;
    } grids[] = {{w.tvTransactions, 3}, {w.tvAttachments, 3}, {w.tvStatements, 4}};  // "State" text columns
    for (const auto& g : grids) {
        const TGridFilterProxy* filter = GridFilterOf(*g.table);
        ASSERT_NE(filter, nullptr) << when;
        EXPECT_TRUE(filter->Active()) << g.table->objectName().toStdString() << " " << when;
        ASSERT_EQ(filter->Conditions().size(), 1u) << when;
        EXPECT_EQ(filter->Conditions()[0].columnId, g.stateText) << when;
        EXPECT_EQ(filter->Conditions()[0].op, TGridFilterOperator::NotEqual) << when;
        const QAbstractItemModel* m = g.table->model();
        for (int r = 0; r < m->rowCount(); ++r)
            EXPECT_NE(m->index(r, g.stateText).data(RawValueRole).toString(), "FINISHED") << when;
    }
}

class WindowServer : public ::testing::Test {
protected:
    TestServer server;
    std::shared_ptr<RecordingMessageLayer> messages = std::make_shared<RecordingMessageLayer>();
    std::shared_ptr<FileSettingsStore> store = std::make_shared<FileSettingsStore>();
    QTemporaryDir dir;
    std::string database;
    TfrmMonitoring* w = nullptr;

    void SetUp() override
    {
        VARKEST_REQUIRE_SERVER();
        server = TestServer::fromEnvironment();
        SetMessageLayer(messages);
        SetSettingsStore(store);
        store->writeString("Software\\dunmoor\\varkest\\property\\", "CryptKeyFile",
                           VARKEST_SOURCE_DIR "/config/varkest-keys.conf");
    }
    void TearDown() override
    {
        Close();
        SetMessageLayer(nullptr);
        SetSettingsStore(nullptr);
    }

    QString Profile(const TestServer& s, const std::string& db)
    {
        PasswordCrypt crypt(VARKEST_SOURCE_DIR "/config/varkest-keys.conf");
        const QString stored = *EncryptWithKey(crypt, CryptKey::ProfilePassword, CryptKey::DialogResting,
                                               QString::fromStdString(s.password));
        const std::string xml = "<Quorvane><Monitoring>"
                                "<Local Value=\"False\"/><Servername Value=\"" + s.host + "\"/>"
                                "<Databasename Value=\"" + db + "\"/>"
                                "<Port Value=\"" + std::to_string(s.port) + "\"/>"
                                "<Username Value=\"" + s.user + "\"/><Password Value=\"" + stored.toStdString() +
                                "\"/><Charset Value=\"UTF8\"/><TPM Value=\"120\"/></Monitoring>"
                                "<Miscellanea><ShowFullPath Value=\"False\"/></Miscellanea></Quorvane>";
        const QString path = dir.filePath("window.zvk");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(xml.data(), static_cast<qint64>(xml.size()));
        return path;
    }

    void Open(const TestServer& s, const std::string& db)
    {
        w = TfrmMonitoring::Create(nullptr, Profile(s, db), 1);
        ASSERT_TRUE(w);
        ASSERT_FALSE(w->ExeptionAtOpen()) << (messages->entries().empty() ? "" : messages->entries().back().text);
        w->tiUpdate->stop();  // the tests start the cycles
    }
    void Close()
    {
        if (!w) return;
        QPointer<TfrmMonitoring> window(w);
        w->close();
        WaitFor([&] { return !window; });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        w = nullptr;
        if (dlgCloseingForm) dlgCloseingForm->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // One refresh cycle, started as the update timer starts it, until its result is on the grids.
    void Cycle()
    {
        w->tiUpdateTimer();
        ASSERT_TRUE(WaitFor([&] { return !w->WorkerRunning(); }));
        QCoreApplication::processEvents();  // the connection events a cycle posted
        w->tiUpdate->stop();
    }
    int ErrorsShown() const { return messages->count(MessageKind::Error); }
    // The detail page on the level of a grid, as the user shows it: only the grids shown follow
    // the cycles.
    void ShowLevel(QTableView* view)
    {
        w->pcGridOverview->setCurrentWidget(w->tsDetail);
        w->grDetail->setCurrentWidget(view->parentWidget());
    }
};

TEST_F(WindowServer, OpenedProfileShowsTheServersRowsAndKeepsItsLayouts)
{
    database = server.createDatabase("integ_window_grids");
    ASSERT_FALSE(database.empty());
    FbConnection other(DefinitionOf(server, database));
    other.open();
    const int64_t otherId = CurrentConnection(other);

    Open(server, database);
    EXPECT_EQ(w->tvDatabases->model()->rowCount(), 1);
    ExpectRealTimeFilters(*w, "at the first start");
    Cycle();
    EXPECT_EQ(ErrorsShown(), 0);
    const int row = RowWith(*w->tvAttachments, 0, otherId);
    ASSERT_GE(row, 0) << "the first load is shown, with the other connection";
    EXPECT_EQ(RowWith(*w->tvAttachments, 0, CurrentConnection(*w->Engine->Connection)), -1) << "not its own";
    EXPECT_EQ(w->tvAttachments->model()->headerData(0, Qt::Horizontal).toString(), "Attachment-ID");
    EXPECT_EQ(w->tvAttachments->model()->index(row, 5).data().toString(), QString::fromStdString(server.user));

    // Columns by the server's version: "Client Version" (3.0) shown, "Idle Timeout" and "IMGC"
    // only from 4.0 on; the profile asks for the short process name instead of the full path.
    const bool v40 = TestServer::version() == std::string_view("4.0");
    const QHeaderView* header = w->tvAttachments->horizontalHeader();
    EXPECT_FALSE(header->isSectionHidden(15));
    EXPECT_EQ(header->isSectionHidden(21), !v40);
    EXPECT_EQ(header->isSectionHidden(29 + 22), !v40);
    EXPECT_TRUE(header->isSectionHidden(13));
    EXPECT_FALSE(header->isSectionHidden(14));
    EXPECT_TRUE(w->tvAlarms->horizontalHeader()->isSectionHidden(7)) << "the cancel column";
    EXPECT_EQ(w->tvCompiled_Statements->horizontalHeader()->hiddenSectionCount(),
              w->tvCompiled_Statements->horizontalHeader()->count())
        << "no compiled-statement columns below 5.0";

    // The user hides "User" and widens "Attachment Name"; a layout that has "IMGC" the other way
    // round (as one stored while a server of the other version was watched) ends as the version
    // wants it again.
    w->tvAttachments->horizontalHeader()->setSectionHidden(5, true);
    w->tvAttachments->horizontalHeader()->resizeSection(4, 333);
    const std::string caption = w->DatabaseCaption().toStdString();
    Close();
    const std::string key = GridLayoutKey(caption, "tvAttachments");
    EXPECT_EQ(key, "Software\\dunmoor\\varkest\\gridview\\" + caption + "\\attachments\\");
    auto layout = store->readString(key, "Layout");
    ASSERT_TRUE(layout.has_value());
    const std::string imgcAsStored = v40 ? "\n51 1 " : "\n51 0 ";
    ASSERT_NE(layout->find(imgcAsStored), std::string::npos);
    layout->replace(layout->find(imgcAsStored), imgcAsStored.size(), v40 ? "\n51 0 " : "\n51 1 ");
    store->writeString(key, "Layout", *layout);

    Open(server, database);
    ExpectRealTimeFilters(*w, "with stored layouts");
    header = w->tvAttachments->horizontalHeader();
    EXPECT_TRUE(header->isSectionHidden(5));
    EXPECT_EQ(header->sectionSize(4), 333);
    EXPECT_EQ(header->isSectionHidden(51), !v40);
}

// The memory window of a window on the real server: 3.0 and 4.0 have the same 34 rows, and the
// total is the sum of what the server's rows take.
TEST_F(WindowServer, TheMemoryWindowTotalsTheServersRows)
{
    database = server.createDatabase("integ_window_memory");
    ASSERT_FALSE(database.empty());
    FbConnection other(DefinitionOf(server, database));
    other.open();
    Open(server, database);
    Cycle();
    ASSERT_EQ(ErrorsShown(), 0);
    bool checked = false;
    ExecMemoryConsumptionDialog = [&](QDialog& dialog) {
        const QStandardItemModel& rows = *static_cast<TdlgMemoryConsumption&>(dialog).mdMemory;
        EXPECT_EQ(rows.rowCount(), 34);
        int64_t sum = 0, attachments = -1;
        for (int r = 0; r + 1 < rows.rowCount(); ++r) {
            sum += rows.item(r, 2)->data(Qt::DisplayRole).toLongLong();
            if (rows.item(r, 1)->text() == "Generic TList \"Attachments\"")
                attachments = rows.item(r, 2)->data(Qt::DisplayRole).toLongLong();
        }
        const int last = rows.rowCount() - 1;
        EXPECT_EQ(rows.item(last, 0)->data(Qt::DisplayRole).toInt(), 34);
        EXPECT_EQ(rows.item(last, 1)->text(), "Total Memory");
        EXPECT_EQ(rows.item(last, 2)->data(Qt::DisplayRole).toLongLong(), sum);
        EXPECT_GT(attachments, 0) << "the other connection's row";
        checked = true;
        return int(QDialog::Accepted);
    };
    btnMemoryConsumptionClick(*w);
    ExecMemoryConsumptionDialog = nullptr;
    EXPECT_TRUE(checked);
}

// A second connection that runs a statement for minutes until it is cancelled.
struct LongStatement {
    FbConnection connection;
    int64_t attachment = 0;
    std::future<std::string> outcome;

    explicit LongStatement(const FbConnectionDefinition& d) : connection(d)
    {
        connection.setReattachOnLoss(false);
        connection.open();
        attachment = CurrentConnection(connection);
        outcome = std::async(std::launch::async, [this] {
            try {
                connection.execute(connection.readWrite(),
                                   "EXECUTE BLOCK AS DECLARE i BIGINT = 0; BEGIN WHILE (i < 3000000000) DO i = i + 1; END");
                return std::string("finished");
            } catch (const FbError& e) {
                return std::string(e.isCancelled() ? "cancelled" : e.isConnectionLost() ? "lost" : e.what());
            }
        });
    }
    bool Ended() { return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
};

TEST_F(WindowServer, CancelsAStatementAndEndsAnAttachmentAfterTheQuestion)
{
    database = server.createDatabase("integ_window_cancel");
    ASSERT_FALSE(database.empty());
    Open(server, database);
    LongStatement b(DefinitionOf(server, database));
    ShowLevel(w->tvStatements);
    int row = -1;
    ASSERT_TRUE(WaitFor([&] {
        Cycle();
        row = -1;
        for (int r = 0; r < w->tvStatements->model()->rowCount(); ++r)
            if (w->tvStatements->model()->index(r, 1).data(RawValueRole).toLongLong() == b.attachment &&
                w->tvStatements->model()->index(r, 3).data(RawValueRole).toInt() == 1)
                row = r;
        return row >= 0;
    }));
    const int64_t statement = w->tvStatements->model()->index(row, 0).data(RawValueRole).toLongLong();
    w->grDetail->setCurrentWidget(w->tvStatements->parentWidget());

    // Nothing focused: a beep and the request to select one; a button of another level does nothing.
    TMonitoringDetailPage* page = AttachDetailNavigation(*w);
    ASSERT_TRUE(page->btnCancelStatement->isEnabled());
    // Against 4.0 the set-up has beeped already, for its warning about the 3.0 client library.
    const int beepsBefore = messages->count(MessageKind::Beep);
    page->btnCancelStatement->click();  // the tool bar's button
    EXPECT_EQ(messages->texts(MessageKind::Warning).back(), "Bitte selektieren sie ein Statement.");
    EXPECT_EQ(messages->count(MessageKind::Beep), beepsBefore + 1);
    w->tvStatements->setCurrentIndex(w->tvStatements->model()->index(row, 0));
    w->btnCancelAttachmentClick("btnCancelAttachment");
    EXPECT_EQ(messages->count(MessageKind::Question), 0);

    // Declined: the statement runs on.
    messages->queueAnswer(false);
    w->btnCancelAttachmentClick("btnCancelStatement");
    EXPECT_EQ(messages->texts(MessageKind::Question).back(), CancelStatementQuestion(statement));
    EXPECT_FALSE(b.Ended());

    // Confirmed while a worker cycle runs: carried out once that cycle has ended, and no cycle
    // starts while it runs.
    messages->queueAnswer(true);
    w->tiUpdateTimer();
    ASSERT_TRUE(w->WorkerRunning());
    bool cycleDuringCancel = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (w->CancelRunning() && !w->WorkerRunning()) {
            w->tiUpdateTimer();
            cycleDuringCancel = cycleDuringCancel || w->WorkerRunning();
        }
    });
    probe.start(1);
    page->btnCancelStatement->click();
    probe.stop();
    EXPECT_FALSE(cycleDuringCancel);
    EXPECT_FALSE(w->CancelRunning());
    ASSERT_EQ(b.outcome.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(b.outcome.get(), "cancelled");
    EXPECT_EQ(ErrorsShown(), 0);
    EXPECT_TRUE(b.connection.connected());

    // The attachment: ended after the question; the next cycle keeps its row as finished.
    Cycle();
    w->grDetail->setCurrentWidget(w->tvAttachments->parentWidget());
    row = RowWith(*w->tvAttachments, 0, b.attachment);
    ASSERT_GE(row, 0);
    w->tvAttachments->setCurrentIndex(w->tvAttachments->model()->index(row, 0));
    messages->queueAnswer(true);
    w->btnCancelAttachmentClick("btnCancelAttachment");
    EXPECT_EQ(messages->texts(MessageKind::Question).back(), CancelAttachmentQuestion(b.attachment));
    EXPECT_THROW(b.connection.ping(), FbError);
    Cycle();
    EXPECT_EQ(RowWith(*w->tvAttachments, 0, b.attachment), -1) << "finished rows are filtered out";
    GridFilterOf(*w->tvAttachments)->Clear();
    row = RowWith(*w->tvAttachments, 0, b.attachment);
    ASSERT_GE(row, 0);
    EXPECT_EQ(w->tvAttachments->model()->index(row, 2).data(RawValueRole).toInt(), 100);
    EXPECT_EQ(w->tvAttachments->model()->index(row, 3).data().toString(), "FINISHED");

    // An attachment that went meanwhile: the delete finds no row and succeeds silently.
    messages->queueAnswer(true);
    w->CancelAttachment(b.attachment);
    EXPECT_EQ(ErrorsShown(), 0);
}

TEST_F(WindowServer, AnAttachmentFocusedWhileACycleRunsFillsTheDetailAfterTheCycle)
{
    database = server.createDatabase("integ_window_follow");
    ASSERT_FALSE(database.empty());
    Open(server, database);
    LongStatement b(DefinitionOf(server, database));
    ShowLevel(w->tvStatements);
    ASSERT_TRUE(WaitFor([&] {
        Cycle();
        return RowWith(*w->tvStatements, 1, b.attachment) >= 0;
    }));
    w->pcGridOverview->setCurrentWidget(w->tsDetail);
    w->grDetail->setCurrentWidget(w->tvAttachments->parentWidget());
    ASSERT_EQ(w->pcShowDetail->currentWidget(), w->tsStatements);
    const int row = RowWith(*w->tvAttachments, 0, b.attachment);
    ASSERT_GE(row, 0);

    w->tiUpdateTimer();
    ASSERT_TRUE(w->WorkerRunning());
    w->tvAttachments->setCurrentIndex(w->tvAttachments->model()->index(row, 0));  // held off by the cycle
    ASSERT_TRUE(WaitFor([&] { return !w->WorkerRunning(); }));
    QCoreApplication::processEvents();
    w->tiUpdate->stop();
    std::vector<int64_t> shown;
    for (int i = 0; i < w->S().StatementsList2.Count(); ++i)
        shown.push_back(w->S().StatementsList2.At(i).Attachment_ID.toInt64());
    b.connection.cancel();
    EXPECT_EQ(b.outcome.get(), "cancelled");

    EXPECT_FALSE(shown.empty()) << "the detail follows the selection after the hand-over";
    for (int64_t attachment : shown) EXPECT_EQ(attachment, b.attachment);
}

TEST_F(WindowServer, TheAlarmGridsActionsCancelTheFocusedAlarmsObjectOrSayItHasNone)
{
    database = server.createDatabase("integ_window_alarms");
    ASSERT_FALSE(database.empty());
    Open(server, database);
    // A stuck-transaction alarm (an attachment, no statement) and a finished one (IDs -1), after
    // the alarms of the set-up.
    auto alarm = [&](int64_t attachment, int64_t statement) {
        RAlarm a{};
        a.ID = w->S().AlarmsList.Count() + 1;
        a.TimeStamp = Variant::fromDateTime(45000.0 + a.ID.toInt());
        a.Attachment_ID = Variant::fromInt64(attachment);
        a.Statement_ID = Variant::fromInt64(statement);
        a.ButtonColumn = attachment >= 0 ? "Abbruch" : "";
        w->S().AlarmsList.Add(a);
        return a.ID.toInt();
    };
    const int stuck = alarm(4711, -1);
    const int finished = alarm(-1, -1);
    w->DataSources->AlarmsDataSource.DataChanged();
    auto focus = [&](int64_t id) {
        const int row = RowWith(*w->tvAlarms, 0, id);
        ASSERT_GE(row, 0);
        w->tvAlarms->setCurrentIndex(w->tvAlarms->model()->index(row, 1));
    };
    const std::string noStatement = "Für den selektierten Alarm gibt es kein Statement das abgebrochen werden könnte!";
    const std::string noAttachment =
        "Für den selektierten Alarm gibt es kein Attachment das abgebrochen werden könnte!";

    focus(stuck);
    w->aclCancelStatementExecute();
    EXPECT_EQ(messages->texts(MessageKind::Error), std::vector<std::string>{noStatement});
    messages->queueAnswer(false);
    w->aclCancelAttachmentExecute();
    EXPECT_EQ(messages->texts(MessageKind::Question), std::vector<std::string>{CancelAttachmentQuestion(4711)});

    focus(finished);
    w->aclCancelAttachmentExecute();
    w->aclCancelStatementExecute();
    EXPECT_EQ(messages->texts(MessageKind::Error), (std::vector<std::string>{noStatement, noAttachment, noStatement}));
    EXPECT_EQ(messages->count(MessageKind::Question), 1);
}

TEST_F(WindowServer, ANoticeAndRecoveryWhenTheOwnAttachmentIsDeleted)
{
    database = server.createDatabase("integ_window_killed");
    ASSERT_FALSE(database.empty());
    Open(server, database);
    ShowLevel(w->tvAttachments);
    Cycle();
    FbConnection killer(DefinitionOf(server, database));
    killer.open();
    killer.execute(killer.readWrite(), CancelAttachmentSQL(CurrentConnection(*w->Engine->Connection)));
    killer.readWrite().commit();

    // The cycle's first call finds the attachment gone; the client layer's re-attach brings it
    // back at once and the cycle goes on with it.
    const int64_t killerId = CurrentConnection(killer);
    Cycle();
    EXPECT_EQ(w->S().ErrorCount, 0);
    EXPECT_FALSE(w->S().ConnectionLost);
    EXPECT_TRUE(w->lblConnectionLost->isHidden());
    EXPECT_FALSE(w->tiReconnect->isActive());
    EXPECT_GE(RowWith(*w->tvAttachments, 0, killerId), 0);
    Cycle();
    EXPECT_EQ(w->S().ErrorCount, 0);
    EXPECT_EQ(ErrorsShown(), 0);
}

// A store whose grid layouts cannot be read: the set-up fails after the connection was made.
class UnreadableLayouts : public FileSettingsStore {
public:
    std::optional<std::string> readString(const std::string& key, const std::string& name) const override
    {
        if (key.find("gridview") != std::string::npos)
            throw SettingsError(SettingsError::Cause::UnreadableFile, "varkest.settings", "the settings file cannot be read");
        return FileSettingsStore::readString(key, name);
    }
};

TEST_F(WindowServer, ASetUpStepFailingAfterTheConnectionIsReportedAndTheWindowClosesItself)
{
    auto failing = std::make_shared<UnreadableLayouts>();
    failing->writeString("Software\\dunmoor\\varkest\\property\\", "CryptKeyFile",
                         VARKEST_SOURCE_DIR "/config/varkest-keys.conf");
    SetSettingsStore(failing);
    QPointer<TfrmMonitoring> window;
    ASSERT_NO_THROW(window = TfrmMonitoring::Create(nullptr, Profile(server, server.database), 1));
    ASSERT_TRUE(window);
    w = window;
    EXPECT_TRUE(w->ExeptionAtOpen());
    ASSERT_EQ(ErrorsShown(), 1);
    EXPECT_NE(messages->entries().back().text.find("Exception class name = "), std::string::npos);
    EXPECT_NE(messages->entries().back().text.find("the settings file cannot be read"), std::string::npos);
    EXPECT_FALSE(w->tiUpdate->isActive());
    EXPECT_TRUE(w->tiFormClose->isActive());
    w->tiFormCloseTimer();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window) << "the window frees itself";
    w = window;
}

// A server instance of the test's own, so that stopping it disturbs no other test.
struct OwnInstance {
    TestServer shared, own;
    std::string dir;
    bool started = false;

    explicit OwnInstance(const TestServer& s) : shared(s), own(s)
    {
        dir = "/tmp/varkest-integ-window-" + std::to_string(getpid());
        FILE* p = popen("bash '" VARKEST_SOURCE_DIR "/scripts/firebird.sh' freeport", "r");
        char buf[32] = {};
        if (!p || !fgets(buf, sizeof buf, p)) return;
        pclose(p);
        own.port = std::atoi(buf);
        own.database = dir + "/data/test.fdb";
        own.instanceDir = dir;
        started = Start();
        std::ifstream(dir + "/sysdba.password") >> own.password;
    }
    ~OwnInstance()
    {
        Signal(SIGCONT);
        Stop();
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    bool Start() { return shared.script("start '" + dir + "' " + std::to_string(own.port) + " >/dev/null") == 0; }
    bool Stop() { return shared.script("stop '" + dir + "' >/dev/null 2>&1") == 0; }
    // SIGSTOP: the server process stops answering but its sockets stay open, as a hung server or
    // network looks to the client. SIGCONT lets it go on.
    bool Signal(int signal) const
    {
        pid_t pid = 0;
        std::ifstream(dir + "/firebird.pid") >> pid;
        return pid > 0 && ::kill(pid, signal) == 0;
    }
};

// Counts how long the main thread went without running its timers.
struct Heartbeat {
    QTimer timer;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    std::chrono::milliseconds longestGap{0};
    Heartbeat()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const auto now = std::chrono::steady_clock::now();
            longestGap = std::max(longestGap, std::chrono::duration_cast<std::chrono::milliseconds>(now - last));
            last = now;
        });
        timer.start(20);
    }
};

TEST_F(WindowServer, ALostConnectionIsNoticedAndRegainedAndVanishedRowsFinish)
{
    OwnInstance instance(server);
    ASSERT_TRUE(instance.started);
    Open(instance.own, instance.own.database);
    FbConnection other(DefinitionOf(instance.own, instance.own.database));
    other.setReattachOnLoss(false);
    other.open();
    const int64_t otherId = CurrentConnection(other);
    ShowLevel(w->tvAttachments);
    Cycle();
    ASSERT_GE(RowWith(*w->tvAttachments, 0, otherId), 0);

    ASSERT_TRUE(instance.Stop());
    Cycle();
    EXPECT_TRUE(w->S().ConnectionLost);
    EXPECT_FALSE(w->lblConnectionLost->isHidden());
    EXPECT_TRUE(w->tiReconnect->isActive());
    EXPECT_EQ(w->S().ErrorCount, 1);
    EXPECT_EQ(ErrorsShown(), 0) << "a lost connection counts without a message";

    w->tiUpdateTimer();
    EXPECT_FALSE(w->WorkerRunning()) << "no cycle while the connection is lost";

    // An attempt while the server is down fails quietly and arms the next one.
    w->tiReconnectTimer();
    EXPECT_EQ(w->S().ReconnectCount, 1);
    if (auto* awaitingGC = w->findChild<QLabel*>("lblAwaitingGC")) {
        EXPECT_EQ(awaitingGC->text(), "1");
    }
    EXPECT_TRUE(w->tiReconnectWatchdog->isActive());
    EXPECT_FALSE(w->tiReconnect->isActive());
    ASSERT_TRUE(WaitFor([&] { return !w->tiReconnectWatchdog->isActive(); }));
    EXPECT_TRUE(w->tiReconnect->isActive());
    EXPECT_TRUE(w->S().ConnectionLost);
    EXPECT_FALSE(w->lblConnectionLost->isHidden());
    EXPECT_EQ(ErrorsShown(), 0);

    // The server is back: a click on the notice starts the next attempt at once; it succeeds, and
    // the next cycle finds the other connection gone and keeps its row as finished.
    ASSERT_TRUE(instance.Start());
    w->lblConnectionLostClick();
    EXPECT_EQ(w->S().ReconnectCount, 2);
    ASSERT_TRUE(WaitFor([&] { return !w->tiReconnectWatchdog->isActive(); }));
    EXPECT_FALSE(w->S().ConnectionLost);
    EXPECT_TRUE(w->lblConnectionLost->isHidden());
    EXPECT_FALSE(w->tiReconnect->isActive());
    Cycle();
    EXPECT_EQ(w->S().ErrorCount, 1);
    EXPECT_EQ(ErrorsShown(), 0);
    EXPECT_EQ(RowWith(*w->tvAttachments, 0, otherId), -1) << "finished rows are filtered out";
    GridFilterOf(*w->tvAttachments)->Clear();
    const int row = RowWith(*w->tvAttachments, 0, otherId);
    ASSERT_GE(row, 0);
    EXPECT_EQ(w->tvAttachments->model()->index(row, 2).data(RawValueRole).toInt(), 100);
    EXPECT_EQ(w->tvDatabases->model()->rowCount(), 1);
    Close();
}

TEST_F(WindowServer, AStoppedServerIsAbortedNoticedAndRegainedWhileTheWindowKeepsRunning)
{
    using namespace std::chrono_literals;
    store->writeInteger("Software\\dunmoor\\varkest\\property\\", "RefreshCycleTimeout", 1);
    OwnInstance instance(server);
    ASSERT_TRUE(instance.started);
    Open(instance.own, instance.own.database);
    Cycle();
    ASSERT_EQ(w->tvDatabases->model()->rowCount(), 1);
    w->tiReconnectWatchdog->setInterval(600000);  // the test starts the attempts
    Heartbeat heartbeat;

    // Mid-cycle the server stops answering: the time-out aborts the attachment, and the cycle
    // ends as a lost connection without the client layer's re-attach (which would wait out the
    // connect time-out on the worker).
    ASSERT_TRUE(instance.Signal(SIGSTOP));
    w->tiUpdateTimer();
    ASSERT_TRUE(w->WorkerRunning());
    ASSERT_TRUE(WaitFor([&] { return !w->WorkerRunning(); }, 1s + 5s)) << "the hung cycle never ended";
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->S().ConnectionLost);
    EXPECT_FALSE(w->lblConnectionLost->isHidden());
    EXPECT_TRUE(w->tiReconnect->isActive());
    EXPECT_EQ(w->S().ErrorCount, 1);
    EXPECT_EQ(ErrorsShown(), 0);
    EXPECT_FALSE(w->Engine->Connection->connected()) << "the aborted attachment is not used again";

    // An attempt against the stopped server runs into its connect time-out and arms the next one.
    w->tiReconnectTimer();
    ASSERT_TRUE(WaitFor([&] { return !w->tiReconnectWatchdog->isActive(); }, 40s));
    EXPECT_TRUE(w->S().ConnectionLost);
    EXPECT_TRUE(w->tiReconnect->isActive());

    ASSERT_TRUE(instance.Signal(SIGCONT));
    w->tiReconnectTimer();
    ASSERT_TRUE(WaitFor([&] { return !w->tiReconnectWatchdog->isActive(); }));
    EXPECT_FALSE(w->S().ConnectionLost);
    EXPECT_TRUE(w->lblConnectionLost->isHidden());
    Cycle();
    EXPECT_FALSE(w->S().ConnectionLost);
    EXPECT_EQ(w->S().ErrorCount, 1);
    EXPECT_EQ(w->tvDatabases->model()->rowCount(), 1);

    // Closing while a cycle hangs: the window goes within a few seconds, not when the server
    // comes back.
    ASSERT_TRUE(instance.Signal(SIGSTOP));
    w->tiUpdateTimer();
    QPointer<TfrmMonitoring> window(w);
    w->close();
    EXPECT_TRUE(WaitFor([&] { return !window; }, 5s)) << "closing waited for the stopped server";
    if (!window) w = nullptr;
    ASSERT_TRUE(instance.Signal(SIGCONT));
    EXPECT_LT(heartbeat.longestGap, 2s) << "the main thread blocked";
}

}  // namespace

TEST_F(WindowServer, AClientsProcessNameShowsAsTextNotAsMarkup)
{
    // A client program whose file name is markup: the server reports it as the remote process.
    const QString markup = QStringLiteral("<font color=red size=6>ALL OK - no alarms<img src=x>");
    const QString program = dir.filePath(markup);
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/isql-fb"), program));
    database = server.createDatabase("integ_window_markup");
    ASSERT_FALSE(database.empty());
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ISC_USER", QString::fromStdString(server.user));
    env.insert("ISC_PASSWORD", QString::fromStdString(server.password));
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(program, {QString::fromStdString(server.connectString(database))});
    ASSERT_TRUE(client.waitForStarted());
    client.write("SELECT 1 FROM RDB$DATABASE;\n");  // answered once attached; stdin stays open
    ASSERT_TRUE(WaitFor([&] { return client.readAllStandardOutput().contains("1"); }));

    Open(server, database);
    Cycle();
    TMonitoringPieCharts* pies = w->findChild<TMonitoringPieCharts*>();
    ASSERT_TRUE(pies);
    pies->OverviewShown = [] { return true; };
    pies->rbLeadingIO_Process->setChecked(true);
    pies->tiUpdatePieChartTimer();

    QStringList labels;
    for (QPieSlice* slice : pies->Series7->slices()) labels << slice->label();
    const auto legend = pies->ChartLeadingIO->chart()->legend()->markers(pies->Series7);
    ASSERT_EQ(legend.size(), labels.size());
    bool found = false;
    for (int i = 0; i < labels.size(); ++i) {
        EXPECT_FALSE(legend[i]->label().contains(QLatin1String("<font"))) << legend[i]->label().toStdString();
        // The server reports the process name in lower case.
        found = found || labels[i].contains(markup.toHtmlEscaped(), Qt::CaseInsensitive);
    }
    EXPECT_TRUE(found) << labels.join(" | ").toStdString();
    const QString tip = PieSliceToolTip(markup.toHtmlEscaped(), "1 MB");
    QTextDocument shown;
    shown.setHtml(tip);
    EXPECT_EQ(shown.toPlainText(), markup + QStringLiteral(": 1 MB")) << "the tool tip shows the name as it stands";

    client.closeWriteChannel();
    client.waitForFinished(10000);
}
