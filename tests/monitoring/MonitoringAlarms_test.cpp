/*
 * Tests how TMonitoringAlarms raises, updates and finishes alarms through AddAlarm, and which page
 * each alarm then shows. The first flag of AddAlarm raises a new alarm; without it an open alarm
 * of the same type and object is updated, and the second flag then finishes it. The fixture links
 * one attachment (10), transaction (20) and statement (30), and a manual clock makes the durations
 * exact. Page texts are built from what the alarm kept at its last raise or update, so the tests
 * change or empty the lists afterwards and compare with a page built at once.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <memory>

#include "monitoring/AttachmentsClasses.h"
#include "monitoring/MonitoringAlarms.h"
#include "monitoring/StatementsClasses.h"
#include "monitoring/TransactionsClasses.h"
#include "platform/Clock.h"

namespace {

// Times are counted in days, so .5 is noon and a second is 1 / 86400.
constexpr double kStart = 46000.5;
constexpr double kSecond = 1.0 / 86400.0;

class Alarms : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Time stands still until a test moves it with setNow, so durations can be worked out by
        // hand.
        clock = std::make_shared<ManualClock>(kStart);
        SetClock(clock);
        alarms.bind({&alarmList, &mails, &statements, &transactions, &attachments});
        // Read after the German locale has been set, as the format follows the default locale.
        alarms.Page.Format = DisplayFormat::fromLocale();
        alarms.Page.slState = &slState;
        alarms.Page.PageSize = 4096;

        RAttachment a;
        a.Attachment_ID = 10;
        a.State = 1;
        a.User = "SYSDBA";
        a.Remote_Address = "10.1.1.1";
        a.Remote_Process = "/usr/bin/isql-fb";
        a.Remote_Process_Desc = "isql-fb";
        attachments.Add(a);

        RTransaction t;
        t.Transaction_ID = 20;
        t.Attachment_ID = 10;
        t.State = 1;
        // The transaction began 60 seconds before the start of the clock and the statement below
        // 10 seconds before it. Expected durations are these plus the time the clock was moved.
        t.TimeStamp = Variant::fromDateTime(kStart - 60 * kSecond);
        transactions.Add(t);

        RStatement s;
        s.Statement_ID = 30;
        s.Attachment_ID = 10;
        s.Transaction_ID = 20;
        s.State = 1;
        s.TimeStamp = Variant::fromDateTime(kStart - 10 * kSecond);
        // The text with the line break goes into the page, the one without it into the Details
        // column.
        s.SQL_Text = "SELECT\nX";
        s.SQL_Text2 = "SELECT X";
        statements.Add(s);
    }
    void TearDown() override
    {
        // Clock and locale are global, so both are put back for the tests that follow.
        SetClock(nullptr);
        QLocale::setDefault(QLocale::c());
    }

    void setStatementState(int state)
    {
        // The list is changed by writing a modified copy back to its row.
        RStatement s = statements.GetStatement(0);
        s.State = state;
        statements.SetStatement(0, s);
    }
    // Refers to the record in the list. A test that needs the values from before an update has to
    // take a copy.
    const RAlarm& alarm(int index) const { return alarmList.At(index); }
    std::string page(int index) const { return AlarmPageText(alarm(index)); }
    // The page built at once from the lists as they stand, for the alarm as it stands, with the IDs
    // it had before a finishing update cleared them.
    std::string eagerPage(int index, int type, int64_t objectId, const RAlarm* idsBefore = nullptr) const
    {
        // Works on a copy, so putting the old IDs back for the page doesn't alter the alarm in the
        // list.
        RAlarm a = alarm(index);
        if (idsBefore) {
            a.Attachment_ID = idsBefore->Attachment_ID;
            a.Transaction_ID = idsBefore->Transaction_ID;
            a.Statement_ID = idsBefore->Statement_ID;
        }
        return BuildAlarmPage(a, type, objectId, alarms.Page);
    }
    // Every row of the lists changed: a kept page must not follow them.
    void changeEveryObject(int round)
    {
        // The round number goes into the values, so a page that followed the lists would differ
        // from the pages of every earlier round.
        for (int i = 0; i < statements.Count(); ++i) {
            RStatement s = statements.GetStatement(i);
            s.SQL_Text = "UPDATE round " + std::to_string(round);
            s.Reads = 1000 * round;
            statements.SetStatement(i, s);
        }
        for (int i = 0; i < transactions.Count(); ++i) {
            RTransaction t = transactions.GetTransaction(i);
            t.Reads = 2000 * round;
            t.Isolation_Mode_Desc = "round " + std::to_string(round);
            transactions.SetTransaction(i, t);
        }
        for (int i = 0; i < attachments.Count(); ++i) {
            RAttachment a = attachments.GetAttachment(i);
            a.User = "USER" + std::to_string(round);
            attachments.SetAttachment(i, a);
        }
        // State names are an input of the page as well, and have to be kept with the alarm like
        // the object rows.
        slState[1] = "BUSY " + std::to_string(round);
    }

    std::shared_ptr<ManualClock> clock;
    std::vector<std::string> slState{"IDLE", "ACTIVE", "STALLED"};
    TAlarmsList alarmList;
    std::vector<RAlarm> mails;
    TStatementsList statements;
    TTransactionsList transactions;
    TAttachmentsList attachments;
    TMonitoringAlarms alarms;
};

}  // namespace

TEST_F(Alarms, NewAlarmsCountUpAndAreQueued)
{
    // Forced write concerns no object, so 0 is passed and the three IDs of the alarm become -1.
    alarms.AddAlarm(true, true, almForcedWrite, 0);
    alarms.AddAlarm(true, false, almSlowStatement, 30);
    ASSERT_EQ(alarmList.Count(), 2);
    EXPECT_EQ(alarm(0).ID.toInt(), 1);
    EXPECT_EQ(alarm(1).ID.toInt(), 2);
    EXPECT_TRUE(alarms.AlarmChanged);
    ASSERT_EQ(mails.size(), 2u);
    // The queued mail yields the same page as the alarm in the list.
    EXPECT_EQ(AlarmPageText(mails[1]), page(1));

    const RAlarm& noObject = alarm(0);
    EXPECT_EQ(noObject.Typ, Variant("Foreced - Write ist ausgeschaltet"));
    EXPECT_EQ(noObject.Attachment_ID.toInt(), -1);
    EXPECT_EQ(noObject.Transaction_ID.toInt(), -1);
    EXPECT_EQ(noObject.Statement_ID.toInt(), -1);
    EXPECT_EQ(noObject.ButtonColumn, Variant(""));
    // The state stays empty until the first update, which tells a newly raised alarm from an
    // updated one.
    EXPECT_TRUE(noObject.State.isEmpty());
}

TEST_F(Alarms, WhatEachObjectTypeFillsIn)
{
    // With the full path switched off, the process column takes the short description isql-fb
    // instead of /usr/bin/isql-fb.
    alarms.OptShowFullPath = false;
    alarms.AddAlarm(true, false, almSlowStatement, 30);
    alarms.AddAlarm(true, false, almInvalidCharset, 10);
    alarms.AddAlarm(true, false, almStuckTransaction, 20);
    alarms.AddAlarm(true, false, almSlowStatement, 99);  // not listed

    const RAlarm& slow = alarm(0);
    // Only the statement ID was passed in: its row leads to transaction 20 and attachment 10, and
    // from there to the user, process and address.
    EXPECT_EQ(slow.Statement_ID.toInt(), 30);
    EXPECT_EQ(slow.Transaction_ID.toInt(), 20);
    EXPECT_EQ(slow.Attachment_ID.toInt(), 10);
    EXPECT_EQ(slow.Details, Variant("SELECT X"));
    EXPECT_EQ(slow.User, Variant("SYSDBA"));
    EXPECT_EQ(slow.Process, Variant("isql-fb"));
    EXPECT_EQ(slow.ClientIP, Variant("10.1.1.1"));
    EXPECT_EQ(slow.ButtonColumn, Variant("Abbruch"));
    EXPECT_DOUBLE_EQ(slow.StartStatement.toDouble(), kStart - 10 * kSecond);

    EXPECT_EQ(alarm(1).Attachment_ID.toInt(), 10);
    // An attachment alarm names no transaction, even though one is listed for that attachment.
    EXPECT_EQ(alarm(1).Transaction_ID.toInt(), -1);
    EXPECT_EQ(alarm(1).ButtonColumn, Variant("Abbruch"));
    EXPECT_EQ(alarm(2).Transaction_ID.toInt(), 20);
    // For a transaction alarm, StartStatement holds the start of the transaction, 60 seconds back.
    EXPECT_DOUBLE_EQ(alarm(2).StartStatement.toDouble(), kStart - 60 * kSecond);

    // An unlisted object doesn't stop the raise; the alarm is added with -1 as its statement, has
    // no cancel button and shows the fallback text.
    const RAlarm& gone = alarm(3);
    EXPECT_EQ(gone.Statement_ID.toInt(), -1);
    EXPECT_EQ(gone.ButtonColumn, Variant(""));
    EXPECT_NE(page(3).find("Es ist keine Statemend-ID vorhanden"), std::string::npos);
}

TEST_F(Alarms, TwoOpenAlarmsOfOneStatementAreUpdatedEachByItsType)
{
    alarms.AddAlarm(true, false, almSlowStatement, 30);
    alarms.AddAlarm(true, false, almExcessTableScan, 30);
    mails.clear();
    // The two raises set this flag and filled the mails; both are cleared so that only the effect
    // of the update remains.
    alarms.AlarmChanged = false;
    clock->setNow(kStart + 5 * kSecond);
    setStatementState(99);
    alarms.AddAlarm(false, false, almExcessTableScan, 30);

    // Same statement but another type: the alarm at index 0 has to stay as it was raised.
    EXPECT_TRUE(alarm(0).State.isEmpty());
    EXPECT_EQ(alarm(1).State.toInt(), 99);
    // 10 seconds before the clock start plus the 5 it was moved make 15. The tolerance of 1e-9
    // days is about 0.09 milliseconds.
    EXPECT_NEAR(alarm(1).ExecutionTime.toDouble(), 15 * kSecond, 1e-9);
    EXPECT_NE(page(1).find("<td><strong>00:00:15</strong></td>"), std::string::npos);
    EXPECT_FALSE(alarms.AlarmChanged);  // updates queue no mail
    EXPECT_TRUE(mails.empty());
}

TEST_F(Alarms, AnUpdateGoesToTheFirstAlarmOfItsObjectFromIndexZero)
{
    // An alarm put in the list with its statement as text compares by the number, and stands first.
    RAlarm byText;
    byText.ID = 1;
    byText.AlarmTyp = almExcessTableScan;
    // Stored as text while AddAlarm passes a number; a comparison by type would skip this alarm
    // and update the one at index 1.
    byText.Statement_ID = "30";
    alarmList.Add(byText);
    alarms.AddAlarm(true, false, almExcessTableScan, 30);
    // Two alarms of one statement and type: once the first is finished, the second is updated.
    alarms.AddAlarm(true, false, almSlowStatement, 30);
    alarms.AddAlarm(true, false, almSlowStatement, 30);
    setStatementState(2);
    alarms.AddAlarm(false, false, almExcessTableScan, 30);
    // Finishing sets the statement ID at index 2 to -1. The next update of this type therefore
    // passes over it and reaches index 3, which is why that one ends with state 1 and its ID
    // intact.
    alarms.AddAlarm(false, true, almSlowStatement, 30);
    setStatementState(1);
    alarms.AddAlarm(false, false, almSlowStatement, 30);

    EXPECT_EQ(alarm(0).State.toInt(), 2);
    EXPECT_TRUE(alarm(1).State.isEmpty());
    EXPECT_EQ(alarm(2).State.toInt(), 2);
    EXPECT_EQ(alarm(2).Statement_ID.toInt(), -1);
    EXPECT_EQ(alarm(3).State.toInt(), 1);
    EXPECT_EQ(alarm(3).Statement_ID.toInt(), 30);
}

TEST_F(Alarms, FinishingKeepsThePageOfTheVanishedObject)
{
    alarms.AddAlarm(true, false, almSlowStatement, 30);
    // Shown as FINISHED in the page, though the list of state names ends at index 2.
    setStatementState(100);
    alarms.AddAlarm(false, true, almSlowStatement, 30);
    const RAlarm& done = alarm(0);
    EXPECT_EQ(done.State.toInt(), 100);
    // The cleared IDs close the alarm: later updates look for the object ID and no longer match
    // it, and there is nothing left to cancel.
    EXPECT_EQ(done.Statement_ID.toInt(), -1);
    EXPECT_EQ(done.Attachment_ID.toInt(), -1);
    EXPECT_EQ(done.Transaction_ID.toInt(), -1);
    EXPECT_EQ(done.ButtonColumn, Variant(""));
    EXPECT_NE(page(0).find("<td><strong>FINISHED</strong></td>"), std::string::npos);
    // The SQL text is still there after the IDs are gone, since the page was given its object
    // before they were cleared.
    EXPECT_NE(page(0).find("SELECT<br>"), std::string::npos);

    const std::string before = page(0);
    alarms.AddAlarm(false, false, almSlowStatement, 30);  // finished: nothing finds it any more
    EXPECT_EQ(page(0), before);
}

TEST_F(Alarms, StuckTransactionIsFoundThroughItsAlarmNumberAndCharsetByAttachment)
{
    RTransaction t = transactions.GetTransaction(0);
    // The transaction carries the number of its alarm, here 0 + 1 = 1, and has to have it before
    // the raise so that later updates can find the alarm through it.
    t.Alarm = alarmList.Count() + 1;
    transactions.SetTransaction(0, t);
    alarms.AddAlarm(true, false, almStuckTransaction, 20);
    alarms.AddAlarm(true, false, almInvalidCharset, 10);
    clock->setNow(kStart + 30 * kSecond);
    alarms.AddAlarm(false, false, almStuckTransaction, 20);
    EXPECT_EQ(alarm(0).State.toInt(), 1);
    // The transaction was 60 seconds old at the start, and the clock moved 30 further.
    EXPECT_NEAR(alarm(0).ExecutionTime.toDouble(), 90 * kSecond, 1e-9);

    // The attachment is gone when its alarm is finished. The alarm is still found by its own
    // attachment ID, and its state becomes -1 because no row is left to read one from.
    attachments.Delete(0);
    alarms.AddAlarm(false, true, almInvalidCharset, 10);
    EXPECT_EQ(alarm(1).State.toInt(), -1);
    EXPECT_EQ(alarm(1).Attachment_ID.toInt(), -1);

    alarms.AddAlarm(false, false, almStuckTransaction, 77);  // unknown transaction: nothing
    EXPECT_EQ(alarmList.Count(), 2);
}

TEST_F(Alarms, TypesWithoutUpdatesIgnoreUpdateCalls)
{
    alarms.AddAlarm(true, true, almServerVersion25, 0);
    alarms.AddAlarm(true, true, almForcedWrite, 0);
    // The raises marked the list as modified; clearing the mark lets the check below see any write
    // made by the update calls.
    alarmList.SetModified(false);
    const RAlarm before = alarm(1);
    alarms.AddAlarm(false, false, almServerVersion25, 0);
    alarms.AddAlarm(false, true, almForcedWrite, 0);
    EXPECT_FALSE(alarmList.Modified());
    EXPECT_EQ(alarm(1).DescriptionHtml, before.DescriptionHtml);
    EXPECT_TRUE(alarms.UpdatedInCycle().empty());
}

TEST_F(Alarms, RefreshOfTheShownPageIsDecidedOnTheMainThread)
{
    alarms.AddAlarm(true, false, almSlowStatement, 30);
    alarms.AddAlarm(true, false, almExcessTableScan, 30);
    alarms.AddAlarm(false, false, almExcessTableScan, 30);
    EXPECT_FALSE(alarms.RefreshAlarm);  // nothing of the view is read by the update itself

    // The focus is a row index: the table scan alarm stands at index 1, so a focus on 1 refreshes
    // and a focus on 0 doesn't. Pausing, or a page that isn't shown, prevents the refresh even on
    // the right row.
    struct Case {
        int focused;
        bool paused, shown, refresh;
    } cases[] = {{1, false, true, true}, {0, false, true, false}, {1, true, true, false}, {1, false, false, false}};
    for (const auto& c : cases) {
        alarms.RefreshAlarm = false;
        alarms.AddAlarm(false, false, almExcessTableScan, 30);
        alarms.ResolveRefreshAlarm(c.focused, c.paused, c.shown);
        EXPECT_EQ(alarms.RefreshAlarm, c.refresh) << c.focused << c.paused << c.shown;
        // The notes of updated alarms are emptied whatever the decision was, so an update is
        // judged once and doesn't carry over into the next cycle.
        EXPECT_TRUE(alarms.UpdatedInCycle().empty());
    }
}

TEST_F(Alarms, PagesBuiltWhenShownAreThoseBuiltAtTheRaiseAndEachUpdate)
{
    struct Case {
        const char* what;
        int type;
        int64_t objectId;
    };
    const Case cases[] = {
        {"slow statement", almSlowStatement, 30},
        {"table scan", almExcessTableScan, 30},
        {"stuck transaction", almStuckTransaction, 20},
        {"invalid character set", almInvalidCharset, 10},
        {"statement not listed", almSlowStatement, 99},
        {"transaction not listed", almStuckTransaction, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one fixture, and SetUp only adds rows. Without emptying the lists first,
        // the second case would start with duplicate objects and old alarms.
        alarmList.Clear();
        mails.clear();
        statements.Clear();
        transactions.Clear();
        attachments.Clear();
        slState = {"IDLE", "ACTIVE", "STALLED"};
        // Also replaces the clock, so each case starts at kStart again.
        SetUp();
        // Only a listed transaction can carry the alarm number; for 99 there is no row to put it
        // in.
        if (c.type == almStuckTransaction && c.objectId == 20) {
            RTransaction t = transactions.GetTransaction(0);
            t.Alarm = 1;
            transactions.SetTransaction(0, t);
        }
        alarms.AddAlarm(true, false, c.type, c.objectId);
        ASSERT_EQ(alarmList.Count(), 1);
        // The reference page reads the lists as they stand now, so it has to be built before they
        // are changed. page(0) is then asked twice, before and after the change, and has to give
        // the same text.
        const std::string atRaise = eagerPage(0, c.type, c.objectId);
        EXPECT_EQ(page(0), atRaise);
        changeEveryObject(1);
        EXPECT_EQ(page(0), atRaise);

        clock->setNow(kStart + 30 * kSecond);
        alarms.AddAlarm(false, false, c.type, c.objectId);
        // The lists now hold the values of round 1, so an alarm that kept its inputs from the
        // raise would fail here.
        const std::string atUpdate = eagerPage(0, c.type, c.objectId);
        changeEveryObject(2);
        EXPECT_EQ(page(0), atUpdate);

        // A full copy, because finishing clears the IDs that the reference page needs.
        const RAlarm open = alarm(0);
        setStatementState(100);
        alarms.AddAlarm(false, true, c.type, c.objectId);
        const std::string atFinish = eagerPage(0, c.type, c.objectId, &open);
        changeEveryObject(3);
        // Empty lists leave nothing to look up, so the last page can only come from what the alarm
        // has kept.
        statements.Clear();
        transactions.Clear();
        attachments.Clear();
        EXPECT_EQ(page(0), atFinish);

        // The mail goes out with the page of the raise.
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_EQ(AlarmPageText(mails[0]), atRaise);
    }
}

TEST_F(Alarms, AnUpdateLeavesWhatReadersHoldAsItWas)
{
    alarms.AddAlarm(true, false, almSlowStatement, 30);
    mails.clear();  // the display refresh took the mail: the list alone holds the alarm's inputs
    clock->setNow(kStart + 10 * kSecond);
    // Leaves the alarm with state 1 and a duration of 20 seconds, the values the readers below
    // have to keep.
    alarms.AddAlarm(false, false, almSlowStatement, 30);
    const std::string firstPage = page(0);

    // A copy of the record shares the page inputs; a held row is the stored record itself.
    const RAlarm copy = alarm(0);
    // Keeps the record alive and unchanged, so the next update has to put a new record into the
    // list instead of writing into this one.
    const TAlarmsList::Row row = alarmList.RowAt(0);
    changeEveryObject(1);
    setStatementState(2);
    clock->setNow(kStart + 20 * kSecond);
    alarms.AddAlarm(false, false, almSlowStatement, 30);

    // Both ways of holding on are checked: sharing the page inputs through a copy, and holding the
    // stored row.
    for (const RAlarm* held : {&copy, row.get()}) {
        EXPECT_EQ(AlarmPageText(*held), firstPage);
        EXPECT_EQ(held->State.toInt(), 1);
    }
    EXPECT_EQ(alarm(0).State.toInt(), 2);
    EXPECT_EQ(page(0), eagerPage(0, almSlowStatement, 30));
    EXPECT_NE(page(0), firstPage);

    // Nobody holds the alarm now: the next updates change it where it is stored, with the same result.
    alarms.AddAlarm(false, false, almSlowStatement, 30);
    // Taken before the lists change again, as the reference always shows their present contents.
    const std::string third = eagerPage(0, almSlowStatement, 30);
    changeEveryObject(2);
    EXPECT_EQ(page(0), third);
    alarms.AddAlarm(false, true, almSlowStatement, 30);
    EXPECT_EQ(alarm(0).Statement_ID.toInt(), -1);
    EXPECT_EQ(alarm(0).ButtonColumn, Variant(""));
}
