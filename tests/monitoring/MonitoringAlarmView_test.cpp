/*
 * Tests how a link in an alarm page turns into an action, and how the alarm view loads pages as
 * the focus moves. ParseWholeNumber accepts or refuses an ID text, ParseAlarmLink sorts a link
 * into a kind, and HandleAlarmLink calls an action or reports a message; recorders take the place
 * of the actions and the message layer. For the view, one fake object plays both the detail page
 * and the alarm page control: a test sets its focused row and then tells the view. The message
 * layer is set globally, so its fixture takes it away again.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "monitoring/MonitoringAlarmView.h"
#include "monitoring/MonitoringDetailNavigation.h"
#include "monitoring/MonitoringState.h"
#include "platform/MessageLayer.h"

namespace {

TEST(AlarmLinks, WholeNumbersAreParsedStrictly)
{
    // The whole text has to be a decimal number within 64 bits, with a minus as the only sign
    // allowed. One above INT64_MAX, a leading plus, blanks at either end and trailing letters are
    // all refused.
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"42", true, 42},
        {"-5", true, -5},
        {"0", true, 0},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"+5", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"$1F", false, 0},
        {"12abc", false, 0},
    };
    for (const auto& c : cases) {
        int64_t v = 0;
        EXPECT_EQ(ParseWholeNumber(c.text, v), c.ok) << c.text;
        // The output value is compared only after success; what a refused text leaves in it isn't
        // part of the test.
        if (c.ok) EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(AlarmLinks, LinkKinds)
{
    using K = TAlarmLinkKind;
    struct Case {
        const char* link;
        K kind;
        int64_t id;
    } cases[] = {
        {"", K::None, 0},
        {"https://www.firebirdsql.org/en/downloads/", K::WebLink, 0},
        // Anything holding "https://" is never an action; only an https address is opened.
        {"action:cancelStatement:https://x", K::RefusedWebLink, 0},
        {"file:///bin/sh?https://x", K::RefusedWebLink, 0},
        {"action:viewTransactionStatement:77", K::ViewTransactionStatement, 77},
        {"action:viewAttachmentStatements:5", K::ViewAttachmentStatements, 5},
        {"action:viewAttachmentTransactions:9", K::ViewAttachmentTransactions, 9},
        {"action:cancelAttachment:3", K::CancelAttachment, 3},
        {"action:cancelStatement:-5", K::CancelStatement, -5},
        {"action:cancelStatement:-1", K::IdMinusOne, -1},
        {"action:viewAttachmentStatements:abc", K::IdNotANumber, 0},
        {"action:cancelStatement:5;drop", K::IdNotANumber, 0},
        {"action:deleteEverything:5", K::UnknownCommand, 5},
        // A known name inside another command is not that command.
        {"action:xcancelStatement:5", K::UnknownCommand, 5},
        {"other:cancelStatement:5", K::UnknownCommand, 5},
        {"relative", K::IdNotANumber, 0},
    };
    for (const auto& c : cases) {
        const TAlarmLink link = ParseAlarmLink(c.link);
        EXPECT_EQ(link.Kind, c.kind) << c.link;
        // The ID is compared only for the kinds that carry one; for the others the 0 in the table
        // is just a filler.
        if (c.kind != K::IdNotANumber && c.kind != K::None && c.kind != K::WebLink && c.kind != K::RefusedWebLink)
            EXPECT_EQ(link.ID, c.id) << c.link;
    }
}

// Writes each call as a short prefix and its argument, so that one vector shows which action ran,
// with what, and in which order.
struct RecordingActions : TAlarmLinkActions {
    std::vector<std::string> calls;
    void OpenWebLink(const std::string& url) override { calls.push_back("web " + url); }
    void ShowStatementsOfTransaction(int64_t id) override { calls.push_back("stt " + std::to_string(id)); }
    void ShowStatementsOfAttachment(int64_t id) override { calls.push_back("sta " + std::to_string(id)); }
    void ShowTransaction(int64_t id) override { calls.push_back("tr " + std::to_string(id)); }
    void CancelAttachment(int64_t id) override { calls.push_back("ca " + std::to_string(id)); }
    void CancelStatement(int64_t id) override { calls.push_back("cs " + std::to_string(id)); }
};

class Messages : public ::testing::Test {
protected:
    std::shared_ptr<RecordingMessageLayer> messages = std::make_shared<RecordingMessageLayer>();
    // The fixture keeps its own shared pointer, so a test can still read the recorded messages
    // while the layer is installed.
    void SetUp() override { SetMessageLayer(messages); }
    void TearDown() override { SetMessageLayer(nullptr); }
};

TEST_F(Messages, RefusedLinksAreReportedAndRunNothing)
{
    RecordingActions actions;
    // The result tells whether the link was dealt with, not whether an action ran: an empty link
    // gives false, a refused one gives true.
    EXPECT_FALSE(HandleAlarmLink("", actions));
    EXPECT_TRUE(HandleAlarmLink("action:viewAttachmentStatements:abc", actions));
    EXPECT_TRUE(HandleAlarmLink("action:cancelStatement:-1", actions));
    EXPECT_TRUE(HandleAlarmLink("action:fooBar:5", actions));
    EXPECT_TRUE(actions.calls.empty());
    EXPECT_EQ(messages->texts(MessageKind::Error), std::vector<std::string>{"ID ist keine Nummer!"});
    EXPECT_EQ(messages->texts(MessageKind::Warning),
              (std::vector<std::string>{"Ungültige ID -1 im Link!",
                                        "Das Kommando ist nicht programmiert: action:fooBar:5"}));
    // One beep for each of the three refused links; the empty link makes no sound and no message.
    EXPECT_EQ(messages->count(MessageKind::Beep), 3);

    // Shows that only -1 is refused among negative numbers, and that web links reach the actions
    // with their address unchanged.
    EXPECT_TRUE(HandleAlarmLink("action:cancelStatement:-5", actions));
    EXPECT_TRUE(HandleAlarmLink("https://example.org/a", actions));
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"cs -5", "web https://example.org/a"}));
}

// Implements both interfaces in one object, so the navigation and the view see the same focused
// row and the same enabled buttons.
class FakeAlarmPage : public TDetailPage, public TAlarmPageControl {
public:
    TMasterLevel level = TMasterLevel::Alarms;
    int focusedAlarm = -1;
    int rows = 0;
    std::vector<std::string> loaded;
    int scroll = 0;
    bool failLoad = false;
    std::map<TDetailControl, bool> enabled;

    TMasterLevel ActiveLevel() const override { return level; }
    TDetailTab OpenTab() const override { return TDetailTab::AlarmDescription; }
    void ShowTab(TDetailTab) override {}
    bool TabEnabled(TDetailTab) const override { return true; }
    void SetTabEnabled(TDetailTab, bool) override {}
    void SetDetailPanelVisible(bool) override {}
    void SetControlEnabled(TDetailControl c, bool on) override { enabled[c] = on; }
    void SetControlVisible(TDetailControl, bool) override {}
    void ShowWaitNotice(const std::string&) override {}
    // Only the alarm level has rows here; other levels report 0 rows and a focused row of -1.
    int ViewRowCount(TMasterLevel l) const override { return l == TMasterLevel::Alarms ? rows : 0; }
    int FocusedRow(TMasterLevel l) const override { return l == TMasterLevel::Alarms ? focusedAlarm : -1; }
    void ReloadAlarmPage() override {}

    void LoadPage(const std::string& html) override
    {
        // Throws before anything is stored, so a failed load leaves the recorded pages and the
        // scroll position as they were.
        if (failLoad) throw std::runtime_error("no page");
        loaded.push_back(html);
        // A newly loaded page starts at the top, so any other position after a reload has been set
        // by the view.
        scroll = 0;
    }
    int ScrollPosition() const override { return scroll; }
    void SetScrollPosition(int p) override { scroll = p; }
};

class AlarmPage : public ::testing::Test {
protected:
    // Members are constructed in the order they are declared, and each of these takes earlier ones
    // as arguments: the data sources need the state, the navigation needs both and the page, and
    // the view needs the navigation. Reordering them would pass objects that don't exist yet.
    TMonitoringState s;
    TMonitoringDataSources ds{s};
    bool refreshAlarm = false;
    FakeAlarmPage page;
    TMasterDetailNavigation nav{s, ds, refreshAlarm, page};
    TAlarmView view{s, nav, page, page};

    void SetUp() override
    {
        s.ResetForSetUp();
        for (int id = 1; id <= 3; ++id) {
            RAlarm a;
            a.ID = Variant(id);
            a.DescriptionHtml = Variant("<p>alarm " + std::to_string(id) + "</p>");
            // Row and ID differ by one: row 0 holds alarm 1. Alarm 3 stands for a finished one,
            // with -1 as its attachment and no button text.
            a.Attachment_ID = Variant(id == 3 ? -1 : 10);
            a.Statement_ID = Variant(-1);
            a.ButtonColumn = Variant(std::string(id == 3 ? "" : "Abbruch"));
            s.AlarmsList.Add(a);
        }
        // Announces the rows after the list has been filled, so the data source doesn't work with
        // the empty state left by ResetForSetUp.
        ds.AlarmsDataSource.DataChanged();
        page.rows = 3;
    }
    void focus(int row)
    {
        // The row has to be set before the view is told, because the view asks the page for it. A
        // negative row means that no record is focused.
        page.focusedAlarm = row;
        view.FocusedRecordChanged(row >= 0);
    }
};

TEST_F(AlarmPage, APageIsLoadedOncePerFocusedAlarm)
{
    focus(0);
    focus(0);
    EXPECT_EQ(page.loaded, std::vector<std::string>{"<p>alarm 1</p>"});
    EXPECT_TRUE(page.enabled[TDetailControl::btnCancelAttachment]);
    // The alarm has an attachment but -1 as its statement, so only the attachment can be
    // cancelled.
    EXPECT_FALSE(page.enabled[TDetailControl::btnCancelStatement]);

    focus(2);  // the finished alarm: both buttons off
    EXPECT_EQ(page.loaded.back(), "<p>alarm 3</p>");
    EXPECT_FALSE(page.enabled[TDetailControl::btnCancelAttachment]);

    // While the alarm grid is being told of changes the ID is stored, nothing loaded.
    s.UpdateAlarms = true;
    focus(1);
    // Still two pages, although the focus moved to alarm 2; its ID is kept in SaveAlarmID.
    EXPECT_EQ(page.loaded.size(), 2u);
    EXPECT_EQ(s.SaveAlarmID.toInt64(), 2);
    s.UpdateAlarms = false;

    // A failing load keeps the previous content and the handler goes on.
    page.failLoad = true;
    // Alarm 1 differs from the stored ID 2, so a load is really tried here, and its exception must
    // not leave the handler.
    focus(0);
    EXPECT_EQ(page.loaded.size(), 2u);
}

TEST_F(AlarmPage, ReloadGoesBackOneScrollStepAndPauseTogglesTheCaption)
{
    focus(1);
    page.scroll = 10;
    // Button 12 reloads the page. The load puts the position to 0, and the view then sets the old
    // one less a step: 10 becomes 9.
    view.NavigatorButtonClick(12);
    EXPECT_EQ(page.scroll, 9);
    EXPECT_EQ(page.loaded.size(), 2u);
    page.scroll = 0;
    // At the top there is no step to go back, so the position stays 0 and doesn't turn negative.
    view.NavigatorButtonClick(12);
    EXPECT_EQ(page.scroll, 0);
    view.NavigatorButtonClick(3);  // other navigator buttons do nothing here
    // One load from the focus and two from button 12; button 3 adds none.
    EXPECT_EQ(page.loaded.size(), 3u);

    // The returned caption names what the next click will do, so it reads "Aktivieren" while the
    // alarm information is paused.
    EXPECT_EQ(view.PauseClick(), "Aktivieren");
    EXPECT_TRUE(s.PauseAlarmInfo);
    EXPECT_EQ(view.PauseClick(), "Pause");
    EXPECT_FALSE(s.PauseAlarmInfo);
}

TEST_F(AlarmPage, CancelButtonsShowOnlyOnCancellableAlarms)
{
    EXPECT_TRUE(TAlarmView::ShowsCancelButtons(s.AlarmsList.At(0)));
    EXPECT_FALSE(TAlarmView::ShowsCancelButtons(s.AlarmsList.At(2)));
    // A default record, whose button column was not filled, counts as not cancellable, just like
    // one with an empty text.
    EXPECT_FALSE(TAlarmView::ShowsCancelButtons(RAlarm{}));
}

}  // namespace
