// What a cycle hands to the monitoring window's grids and what it makes the window repaint, on
// recorded rows: only the grids shown follow a cycle's lists; a hidden grid follows them when it is
// shown, also while the next cycle runs, and an export during a cycle reads the last cycle's rows
// whether their grid is shown or not. A new alarm marks the alarm level once.
#include "common/GuiTestMain.h"
#include "common/WaitFor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <QIcon>

#include "../RecordedRows.h"
#include "RecordedWindow.h"
#include "monitoring/MonitoringExport.h"
#include "platform/MessageLayer.h"

namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Every signal by which a grid follows new rows.
struct ModelSignals {
    QSignalSpy inserted, removed, changed, reset, layout;
    explicit ModelSignals(QAbstractItemModel* m)
        : inserted(m, &QAbstractItemModel::rowsInserted), removed(m, &QAbstractItemModel::rowsRemoved),
          changed(m, &QAbstractItemModel::dataChanged), reset(m, &QAbstractItemModel::modelReset),
          layout(m, &QAbstractItemModel::layoutChanged)
    {
    }
    int count() const { return inserted.count() + removed.count() + changed.count() + reset.count() + layout.count(); }
};

class WindowPublish : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TMonitoringQueryTexts q;
    HeldRowSource* source = nullptr;
    TfrmMonitoring* w = nullptr;

    void SetUp() override
    {
        SetMessageLayer(std::make_shared<RecordingMessageLayer>());
        TfrmMonitoring::SetUpReplacement = [this](TfrmMonitoring& window) {
            q = PrepareRecordedEngine(*window.Engine);
            auto rows = std::make_unique<HeldRowSource>(false);
            source = rows.get();
            rows->Set(TMonitoringTable::Databases,
                      {LayOut(q.Databases, With(CounterColumns(), {{"MON$DATABASE_NAME", "/db/x.fdb"}, {"MON$PAGE_SIZE", 8192}}))});
            rows->Set(TMonitoringTable::Attachments, {Attachment(1), Attachment(2)});
            rows->Set(TMonitoringTable::Statements, {Statement(1, 10), Statement(2, 10), Statement(3, 10)});
            SetUpRecordedWindow(window, std::move(rows));
        };
        const QString profile = dir.filePath("recorded.zvk");
        QFile f(profile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<Quorvane/>");
        f.close();
        w = TfrmMonitoring::Create(nullptr, profile, 1);
        w->resize(1000, 700);
        w->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        if (source) source->Release();
        WaitFor([&] { return !w->WorkerRunning(); });
        w->S().CloseForm = true;
        delete w;
        TfrmMonitoring::SetUpReplacement = nullptr;
        SetMessageLayer(nullptr);
    }

    FbRow Attachment(int64_t id)
    {
        return LayOut(q.Attachments, With(CounterColumns(), {{"MON$ATTACHMENT_ID", Variant::fromInt64(id)},
                                                             {"MON$STATE", 1},
                                                             {"MON$USER", "SYSDBA"},
                                                             {"MON$CHARACTER_SET_ID", 4}}));
    }
    FbRow Statement(int64_t id, int64_t seqReads)
    {
        return LayOut(q.Statements, With(CounterColumns(), {{"MON$STATEMENT_ID", Variant::fromInt64(id)},
                                                            {"MON$ATTACHMENT_ID", Variant::fromInt64(1)},
                                                            {"MON$STATE", 1},
                                                            {"MON$TIMESTAMP", Variant::null()},
                                                            {"MON$SQL_TEXT", "select 1 from rdb$database"},
                                                            {"MON$RECORD_SEQ_READS", Variant::fromInt64(seqReads)}}));
    }
    // The second statement reads on and a fourth one starts. (A statement the server no longer
    // lists stays, finished, so the tests let none go.)
    void ServerMovesOn()
    {
        source->Set(TMonitoringTable::Statements, {Statement(1, 10), Statement(2, 99), Statement(3, 10), Statement(4, 10)});
    }
    void RunCycle()
    {
        w->tiUpdateTimer();
        ASSERT_TRUE(WaitFor([&] { return !w->WorkerRunning(); }));
        ASSERT_EQ(w->S().ErrorCount, 0);
    }
    // The sequential reads the statements grid shows, in its order.
    std::vector<int64_t> ShownSeqReads() const
    {
        const auto& ds = w->DataSources->StatementsDataSource;
        std::vector<int64_t> reads;
        for (int row = 0; row < ds.GetRecordCount(); ++row) reads.push_back(ds.record(row)->Record_Seq_Reads.toInt64());
        return reads;
    }
    void ShowLevel(QTableView* view)
    {
        w->pcGridOverview->setCurrentWidget(w->tsDetail);
        w->grDetail->setCurrentWidget(view->parentWidget());
    }
};

