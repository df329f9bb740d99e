/*
 * Checks how the detail page follows the focused row of the master grids. TMasterDetailNavigation
 * reads level, tab and focus from the page, copies matching rows from the main lists into the
 * lists ending in 2, and switches tabs and buttons. FakePage takes the place of the form and
 * records what it is told. While s.Update marks a running cycle, focus changes only store their
 * key; ReplaySkippedFocusChanges fills the detail once the cycle is over. Lists and focus are
 * shared state, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "monitoring/MonitoringDetailNavigation.h"
#include "monitoring/MonitoringState.h"

namespace {

// The detail page as plain fields: the level and tab, the tab and control states, and per level
// the data-source row that is focused.
class FakePage : public TDetailPage {
public:
    explicit FakePage(TMonitoringDataSources& ds) : ds_(ds) {}

    // Starts on the alarms level with the alarm tab open, so a test of another level sees whether
    // the navigation leaves that tab.
    TMasterLevel level = TMasterLevel::Alarms;
    TDetailTab tab = TDetailTab::AlarmDescription;
    std::map<TDetailTab, bool> tabEnabled;
    std::map<TDetailControl, bool> enabled, visible;
    // The focused row per level; a level without an entry has no focused row.
    std::map<TMasterLevel, int> focused;
    bool panelVisible = false;
    std::string waitNotice;
    int reloads = 0;

    TMasterLevel ActiveLevel() const override { return level; }
    TDetailTab OpenTab() const override { return tab; }
    void ShowTab(TDetailTab t) override { tab = t; }
    // A tab that was never switched counts as disabled. The lookup avoids operator[], which would
    // insert an entry and is not allowed in a const method.
    bool TabEnabled(TDetailTab t) const override { return tabEnabled.count(t) && tabEnabled.at(t); }
    void SetTabEnabled(TDetailTab t, bool on) override { tabEnabled[t] = on; }
    void SetDetailPanelVisible(bool on) override { panelVisible = on; }
    void SetControlEnabled(TDetailControl c, bool on) override { enabled[c] = on; }
    void SetControlVisible(TDetailControl c, bool on) override { visible[c] = on; }
    void ShowWaitNotice(const std::string& text) override { waitNotice = text; }
    // Takes the counts from the data sources and not from the lists, so a test that changes a main
    // list calls DataChanged before it navigates.
    int ViewRowCount(TMasterLevel l) const override
    {
        switch (l) {
        case TMasterLevel::Alarms: return ds_.AlarmsDataSource.GetRecordCount();
        case TMasterLevel::Databases: return ds_.DatabasesDataSource.GetRecordCount();
        case TMasterLevel::Transactions: return ds_.TransactionsDataSource.GetRecordCount();
        case TMasterLevel::Attachments: return ds_.AttachmentsDataSource.GetRecordCount();
        case TMasterLevel::Statements: return ds_.StatementsDataSource.GetRecordCount();
        default: return 0;
        }
    }
    // -1 means that no row is focused.
    int FocusedRow(TMasterLevel l) const override { return focused.count(l) ? focused.at(l) : -1; }
    void ReloadAlarmPage() override { ++reloads; }

private:
    TMonitoringDataSources& ds_;
};

// State 100 marks a finished row, which the fillers leave out. The stat ID links the attachment to
// its rows in the table statistics.
RAttachment Attachment(int64_t id, int state, int statId)
{
    RAttachment a;
    a.Attachment_ID = Variant::fromInt64(id);
    a.State = Variant(state);
    a.Stat_ID = Variant(statId);
    return a;
}

// A compiled ID of 0 is for statements whose compiled statement plays no part in a test.
RStatement Statement(int64_t id, int64_t attachment, int state, int64_t compiled = 0)
{
    RStatement st;
    st.Statement_ID = Variant::fromInt64(id);
    st.Attachment_ID = Variant::fromInt64(attachment);
    st.State = Variant(state);
    st.Compiled_Statement_ID = Variant::fromInt64(compiled);
    return st;
}

RTransaction Transaction(int64_t id, int64_t attachment, int statId)
{
    RTransaction t;
    t.Transaction_ID = Variant::fromInt64(id);
    t.Attachment_ID = Variant::fromInt64(attachment);
    t.State = Variant(1);
    t.Stat_ID = statId;
    return t;
}

// The digest is made from the stat ID and the table name, so it has to be computed after both are
// set.
RTableStats TableStats(int statId, const char* table)
{
    RTableStats r;
    r.Stat_ID = Variant(statId);
    r.Table_Name = Variant(std::string(table));
    r.HASH = TableStatsDigest(r.Stat_ID, r.Table_Name);
    return r;
}

// Keeps the order of the list, so the comparisons check the order of the copied rows as well as
// their number.
std::vector<int64_t> StatementIds(const TStatementsList& list)
{
    std::vector<int64_t> ids;
    for (int i = 0; i < list.Count(); ++i) ids.push_back(list.At(i).Statement_ID.toInt64());
    return ids;
}

// Two attachments (10 with a finished and two live statements, 20 with one), a transaction of
// each, a compiled statement and table statistics of both attachments' stat IDs.
class Navigation : public ::testing::Test {
protected:
    // The order of these members matters: ds is built from s, page from ds, and nav from all of
    // them. They are created from top to bottom and destroyed the other way round.
    TMonitoringState s;
    TMonitoringDataSources ds{s};
    // Handed to nav by reference: the alarm test sets it to true and finds it cleared by the
    // navigation.
    bool refreshAlarm = false;
    FakePage page{ds};
    TMasterDetailNavigation nav{s, ds, refreshAlarm, page};

    void SetUp() override
    {
        // Table statistics need both this flag and the option below; either one switched off stops
        // their filler.
        nav.FB_Version_Greater_or_Equal_30 = true;
        nav.OptShowTableStats = true;
        // The stat IDs keep the owners apart: 110 and 120 are the attachments, 207 and 208 the
        // transactions. No table statistics exist for 208.
        s.AttachmentsList.Add(Attachment(10, 1, 110));
        s.AttachmentsList.Add(Attachment(20, 100, 120));
        s.StatementsList.Add(Statement(1, 10, 1, 501));
        s.StatementsList.Add(Statement(2, 10, 100));
        s.StatementsList.Add(Statement(3, 20, 0));
        // Refers to compiled statement 502, which is deliberately not in the list, so that a
        // search without a match can be tested.
        s.StatementsList.Add(Statement(4, 10, 99, 502));
        s.TransactionsList.Add(Transaction(7, 10, 207));
        s.TransactionsList.Add(Transaction(8, 20, 208));
        RCompiledStatement c;
        c.Compiled_Statement_ID = Variant::fromInt64(501);
        s.CompiledStatementsList.Add(c);
        s.TableStatsList.Add(TableStats(110, "A"));
        s.TableStatsList.Add(TableStats(120, "B"));
        s.TableStatsList.Add(TableStats(207, "C"));
        ds.AttachmentsDataSource.DataChanged();
        ds.StatementsDataSource.DataChanged();
        ds.TransactionsDataSource.DataChanged();
    }
};

}  // namespace

TEST_F(Navigation, FillersCopyTheMatchingUnfinishedRowsAndEmptyOnANegativeId)
{
    // Attachment 10 has statements 1, 2 and 4 with states 1, 100 and 99, and only state 100 is
    // left out. With notify on, the data source is told at once and the Modified flag is cleared.
    nav.FillStatementsList2(10, true);
    EXPECT_EQ(StatementIds(s.StatementsList2), (std::vector<int64_t>{1, 4}));  // 2 is finished
    EXPECT_FALSE(s.StatementsList2.Modified());
    EXPECT_EQ(ds.StatementsDataSource2.GetRecordCount(), 2);

    nav.FillAttachmentsList2(20, false);  // finished attachment: none; without notify the flag stays
    EXPECT_EQ(s.AttachmentsList2.Count(), 0);
    EXPECT_TRUE(s.AttachmentsList2.Modified());

    // A negative ID stands for "no row" and empties a list that still has rows.
    nav.FillStatementsList2(-1, true);
    EXPECT_EQ(s.StatementsList2.Count(), 0);
    EXPECT_EQ(ds.StatementsDataSource2.GetRecordCount(), 0);

    // A negative ID on an empty list changes nothing and tells no grid.
    s.StatementsList2.SetModified(false);
    nav.FillStatementsList2(-1, true);
    EXPECT_FALSE(s.StatementsList2.Modified());

    nav.FillCompiledStatementsList2(501, true);
    ASSERT_EQ(s.CompiledStatementsList2.Count(), 1);
    nav.FillTableStatsList2(110, true);
    // Only the row with stat ID 110 is taken; those of 120 and 207 stay behind.
    ASSERT_EQ(s.TableStatsList2.Count(), 1);
    EXPECT_EQ(s.TableStatsList2.At(0).Table_Name.toString(), "A");
}

TEST_F(Navigation, FillersDoNothingDuringACycleOrWithoutTableStatistics)
{
    s.Update = true;
    nav.FillStatementsList2(10, true);
    EXPECT_EQ(s.StatementsList2.Count(), 0);
    s.Update = false;

    // Each pass switches off just one of the two conditions, which shows that either alone is
    // enough to stop the filler.
    for (auto [fb30, shown] : {std::pair{false, true}, std::pair{true, false}}) {
        nav.FB_Version_Greater_or_Equal_30 = fb30;
        nav.OptShowTableStats = shown;
        nav.FillTableStatsList2(110, true);
        EXPECT_EQ(s.TableStatsList2.Count(), 0) << fb30 << shown;
    }
}

TEST_F(Navigation, TransactionsLevelEnablesItsTabsAndCopiesFinishedRowsToo)
{
    page.level = TMasterLevel::Transactions;
    page.focused[TMasterLevel::Transactions] = 0;  // transaction 7 of attachment 10
    nav.ActiveLevelChanged();

    EXPECT_TRUE(page.panelVisible);
    EXPECT_FALSE(page.TabEnabled(TDetailTab::AlarmDescription));
    EXPECT_TRUE(page.TabEnabled(TDetailTab::Attachments));
    EXPECT_TRUE(page.TabEnabled(TDetailTab::Statements));
    EXPECT_TRUE(page.TabEnabled(TDetailTab::TableStats));
    EXPECT_EQ(page.tab, TDetailTab::Attachments);  // opened because the alarm tab was open
    EXPECT_EQ(page.waitNotice, TMasterDetailNavigation::rsDataAfterNextUpdate);
    EXPECT_TRUE(page.enabled[TDetailControl::btnSetFilterToRealTime]);
    EXPECT_FALSE(page.visible[TDetailControl::btnPauseRefreshAlarminfo]);
    EXPECT_FALSE(page.enabled[TDetailControl::btnCancelAttachment]);

    // The level change copies the finished statement 2 as well.
    EXPECT_EQ(StatementIds(s.StatementsList2), (std::vector<int64_t>{1, 2, 4}));
    EXPECT_EQ(s.AttachmentsList2.Count(), 1);

    // The next focus change with the statements tab open shows only unfinished rows, of the
    // focused transaction's attachment (not of the transaction).
    page.tab = TDetailTab::Statements;
    // The path goes from transaction 8 to its attachment 20 and from there to statement 3, the
    // only one of that attachment.
    page.focused[TMasterLevel::Transactions] = 1;  // transaction 8 of attachment 20
    nav.TransactionsFocusChanged();
    EXPECT_EQ(StatementIds(s.StatementsList2), (std::vector<int64_t>{3}));
    page.focused[TMasterLevel::Transactions] = 0;
    nav.TransactionsFocusChanged();
    EXPECT_EQ(StatementIds(s.StatementsList2), (std::vector<int64_t>{1, 4}));

    // The focus is still on transaction 7, yet the newly opened tab has to be filled. Table
    // statistics go by the transaction's own stat ID 207, so table C is shown and not table A of
    // its attachment.
    page.tab = TDetailTab::TableStats;
    nav.TransactionsFocusChanged();
    ASSERT_EQ(s.TableStatsList2.Count(), 1);
    EXPECT_EQ(s.TableStatsList2.At(0).Table_Name.toString(), "C");
}

TEST_F(Navigation, TransactionsLevelWithoutRowsEmptiesTheDetails)
{
    // A leftover row that belongs to no attachment in the lists; it can disappear only if the
    // detail is really emptied.
    s.StatementsList2.Add(Statement(9, 9, 1));
    s.TransactionsList.ReleaseAllItems();
    ds.TransactionsDataSource.DataChanged();
    page.level = TMasterLevel::Transactions;
    nav.ActiveLevelChanged();
    EXPECT_EQ(s.StatementsList2.Count(), 0);
}

TEST_F(Navigation, AFocusedKeySeenBeforeDoesNotRefillAndACycleOnlyStoresTheKey)
{
    // Level and tab are set directly, without a level change, so the first focus change meets a
    // key that has not been seen.
    page.level = TMasterLevel::Attachments;
    page.tab = TDetailTab::Statements;
    page.focused[TMasterLevel::Attachments] = 0;
    nav.AttachmentsFocusChanged();
    EXPECT_EQ(StatementIds(s.StatementsList2), (std::vector<int64_t>{1, 4}));

    // Emptied by hand, so a second filling for the same key would show up as rows 1 and 4.
    s.StatementsList2.ReleaseAllItems();
    nav.AttachmentsFocusChanged();  // same attachment: nothing
    EXPECT_EQ(s.StatementsList2.Count(), 0);

    // During a cycle the new key 20 is remembered, but the list must stay as it is.
    s.Update = true;
    page.focused[TMasterLevel::Attachments] = 1;
    nav.AttachmentsFocusChanged();
    EXPECT_EQ(s.SaveAttachmendID.toInt64(), 20);
    EXPECT_EQ(s.StatementsList2.Count(), 0);
    s.Update = false;

    // No focused row: the key becomes Null and the open tab's detail is emptied.
    s.StatementsList2.Add(Statement(9, 9, 1));
    page.focused.erase(TMasterLevel::Attachments);
    nav.AttachmentsFocusChanged();
    EXPECT_TRUE(s.SaveAttachmendID.isNull());
    EXPECT_EQ(s.StatementsList2.Count(), 0);
}

// Runs one sequence for four levels: a change during the cycle, a replay that comes too early, the
// same change again, the end of the cycle, and two more replays. Only the first replay after the
// cycle may fill the detail.
TEST_F(Navigation, AFocusChangeHeldOffByACycleIsReplayedOnceAfterItsHandOver)
{
    RDatabase db;
    db.Database_Name = Variant(std::string("/db/a.fdb"));
    // Stat ID 120 is the one with table B, which the databases case expects.
    db.Stat_ID = Variant(120);
    s.DatabasesList.Add(db);
    ds.DatabasesDataSource.DataChanged();
    // Each case names its handler through a member pointer and reads its detail as text, so one
    // loop can serve three different lists.
    struct Case {
        TMasterLevel level;
        TDetailTab tab;
        int row;
        void (TMasterDetailNavigation::*focusChanged)();
        std::function<std::string()> detail;
        std::string expected;
    };
    // Puts a space after each ID, hence the expected "3 " with a space at its end.
    auto statements = [&] {
        std::string text;
        for (int64_t id : StatementIds(s.StatementsList2)) text += std::to_string(id) + " ";
        return text;
    };
    auto tables = [&] { return s.TableStatsList2.Count() ? s.TableStatsList2.At(0).Table_Name.toString() : ""; };
    auto compiled = [&] { return std::to_string(s.CompiledStatementsList2.Count()); };
    // Traced to their rows: the database has stat ID 120 and so table B; transaction 8 and
    // attachment 20 both lead to statement 3; statement 1 leads to compiled statement 501, a count
    // of 1.
    const Case cases[] = {
        {TMasterLevel::Databases, TDetailTab::TableStats, 0, &TMasterDetailNavigation::DatabasesFocusChanged, tables,
         "B"},
        {TMasterLevel::Transactions, TDetailTab::Statements, 1, &TMasterDetailNavigation::TransactionsFocusChanged,
         statements, "3 "},
        {TMasterLevel::Attachments, TDetailTab::Statements, 1, &TMasterDetailNavigation::AttachmentsFocusChanged,
         statements, "3 "},
        {TMasterLevel::Statements, TDetailTab::CompiledStatements, 0, &TMasterDetailNavigation::StatementsFocusChanged,
         compiled, "1"},
    };
    for (const Case& c : cases) {
        // nav and the lists live on from case to case, so the details of the case before have to
        // be removed first.
        s.StatementsList2.ReleaseAllItems();
        s.TableStatsList2.ReleaseAllItems();
        s.CompiledStatementsList2.ReleaseAllItems();
        page.level = c.level;
        page.tab = c.tab;
        page.focused[c.level] = c.row;

        // Stays on for the next four calls, so neither the handler nor the early replay may fill
        // anything, and the early replay must not use up the pending change.
        s.Update = true;
        (nav.*c.focusChanged)();
        nav.ReplaySkippedFocusChanges();  // the cycle still runs
        const std::string during = c.detail();
        (nav.*c.focusChanged)();          // the same row again: only its key is known
        s.Update = false;
        // Ending the cycle does not fill the detail by itself; it still reads as it did during the
        // cycle, which is not the expected text.
        EXPECT_EQ(c.detail(), during) << MasterLevelName(c.level);
        EXPECT_NE(during, c.expected) << MasterLevelName(c.level);

        nav.ReplaySkippedFocusChanges();  // the hand-over
        EXPECT_EQ(c.detail(), c.expected) << MasterLevelName(c.level);

        // Replayed once: a later hand-over leaves the detail as the user may have changed it.
        s.StatementsList2.ReleaseAllItems();
        s.TableStatsList2.ReleaseAllItems();
        s.CompiledStatementsList2.ReleaseAllItems();
        // Taken after the lists were emptied by hand: "" for tables and statements, "0" for
        // compiled statements. A second replay would bring the rows back.
        const std::string cleared = c.detail();
        nav.ReplaySkippedFocusChanges();
        EXPECT_EQ(c.detail(), cleared) << MasterLevelName(c.level);
    }
}

TEST_F(Navigation, AttachmentsLevelOpensStatementsWithFinishedRowsAndThePageChangeFillsTableStats)
{
    page.level = TMasterLevel::Attachments;
    page.focused[TMasterLevel::Attachments] = 0;
    nav.ActiveLevelChanged();
    EXPECT_EQ(page.tab, TDetailTab::Statements);
    EXPECT_FALSE(page.TabEnabled(TDetailTab::Attachments));
    EXPECT_TRUE(page.enabled[TDetailControl::btnCancelAttachment]);
    EXPECT_TRUE(page.enabled[TDetailControl::btnSingleLine]);  // the statements tab is open
    // As on the transactions level, the level change copies the finished statement 2 too, whereas
    // a focus change would give 1 and 4.
    EXPECT_EQ(StatementIds(s.StatementsList2), (std::vector<int64_t>{1, 2, 4}));

    // Attachment 10 is still focused, so changing the tab alone has to load the statistics of its
    // stat ID 110.
    nav.OpenTab(TDetailTab::TableStats);
    EXPECT_TRUE(s.TableStatsList2.Modified());  // no notify: the display refresh tells the grid
    ASSERT_EQ(s.TableStatsList2.Count(), 1);
    EXPECT_EQ(s.TableStatsList2.At(0).Table_Name.toString(), "A");
    EXPECT_FALSE(page.enabled[TDetailControl::btnCancelStatement2]);
}

TEST_F(Navigation, StatementsLevelDependsOnTheCompiledStatementsOfVersion50)
{
    page.level = TMasterLevel::Statements;
    page.focused[TMasterLevel::Statements] = 0;  // statement 1, compiled 501
    // Below version 5.0 this level has no detail to offer: the panel is hidden and the open tab
    // stays as it was.
    nav.ActiveLevelChanged();
    EXPECT_FALSE(page.panelVisible);
    EXPECT_EQ(page.tab, TDetailTab::AlarmDescription);

    // Level and row stay the same and only the flag changes, so the level change has to work out
    // panel and tabs afresh on each call.
    nav.FB_Version_Greater_or_Equal_50 = true;
    nav.ActiveLevelChanged();
    EXPECT_TRUE(page.panelVisible);
    EXPECT_EQ(page.tab, TDetailTab::CompiledStatements);
    EXPECT_TRUE(page.TabEnabled(TDetailTab::CompiledStatements));
    ASSERT_EQ(s.CompiledStatementsList2.Count(), 1);

    // Statement 4's compiled statement 502 is not listed: the focus change empties the detail.
    page.focused[TMasterLevel::Statements] = 3;
    nav.StatementsFocusChanged();
    EXPECT_EQ(s.CompiledStatementsList2.Count(), 0);
}

TEST_F(Navigation, AlarmsLevelEnablesTheCancelButtonsByTheFocusedAlarmsIds)
{
    RAlarm alarm;
    alarm.ID = Variant(1);
    // -1 means that the alarm names no attachment, which keeps the attachment button off; the
    // statement ID 42 switches the other button on.
    alarm.Attachment_ID = Variant(-1);
    alarm.Statement_ID = Variant(42);
    s.AlarmsList.Add(alarm);
    RAlarm finished;
    finished.ID = Variant(2);
    finished.Attachment_ID = Variant(-1);
    finished.Statement_ID = Variant(-1);
    s.AlarmsList.Add(finished);
    ds.AlarmsDataSource.DataChanged();
    // With the list marked as unchanged, the reload expected below is left to refreshAlarm.
    s.AlarmsList.SetModified(false);
    refreshAlarm = true;

    page.tab = TDetailTab::Statements;
    page.focused[TMasterLevel::Alarms] = 0;
    nav.ActiveLevelChanged();
    EXPECT_EQ(page.tab, TDetailTab::AlarmDescription);
    EXPECT_TRUE(page.TabEnabled(TDetailTab::AlarmDescription));
    EXPECT_TRUE(page.visible[TDetailControl::btnPauseRefreshAlarminfo]);
    EXPECT_FALSE(page.enabled[TDetailControl::btnCancelAttachment]);
    EXPECT_TRUE(page.enabled[TDetailControl::btnCancelStatement]);
    // The flag is used up by the reload, so the second level change below does not reload the page
    // again and the count stays at 1.
    EXPECT_FALSE(refreshAlarm);
    EXPECT_EQ(page.reloads, 1);

    page.focused[TMasterLevel::Alarms] = 1;
    nav.ActiveLevelChanged();
    EXPECT_FALSE(page.enabled[TDetailControl::btnCancelStatement]);
    EXPECT_EQ(page.reloads, 1);
}

TEST_F(Navigation, DuringACycleTheLevelChangeLeavesTheListsAlone)
{
    // The cycle owns the lists while it runs. The page gets the notice to wait, but no detail is
    // copied, and the Modified flag set below has to survive for the refresh that follows the
    // cycle.
    s.Update = true;
    s.TransactionsList.SetModified(true);
    page.level = TMasterLevel::Transactions;
    page.focused[TMasterLevel::Transactions] = 0;
    nav.ActiveLevelChanged();
    EXPECT_EQ(page.waitNotice, TMasterDetailNavigation::rsWaitForUpdate);
    EXPECT_EQ(s.StatementsList2.Count(), 0);
    EXPECT_TRUE(s.TransactionsList.Modified());
}
