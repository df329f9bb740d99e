/*
 * Feeds statements to UpdateSQLStatistics over several cycles and checks the entry kept per text
 * and host. The three flags select the kind of call: the first set counts a new execution, the
 * second finishes the entry, and the third marks a cycle in which the statement is still
 * executing. Entries keep a snapshot of the last counters, so the order of calls decides what is
 * added. A manual clock supplies the time, so durations are exact apart from rounding.
 */
#include <gtest/gtest.h>

#include <memory>

#include "monitoring/AttachmentsClasses.h"
#include "monitoring/MonitoringSQLStatistics.h"
#include "monitoring/SQLClasses.h"
#include "monitoring/StatementsClasses.h"
#include "platform/Clock.h"

namespace {

constexpr double kStart = 46000.5;  // a day at noon
// Clock values count in days, so a second is 1 / 86400.
constexpr double kSecond = 1.0 / 86400.0;

// Each test starts with an empty statistics list, a clock at noon and three listed attachments:
// two with different hosts and one whose host is Null.
class SQLStatistics : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = std::make_shared<ManualClock>(kStart);
        SetClock(clock);
        addAttachment(1, Variant("host-a"));
        addAttachment(2, Variant("host-b"));
        addAttachment(3, Variant::null());
    }
    // SetClock isn't tied to the fixture, so the manual clock has to be taken out again or it
    // would outlast the test.
    void TearDown() override { SetClock(nullptr); }

    void addAttachment(int64_t id, Variant host)
    {
        RAttachment a;
        a.Attachment_ID = Variant::fromInt64(id);
        a.Remote_Host = host;
        attachments.Add(a);
    }

    // Id and text are the same in each statement, so the attachment's host alone decides which
    // entry is hit. The percentages are left unset, so any that appear without a test setting them
    // were worked out from the totals.
    static RStatement statement(int64_t attachment, int64_t reads, int64_t seqReads, Variant transaction = Variant(5))
    {
        RStatement s;
        s.Statement_ID = 100;
        s.Attachment_ID = Variant::fromInt64(attachment);
        s.Transaction_ID = transaction;
        s.SQL_Text = "SELECT 1 FROM RDB$DATABASE";
        s.Reads = Variant::fromInt64(reads);
        // Four fetches per page read fix the cache hit ratio at 1 - 1/4, or 75 percent. With no
        // indexed reads the table scan share is 100 percent.
        s.Fetches = Variant::fromInt64(reads * 4);
        s.Record_Seq_Reads = Variant::fromInt64(seqReads);
        s.Record_Idx_Reads = 0;
        s.ExecutionTime = 0;
        return s;
    }

    void advanceSeconds(int n) { clock->setNow(clock->now() + n * kSecond); }
    // Returns a copy, so it has to be called again after an update to see the new state.
    RSQL entry(int i = 0) const { return sql.GetSQL(i); }

    std::shared_ptr<ManualClock> clock;
    TAttachmentsList attachments;
    TSQLList sql;
};

}  // namespace

// A listed attachment with a Null host gets an empty host text, while an unlisted one gets a Null
// host. That difference keeps the two in separate entries.
TEST_F(SQLStatistics, OneEntryPerTextAndHostAndTheTextAloneForAnUnlistedAttachment)
{
    UpdateSQLStatistics(sql, attachments, true, false, false, statement(1, 10, 1));
    UpdateSQLStatistics(sql, attachments, true, false, false, statement(2, 10, 1));
    UpdateSQLStatistics(sql, attachments, true, false, false, statement(3, 10, 1));   // host Null
    UpdateSQLStatistics(sql, attachments, true, false, false, statement(42, 10, 1));  // not listed
    ASSERT_EQ(sql.Count(), 4);
    EXPECT_EQ(entry(0).RemoteHost, Variant("host-a"));
    EXPECT_EQ(entry(1).RemoteHost, Variant("host-b"));
    EXPECT_EQ(entry(2).RemoteHost, Variant(""));
    EXPECT_TRUE(entry(3).RemoteHost.isNull());
    EXPECT_FALSE(sql.FindSQL("SELECT 1 FROM RDB$DATABASE", Variant::null()).isNull());
}

TEST_F(SQLStatistics, ANewEntryTakesTheStatementsCountersAndTimes)
{
    RStatement s = statement(1, 10, 3);
    s.TableScan = 100.0;
    s.CacheHitRatio = 75.0;
    s.Writes = Variant::null();
    UpdateSQLStatistics(sql, attachments, true, false, false, s);
    const RSQL e = entry();
    EXPECT_EQ(e.Executions.toInt(), 1);
    EXPECT_DOUBLE_EQ(e.Last_ExecutionTime.toDouble(), kStart);
    EXPECT_EQ(e.Reads.toInt(), 10);
    EXPECT_EQ(e.Writes.toInt(), 0);        // absent counters start at 0 ...
    EXPECT_TRUE(e.Save_Writes.isNull());   // ... while the snapshot keeps what the statement had
    EXPECT_EQ(e.Avg_Record_Seq_Reads.toInt(), 3);
    EXPECT_DOUBLE_EQ(e.TableScan.toDouble(), 100.0);
    EXPECT_DOUBLE_EQ(e.CacheHitRatio.toDouble(), 75.0);
    // No executing cycle has been seen yet, so there is no total time, not even a 0.
    EXPECT_TRUE(e.Tot_ExecutionTime.isEmpty());
    EXPECT_FALSE(e.Finished);
}

