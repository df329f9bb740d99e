#pragma once
// What a refresh cycle costs the main thread of a real monitoring window, offscreen, over recorded
// rows at the sizes of refresh_cycle_bench: 1,000 attachments, 5,000 transactions, 10,000
// statements and 100,000 table-statistics rows, 5% of the rows changing per cycle. The worker runs
// as in the program; what is timed is the main thread only:
//  - start: the update timer's tick that hands the cycle to its worker;
//  - hand-over: the worker's queued result (the cycle's main-thread step: publishing to the grids,
//    the display refresh with its header texts and chart points, the row heights the grids'
//    signals set off);
//  - events: everything the cycle left queued, painting the shown widgets included;
//  - extra: whatever the mode adds per cycle (the pie charts' timer, say);
// and the main thread's CPU time in them, which a loaded machine does not inflate.
// A mode is a program of its own (window_*_bench.cpp) that sets up what is shown and may time an
// extra step; this header is shared by them.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include "../tests/monitoring/RecordedRows.h"
#include "../tests/monitoring/ui/RecordedWindow.h"
#include "monitoring/MonitoringRowSource.h"
#include "monitoring/ui/Monitoring.h"
#include "monitoring/ui/MonitoringDetailPage.h"
#include "platform/MemoryStatus.h"
#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"

