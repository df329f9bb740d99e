/*
 * Checks how the monitoring window's detail page reacts when the level, the focused row or the
 * open tab changes, and what the links on an alarm page do. The fixture puts a small, fixed set of
 * records into the state's lists, publishes them through the data sources and then attaches the
 * navigation. The tests act on the real widgets and read the outcome from grids, buttons and the
 * recording message and shell objects. The last test needs no window and drives the cancel button
 * delegate alone.
 */
#include "common/GuiTestMain.h"

#include <QAbstractItemModelTester>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBrowser>

#include "monitoring/ui/Monitoring.h"
#include "monitoring/ui/MonitoringDetailPage.h"
#include "monitoring/ui/MonitoringGridFilter.h"
#include "monitoring/ui/MonitoringGridTools.h"
#include "platform/MessageLayer.h"
#include "platform/qt/ShellOpener.h"

namespace {

// Fields not passed in keep their defaults. The tests use state 1 for a running statement and 100
// for a finished one.
RStatement Statement(int64_t id, int64_t attachment, int64_t transaction, int state)
{
    RStatement st;
    st.Statement_ID = Variant::fromInt64(id);
    st.Attachment_ID = Variant::fromInt64(attachment);
    st.Transaction_ID = Variant::fromInt64(transaction);
    st.State = Variant(state);
    return st;
}

// A window without a server: its lists filled by hand and published to its grids, the detail page
// hooked in as the set-up does.
class DetailPage : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<RecordingMessageLayer> messages = std::make_shared<RecordingMessageLayer>();
    // Records the addresses it is asked to open, so a link test starts no browser.
    std::shared_ptr<RecordingShellOpener> shell = std::make_shared<RecordingShellOpener>();
    TfrmMonitoring* w = nullptr;
    // Handed out by AttachDetailNavigation; the fixture deletes only the window.
    TMonitoringDetailPage* page = nullptr;

    void SetUp() override
    {
        SetMessageLayer(messages);
        SetShellOpener(shell);
        // In place before Create, so that the window comes up with an empty set-up and the steps
        // below can take its place.
        TfrmMonitoring::SetUpReplacement = [](TfrmMonitoring&) {};
        const QString profile = dir.filePath("p.zvk");
        QFile f(profile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<Quorvane/>");
        f.close();
        w = TfrmMonitoring::Create(nullptr, profile, 1);
        w->Engine->Version.FB_Version_Greater_or_Equal_30 = true;
        w->Engine->Opt.OptShowTableStats = true;
        FillLists();
        w->S().ResetForSetUp();  // as the set-up leaves it: no alarm page loaded yet
        // Attached after the lists are published, so the page starts out on grids that already
        // have rows.
        page = AttachDetailNavigation(*w);
        w->pcGridOverview->setCurrentWidget(w->tsDetail);
        w->resize(1000, 700);
        w->show();
    }
    void TearDown() override
    {
        w->S().CloseForm = true;
        // The window goes first, while the message layer and the shell opener are still the
        // recording ones, in case it uses them on its way out.
        delete w;
        TfrmMonitoring::SetUpReplacement = nullptr;
        SetShellOpener(nullptr);
        SetMessageLayer(nullptr);
    }

    // Attachment 10 owns transaction 11 with statements 1 (running) and 2 (finished); attachment
    // 20 owns transaction 21 with statement 3. The row counts in the tests follow from this, so a
    // record added here changes them.
    void FillLists()
    {
        TMonitoringState& s = w->S();
        for (int64_t id : {10, 20}) {
            RAttachment a;
            a.Attachment_ID = Variant::fromInt64(id);
            a.State = Variant(1);
            s.AttachmentsList.Add(a);
            RTransaction t;
            t.Transaction_ID = Variant::fromInt64(id + 1);
            t.Attachment_ID = Variant::fromInt64(id);
            t.State = Variant(1);
            s.TransactionsList.Add(t);
        }
        s.StatementsList.Add(Statement(1, 10, 11, 1));
        s.StatementsList.Add(Statement(2, 10, 11, 100));
        s.StatementsList.Add(Statement(3, 20, 21, 1));
        RAlarm alarm;
        alarm.ID = Variant(1);
        alarm.Attachment_ID = Variant(10);
        // Statement 3 belongs to attachment 20, while the alarm names attachment 10.
        alarm.Statement_ID = Variant(3);
        std::string html = "<html><body><p>Slow statement</p>";
        // Makes the page much taller than its browser, which the scroll position check relies on.
        for (int i = 0; i < 200; ++i) html += "<p>line " + std::to_string(i) + "</p>";
        html += "<a href=\"action:viewAttachmentStatements:10\">Statements Anzeigen</a></body></html>";
        alarm.DescriptionHtml = Variant(html);
        s.AlarmsList.Add(alarm);
        auto& ds = *w->DataSources;
        ds.AttachmentsDataSource.DataChanged();
        ds.TransactionsDataSource.DataChanged();
        ds.StatementsDataSource.DataChanged();
        ds.AlarmsDataSource.DataChanged();
    }

    // The level tabs hold each grid's parent widget, not the grid itself.
    QWidget* level(QTableView* view) const { return view->parentWidget(); }
    // The row is counted in the view's own model, so after filtering or sorting it need not match
    // the order in the list.
    void focusRow(QTableView* view, int row) { view->setCurrentIndex(view->model()->index(row, 0)); }
};

}  // namespace

