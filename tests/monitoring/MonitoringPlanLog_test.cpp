/*
 * Checks the timing log, the watch on the server's log file and the fetching of execution plans. A
 * shared fixture installs a recording log sink, so a test can compare exactly what was written.
 * The timing log writes when OptLogEvent is on but adds to its total either way. The watch
 * compares the file's time stamp with the one kept from its last look, and GetExecutionPlan
 * returns a plan, a fixed message or the failure as text. The plan tests need a Firebird test
 * server and are skipped without one.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "common/TestServer.h"
#include "common/TestServerConnection.h"
#include "monitoring/MonitoringLog.h"
#include "monitoring/MonitoringPlan.h"
#include "platform/FbClient.h"
#include "platform/LogSink.h"
#include "platform/Variant.h"

namespace {

// Each test gets its own recording sink, and TearDown detaches it even after a failed assertion,
// so lines of one test do not end up in another's.
class RecordedLog : public ::testing::Test {
protected:
    void SetUp() override { SetLogSink(sink); }
    void TearDown() override { SetLogSink(nullptr); }
    std::shared_ptr<RecordingLogSink> sink = std::make_shared<RecordingLogSink>();
};

using TimingLog = RecordedLog;

TEST_F(TimingLog, LinesAndTheRunningTotal)
{
    TTimingLog log;
    log.setCaption("prod.fdb");
    log.LogEvent("FormCreate Begin");
    log.LogEventTime("Refresh Databases", 1000, 1045, true);
    EXPECT_TRUE(sink->lines().empty());  // off: nothing written, the total still counts
    EXPECT_EQ(log.TotalMs, 45);

    log.OptLogEvent = true;
    // Unsigned subtraction carries across the wrap: 6 - 4294967290 is 12 modulo 2^32, which takes
    // the total from 45 to 57.
    log.LogEventTime("Refresh Statements", 4294967290u, 6u, true);  // across the wrap of the tick counter
    // With false the duration is neither added to the total nor followed by it in the line.
    log.LogEventTime("Refresh Transactions", 1000, 1012, false);
    log.LogEvent("");
    EXPECT_EQ(sink->lines(), (std::vector<std::string>{"Varkest: prod.fdb: Refresh Statements, 12 ms, Total: 57 ms",
                                                        "Varkest: prod.fdb: Refresh Transactions, 12 ms",
                                                        "Varkest: prod.fdb: "}));
    EXPECT_EQ(log.TotalMs, 57);
}

using ServerLogWatch = RecordedLog;

double days(int h, int m, int s = 0) { return encodeDateTime(2024, 5, 1, h, m, s); }

void setMtime(const std::string& file, int year, int month, int day, int hour)
{
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    // With -1 mktime works out itself whether daylight saving applies, so the hour given is the
    // local wall-clock hour.
    t.tm_isdst = -1;
    time_t when = mktime(&t);
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST_F(ServerLogWatch, EachChangeBetweenTwoChecksGivesOneAlarm)
{
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array.
    char dir[] = "/tmp/varkest-logwatch-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/firebird.log";
    EXPECT_EQ(GetFileTimeStamp(file), NoFileTimeStamp);
    EXPECT_EQ(GetFileTimeStamp(file), GetFileTimeStamp(file));

    TServerLogWatch w;
    w.FirebirdLogFile = file;
    EXPECT_FALSE(w.Check(true, 5, days(10, 0)));  // the first check takes the start: no file yet
    std::ofstream(file) << "x";
    setMtime(file, 2024, 4, 1, 12);
    EXPECT_FALSE(w.Check(true, 5, days(10, 3)));  // within the five minutes the file is not looked at
    // The skipped check at 10:03 does not restart the wait: six minutes have passed since the look
    // at 10:00, though only three since that check.
    EXPECT_TRUE(w.Check(true, 5, days(10, 6)));   // a log created later: one alarm
    setMtime(file, 2024, 4, 2, 12);
    setMtime(file, 2024, 4, 3, 12);
    EXPECT_TRUE(w.Check(true, 5, days(10, 12)));  // two writes, one alarm
    EXPECT_FALSE(w.Check(true, 5, days(10, 18)));
    setMtime(file, 2024, 3, 1, 12);               // replaced by an older copy
    // The stamp went backwards and still raises the alarm, so the watch tests for a different
    // time, not for a later one.
    EXPECT_TRUE(w.Check(true, 5, days(10, 24)));
    EXPECT_NEAR(w.SaveServerLogStart, encodeDateTime(2024, 3, 1, 12), 1e-9);
    setMtime(file, 2024, 3, 5, 12);
    EXPECT_FALSE(w.Check(false, 5, days(10, 40)));  // alarm off: no look at all
    std::remove(file.c_str());
    rmdir(dir);
}

TEST_F(ServerLogWatch, ARemoteProfileNeverLooksAndAForbiddenLogIsSaidOnce)
{
    TServerLogWatch remote;
    // The file name is left empty; the interval of 0 rules out that waiting is the reason for the
    // false.
    EXPECT_FALSE(remote.Check(true, 0, days(10, 0)));
    EXPECT_FALSE(remote.ShowAlarmServerLogStart);

    if (geteuid() == 0)
        GTEST_SKIP() << "root may examine every file";
    char dir[] = "/tmp/varkest-logwatch-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/firebird.log";
    std::ofstream(file) << "x";
    // Without search permission on the directory, examining the file fails with a permission error
    // rather than "not found", so it counts as a problem and not as a missing log.
    chmod(dir, 0);
    TServerLogWatch w;
    w.FirebirdLogFile = file;
    EXPECT_FALSE(w.Check(true, 0, days(10, 0), "db"));
    EXPECT_FALSE(w.Check(true, 0, days(10, 1), "db"));
    EXPECT_NE(w.Problem.find(file), std::string::npos);
    // With an interval of 0 both checks look at the file, yet the same problem gives one log line.
    EXPECT_EQ(sink->lines().size(), 1u);
    // The permissions have to come back first, or the file could not be removed.
    chmod(dir, 0700);
    std::remove(file.c_str());
    rmdir(dir);
}

class ExecutionPlan : public RecordedLog {
protected:
    void SetUp() override
    {
        RecordedLog::SetUp();
        if (!TestServer::available())
            GTEST_SKIP() << "no Firebird test server";
        FbConnectionDefinition d = TestServerDefinition("");
        d.charset = "UTF8";
        conn = std::make_unique<FbConnection>(d);
        conn->open();
        log.setCaption("test.fdb");
    }
    std::unique_ptr<FbConnection> conn;
    TTimingLog log;
};

// A valid statement of exactly n characters.
std::string selectOfLength(size_t n)
{
    std::string head = "SELECT 1 FROM RDB$DATABASE WHERE '";
    std::string tail = "' <> ''";
    // The filler takes what head and tail (34 + 7 characters) leave over. A length below 41 would
    // wrap the unsigned subtraction.
    return head + std::string(n - head.size() - tail.size(), 'x') + tail;
}

TEST_F(ExecutionPlan, PlansAndTheirMessages)
{
    FbTransaction& ro = conn->readOnly();
    EXPECT_EQ(GetExecutionPlan(ro, "SELECT * FROM RDB$DATABASE", 8191, &log), "PLAN (RDB$DATABASE NATURAL)");
    // A statement without a plan gives an empty text, not a failure message.
    EXPECT_EQ(GetExecutionPlan(ro, "COMMIT", 8191, &log), "");
    // Upper-case EN_US goes to the server as usual; the refusal further down is for the lower-case
    // spelling.
    EXPECT_EQ(GetExecutionPlan(ro, "SELECT 'EN_US' FROM RDB$DATABASE", 8191, &log), "PLAN (RDB$DATABASE NATURAL)");
    // The limit passed in is 8191, but the cut-off lies 20 characters above it: 8211 still pass,
    // 8212 are refused.
    EXPECT_EQ(GetExecutionPlan(ro, selectOfLength(8211), 8191, &log), "PLAN (RDB$DATABASE NATURAL)");
    EXPECT_EQ(GetExecutionPlan(ro, selectOfLength(8212), 8191, &log), rsStatementTooLongForPlan);
    // Characters, not bytes: 8211 two-byte characters still fit.
    EXPECT_EQ(CharacterCount(std::string(10, 'a') + "\xc3\xa4"), 11u);

    // Nothing reaches the server for en_us: a closed connection would fail otherwise.
    conn->close();
    EXPECT_EQ(GetExecutionPlan(ro, "SELECT 1 FROM x COLLATE en_us", 8191, &log), rsExecutionPlanNotFound);
    EXPECT_TRUE(sink->lines().empty());
}

TEST_F(ExecutionPlan, AFailureIsTheMessageAndALogLineWhenLoggingIsOn)
{
    FbTransaction& ro = conn->readOnly();
    std::string plan = GetExecutionPlan(ro, "SELECT * FROM NO_SUCH_TABLE", 8191, &log);
    // rfind from position 0 tests for a prefix. What follows comes from the server, so it is
    // searched just for the table's name.
    EXPECT_EQ(plan.rfind("Execution Plan konnte nicht ermittelt werden!\r\nException class name = FbError\r\n\r\n"
                         "Exception message = ",
                         0),
              0u)
        << plan;
    EXPECT_NE(plan.find("NO_SUCH_TABLE"), std::string::npos);
    EXPECT_TRUE(sink->lines().empty());
    log.OptLogEvent = true;
    GetExecutionPlan(ro, "SELECT * FROM NO_SUCH_TABLE", 8191, &log);
    ASSERT_EQ(sink->lines().size(), 1u);
    // The log line is the returned message with the statement appended, behind the usual caption.
    EXPECT_EQ(sink->lines()[0], "Varkest: test.fdb: " + plan + "SQL: SELECT * FROM NO_SUCH_TABLE");
    EXPECT_TRUE(conn->connected());
}

}  // namespace
