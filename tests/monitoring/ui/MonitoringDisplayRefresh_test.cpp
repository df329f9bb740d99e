/*
 * Drives one display refresh cycle at a time and checks what reaches the lists, grids, tray, mail
 * queue, charts and header labels. Each test fills the shared state through the fixture, calls Run
 * with a view describing what is on screen, and then reads the results back. Mails leave through a
 * queue that works beside the test, so a test waits for that queue to be idle before it looks at
 * the mail server. The mail and balloon switches are globals, which the fixture sets afresh for
 * each test.
 */
#include "common/GuiTestMain.h"

#include <QLabel>
#include <QLocale>

#include "monitoring/MonitoringAlarms.h"
#include "monitoring/MonitoringLog.h"
#include "monitoring/MonitoringProfile.h"
#include "monitoring/MonitoringState.h"
#include "monitoring/ui/MonitoringAlarmMail.h"
#include "monitoring/ui/MonitoringDisplayRefresh.h"
#include "monitoring/ui/MonitoringTimeCharts.h"
#include "platform/LogSink.h"
#include "platform/MessageLayer.h"
#include "shell/ZVK_Declaration.h"
#include "shell/ui/Main.h"

#include <mutex>
#include <stdexcept>

namespace {

class RecordingTray : public TTrayIcon {
public:
    bool IsSystemTrayAvailable() const override { return true; }
    void SetVisible(bool) override {}
    void SetHint(const QString&) override {}
    // Joins title and text with "|", so a test can check the start of the string for the title and
    // its end for the alarm type. The last argument is ignored.
    void ShowBalloon(const QString& title, const QString& text, int) override { balloons.push_back(title + "|" + text); }
    void SetAnimate(bool animate) override { animate_ = animate; }
    bool Animate() const override { return animate_; }
    std::vector<QString> balloons;

private:
    bool animate_ = false;
};

// A mail server that is down until told otherwise.
struct FakeMailServer {
    // Held while Send runs and while a test copies the mails, because the queue may deliver while
    // the test is still running.
    std::mutex mutex;
    std::vector<std::string> sent;
    std::vector<std::string> bodies;
    bool down = false;
    int attempts = 0;
    // Counts the attempt before looking at down, so refused mails count too. A refusal throws
    // before either vector grows, which keeps sent and bodies in step: the same index is the same
    // mail.
    void Send(const TAlarmMail& m)
    {
        std::lock_guard lock(mutex);
        ++attempts;
        if (down) throw std::runtime_error("connection refused");
        sent.push_back(m.AlarmTyp.toStdString());
        bodies.push_back(m.DescriptionHtml.toStdString());
    }
};

// Wires a refresh to fakes: the tray, a fixed database caption, a counter for alarm marks and a
// mail queue that ends in the fake server.
struct Fixture {
    Fixture()
    {
        refresh.Tray = [this] { return &tray; };
        refresh.DatabaseCaption = [] { return QStringLiteral("localhost:employee.fdb"); };
        refresh.MarkAlarmLevel = [this] { ++alarmLevelMarks; };
        refresh.MailQueue = std::make_shared<TAlarmMailQueue>(
            [this](const TAlarmMail& m) { server.Send(m); },
            [this](const std::string&, const std::string& message) { failures.push_back(message); });
        // These three are globals and outlive the fixture. Setting them here keeps a test that
        // switched one off from changing the start of the next test.
        MailSend = true;
        ShowAlarms = true;
        MinimizeToTaskbar = false;
    }
    ~Fixture() { MailSend = false; }
    // Puts an alarm in the list and raises the change flag with it. A successful Run takes both
    // back, so a second Run without a new call here has nothing to announce.
    void Queue(const char* typ)
    {
        RAlarm a;
        a.Typ = Variant(std::string(typ));
        a.TimeStamp = Variant::fromDateTime(45000.5);
        s.EmailAlarmList.push_back(a);
        alarms.AlarmChanged = true;
    }
    // Waits up to five seconds for the queue to be idle, then returns a copy, so the caller can
    // compare without holding the lock. After a timeout the failure is recorded and the mails sent
    // so far are still returned.
    std::vector<std::string> Sent()
    {
        EXPECT_TRUE(refresh.MailQueue->WaitIdle(5000));
        std::lock_guard lock(server.mutex);
        return server.sent;
    }

