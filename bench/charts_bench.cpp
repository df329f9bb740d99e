// One day of points at 60 cycles a minute into the five time charts: the memory the chart
// history holds, then the time of a display refresh with the 1-day window shown, alone and with
// the charts painted after it, and the painting of each chart alone (medians; the I/O rates
// change a lot from point to point, as on a busy server), then once the area charts with the
// chart library painting their areas. Argument: how many refreshes are timed (default 100).
#include <QApplication>
#include <QElapsedTimer>
#include <QRadioButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "monitoring/MonitoringAlarms.h"
#include "monitoring/MonitoringLog.h"
#include "monitoring/MonitoringProfile.h"
#include "monitoring/MonitoringState.h"
#include "monitoring/ui/AreaPlot.h"
#include "monitoring/ui/MonitoringDisplayRefresh.h"
#include "monitoring/ui/MonitoringTimeCharts.h"

namespace {

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    TMonitoringState s;
    TMonitoringOptions o;
    TMonitoringDataSources ds(s);
    TMonitoringAlarms alarms;
    TTimingLog log;
    TMonitoringTimeCharts charts;
    int64_t now = 1710000000000;
    charts.NowMs = [&now] { return now; };
    charts.SetUp(o, true);
    charts.resize(1800, 800);
    TMonitoringHeaderLabels header;
    TDisplayRefresh refresh(s, o, ds, alarms, log);
    refresh.Charts = &charts;
    refresh.Header = &header;
    s.PageSize = 8192;

    const long before = ResidentKiB();
    QElapsedTimer fill;
    fill.start();
    const int cycles = 86400;
    for (int i = 0; i < cycles; ++i) {
        now += 1000;
        s.DisplayDatabaseOAT = 1000 + i;
        s.DisplayDatabaseOST = 1000 + i;
        s.DisplayDatabaseOIT = 900 + i;
        s.DisplayDatabaseNextTransaction = 1100 + i;
        s.DisplayDatabaseNextAttachment = 50 + i / 10;
        s.DisplayDatabaseNextStatement = 500 + i;
        s.DisplaySweep = i % 300;
        s.DisplayGC = (i * 7) % 200;
        s.ChartDispMemUsed = 100 + i % 50;
        s.ChartDispMemAlloc = 200;
        s.ChartDispAttachments = i % 20;
        s.ChartDispTransactions = i % 30;
        s.ChartDispStatements = i % 40;
        s.DisplayConnectedUsers = 3;
        s.DisplayCurrentReads = (i * 37) % 3000;
        s.DisplayCurrentWrites = (i * 11) % 1000;
        s.DisplayCurrentFetches = (i * 997) % 900000;
        refresh.Run({});
    }
    const double fillSeconds = fill.elapsed() / 1000.0;
    const long after = ResidentKiB();

    charts.show();
    app.processEvents();
    charts.rbChartPageing_1d->setChecked(true);
    charts.rbChartPageing_10MinClick();
    app.processEvents();
    std::vector<double> refreshMs, paintedMs;
    for (int r = 0; r < runs; ++r) {
        now += 1000;
        QElapsedTimer one;
        one.start();
        refresh.Run({});
        refreshMs.push_back(one.nsecsElapsed() / 1e6);
        app.processEvents();  // the charts repaint what changed
        paintedMs.push_back(one.nsecsElapsed() / 1e6);
    }
    const char* const names[ciCount] = {"transactions", "pending", "memory", "objects", "I/O"};
    std::vector<double> paintMs[ciCount];
    for (int r = 0; r < runs; ++r)
        for (int i = 0; i < ciCount; ++i) {
            QWidget* viewport = charts.Chart(TChartIndex(i)).View->viewport();
            QElapsedTimer one;
            one.start();
            viewport->repaint();
            paintMs[i].push_back(one.nsecsElapsed() / 1e6);
        }
    // The area charts once more with their areas painted by the chart library itself, as they were
    // before our raster took over: one run each, for it takes seconds.
    double libraryMs[ciCount] = {};
    for (TChartIndex i : {ciPending, ciIO}) {
        TTimeChart& c = charts.Chart(i);
        c.Areas->SetOwnPainting(false);
        app.processEvents();
        QElapsedTimer one;
        one.start();
        c.View->viewport()->repaint();
        libraryMs[i] = one.nsecsElapsed() / 1e6;
        c.Areas->SetOwnPainting(true);
        app.processEvents();
    }
    size_t points = 0;
    for (int i = 0; i < ciCount; ++i) {
        const TTimeChart& c = charts.Chart(TChartIndex(i));
        points += c.Xs.size() * (1 + c.Series.size());
    }
    std::printf("cycles: %d in %.1f s (%.3f ms each, 10-minute window)\n", cycles, fillSeconds,
                fillSeconds * 1000 / cycles);
    std::printf("history values held: %zu (%.1f MiB as doubles)\n", points, points * 8.0 / 1048576.0);
    std::printf("resident memory grown by: %.1f MiB\n", (after - before) / 1024.0);
    std::printf("display refresh with the 1-day window shown: median %.2f ms, with painting %.2f ms (%d runs)\n",
                Median(refreshMs), Median(paintedMs), runs);
    std::printf("painting one chart with the 1-day window shown (median):");
    double all = 0;
    for (int i = 0; i < ciCount; ++i) {
        std::printf(" %s %.2f ms%s", names[i], Median(paintMs[i]), i + 1 < ciCount ? "," : "");
        all += Median(paintMs[i]);
    }
    std::printf("; all five %.2f ms\n", all);
    std::printf("the area charts with the chart library painting their areas (one run): pending %.0f ms, I/O %.0f ms\n",
                libraryMs[ciPending], libraryMs[ciIO]);
    return 0;
}
