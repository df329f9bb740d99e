/*
 * Exercises the Firebird client layer in two parts. The plain tests check version parsing, library
 * loading and attach strings without a server; the FbServerTest cases open real connections and
 * skip themselves when no test server is available. Those cases build a definition with
 * testDefinition, open a connection and run queries in its read-only or read-write transaction.
 * The tests for lost connections use a second connection to delete the first one's attachment on
 * the server, then watch the handlers and the state of the first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "common/TestServer.h"
#include "common/TestServerConnection.h"
#include "platform/FbClient.h"

namespace {

// Takes the shared test definition and replaces only what these tests vary. The five-second
// connect time-out is also the base of the time limit in the stopped-server test.
FbConnectionDefinition testDefinition(const TestServer& s, const std::string& charset = "UTF8")
{
    FbConnectionDefinition d = TestServerDefinition("FB_Test");
    d.database = s.database;
    d.charset = charset;
    d.connectTimeoutSeconds = 5;
    return d;
}

TEST(FbClientVersion, ParsesTheProductNameAndTheBuildNumbers)
{
    // Where a product name follows, major and minor come from it, and release and build from the
    // last two numbers of the version: V6.3.11.33637 with Firebird 3.0 gives 3.0.11 build 33637.
    // The leading 6.3 says nothing about the product version, so without a name that text stays
    // unknown with all numbers 0, whereas 2.5.9 can be taken as it stands.
    struct Case {
        const char* text;
        bool known;
        int major, minor, release, build;
    } cases[] = {
        {"LI-V6.3.11.33637 Firebird 3.0", true, 3, 0, 11, 33637},
        {"LI-V6.3.1.344 Firebird 4.0", true, 4, 0, 1, 344},
        {"WI-V6.3.2.1500 Firebird 5.0", true, 5, 0, 2, 1500},
        {"LI-V2.5.9.27139 Firebird 2.5", true, 2, 5, 9, 27139},
        {"LI-V2.5.9.27139", true, 2, 5, 9, 27139},  // no product name: the numbers themselves
        {"LI-V6.3.11.33637", false, 0, 0, 0, 0},    // protocol numbers only: nothing to go by
        {"", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        FbClientVersion v = parseClientVersion(c.text);
        EXPECT_EQ(v.known, c.known) << c.text;
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.release, c.release) << c.text;
        EXPECT_EQ(v.build, c.build) << c.text;
    }
}

TEST(FbClientLibrary, AMissingLibraryIsAClearError)
{
    try {
        FbClientLibrary::load("libfbclient-does-not-exist.so");
        FAIL() << "no error";
    } catch (const FbLibraryError& e) {
        EXPECT_EQ(e.className(), "FbLibraryError");
        EXPECT_NE(std::string(e.what()).find("libfbclient-does-not-exist.so"), std::string::npos);
        // A library that is not there must be told apart from one built for another word size,
        // since both are reported through the same error class.
        EXPECT_FALSE(e.wrongWordSize());
        EXPECT_NE(formatExceptionText(e).find("Exception class name = FbLibraryError\r\n\r\nException message = "),
                  std::string::npos);
    }
}

TEST(FbClientLibrary, TheInstalledClientReportsItsVersion)
{
    FbClientLibrary& lib = FbClientLibrary::load(FbDriverLink::defaultVendorLib);
    // Comparing addresses proves that a second load of the same name gives back the same object
    // and not an equal copy.
    EXPECT_EQ(&lib, &FbClientLibrary::load(FbDriverLink::defaultVendorLib));  // loaded once
    FbClientVersion v = lib.version();
    ASSERT_TRUE(v.known) << lib.versionText();
    // This ties the test to a 3.x client library on the machine; another major version fails here,
    // with its version text shown.
    EXPECT_EQ(v.major, 3) << lib.versionText();
    EXPECT_GT(v.build, 0);
}

TEST(FbDriverLink, EmptyNameFallsBackToTheDefault)
{
    // The name is held by the class, not by an object, so it outlasts this test. Setting the empty
    // name at the end also puts the default back for the tests that follow.
    FbDriverLink::setVendorLib("/opt/x/libfbclient.so");
    EXPECT_EQ(FbDriverLink::vendorLib(), "/opt/x/libfbclient.so");
    FbDriverLink::setVendorLib("");
    EXPECT_EQ(FbDriverLink::vendorLib(), "libfbclient.so.2");
}

TEST(FbConnectionDefinition, LocalMeansLoopbackAndTheServerIsIgnored)
{
    FbConnectionDefinition d;
    d.database = "/data/x.fdb";
    d.port = 3051;
    d.server = "dbhost";
    // The server name stays set while local is true, which shows that local wins over it. The port
    // is kept in both cases, so only the host part of the attach string changes.
    d.local = true;
    EXPECT_EQ(d.attachString(), "127.0.0.1/3051:/data/x.fdb");
    d.local = false;
    EXPECT_EQ(d.attachString(), "dbhost/3051:/data/x.fdb");
}

class FbServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so no test of this fixture meets an
        // unfilled server description.
        if (!TestServer::available())
            GTEST_SKIP() << "no Firebird test server";
        server = TestServer::fromEnvironment();
    }
    TestServer server;
};

TEST_F(FbServerTest, ValuesArriveAsValueCellsOfTheirTypes)
{
    FbConnection c(testDefinition(server));
    c.open();
    FbQuery q;
    // One row carries a column for each type under test, so a single round trip covers the whole
    // mapping. RDB$DATABASE holds exactly one row, which makes it the usual source for such
    // constant selects.
    q.setSqlLines({"SELECT",
                   "  CAST(42 AS INTEGER) AS I, CAST(9000000000 AS BIGINT) AS BI, CAST('ab ' AS CHAR(6)) AS CH,",
                   "  CAST('x y ' AS VARCHAR(10)) AS VC, CAST(NULL AS INTEGER) AS N, CAST(2.5 AS DOUBLE PRECISION) AS D,",
                   "  CAST(12.34 AS NUMERIC(18,2)) AS CUR, TRUE AS B, TIMESTAMP '2024-03-01 12:00:00' AS TS,",
                   "  CAST('blob text' AS BLOB SUB_TYPE TEXT) AS BL, DATE '1899-12-30' AS DZ",
                   "FROM RDB$DATABASE"});
    q.open(c.readOnly());
    ASSERT_EQ(q.rowCount(), 1u);
    EXPECT_EQ(q.fieldByName("I").type(), VarType::Integer);
    EXPECT_EQ(q.fieldByName("I").toInt(), 42);
    EXPECT_EQ(q.fieldByName("BI").type(), VarType::Int64);
    EXPECT_EQ(q.fieldByName("BI").toInt64(), 9000000000LL);
    EXPECT_EQ(q.fieldByName("CH").toString(), "ab");    // fixed-length text without its padding
    EXPECT_EQ(q.fieldByName("VC").toString(), "x y ");  // variable text stays as it is
    EXPECT_TRUE(q.fieldByName("N").isNull());
    EXPECT_DOUBLE_EQ(q.fieldByName("D").toDouble(), 2.5);
    EXPECT_EQ(q.fieldByName("CUR").type(), VarType::Currency);
    // Currency counts in ten-thousandths whatever the scale of the column: 12.34 from
    // NUMERIC(18,2) is stored as 1234 and must arrive as 123400.
    EXPECT_EQ(q.fieldByName("CUR").currencyScaled(), 123400);
    EXPECT_TRUE(q.fieldByName("B").toBool());
    EXPECT_EQ(q.fieldByName("TS").type(), VarType::DateTime);
    // Date values count in days, so a tolerance of 1e-9 is just under a tenth of a millisecond.
    EXPECT_NEAR(q.fieldByName("TS").toDouble(), encodeDateTime(2024, 3, 1, 12), 1e-9);
    EXPECT_EQ(q.fieldByName("BL").toString(), "blob text");
    // Day 0 of this date format is 1899-12-30, so that date must come out as zero and not as null.
    EXPECT_NEAR(q.fieldByName("DZ").toDouble(), 0.0, 1e-12);
    // Column numbers start at 0, so CUR, the seventh column, is 6. The lower-case name finds it
    // all the same, and an unknown name gives -1 without an exception.
    EXPECT_EQ(q.fieldIndex("cur"), 6);
    EXPECT_EQ(q.fieldIndex("missing"), -1);
    c.readOnly().commit();
}

// 4.0's time stamps carry a time zone, which the 3.0 client library cannot describe: the
// connection binds them to the legacy form, monitoring columns included.
TEST_F(FbServerTest, TimeStampsWithTimeZoneOfA40ServerArriveAsPlainTimeStamps)
{
    VARKEST_REQUIRE_SERVER_VERSION("4.0");
    FbConnection c(testDefinition(server));
    c.open();
    FbQuery q;
    q.setSqlLines({"SELECT",
                   "  CAST('2024-03-01 12:00:00 UTC' AS TIMESTAMP WITH TIME ZONE) AS TZ, CURRENT_TIMESTAMP AS NOW_TZ,",
                   "  a.MON$TIMESTAMP AS SINCE",
                   "FROM MON$ATTACHMENTS a WHERE a.MON$ATTACHMENT_ID = CURRENT_CONNECTION"});
    q.open(c.readOnly());
    ASSERT_EQ(q.rowCount(), 1u);
    for (const char* column : {"TZ", "NOW_TZ", "SINCE"}) EXPECT_EQ(q.fieldByName(column).type(), VarType::DateTime) << column;
    // The session's zone is the server's: within a day of noon either way.
    EXPECT_NEAR(q.fieldByName("TZ").toDouble(), encodeDateTime(2024, 3, 1, 12), 1.0);
    // An attachment cannot have begun after the current time, so this order holds only if both
    // columns were converted to the same zone.
    EXPECT_LE(q.fieldByName("SINCE").toDouble(), q.fieldByName("NOW_TZ").toDouble());
    c.readOnly().commit();
}

TEST_F(FbServerTest, NamedParametersAreBoundAndColonsInsideTextAreLeftAlone)
{
    FbConnection c(testDefinition(server));
    c.open();
    // The same text stands once inside quotes and once as a real parameter, so a parser that
    // ignores quoting would change column T or count two parameters. The ordering by type number
    // makes the row positions checked below predictable.
    FbQuery q("SELECT RDB$TYPE, RDB$TYPE_NAME, ':FieldName' AS T FROM RDB$TYPES WHERE RDB$FIELD_NAME = :FieldName "
              "ORDER BY RDB$TYPE");
    q.setParam("FieldName", "MON$STATE");
    q.open(c.readOnly());
    ASSERT_GE(q.rowCount(), 2u);
    EXPECT_EQ(q.row(0)[1].toString(), "IDLE");
    EXPECT_EQ(q.row(1)[1].toString(), "ACTIVE");
    EXPECT_EQ(q.row(0)[2].toString(), ":FieldName");
    // Setting a parameter does not run the query again; the rows change only with the next open.
    q.setParam("FieldName", "MON$ISOLATION_MODE");
    q.open(c.readOnly());  // the same prepared statement, a new value
    EXPECT_EQ(q.row(0)[1].toString(), "CONSISTENCY");
}

TEST_F(FbServerTest, FixedLengthMonitoringTextsComeWithoutTheirPadding)
{
    FbConnection c(testDefinition(server));
    c.open();
    FbQuery q("SELECT MON$USER, MON$REMOTE_PROTOCOL FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    q.open(c.readOnly());
    ASSERT_EQ(q.rowCount(), 1u);
    // Exact equality is the point here: a name still padded with blanks to the column's full
    // length would differ.
    EXPECT_EQ(q.row(0)[0].toString(), server.user);
}

TEST_F(FbServerTest, BadSqlGivesTheServersMessageAndTheConnectionStaysUsable)
{
    FbConnection c(testDefinition(server));
    c.open();
    // The misspelt keyword makes the server refuse the statement itself, so the error concerns the
    // statement and not the connection.
    FbQuery bad("SELEC 1 FROM RDB$DATABASE");
    try {
        bad.open(c.readOnly());
        FAIL() << "no error";
    } catch (const FbError& e) {
        EXPECT_EQ(e.className(), "FbError");
        EXPECT_NE(std::string(e.what()).find("Token unknown"), std::string::npos) << e.what();
        EXPECT_FALSE(e.isConnectionLost());
    }
    EXPECT_TRUE(c.connected());
    FbQuery good("SELECT 1 FROM RDB$DATABASE");
    // This runs in the same read-only transaction that met the error, so a failed statement must
    // not leave that transaction unusable.
    good.open(c.readOnly());
    EXPECT_EQ(good.rowCount(), 1u);
}

TEST_F(FbServerTest, WrongPasswordAndStoppedServerFailClearlyWithinTheTimeOut)
{
    FbConnectionDefinition d = testDefinition(server);
    // A distinctive password, so that the search further down can show it is not repeated in the
    // error text.
    d.password = "wrong-secret-42";
    FbConnection wrong(d);
    try {
        wrong.open();
        FAIL() << "no error";
    } catch (const FbError& e) {
        std::string text = e.what();
        EXPECT_NE(text.find("password"), std::string::npos) << text;
        EXPECT_EQ(text.find("wrong-secret-42"), std::string::npos);
    }
    EXPECT_FALSE(wrong.connected());

    // Built afresh so that the wrong password does not carry over; from here the port is the only
    // reason to fail.
    d = testDefinition(server);
    d.port = 1;  // nothing listens there
    FbConnection nowhere(d);
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(nowhere.open(), FbError);
    // With the time-out of 5 seconds the attempt may take less than 7, the two extra seconds being
    // slack for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(d.connectTimeoutSeconds + 2));
}

TEST_F(FbServerTest, CharsetNamesAreTakenInAnyLetterCase)
{
    for (const char* cs : {"UTF8", "utf8", "NONE"}) {
        FbConnection c(testDefinition(server, cs));
        ASSERT_NO_THROW(c.open()) << cs;
        // Asks the server which character set this attachment really uses, instead of trusting the
        // value that was sent. Both spellings of UTF8 must end in the same set.
        FbQuery q("SELECT RDB$CHARACTER_SET_NAME FROM RDB$CHARACTER_SETS cs JOIN MON$ATTACHMENTS a "
                  "ON a.MON$CHARACTER_SET_ID = cs.RDB$CHARACTER_SET_ID WHERE a.MON$ATTACHMENT_ID = CURRENT_CONNECTION");
        q.open(c.readOnly());
        ASSERT_EQ(q.rowCount(), 1u);
        EXPECT_EQ(q.row(0)[0].toString(), std::string(cs) == "NONE" ? "NONE" : "UTF8");
    }
}

TEST_F(FbServerTest, PlanComesFromPreparingOnlyAndAStatementWithoutPlanGivesEmptyText)
{
    FbConnection c(testDefinition(server));
    c.open();
    // RECREATE replaces a table left by an earlier run. The commit after it is needed because the
    // new table can be used by other statements only once its creation is committed.
    c.execute(c.readWrite(), "RECREATE TABLE PLAN_PROBE (ID INTEGER)");
    c.readWrite().commit();
    c.execute(c.readWrite(), "INSERT INTO PLAN_PROBE VALUES (1)");
    c.readWrite().commit();

    // The plan text keeps the line break that the server puts in front of it, so callers must
    // expect a leading newline.
    EXPECT_EQ(c.plan(c.readOnly(), "SELECT * FROM RDB$DATABASE"), "\nPLAN (RDB$DATABASE NATURAL)");
    EXPECT_EQ(c.plan(c.readWrite(), "DELETE FROM PLAN_PROBE"), "\nPLAN (PLAN_PROBE NATURAL)");
    // COMMIT has no access plan, and here it is only prepared, so the transaction does not end
    // either.
    EXPECT_EQ(c.plan(c.readOnly(), "COMMIT"), "");
    c.readWrite().commit();
    FbQuery count("SELECT COUNT(*) FROM PLAN_PROBE");
    count.open(c.readOnly());
    EXPECT_EQ(count.row(0)[0].toInt(), 1);  // the DELETE was never executed
    // An error while preparing is raised like any other and must not be mistaken for an empty
    // plan; the connection survives it.
    EXPECT_THROW(c.plan(c.readOnly(), "SELECT * FROM NO_SUCH_TABLE"), FbError);
    EXPECT_TRUE(c.connected());
}

TEST_F(FbServerTest, CancelStopsALongCallOfAnotherThread)
{
    FbConnection c(testDefinition(server));
    c.open();
    // The lambda uses the connection by reference. The future is declared after the connection and
    // so is destroyed first, and the destructor of a future from std::async waits for its thread,
    // so the thread cannot outlive the connection.
    auto result = std::async(std::launch::async, [&] {
        try {
            c.execute(c.readWrite(),
                      "EXECUTE BLOCK AS DECLARE i BIGINT = 0; BEGIN WHILE (i < 5000000000) DO i = i + 1; END");
            return std::string("finished");
        } catch (const FbError& e) {
            // Any other error returns its own text, so the comparison below shows what really
            // happened instead of a bare mismatch.
            return std::string(e.isCancelled() ? "cancelled" : e.what());
        }
    });
    // Cancel until the call has ended: a cancel that comes before the call starts is lost.
    while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        c.cancel();
    EXPECT_EQ(result.get(), "cancelled");
    // The cancelled call leaves its read-write transaction open, so it is ended here before the
    // connection is used again.
    c.readWrite().rollback();
    FbQuery q("SELECT 1 FROM RDB$DATABASE");
    q.open(c.readOnly());
    EXPECT_EQ(q.rowCount(), 1u);
}

// Returns the server's number for this connection. The row is read after the commit, which works
// because the query keeps its fetched rows beyond the end of the transaction.
int ownAttachmentId(FbConnection& c)
{
    FbQuery q("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    q.open(c.readOnly());
    c.readOnly().commit();
    return static_cast<int>(q.row(0)[0].toInt64());
}

// Ends another connection from the server side by deleting its row in the monitoring table. It
// needs a connection of its own, and it commits before returning, so that the caller's next
// request meets the loss.
void deleteAttachment(const TestServer& server, int id)
{
    FbConnection killer(testDefinition(server));
    killer.open();
    killer.execute(killer.readWrite(), "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + std::to_string(id));
    killer.readWrite().commit();
}

TEST_F(FbServerTest, ADeletedAttachmentIsReattachedOnceAndQueriesPrepareAgain)
{
    FbConnection c(testDefinition(server));
    int restored = 0, lost = 0;
    c.setRestoredHandler([&] { ++restored; });
    c.setLostHandler([&] { ++lost; });
    c.open();
    FbQuery q("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    q.open(c.readOnly());
    c.readOnly().commit();
    int before = static_cast<int>(q.row(0)[0].toInt64());
    // The serial identifies the attachment on the client side; it has to change after a reattach
    // so that statements prepared on the old one can be recognised as stale.
    uint64_t serial = c.attachmentSerial();

    deleteAttachment(server, before);
    try {
        // The failing call still raises its error although the connection has been restored by
        // then: the query is not repeated silently, and the caller has to open it again.
        q.open(c.readOnly());
        FAIL() << "no error";
    } catch (const FbError& e) {
        EXPECT_TRUE(e.isConnectionLost()) << e.what();
    }
    // Exactly one of the two handlers may run for a loss: the restored one when the reattach
    // succeeds, the lost one when there is no new attachment.
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(lost, 0);
    ASSERT_TRUE(c.connected());
    EXPECT_NE(c.attachmentSerial(), serial);
    q.open(c.readOnly());  // prepared again on the new attachment
    EXPECT_NE(static_cast<int>(q.row(0)[0].toInt64()), before);
}

TEST_F(FbServerTest, WithoutReattachALostConnectionRaisesTheLostEvent)
{
    FbConnection c(testDefinition(server));
    int lost = 0;
    c.setLostHandler([&] { ++lost; });
    c.setReattachOnLoss(false);
    c.open();
    deleteAttachment(server, ownAttachmentId(c));
    // The loss shows itself only when the client next talks to the server, so a ping is needed to
    // bring it out.
    EXPECT_THROW(c.ping(), FbError);
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(c.connected());
    // Starting a transaction on the closed connection must raise an error and must not attach
    // again behind the caller's back.
    EXPECT_THROW(c.readOnly().start(), FbError);  // clear error, no crash
}

TEST_F(FbServerTest, ServicesReportVersionAndInstallationDirectory)
{
    // A service definition names no database, because these requests go to the server as a whole.
    FbServiceDefinition d;
    d.server = server.host;
    d.port = server.port;
    d.user = server.user;
    d.password = server.password;
    FbServices svc(d);
    EXPECT_NE(svc.serverVersion().find(std::string("Firebird ") + TestServer::version()), std::string::npos)
        << svc.serverVersion();
    EXPECT_FALSE(svc.installationDirectory().empty());

    d.password = "wrong";
    // Creating the object must not fail even with bad credentials; the error comes with the first
    // request.
    FbServices refused(d);
    EXPECT_THROW(refused.serverVersion(), FbError);
}

}  // namespace