    // Members are constructed in this order, and the data sources and the refresh are built from
    // the state, options, alarms and log, so those have to stand before them.
    TMonitoringState s;
    TMonitoringOptions o;
    TMonitoringDataSources ds{s};
    TMonitoringAlarms alarms;
    TTimingLog log;
    TDisplayRefresh refresh{s, o, ds, alarms, log};
    RecordingTray tray;
    FakeMailServer server;
    std::vector<std::string> failures;
    int alarmLevelMarks = 0;
};

using Texts = std::vector<std::string>;

RUser User(const char* name)
{
    RUser u;
    u.User = Variant(std::string(name));
    return u;
}

}  // namespace

// New records wait in the lists ending in 2 and move to the shown list when their grid is visible.
// The user added here stays waiting through the first Run and arrives with the second, so nothing
// is lost while a grid is hidden.
TEST(DisplayRefresh, OnlyShownAggregatesAreRebuiltAndHiddenOnesKeepTheirMark)
{
    Fixture f;
    f.s.UsersList2.Add(User("SYSDBA"));
    RProcesse p;
    p.PID = Variant::fromInt64(42);
    f.s.ProcessesList2.Add(p);
    TDisplayView overviewOnProcesses;
    overviewOnProcesses.OverviewShown = true;
    overviewOnProcesses.PieProcesses = true;
    f.refresh.Run(overviewOnProcesses);
    EXPECT_EQ(f.s.UsersList.Count(), 0);  // the user grid keeps its old rows
    EXPECT_EQ(f.s.ProcessesList.Count(), 1);
    EXPECT_FALSE(f.s.ProcessesList.Modified());
    EXPECT_EQ(f.ds.ProcessesDataSource.GetRecordCount(), 1);

    TDisplayView detailOnUsers;
    detailOnUsers.DetailShown = true;
    detailOnUsers.ActiveLevel = "lvUsers";
    // Both lists are marked, but the active level is first lvUsers and then lvSQL. The SQL mark
    // goes with the second view, while the databases mark survives both runs.
    f.s.DatabasesList.SetModified(true);
    f.s.SQLList.SetModified(true);
    f.refresh.Run(detailOnUsers);
    EXPECT_EQ(f.s.UsersList.Count(), 1);
    EXPECT_TRUE(f.s.DatabasesList.Modified());  // not visible: notified when it is shown
    detailOnUsers.ActiveLevel = "lvSQL";
    f.refresh.Run(detailOnUsers);
    EXPECT_FALSE(f.s.SQLList.Modified());
    EXPECT_TRUE(f.s.DatabasesList.Modified());
}

// Both lists are filled for each tab, so rows going to the wrong grid would show up as well as
// rows missing from the right one. A fresh fixture per tab keeps the first run's rows out of the
// second.
TEST(DisplayRefresh, TheOpenDetailTabsListReachesItsGridCompiledStatementsIncluded)
{
    for (const char* tab : {"tsStatements", "tsCompiled_Statements"}) {
        SCOPED_TRACE(tab);
        Fixture f;
        RStatement st;
        st.Statement_ID = Variant::fromInt64(3);
        f.s.StatementsList2.Add(st);
        RCompiledStatement cs;
        cs.Compiled_Statement_ID = Variant::fromInt64(9);
        f.s.CompiledStatementsList2.Add(cs);
        TDisplayView v;
        v.DetailShown = true;
        v.ActiveLevel = "lvStatements";
        v.DetailTab = tab;
        f.refresh.Run(v);
        const bool statements = v.DetailTab == "tsStatements";
        EXPECT_EQ(f.ds.StatementsDataSource2.GetRecordCount(), statements ? 1 : 0);
        EXPECT_EQ(f.ds.CompiledStatementsDataSource2.GetRecordCount(), statements ? 0 : 1);
    }
}

TEST(DisplayRefresh, EveryQueuedAlarmIsMailedAnimatedAndShownOnceInOrder)
{
    Fixture f;
    f.Queue("A");
    f.Queue("B");
    f.Queue("C");
    f.refresh.Run({});
    EXPECT_TRUE(f.s.EmailAlarmList.empty());
    EXPECT_FALSE(f.alarms.AlarmChanged);
    EXPECT_TRUE(f.tray.Animate());
    EXPECT_EQ(f.alarmLevelMarks, 3);
    ASSERT_EQ(f.tray.balloons.size(), 3u);
    // The balloon text starts with the database caption without its .fdb ending and closes with
    // the alarm type.
    EXPECT_TRUE(f.tray.balloons[0].startsWith("Alarm|localhost:employee\r\n"));
    EXPECT_TRUE(f.tray.balloons[2].endsWith("\r\nC"));
    EXPECT_EQ(f.Sent(), (Texts{"A", "B", "C"}));
    f.refresh.Run({});  // nothing new: nothing again
    EXPECT_EQ(f.tray.balloons.size(), 3u);

    MinimizeToTaskbar = true;  // mails, no balloons
    f.Queue("D");
    f.refresh.Run({});
    EXPECT_EQ(f.tray.balloons.size(), 3u);
    EXPECT_EQ(f.Sent(), (Texts{"A", "B", "C", "D"}));

    MinimizeToTaskbar = false;
    MailSend = false;  // balloons, and nothing is queued for mail
    f.Queue("E");
    f.refresh.Run({});
    EXPECT_EQ(f.tray.balloons.size(), 4u);
    // Still four mails: with mail switched off, E is not held back for later, as the empty queue
    // on the next check confirms.
    EXPECT_EQ(f.Sent().size(), 4u);
    EXPECT_EQ(f.refresh.MailQueue->Pending(), 0u);
}

