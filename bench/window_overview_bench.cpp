// The monitoring window's main-thread cost per cycle with the overview and its charts shown; the
// pie charts' own timer step is timed as the cycle's extra step. See MonitoringWindowBench.h for
// what is timed.
#include "MonitoringWindowBench.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 100;
    try {
        window_bench::TWindowBench bench;
        TfrmMonitoring& w = bench.Window();
        w.pcGridOverview->setCurrentWidget(w.tsOverview);
        window_bench::TWindowBench::Settle();
        bench.Run("overview with its charts", cycles, [&w] { w.tiUpdatePieChartTimer(); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
