// The monitoring window's main-thread cost per cycle with the Details page shown on the statements
// level and the table-statistics tab open below it (opened on an attachment, as a user does before
// going to the statements). See MonitoringWindowBench.h for what is timed.
#include "MonitoringWindowBench.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 100;
    try {
        window_bench::TWindowBench bench;
        TfrmMonitoring& w = bench.Window();
        w.pcGridOverview->setCurrentWidget(w.tsDetail);
        w.grDetail->setCurrentWidget(w.tvAttachments->parentWidget());
        window_bench::Focus(w.tvAttachments, 0);
        w.pcShowDetail->setCurrentWidget(w.tsTableStats);
        w.grDetail->setCurrentWidget(w.tvStatements->parentWidget());
        window_bench::Focus(w.tvStatements, 0);
        bench.Run("details page, statements level, table-statistics tab open", cycles);
        std::printf("  shown: %d statements, %d table-statistics rows in the tab (%d kept), tab %s\n",
                    window_bench::TWindowBench::Shown(w.tvStatements), window_bench::TWindowBench::Shown(w.tvTableStats),
                    w.S().TableStatsList.Count(), qPrintable(w.pcShowDetail->currentWidget()->objectName()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