// A is tried and refused, so B is not tried at all and both stay queued. Once the server is back,
// the queue moves again only when C arrives, and the mails go out as A, B, C.
TEST(DisplayRefresh, AFailedMailStaysFirstAndGoesWithTheNextAlarm)
{
    Fixture f;
    f.server.down = true;
    f.Queue("A");
    f.Queue("B");
    f.refresh.Run({});
    EXPECT_EQ(f.tray.balloons.size(), 2u);  // balloons do not wait for the mail
    EXPECT_TRUE(f.Sent().empty());
    EXPECT_EQ(f.server.attempts, 1);  // the first failure stops the run
    EXPECT_EQ(f.refresh.MailQueue->Pending(), 2u);
    // Lets a failure report posted to this thread run before the messages are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.failures, (Texts{"connection refused"}));

    f.server.down = false;
    f.refresh.Run({});  // no new alarm: no new try
    EXPECT_EQ(f.server.attempts, 1);
    f.Queue("C");
    f.refresh.Run({});
    EXPECT_EQ(f.Sent(), (Texts{"A", "B", "C"}));
    EXPECT_EQ(f.tray.balloons.size(), 3u);  // A and B are not shown again
}

// The batches make 130 alarms, A0 to A129, for a queue of 100. The first two fill it exactly; the
// third pushes out A0 to A29 at once, hence one log line for 30. N then pushes out A30, so the
// next mail speaks of 31.
TEST(DisplayRefresh, AnUnreachableMailServerKeepsTheNewestAlarmsAndTheNextMailCountsTheDropped)
{
    auto logged = std::make_shared<RecordingLogSink>();
    SetLogSink(logged);
    Fixture f;
    f.server.down = true;
    int next = 0;
    for (int batch : {50, 50, 30}) {
        for (int i = 0; i < batch; ++i) f.Queue(("A" + std::to_string(next++)).c_str());
        f.refresh.Run({});
        ASSERT_TRUE(f.refresh.MailQueue->WaitIdle(5000));
    }
    EXPECT_EQ(f.refresh.MailQueue->Pending(), kAlarmMailQueueLimit);
    const auto lines = logged->lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("30 unsent older alarms dropped") != std::string::npos; }),
              1);

    f.server.down = false;
    f.Queue("N");
    f.refresh.Run({});
    const auto sent = f.Sent();
    ASSERT_EQ(sent.size(), kAlarmMailQueueLimit);  // A31 to A129 and N
    EXPECT_EQ(sent.front(), "A31");
    EXPECT_EQ(sent.back(), "N");
    // Needed to read bodies directly. The mutex is not recursive, so calling Sent below this line
    // would block forever.
    std::lock_guard lock(f.server.mutex);
    // Searching backwards from position 0 can match only at the very start, so 0 means the note
    // opens the first mail. The second mail must not repeat it.
    EXPECT_EQ(f.server.bodies[0].rfind("<p>31 ältere Alarme konnten nicht per E-Mail gesendet werden.</p>\r\n", 0), 0u);
    EXPECT_EQ(f.server.bodies[1].find("ältere Alarme"), std::string::npos);
    SetLogSink(nullptr);
}

