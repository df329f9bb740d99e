// The engine against the real test server: the set-up from a profile file, then cycles that see
// other connections come and go.
#include "monitoring/MonitoringEngine.h"

#include <chrono>
#include <thread>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "common/TestServer.h"
#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "shell/PasswordCrypt.h"

namespace {

// Gives each test a database on the test server and replaces the process-wide message layer and
// settings store with ones the test can inspect. The engine is created inside the tests, after
// these are in place.
class EngineServer : public ::testing::Test {
protected:
    TestServer server;
    std::shared_ptr<RecordingMessageLayer> messages = std::make_shared<RecordingMessageLayer>();
    std::shared_ptr<FileSettingsStore> store = std::make_shared<FileSettingsStore>();
    QTemporaryDir dir;
    std::string database;

    void SetUp() override
    {
        VARKEST_REQUIRE_SERVER();
        server = TestServer::fromEnvironment();
        SetMessageLayer(messages);
        SetSettingsStore(store);
        // Must name the same key file that Profile encrypts with; otherwise the engine could not
        // recover the password from the profile.
        store->writeString("Software\\dunmoor\\varkest\\property\\", "CryptKeyFile",
                           VARKEST_SOURCE_DIR "/config/varkest-keys.conf");
        database = server.createDatabase("monwin_engine");
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs with an
        // empty database path.
        ASSERT_FALSE(database.empty());
    }
    void TearDown() override
    {
        // Both layers are global, so without this a later test would still write into this
        // fixture's recorder and store.
        SetMessageLayer(nullptr);
        SetSettingsStore(nullptr);
    }

    // Writes a profile and returns its path. The password is taken from server at the time of the
    // call, so a test can change it first. A second call overwrites the same file, and the file
    // lasts as long as dir.
    QString Profile(const std::string& extraAlarms = {})
    {
        PasswordCrypt crypt(VARKEST_SOURCE_DIR "/config/varkest-keys.conf");
        const QString stored = *EncryptWithKey(crypt, CryptKey::ProfilePassword, CryptKey::DialogResting,
                                               QString::fromStdString(server.password));
        // A TPM of 120 means 60000 / 120 = 500 ms between updates, which the set-up test checks as
        // UpdateInterval.
        const std::string xml = "<Quorvane><Monitoring>"
                                "<Local Value=\"True\"/><Databasename Value=\"" + database + "\"/>"
                                "<Port Value=\"" + std::to_string(server.port) + "\"/>"
                                "<Username Value=\"" + server.user + "\"/><Password Value=\"" + stored.toStdString() + "\"/>"
                                "<Charset Value=\"UTF8\"/><TPM Value=\"120\"/></Monitoring>"
                                "<Alarms>" + extraAlarms + "</Alarms></Quorvane>";
        const QString path = dir.filePath("engine.zvk");
        // The file object is destroyed on return, which flushes and closes it before the caller
        // hands the path to the engine.
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(xml.data(), static_cast<qint64>(xml.size()));
        return path;
    }

    // Describes a second connection to the same database. It has to be the same one, because
    // Firebird's monitoring tables list the attachments of the current database.
    FbConnectionDefinition Other() const
    {
        FbConnectionDefinition d;
        d.local = false;
        d.server = server.host;
        d.port = server.port;
        d.database = database;
        d.user = server.user;
        d.password = server.password;
        d.charset = "UTF8";
        return d;
    }