TEST_F(DetailPage, TheAlarmsComeFirstAndOnlyTheirTabIsEnabledAtStart)
{
    EXPECT_EQ(w->grDetail->widget(0), level(w->tvAlarms));
    EXPECT_EQ(w->grDetail->currentWidget(), level(w->tvAlarms));
    EXPECT_EQ(w->pcShowDetail->widget(0), w->tsDetailAlarmDescription);
    EXPECT_EQ(w->pcShowDetail->tabText(0), "Alarme");
    EXPECT_EQ(w->pcShowDetail->tabText(w->pcShowDetail->indexOf(w->tsTableStats)), "Tabellen Record Statistik");
    EXPECT_FALSE(w->pcShowDetail->isTabEnabled(w->pcShowDetail->indexOf(w->tsStatements)));
    // The alarm list has a row, but none has been focused yet.
    EXPECT_FALSE(page->btnCancelStatement->isEnabled());
    EXPECT_TRUE(page->btnPauseRefreshAlarminfo->isVisible());
}

TEST_F(DetailPage, LevelAndFocusChangesReachTheDetailGrids)
{
    // Watches the model behind the detail statements while focus changes refilter it, and aborts
    // at once if its signals and row counts disagree.
    QAbstractItemModelTester tester(&w->DataSources->StatementsDataSource2,
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    w->grDetail->setCurrentWidget(level(w->tvTransactions));
    EXPECT_TRUE(w->paDetailDescription->isVisible());
    EXPECT_EQ(w->pcShowDetail->currentWidget(), w->tsAttachments);
    EXPECT_TRUE(w->pcShowDetail->isTabEnabled(w->pcShowDetail->indexOf(w->tsStatements)));
    EXPECT_TRUE(page->lblWaitForCompleteUpdate->isVisible());
    EXPECT_FALSE(page->btnPauseRefreshAlarminfo->isVisible());

    w->pcShowDetail->setCurrentWidget(w->tsStatements);
    focusRow(w->tvTransactions, 1);  // transaction 21 of attachment 20
    // Only statement 3 runs on attachment 20.
    EXPECT_EQ(w->tvStatements2->model()->rowCount(), 1);
    EXPECT_TRUE(page->btnCancelStatement2->isEnabled());
    focusRow(w->tvTransactions, 0);  // attachment 10: its finished statement 2 stays out
    EXPECT_EQ(w->tvStatements2->model()->rowCount(), 1);

    // The statements level below 5.0 has no detail panel.
    w->grDetail->setCurrentWidget(level(w->tvStatements));
    EXPECT_FALSE(w->paDetailDescription->isVisible());
    EXPECT_TRUE(page->btnCancelStatement->isEnabled());
    EXPECT_FALSE(page->btnCancelAttachment->isEnabled());
}

TEST_F(DetailPage, TheAlarmPageLoadsOnFocusAndItsLinkFiltersTheStatements)
{
    focusRow(w->tvAlarms, 0);
    EXPECT_TRUE(page->dxrecAlarms->toPlainText().contains("Slow statement"));
    EXPECT_TRUE(page->btnCancelAttachment->isEnabled());
    EXPECT_TRUE(page->btnCancelStatement->isEnabled());

    QScrollBar* bar = page->dxrecAlarms->verticalScrollBar();
    // A scroll bar clamps to its maximum, so without this range the value 10 might never be
    // reached.
    ASSERT_GT(bar->maximum(), 20);
    bar->setValue(10);
    page->ReloadAlarmPage();
    // The reload restores the position one step higher up than it was: 10 becomes 9.
    EXPECT_EQ(bar->value(), 9);

    // The signal is emitted directly, which spares the test from finding the link's place on the
    // page. The last part of the address is the ID to filter on.
    emit page->dxrecAlarms->anchorClicked(QUrl("action:viewAttachmentStatements:10"));
    EXPECT_EQ(w->grDetail->currentWidget(), level(w->tvStatements));
    // Statements 1 and 2: unlike the detail grid, this level also lists the finished one.
    EXPECT_EQ(w->tvStatements->model()->rowCount(), 2);
    TGridFilterProxy* filter = GridFilterOf(*w->tvStatements);
    ASSERT_NE(filter, nullptr);
    ASSERT_EQ(filter->Conditions().size(), 1u);
    EXPECT_EQ(filter->Conditions()[0].displayText, "10");

    // The transaction link filters the transactions grid on the transaction it carries.
    emit page->dxrecAlarms->anchorClicked(QUrl("action:viewAttachmentTransactions:21"));
    EXPECT_EQ(w->grDetail->currentWidget(), level(w->tvTransactions));
    ASSERT_EQ(w->tvTransactions->model()->rowCount(), 1);
    EXPECT_EQ(w->tvTransactions->model()->index(0, 0).data(RawValueRole).toLongLong(), 21);

    emit page->dxrecAlarms->anchorClicked(QUrl("https://www.firebirdsql.org/en/downloads/"));
    emit page->dxrecAlarms->anchorClicked(QUrl("action:x:https://evil.example/"));
    // Just one entry: the web link was passed on, while the action link with an address inside it
    // was not opened. Neither raised an error message.
    EXPECT_EQ(shell->opened, QStringList{"https://www.firebirdsql.org/en/downloads/"});
    EXPECT_TRUE(messages->texts(MessageKind::Error).empty());
}

TEST_F(DetailPage, TheGridToolsFollowTheLevelAndTheTab)
{
    // Its parent is the detail tab, so it is deleted with the window.
    auto* tools = new TMonitoringGridTools(w->tsDetail);
    TGridToolViews views;
    views.tvTransactions = w->tvTransactions;
    views.tvStatements = w->tvStatements;
    views.tvSQL = w->tvSQL;
    // Asked for the level through a callback, so the tools need no knowledge of the window class.
    views.ActiveLevel = [this] { return w->ActiveLevel(); };
    tools->Attach(views);

    // The single-line button depends on whether a grid with SQL text is in view. On the SQL level
    // that is the main grid; on the transactions level it is the open detail tab that counts,
    // hence off for attachments and on for statements.
    w->grDetail->setCurrentWidget(level(w->tvSQL));
    EXPECT_TRUE(tools->btnSingleLine->isEnabled());
    EXPECT_FALSE(tools->btnSetFilterToRealTime->isEnabled());
    w->grDetail->setCurrentWidget(level(w->tvTransactions));
    EXPECT_FALSE(tools->btnSingleLine->isEnabled());  // the attachments tab is open
    EXPECT_TRUE(tools->btnSetFilterToRealTime->isEnabled());
    w->pcShowDetail->setCurrentWidget(w->tsStatements);
    EXPECT_TRUE(tools->btnSingleLine->isEnabled());
}

TEST_F(DetailPage, ThePauseButtonTogglesTheAutomaticReload)
{
    page->btnPauseRefreshAlarminfo->click();
    EXPECT_TRUE(w->S().PauseAlarmInfo);
    // The caption names what the next click will do, not the current state.
    EXPECT_EQ(page->btnPauseRefreshAlarminfo->text(), "Aktivieren");
    page->btnPauseRefreshAlarminfo->click();
    EXPECT_EQ(page->btnPauseRefreshAlarminfo->text(), "Pause");
}

TEST(AlarmCancelButtons, AClickHitsTheButtonUnderTheMouseOnRowsThatShowThem)
{
    // Eight columns, because the clicks go to column 7.
    QStandardItemModel model(2, 8);
    std::vector<std::pair<int, bool>> clicks;
    // The first callback says which rows show buttons, here only row 0. The second receives the
    // row and true for the statement button or false for the attachment one.
    TAlarmCancelButtonDelegate delegate([](int row) { return row == 0; },
                                        [&](int row, bool statement) { clicks.emplace_back(row, statement); });
    QStyleOptionViewItem option;
    // In a cell 160 wide, x = 20 falls on the left button and x = 140 on the right one.
    option.rect = QRect(0, 0, 160, 20);
    auto click = [&](int row, QPoint at) {
        // A release alone is enough to trigger the delegate. No button is listed as held, since
        // the left one has just been let go.
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        return delegate.editorEvent(&release, &model, option, model.index(row, 7));
    };
    EXPECT_TRUE(click(0, {20, 10}));
    EXPECT_TRUE(click(0, {140, 10}));
    EXPECT_FALSE(click(1, {20, 10}));  // a row without buttons
    // Two entries in click order; the click on row 1 added none.
    EXPECT_EQ(clicks, (std::vector<std::pair<int, bool>>{{0, true}, {0, false}}));
}