const std::vector<int64_t> kBefore = {10, 10, 10}, kAfter = {10, 99, 10, 10};

}  // namespace

TEST_F(WindowPublish, AHiddenGridFollowsACycleOnlyOnceItIsShown)
{
    // The statements level is the active one, but the overview is shown; then the other way round:
    // the detail page on another level.
    w->grDetail->setCurrentWidget(w->tvStatements->parentWidget());
    w->pcGridOverview->setCurrentWidget(w->tsOverview);
    ASSERT_EQ(ShownSeqReads(), kBefore);
    {
        ModelSignals statements(&w->DataSources->StatementsDataSource);
        ServerMovesOn();
        RunCycle();
        EXPECT_EQ(statements.count(), 0) << "the hidden statements grid was told of the cycle";
        EXPECT_EQ(ShownSeqReads(), kBefore);
        w->pcGridOverview->setCurrentWidget(w->tsDetail);
        EXPECT_EQ(ShownSeqReads(), kAfter) << "shown, the grid shows the last cycle's rows at once";
    }
    {
        ShowLevel(w->tvAttachments);
        ModelSignals statements(&w->DataSources->StatementsDataSource);
        source->Set(TMonitoringTable::Statements, {Statement(1, 10), Statement(2, 77), Statement(3, 10), Statement(4, 10)});
        RunCycle();
        EXPECT_EQ(statements.count(), 0);
        ShowLevel(w->tvStatements);
        EXPECT_EQ(ShownSeqReads(), (std::vector<int64_t>{10, 77, 10, 10}));
    }
    // A shown grid follows every cycle.
    source->Set(TMonitoringTable::Statements, {Statement(1, 11), Statement(2, 77), Statement(3, 10), Statement(4, 10)});
    RunCycle();
    EXPECT_EQ(ShownSeqReads(), (std::vector<int64_t>{11, 77, 10, 10}));
}

TEST_F(WindowPublish, AGridShownWhileACycleRunsShowsTheLastCyclesRowsAndAnExportReadsThem)
{
    ShowLevel(w->tvAttachments);
    ServerMovesOn();
    RunCycle();
    ASSERT_EQ(ShownSeqReads(), kBefore);

    source->Hold();
    source->Set(TMonitoringTable::Statements, {Statement(1, 500), Statement(2, 99), Statement(3, 10), Statement(4, 10)});
    w->tiUpdateTimer();
    ASSERT_TRUE(w->WorkerRunning());
    source->WaitInside();
    const TRawExportRows exported = RowsForExport(w->S(), *w->DataSources, TExportList::Statements);
    EXPECT_EQ(exported.Count, 4) << "an export during the cycle reads the last cycle's statements";
    ShowLevel(w->tvStatements);
    EXPECT_EQ(ShownSeqReads(), kAfter);
    source->Release();
    ASSERT_TRUE(WaitFor([&] { return !w->WorkerRunning(); }));
    EXPECT_EQ(ShownSeqReads(), (std::vector<int64_t>{500, 99, 10, 10}));
}

TEST_F(WindowPublish, OnlyTheFirstNewAlarmMarksTheAlarmLevelAndLaysOutTheDetailPage)
{
    ShowLevel(w->tvStatements);
    const auto newAlarm = [&] {
        RAlarm a;
        a.Typ = Variant(std::string("Slow statement"));
        a.TimeStamp = Variant::fromDateTime(45000.5);
        w->S().EmailAlarmList.push_back(a);
        w->Engine->Alarms.AlarmChanged = true;
        w->DisplayRefresh();
        // What the refresh set off, its layouts and their paints, has run.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    const int alarmsLevel = w->grDetail->indexOf(w->tvAlarms->parentWidget());
    ASSERT_TRUE(w->grDetail->tabIcon(alarmsLevel).isNull());
    newAlarm();
    EXPECT_FALSE(w->grDetail->tabIcon(alarmsLevel).isNull());
    PaintCounter counter;
    w->grDetail->installEventFilter(&counter);
    newAlarm();
    newAlarm();
    EXPECT_EQ(counter.paints, 0) << "each new alarm repainted the whole detail page";
    EXPECT_FALSE(w->grDetail->tabIcon(alarmsLevel).isNull());
    w->grDetail->removeEventFilter(&counter);
}