    // Counts by type alone, so an alarm that has since been finished still counts. The comparison
    // yields a bool that adds 0 or 1.
    static int AlarmsOfType(const TMonitoringEngine& e, int type)
    {
        int n = 0;
        for (int i = 0; i < e.S.AlarmsList.Count(); ++i) n += e.S.AlarmsList.At(i).AlarmTyp == Variant(type);
        return n;
    }
    // Attachments that ended stay in the list with state 100, so Count() would not fall when a
    // connection closes.
    static int LiveAttachments(const TMonitoringEngine& e)
    {
        int n = 0;
        for (int i = 0; i < e.S.AttachmentsList.Count(); ++i) n += e.S.AttachmentsList.At(i).State != Variant(100);
        return n;
    }
};

TEST_F(EngineServer, SetUpLoadsEveryTableAndCyclesFollowOtherConnections)
{
    TMonitoringEngine e;
    std::vector<std::string> progress;
    TSetUpHooks hooks;
    hooks.Progress = [&](const std::string& line) { progress.push_back(line); };
    TSetUpFacts facts;
    ASSERT_EQ(e.SetUp(Profile(), 3, hooks, facts), TSetUpResult::Ready)
        << (messages->entries().empty() ? std::string() : messages->entries().front().text);
    EXPECT_TRUE(messages->texts(MessageKind::Error).empty());
    // rfind with start position 0 is a prefix test: it returns 0 on a match and npos otherwise.
    EXPECT_EQ(facts.DatabaseCaption.rfind("localhost:", 0), 0u);
    EXPECT_TRUE(facts.DatabaseCaption.ends_with(database.substr(database.rfind('/') + 1))) << facts.DatabaseCaption;
    const bool server40 = TestServer::version() == std::string_view("4.0");
    EXPECT_EQ(facts.VersionLabel.rfind(std::string("Firebird ") + TestServer::version() + ".", 0), 0u) << facts.VersionLabel;
    EXPECT_EQ(e.S.UpdateInterval, 500);
    EXPECT_EQ(e.S.PageSize > 0, true);
    EXPECT_EQ(e.S.SweepInterval, 20000);
    EXPECT_EQ(e.S.DatabasesList.Count(), 1);
    // The set-up leaves an unmodified list and equal key lists, so the first cycle starts from a
    // settled baseline.
    EXPECT_FALSE(e.S.DatabasesList.Modified());
    EXPECT_EQ(e.S.ilCurrentDatabase, e.S.ilLastDatabase);
    // Firebird freezes the monitoring tables at their first read in a transaction, so one left
    // open here would show later cycles old data.
    EXPECT_FALSE(e.Connection->readOnly().active());
    EXPECT_NE(std::find(progress.begin(), progress.end(), "Open Table Table_Stats..."), progress.end());
    // Neither test server (3.0.11, 4.0.5) is the newest release of its version.
    EXPECT_EQ(AlarmsOfType(e, server40 ? almServerVersion40 : almServerVersion30), 1);

    TCycleOutcome out = e.DataRefresh({});
    ASSERT_FALSE(out.Raised) << out.ExceptionMessage;
    EXPECT_EQ(AlarmsOfType(e, almAutomaticSweep), 1);  // new databases sweep every 20000
    // Taken as a baseline because the engine's own attachment, and system ones on some servers,
    // may be listed too; later checks use the difference.
    const int before = LiveAttachments(e);

    {
        // The block bounds the connection's life: its destructor closes it, and the cycle after
        // the block finds it gone.
        FbConnection other(Other());
        other.open();
        FbQuery q("SELECT COUNT(*) FROM RDB$RELATIONS");
        // Reading a table starts a transaction and produces table statistics for this attachment,
        // which the checks below rely on.
        q.open(other.readWrite());
        out = e.DataRefresh({});
        ASSERT_FALSE(out.Raised) << out.ExceptionMessage;
        EXPECT_EQ(LiveAttachments(e), before + 1);
        EXPECT_GE(e.S.TotalTransactions, 1);
        // The database row already counts every attachment's pages.
        int64_t attachmentFetches = 0;
        for (int i = 0; i < e.S.AttachmentsList.Count(); ++i)
            attachmentFetches += e.S.AttachmentsList.At(i).Fetches.toInt64();
        EXPECT_GE(e.S.TotalFetches, attachmentFetches);
        EXPECT_GT(e.S.TableStatsList.Count(), 0);
        other.readWrite().commit();
    }
    // Both values are kept from the cycle that saw the other connection, to compare with the one
    // after it closed.
    const int64_t fetchesAfter = e.S.TotalFetches;
    const int statsWithOther = e.S.TableStatsList.Count();
    out = e.DataRefresh({});
    ASSERT_FALSE(out.Raised) << out.ExceptionMessage;
    EXPECT_EQ(LiveAttachments(e), before);
    int finished = 0;
    for (int i = 0; i < e.S.AttachmentsList.Count(); ++i)
        finished += e.S.AttachmentsList.At(i).State_Desc == Variant("FINISHED");
    EXPECT_EQ(finished, 1);
    // The total does not drop when a connection ends, and its table statistics go with it.
    EXPECT_GE(e.S.TotalFetches, fetchesAfter);
    EXPECT_LT(e.S.TableStatsList.Count(), statsWithOther);
}

TEST_F(EngineServer, AStuckReadWriteTransactionIsAlarmedAndFinishedWhenItCommits)
{
    TMonitoringEngine e;
    TSetUpFacts facts;
    // The limit of 3 is small enough for the eight short transactions below to pass it.
    ASSERT_EQ(e.SetUp(Profile("<StuckTransactionsCount Value=\"3\"/>"), 4, {}, facts), TSetUpResult::Ready);
    // A read-write transaction busy in a statement (state 1) while others commit.
    FbConnection stuck(Other());
    stuck.open();
    // The block keeps its transaction active for about 2.5 s. The main thread must leave this
    // connection alone until join, since the worker is using it.
    std::thread worker([&] {
        stuck.execute(stuck.readWrite(),
                      "EXECUTE BLOCK AS DECLARE t0 TIMESTAMP; BEGIN t0 = CAST('NOW' AS TIMESTAMP); "
                      "WHILE (DATEDIFF(MILLISECOND FROM t0 TO CAST('NOW' AS TIMESTAMP)) < 2500) DO t0 = t0; END");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the server starts the block
    ASSERT_FALSE(e.DataRefresh({}).Raised);
    FbConnection busy(Other());
    busy.open();
    FbQuery one("SELECT 1 FROM RDB$DATABASE");
    // Each pass runs in a transaction of its own, so the next transaction number moves on by at
    // least 8 while the stuck one keeps its old number.
    for (int i = 0; i < 8; ++i) {
        one.open(busy.readWrite());
        busy.readWrite().commit();
    }
    // Has to come while the block is still running, because an idle transaction is not alarmed.
    ASSERT_FALSE(e.DataRefresh({}).Raised);
    worker.join();
    EXPECT_EQ(AlarmsOfType(e, almStuckTransaction), 1);
    // The statement has ended by now, but its transaction stays open until this commit; the next
    // cycle then finds it gone.
    stuck.readWrite().commit();
    ASSERT_FALSE(e.DataRefresh({}).Raised);
    bool open = false;
    for (int i = 0; i < e.S.AlarmsList.Count(); ++i) {
        const RAlarm& a = e.S.AlarmsList.At(i);
        // A finished alarm stays in the list and has its Transaction_ID set to -1, so that value
        // tells an open alarm from a closed one.
        if (a.AlarmTyp == Variant(almStuckTransaction)) open = a.Transaction_ID != Variant(-1);
    }
    EXPECT_FALSE(open);
}

TEST_F(EngineServer, AWrongPasswordEndsTheSetUpWithOneMessage)
{
    // Changed after SetUp created the database with the right password and before Profile encrypts
    // it, so the engine's login is what fails.
    server.password = "not-the-password";
    TMonitoringEngine e;
    TSetUpFacts facts;
    EXPECT_EQ(e.SetUp(Profile(), 5, {}, facts), TSetUpResult::EndedAtOnce);
    EXPECT_TRUE(e.S.ExeptionAtOpen);
    EXPECT_EQ(messages->texts(MessageKind::Error).size(), 1u);
}

}  // namespace