TEST(DisplayRefresh, OATFollowsOnlyWhileTheTransactionChartRunsAndLabelsKeepColoursWithoutADatabase)
{
    Fixture f;
    TMonitoringTimeCharts charts;
    charts.SetUp(f.o, false);
    TMonitoringHeaderLabels header;
    f.refresh.Charts = &charts;
    f.refresh.Header = &header;
    std::vector<int64_t> moves;  // the previous OAT of every move the grids are told of
    f.refresh.OATMoved = [&](int64_t previous) { moves.push_back(previous); };
    f.s.FirstUpdate = true;
    f.s.DisplayDatabaseOAT = 77;
    f.refresh.Run({});
    EXPECT_EQ(f.s.OAT, 77);
    EXPECT_FALSE(f.s.FirstUpdate);
    f.refresh.Run({});
    // The OAT went from 0 to 77 in the first run, so 0 is reported as the previous value; the
    // second run finds 77 again and reports nothing.
    EXPECT_EQ(moves, std::vector<int64_t>{0}) << "told once, when it moved";

    charts.btnPauseUpdateChartsClick();
    f.s.DisplayDatabaseOAT = 78;
    f.refresh.Run({});
    EXPECT_EQ(f.s.OAT, 77);
    // One point for each of the two runs before the pause, none for the paused one.
    EXPECT_EQ(charts.SeriesPointCount("Series1"), 2);
    EXPECT_EQ(moves.size(), 1u) << "paused: OAT kept, nothing to repaint";

    // Colours: set from database row 0, kept while the list is empty.
    RDatabase db;
    db.Record_Seq_Reads = Variant(10000.0);
    f.s.DatabasesList.Add(db);
    f.s.DisplayTableScan = 90;
    f.s.DisplayCacheHitRatio = 99;
    f.refresh.Run({});
    EXPECT_EQ(TMonitoringHeaderLabels::TextColour(header.lblTableScan), f.o.clExcessTableScan);
    EXPECT_EQ(TMonitoringHeaderLabels::TextColour(header.lblCacheHitRatio), clBlack);
    // With no database row the text still follows the new value, but the colour of the earlier 90
    // stays.
    f.s.DatabasesList.ReleaseAllItems();
    f.s.DisplayTableScan = 1;
    f.refresh.Run({});
    EXPECT_EQ(TMonitoringHeaderLabels::TextColour(header.lblTableScan), f.o.clExcessTableScan);
    EXPECT_EQ(header.lblTableScan->text().toStdString().substr(0, 3), "1.0");
}

TEST(DisplayRefresh, HeaderLabelsShowEachCyclesTextsWhenOnlySomeChange)
{
    Fixture f;
    TMonitoringHeaderLabels header;
    f.refresh.Header = &header;
    f.s.PageSize = 8192;
    // Paired by index with the texts array in expectShown. A new label has to be added at the same
    // place in both, since the loop runs to the size of this one.
    const QLabel* labels[] = {header.lblTableScan,       header.lblCacheHitRatio, header.lblFileSize,
                              header.lblMonitoringTime,  header.lblServerTimestamp, header.lblUpdateTime,
                              header.lblOpenDatabase,    header.lblAwaitingSweep, header.lblAwaitingGC,
                              header.lblCurrentTpm,      header.lblAvarageTpm,    header.lblCurrentWrites,
                              header.lblAvarageWrites,   header.lblCurrentReads,  header.lblAvarageReads,
                              header.lblCurrentFetches,  header.lblAvarageFetches, header.lblTIPSize};
    // Works out the expected texts from the state as it is now, so the state must not change
    // between Run and this call.
    auto expectShown = [&](const char* cycle) {
        const THeaderTexts t = HeaderLabelTexts(f.s, DisplayFormat::current(), QLocale().timeFormat(QLocale::ShortFormat));
        const std::string texts[] = {t.TableScan,     t.CacheHitRatio,  t.FileSize,      t.MonitoringTime,
                                     t.ServerTimestamp, t.UpdateTime,   t.OpenDatabase,  t.AwaitingSweep,
                                     t.AwaitingGC,    t.CurrentTpm,     t.AvarageTpm,    t.CurrentWrites,
                                     t.AvarageWrites, t.CurrentReads,   t.AvarageReads,  t.CurrentFetches,
                                     t.AvarageFetches, t.TIPSize};
        for (size_t i = 0; i < std::size(labels); ++i)
            EXPECT_EQ(labels[i]->text().toStdString(), texts[i]) << cycle << ": " << labels[i]->objectName().toStdString();
    };
    f.refresh.Run({});
    expectShown("first");
    f.s.DisplaySweep = 12;
    f.s.DisplayTIPSize = 40;  // the first and the last label change
    f.s.DisplayTableScan = 3.5;
    f.refresh.Run({});
    expectShown("two changed");
    f.refresh.Run({});
    expectShown("none changed");
    // A label altered from outside must come back in the next cycle. Skipping labels whose
    // computed text has not changed would leave this one wrong.
    header.lblAwaitingGC->setText("written elsewhere");
    f.s.DisplayCurrentWrites = 1280;
    f.refresh.Run({});
    expectShown("one written elsewhere");
}
