/*
 * Checks that another session's statement or attachment can be ended through Firebird's monitoring
 * tables, and that a lost connection is reopened in the background. The cancel tests run a long
 * block on a second connection in its own thread, find its row through the monitor connection and
 * delete it, while a recording message layer answers the confirmation questions. The reconnect
 * tests give TReconnector a callback that pushes results into a locked queue, from which the test
 * thread takes them one at a time. Tests that need a server are skipped when none is available.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>

#include "common/TestServer.h"
#include "monitoring/MonitoringCancel.h"
#include "monitoring/MonitoringReconnect.h"
#include "platform/MessageLayer.h"

namespace {

// Takes the port from its own argument and does not look at s.port.
FbConnectionDefinition definitionOf(const TestServer& s, int port)
{
    FbConnectionDefinition d;
    d.database = s.database;
    d.server = s.host;
    d.port = port;
    d.local = false;
    d.user = s.user;
    d.password = s.password;
    d.charset = "UTF8";
    // Five seconds keep a connect to a stopped server well within the 30 seconds that
    // Results::next waits for an outcome.
    d.connectTimeoutSeconds = 5;
    return d;
}

// Returns the server's own ID for c, the number under which the monitoring tables list this
// attachment.
int64_t currentConnection(FbConnection& c)
{
    FbQuery q("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    q.open(c.readOnly());
    // The transaction ends before the row is read, so this relies on the query object keeping its
    // fetched rows after a commit.
    c.readOnly().commit();
    return q.row(0)[0].toInt64();
}

TEST(MonitoringCancel, TextsOfTheQuestionsAndStatements)
{
    EXPECT_EQ(CancelStatementSQL(1234), "DELETE FROM MON$STATEMENTS WHERE MON$STATEMENT_ID = 1234");
    EXPECT_EQ(CancelAttachmentSQL(7), "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = 7");
    EXPECT_EQ(CancelStatementQuestion(1234),
              "Wollen sie das Statements mit der ID 1234 wirklich beenden?\r\n\r\nSeien sie vorsichtig, dass kann "
              "beim Client zu einem unhervorgesehenen Verhalten führen!");
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // "begins with this text"; whatever follows is not compared.
    EXPECT_EQ(CancelAttachmentQuestion(7).rfind("Wollen sie das selektierte Attachment 7 wirklich beenden? Damit "
                                                "beenden sie die Verbindung zum Client der das Attachmend benutzt!\r\n\r\n",
                                                0),
              0u);
}

class CancelServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here also skips the test body, but gtest still calls TearDown, which therefore
        // must not use monitor: it is still null then.
        if (!TestServer::available())
            GTEST_SKIP() << "no Firebird test server";
        server = TestServer::fromEnvironment();
        SetMessageLayer(messages);
        monitor = std::make_unique<FbConnection>(definitionOf(server, server.port));
        monitor->open();
    }
    void TearDown() override { SetMessageLayer(nullptr); }

    // Starts a long statement on b and returns the outcome text once it ends.
    std::future<std::string> runLong(FbConnection& b)
    {
        // The async policy forces a real thread; a deferred call would start only at get(), and
        // the statement would never show up as running. b is captured by reference, so callers
        // declare it before the future, whose destructor waits for the thread.
        return std::async(std::launch::async, [&b] {
            try {
                // The bound 3000000000 is above the 32-bit maximum of 2147483647, so the counter
                // has to be a BIGINT.
                b.execute(b.readWrite(),
                          "EXECUTE BLOCK AS DECLARE i BIGINT = 0; BEGIN WHILE (i < 3000000000) DO i = i + 1; END");
                return std::string("finished");
            } catch (const FbError& e) {
                // Cancellation is asked first, so an error that counts as both is reported as
                // "cancelled".
                return std::string(e.isCancelled() ? "cancelled" : e.isConnectionLost() ? "lost" : e.what());
            }
        });
    }
    // The ID of b's running statement as the monitoring table shows it.
    int64_t runningStatementOf(int64_t attachment)
    {
        // At most 100 polls with pauses of 50 ms: about five seconds, plus the time of the
        // queries, before giving up.
        for (int i = 0; i < 100; ++i) {
            FbQuery q("SELECT MON$STATEMENT_ID FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$ATTACHMENT_ID = " +
                      std::to_string(attachment));
            q.open(monitor->readOnly());
            // Firebird freezes the monitoring tables at their first read in a transaction. Without
            // this commit each further poll would see the same old picture.
            monitor->readOnly().commit();
            if (q.rowCount() == 1)
                return q.row(0)[0].toInt64();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // waits for the other thread's call to start
        }
        // No statement ID is negative, so the callers' check for a value above 0 turns a time-out
        // into a failed test.
        return -1;
    }
    TestServer server;
    std::shared_ptr<RecordingMessageLayer> messages = std::make_shared<RecordingMessageLayer>();
    std::unique_ptr<FbConnection> monitor;
};

TEST_F(CancelServer, CancelStatementStopsTheOtherConnectionsStatement)
{
    FbConnection b(definitionOf(server, server.port));
    b.open();
    // Has to come before runLong, because from then on the other thread is using b.
    int64_t bId = currentConnection(b);
    auto outcome = runLong(b);
    int64_t statement = runningStatementOf(bId);
    ASSERT_GT(statement, 0);

    // The refusal is tried first, while the statement still runs, so that the same ID can be used
    // for the accepted cancel afterwards.
    messages->queueAnswer(false);
    EXPECT_FALSE(CancelStatement(*monitor, statement));
    EXPECT_FALSE(monitor->readWrite().active());  // declined: no transaction

    messages->queueAnswer(true);
    EXPECT_TRUE(CancelStatement(*monitor, statement));
    // Waits for the thread to end, after which b may be used from this thread again.
    EXPECT_EQ(outcome.get(), "cancelled");
    EXPECT_EQ(messages->texts(MessageKind::Question).back(), CancelStatementQuestion(statement));
    EXPECT_FALSE(monitor->readWrite().active());
    EXPECT_TRUE(b.connected());  // the attachment stays

    messages->queueAnswer(true);
    EXPECT_TRUE(CancelStatement(*monitor, 999999999));  // vanished meanwhile: harmless
}

TEST_F(CancelServer, CancelAttachmentEndsTheOtherConnection)
{
    FbConnection b(definitionOf(server, server.port));
    // With reattaching on, the ping below could open a new attachment and hide that the old one
    // was ended.
    b.setReattachOnLoss(false);
    b.open();
    int64_t bId = currentConnection(b);
    auto outcome = runLong(b);
    ASSERT_GT(runningStatementOf(bId), 0);
    messages->setDefaultAnswer(true);
    EXPECT_TRUE(CancelAttachment(*monitor, bId));
    std::string result = outcome.get();
    // Either outcome is right: the thread may be told of the cancellation or may find the
    // connection gone.
    EXPECT_TRUE(result == "cancelled" || result == "lost") << result;
    EXPECT_THROW(b.ping(), FbError);
    EXPECT_FALSE(b.connected());
}

TEST_F(CancelServer, AFailedCancelRollsItsTransactionBack)
{
    messages->setDefaultAnswer(true);
    // The delete fails because another session ended this connection meanwhile.
    FbConnection dying(definitionOf(server, server.port));
    dying.setReattachOnLoss(false);
    dying.open();
    // Starts the write transaction up front, so the last check shows that a transaction which was
    // already active is ended too.
    dying.readWrite().start();
    FbConnection killer(definitionOf(server, server.port));
    killer.open();
    // The argument is evaluated before the delete runs, so dying can still be asked for its own
    // ID.
    killer.execute(killer.readWrite(), CancelAttachmentSQL(currentConnection(dying)));
    killer.readWrite().commit();
    EXPECT_THROW(CancelStatement(dying, 1), FbError);
    EXPECT_FALSE(dying.readWrite().active());
}

// Results of the reconnect attempts, in the order they arrive.
struct Results {
    // Guards items, which the reconnector's callback fills and the test thread empties.
    std::mutex m;
    std::condition_variable cv;
    std::deque<TReconnectResult> items;
    void push(TReconnectResult r)
    {
        std::lock_guard<std::mutex> l(m);
        items.push_back(std::move(r));
        cv.notify_all();
    }
    TReconnectResult next()
    {
        std::unique_lock<std::mutex> l(m);
        // The condition is tested before waiting, so a result that arrived earlier is not missed,
        // and a spurious wake-up does not end the wait. After 30 seconds the caller gets an empty
        // result and its own checks decide.
        cv.wait_for(l, std::chrono::seconds(30), [&] { return !items.empty(); });
        if (items.empty())
            return {};
        TReconnectResult r = std::move(items.front());
        items.pop_front();
        return r;
    }
};

TEST(MonitoringReconnect, AttemptsFailWhileTheServerIsDownAndSucceedAfterItsStart)
{
    if (!TestServer::available())
        GTEST_SKIP() << "no Firebird test server";
    TestServer shared = TestServer::fromEnvironment();
    // An instance of this test's own, so that stopping it disturbs no other test.
    std::string dir = "/tmp/varkest-reconnect-" + std::to_string(getpid());
    // The script prints a free port number, which is read from the pipe as text and converted
    // below.
    FILE* p = popen("bash '" VARKEST_SOURCE_DIR "/scripts/firebird.sh' freeport", "r");
    char buf[32] = {};
    ASSERT_TRUE(p && fgets(buf, sizeof buf, p));
    pclose(p);
    int port = std::atoi(buf);
    ASSERT_EQ(shared.script("start '" + dir + "' " + std::to_string(port) + " >/dev/null"), 0);
    TestServer own = shared;
    own.port = port;
    own.database = dir + "/data/test.fdb";
    // The new instance has its own password file; reading with >> stops at white space and so
    // leaves out a trailing line break.
    std::ifstream(dir + "/sysdba.password") >> own.password;

    // Declared before the reconnector and thus destroyed after it, since the callback holds a
    // reference to it.
    Results results;
    TReconnector reconnector(definitionOf(own, port), {"SELECT * FROM MON$DATABASE", "SELECT * FROM MON$ATTACHMENTS"},
                             [&](TReconnectResult r) { results.push(std::move(r)); });
    EXPECT_EQ(reconnector.start(), 1);
    TReconnectResult up = results.next();
    EXPECT_TRUE(up.succeeded()) << up.Error;

    ASSERT_EQ(shared.script("stop '" + dir + "'"), 0);
    EXPECT_EQ(reconnector.start(), 2);
    TReconnectResult down = results.next();
    EXPECT_EQ(down.Attempt, 2);
    // PingFailed sets an unreachable server apart from a failing query, for which the next test
    // expects false.
    EXPECT_TRUE(down.PingFailed);
    EXPECT_FALSE(down.succeeded());

    // Same directory and port as before, so the definition the reconnector was built with still
    // fits.
    ASSERT_EQ(shared.script("start '" + dir + "' " + std::to_string(port) + " >/dev/null"), 0);
    // The watchdog overtakes an attempt: only the newer one reports.
    reconnector.start();
    EXPECT_EQ(reconnector.start(), 4);
    TReconnectResult again = results.next();
    EXPECT_EQ(again.Attempt, 4);
    ASSERT_TRUE(again.succeeded()) << again.Error;
    EXPECT_TRUE(again.Connection->readOnly().active());
    FbQuery q("SELECT COUNT(*) FROM MON$ATTACHMENTS");
    EXPECT_NO_THROW(q.open(again.Connection->readOnly()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // attempt 3 ends unreported
    EXPECT_TRUE(results.items.empty());

    // Both connections are released before the server is stopped and its directory removed.
    again.Connection.reset();
    up.Connection.reset();
    shared.script("stop '" + dir + "'");
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(MonitoringReconnect, AFailingQueryIsReportedOnce)
{
    if (!TestServer::available())
        GTEST_SKIP() << "no Firebird test server";
    TestServer s = TestServer::fromEnvironment();
    Results results;
    // The server answers and only the query fails, so the error has to carry the server's text
    // with the table name.
    TReconnector reconnector(definitionOf(s, s.port), {"SELECT * FROM NO_SUCH_TABLE"},
                             [&](TReconnectResult r) { results.push(std::move(r)); });
    reconnector.start();
    TReconnectResult r = results.next();
    EXPECT_FALSE(r.succeeded());
    EXPECT_FALSE(r.PingFailed);
    EXPECT_NE(r.Error.find("NO_SUCH_TABLE"), std::string::npos) << r.Error;
}

}  // namespace