namespace window_bench {

struct TCycleCost {
    double start = 0, handOver = 0, events = 0, extra = 0;
    double cpu = 0;  // the main thread's CPU time in the four parts
    double total() const { return start + handOver + events + extra; }
};

// CPU time of this thread: on a shared machine the wall clock also counts the waits for a core.
inline double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The column of a query's select list by its result name; -1 when the query has none.
inline int ColumnOf(const TQueryLines& query, const std::string& name)
{
    const auto names = SelectedColumns(query);
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

// The recorded server: rows laid out by column name, so the queries' column order may change.
// Statement texts run over three lines for a third of the statements (the grids' row heights
// follow them); 5 % of the statements carry a start time and read by table scan, which raises
// their alarms once their counters move.
class TBenchRows {
public:
    explicit TBenchRows(const TMonitoringQueryTexts& q) : q_(q) {}

    void Fill(TRecordedRowSource& src)
    {
        RecordedRow db = CounterColumns();
        db["MON$DATABASE_NAME"] = "/data/bench.fdb";
        db["MON$PAGE_SIZE"] = 8192;
        db["MON$PAGES"] = Variant::fromInt64(100000);
        db["MON$STAT_ID"] = Variant::fromInt64(1);
        src.Set(TMonitoringTable::Databases, {LayOut(q_.Databases, db)});

        auto& tr = src.Rows(TMonitoringTable::Transactions);
        for (int i = 0; i < 5000; ++i)
            tr.push_back(LayOut(q_.Transactions, With(CounterColumns(), {{"MON$TRANSACTION_ID", Variant::fromInt64(90000 + i)},
                                                                         {"MON$ATTACHMENT_ID", Variant::fromInt64(i % 1000 + 1)},
                                                                         {"MON$STATE", 1},
                                                                         {"MON$STAT_ID", Variant::fromInt64(20000 + i)}})));
        auto& at = src.Rows(TMonitoringTable::Attachments);
        for (int i = 0; i < 1000; ++i)
            at.push_back(LayOut(q_.Attachments, With(CounterColumns(), {{"MON$ATTACHMENT_ID", Variant::fromInt64(i + 1)},
                                                                        {"MON$STATE", 1},
                                                                        {"MON$USER", "USER" + std::to_string(i % 20)},
                                                                        {"MON$CHARACTER_SET_ID", 4},
                                                                        {"MON$REMOTE_PROCESS", "/usr/bin/app" + std::to_string(i % 50)},
                                                                        // the table statistics hold 100 rows of each
                                                                        {"MON$STAT_ID", Variant::fromInt64(1000 + i)}})));
        auto& st = src.Rows(TMonitoringTable::Statements);
        for (int i = 0; i < 10000; ++i) {
            const std::string table = "table_" + std::to_string(i % 300);
            RecordedRow r = With(CounterColumns(), {{"MON$STATEMENT_ID", Variant::fromInt64(i + 1)},
                                                    {"MON$ATTACHMENT_ID", Variant::fromInt64(i % 1000 + 1)},
                                                    {"MON$TRANSACTION_ID", Variant::fromInt64(90000 + i % 5000)},
                                                    {"MON$STATE", 1},
                                                    {"MON$STAT_ID", Variant::fromInt64(40000 + i)},
                                                    {"MON$SQL_TEXT", i % 3 == 0 ? "select *\nfrom " + table + "\nwhere id = ?"
                                                                                : "select * from " + table + " where id = ?"}});
            if (i % 100 >= 5) {
                r["MON$TIMESTAMP"] = Variant::null();  // no start time: never a slow statement
                r["MON$RECORD_IDX_READS"] = Variant::fromInt64(int64_t{1} << 40);
            } else {
                r["MON$TIMESTAMP"] = Variant::fromDateTime(1.0);
            }
            st.push_back(LayOut(q_.Statements, r));
        }
        auto& ts = src.Rows(TMonitoringTable::TableStats);
        for (int i = 0; i < 100000; ++i)
            ts.push_back(LayOut(q_.TableStats, With(CounterColumns(), {{"MON$STAT_ID", Variant::fromInt64(1000 + i / 100)},
                                                                       {"MON$STAT_GROUP", 2},
                                                                       {"MON$TABLE_NAME", "TABLE_" + std::to_string(i % 100)},
                                                                       {"MON$RECORD_STAT_ID", Variant::fromInt64(500000 + i)}})));
        tables_ = {{&tr, ColumnOf(q_.Transactions, "MON$RECORD_SEQ_READS")},
                   {&at, ColumnOf(q_.Attachments, "MON$RECORD_SEQ_READS")},
                   {&st, ColumnOf(q_.Statements, "MON$RECORD_SEQ_READS")},
                   {&ts, ColumnOf(q_.TableStats, "MON$RECORD_SEQ_READS")}};
    }

    // 5 % of the rows of each table read on.
    void Change()
    {
        for (auto& [rows, column] : tables_) {
            std::uniform_int_distribution<size_t> pick(0, rows->size() - 1);
            for (size_t k = 0; k < rows->size() / 20; ++k) (*rows)[pick(random_)][static_cast<size_t>(column)] = Variant::fromInt64(++counter_);
        }
    }

private:
    const TMonitoringQueryTexts& q_;
    std::vector<std::pair<std::vector<FbRow>*, int>> tables_;
    std::mt19937 random_{42};
    int64_t counter_ = 1000;
};

// The window over the recorded rows, set up as the program's set-up does once the server is
// connected (RecordedWindow.h).
class TWindowBench {
public:
    TWindowBench()
    {
        SetMemoryStatus(std::make_shared<FixedMemoryStatus>(8ull << 30));
        SetMessageLayer(std::make_shared<RecordingMessageLayer>());
        SetSettingsStore(std::make_shared<FileSettingsStore>());
        const QString profile = dir_.filePath(QStringLiteral("bench.zvk"));
        QFile f(profile);
        f.open(QIODevice::WriteOnly);
        f.write("<Quorvane/>");
        f.close();
        TfrmMonitoring::SetUpReplacement = [this](TfrmMonitoring& w) { SetUp(w); };
        w_ = TfrmMonitoring::Create(nullptr, profile, 1);
        TfrmMonitoring::SetUpReplacement = nullptr;
        w_->resize(1600, 1000);
        w_->show();
        Settle();
    }
    ~TWindowBench()
    {
        w_->S().CloseForm = true;
        delete w_;
    }

    TfrmMonitoring& Window() { return *w_; }
    TBenchRows& Rows() { return *rows_; }

    // Runs the window's queued events (painting included) until none are left.
    static void Settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // One cycle as the update timer runs it; extra is timed after the cycle's events.
    TCycleCost Cycle(const std::function<void()>& extra = {})
    {
        TCycleCost cost;
        rows_->Change();
        TfrmMonitoring& w = *w_;
        QElapsedTimer t;
        t.start();
        double cpu = ThreadCpuMs();
        w.tiUpdateTimer();
        cost.start = ms(t);
        cost.cpu += ThreadCpuMs() - cpu;
        if (!w.WorkerRunning()) throw std::runtime_error("the update timer started no cycle");
        while (w.Engine->WorkerHoldsConnection()) std::this_thread::sleep_for(std::chrono::microseconds(100));
        // The worker posts its result right after letting go of the connection.
        while (w.WorkerRunning()) {
            t.restart();
            cpu = ThreadCpuMs();
            QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
            cost.handOver = ms(t);
            if (!w.WorkerRunning()) cost.cpu += ThreadCpuMs() - cpu;
            if (w.WorkerRunning()) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        w.tiUpdate->stop();  // the bench starts the next cycle itself
        t.restart();
        cpu = ThreadCpuMs();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        cost.events = ms(t);
        if (extra) {
            t.restart();
            extra();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            cost.extra = ms(t);
        }
        cost.cpu += ThreadCpuMs() - cpu;
        if (w.S().ErrorCount != 0) throw std::runtime_error("a cycle failed");
        return cost;
    }

    // Runs the cycles and prints the median and p99 of each part and of the whole.
    void Run(const char* mode, int cycles, const std::function<void()>& extra = {})
    {
        // The first cycles fill what the window keeps: shown apart, left out of the figures.
        std::vector<TCycleCost> first;
        for (int i = 0; i < 3; ++i) first.push_back(Cycle(extra));
        std::vector<TCycleCost> costs;
        for (int i = 0; i < cycles; ++i) costs.push_back(Cycle(extra));
        std::printf("main thread per cycle, %s: %d cycles, 1000 attachments, 5000 transactions, 10000 statements, "
                    "100000 table stats, 5%% changing\n",
                    mode, cycles);
        const auto print = [&costs](const char* part, double (*of)(const TCycleCost&)) {
            std::vector<double> v;
            for (const auto& c : costs) v.push_back(of(c));
            std::sort(v.begin(), v.end());
            std::printf("  %-10s median %8.2f ms, p99 %8.2f ms\n", part, v[v.size() / 2],
                        v[std::min(v.size() - 1, v.size() * 99 / 100)]);
        };
        print("start", [](const TCycleCost& c) { return c.start; });
        print("hand-over", [](const TCycleCost& c) { return c.handOver; });
        print("events", [](const TCycleCost& c) { return c.events; });
        print("extra", [](const TCycleCost& c) { return c.extra; });
        print("total", [](const TCycleCost& c) { return c.total(); });
        print("total CPU", [](const TCycleCost& c) { return c.cpu; });
        std::printf("  first cycles (left out): total");
        for (const auto& c : first) std::printf(" %.2f ms (hand-over %.2f, CPU %.2f)", c.total(), c.handOver, c.cpu);
        std::printf("\n");
        std::printf("  (aim: total median <= 16 ms)\n");
        std::fflush(stdout);
    }

    // The rows a grid shows now.
    static int Shown(const QTableView* view) { return view && view->model() ? view->model()->rowCount() : 0; }

private:
    QTemporaryDir dir_;
    TfrmMonitoring* w_ = nullptr;
    TMonitoringQueryTexts queries_;
    std::unique_ptr<TBenchRows> rows_;

    static double ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

    void SetUp(TfrmMonitoring& w)
    {
        queries_ = PrepareRecordedEngine(*w.Engine);
        w.Engine->Opt.OptUpdateWithThread = true;
        auto source = std::make_unique<TRecordedRowSource>();
        rows_ = std::make_unique<TBenchRows>(queries_);
        rows_->Fill(*source);
        SetUpRecordedWindow(w, std::move(source));
    }
};

// The focused row of a grid, as a click on it sets it.
inline void Focus(QTableView* view, int row)
{
    view->setCurrentIndex(view->model()->index(row, 0));
    TWindowBench::Settle();
}

}  // namespace window_bench