TEST_F(SQLStatistics, ANewStatementWithAKnownTextCountsAndAddsItsFullCounters)
{
    UpdateSQLStatistics(sql, attachments, true, false, false, statement(1, 10, 3));
    UpdateSQLStatistics(sql, attachments, true, false, false, statement(1, 20, 4));
    const RSQL e = entry();
    EXPECT_EQ(e.Executions.toInt(), 2);
    EXPECT_EQ(e.Reads.toInt(), 30);
    EXPECT_EQ(e.Record_Seq_Reads.toInt(), 7);
    EXPECT_EQ(e.Avg_Record_Seq_Reads.toInt(), 4);  // 3.5 rounds half to even
    // Worked out from the totals: 7 sequential reads out of 7, and 30 page reads for 120 fetches.
    EXPECT_DOUBLE_EQ(e.TableScan.toDouble(), 100.0);
    EXPECT_DOUBLE_EQ(e.CacheHitRatio.toDouble(), 75.0);
}

TEST_F(SQLStatistics, GrowthBetweenCyclesIsAddedAFallCountsByItsSizeAndANullCounterZeroesItsTotal)
{
    UpdateSQLStatistics(sql, attachments, true, false, false, statement(1, 10, 10));
    // Only the growth since the snapshot is added: reads go from 10 to 15 and add 5, sequential
    // reads go from 10 to 12 and add 2.
    UpdateSQLStatistics(sql, attachments, false, false, true, statement(1, 15, 12));
    EXPECT_EQ(entry().Reads.toInt(), 15);
    EXPECT_EQ(entry().Record_Seq_Reads.toInt(), 12);

    // The size of the fall is added, not the new value: 15 to 5 adds 10 and gives 25, and 12 to 2
    // adds 10 and gives 22.
    UpdateSQLStatistics(sql, attachments, false, false, true, statement(1, 5, 2));  // re-executed: fell
    EXPECT_EQ(entry().Reads.toInt(), 25);
    EXPECT_EQ(entry().Record_Seq_Reads.toInt(), 22);

    RStatement nulls = statement(1, 5, 2);
    nulls.Reads = Variant::null();
    nulls.Record_Seq_Reads = Variant::null();
    UpdateSQLStatistics(sql, attachments, false, false, true, nulls);
    EXPECT_EQ(entry().Reads.toInt(), 0);
    EXPECT_EQ(entry().Record_Seq_Reads.toInt(), 0);
    EXPECT_EQ(entry().Avg_Record_Seq_Reads.toInt(), 22);  // left alone

    UpdateSQLStatistics(sql, attachments, false, false, true, statement(1, 8, 3));
    EXPECT_EQ(entry().Reads.toInt(), 8);  // counts again from a snapshot that was Null
    EXPECT_EQ(entry().Record_Seq_Reads.toInt(), 3);
}

TEST_F(SQLStatistics, WithoutTransactionOnlyTheRecordCountersMove)
{
    UpdateSQLStatistics(sql, attachments, true, false, false, statement(1, 10, 1));
    advanceSeconds(5);
    // The Empty transaction keeps the page counters and the time still, so reads stay at 10
    // despite the 50. Sequential reads still grow by 8, from 1 to 9.
    UpdateSQLStatistics(sql, attachments, false, false, true, statement(1, 50, 9, Variant()));
    const RSQL e = entry();
    EXPECT_EQ(e.Reads.toInt(), 10);
    EXPECT_EQ(e.Record_Seq_Reads.toInt(), 9);
    EXPECT_TRUE(e.Tot_ExecutionTime.isEmpty());
    EXPECT_TRUE(e.UpdateTime);
}

TEST_F(SQLStatistics, ExecutionTimeRunsFromTheFirstExecutingCycleAndEndsWithTheStatement)
{
    UpdateSQLStatistics(sql, attachments, true, false, false, statement(1, 10, 1));
    // These three seconds pass before the first executing cycle and must not show up in the total.
    advanceSeconds(3);
    UpdateSQLStatistics(sql, attachments, false, false, true, statement(1, 11, 1));
    RSQL e = entry();
    // The first executing cycle sets the start, so the first total is the time since then.
    EXPECT_NEAR(e.Tot_ExecutionTime.toDouble(), 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(e.Avg_ExecutionTime.toDouble(), e.Tot_ExecutionTime.toDouble());

    advanceSeconds(4);
    UpdateSQLStatistics(sql, attachments, false, false, true, statement(1, 12, 1));
    e = entry();
    // Subtracting clock values near 46000 loses low digits, hence the tolerance. 1e-9 of a day is
    // under a tenth of a millisecond.
    EXPECT_NEAR(e.Tot_ExecutionTime.toDouble(), 4 * kSecond, 1e-9);
    EXPECT_NEAR(e.Avg_ExecutionTime.toDouble(), 4 * kSecond, 1e-9);  // one execution

    // Finishing the entry stops its time but keeps the four seconds collected so far.
    UpdateSQLStatistics(sql, attachments, false, true, false, statement(1, 12, 1));
    e = entry();
    EXPECT_TRUE(e.Finished);
    EXPECT_FALSE(e.UpdateTime);
    EXPECT_NEAR(e.Tot_ExecutionTime.toDouble(), 4 * kSecond, 1e-9);

    advanceSeconds(10);  // runs again without a new row: reopened, not counted
    UpdateSQLStatistics(sql, attachments, false, false, true, statement(1, 13, 1));
    e = entry();
    EXPECT_FALSE(e.Finished);
    EXPECT_EQ(e.Executions.toInt(), 1);
    // The last execution time moves to the moment of reopening, 3 + 4 + 10 = 17 seconds after the
    // start.
    EXPECT_DOUBLE_EQ(e.Last_ExecutionTime.toDouble(), clock->now());
}
