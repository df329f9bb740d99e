// The monitoring window's main-thread cost per cycle with the Details page shown on the statements
// level and the table-statistics tab open below it (opened on an attachment, as a user does before
// going to the statements); once with the statements in the order they are built with (by ID),
// once sorted by a counter that the cycles move (the sequential reads, descending), which moves
// the rows of every cycle. See MonitoringWindowBench.h for what is timed.
// Usage: window_details_bench [cycles [cycles sorted by the counter]]
#include "MonitoringWindowBench.h"

#include <sys/wait.h>
#include <unistd.h>

namespace {

int RunMode(int cycles, bool sortedByCounter)
{
    try {
        window_bench::TWindowBench bench;
        TfrmMonitoring& w = bench.Window();
        w.pcGridOverview->setCurrentWidget(w.tsDetail);
        w.grDetail->setCurrentWidget(w.tvAttachments->parentWidget());
        window_bench::Focus(w.tvAttachments, 0);
        w.pcShowDetail->setCurrentWidget(w.tsTableStats);
        w.grDetail->setCurrentWidget(w.tvStatements->parentWidget());
        if (sortedByCounter)
            w.tvStatements->sortByColumn(w.GridViews.tvStatements.statisticsStart + 8, Qt::DescendingOrder);  // "Seq Reads"
        window_bench::Focus(w.tvStatements, 0);
        bench.Run(sortedByCounter ? "details page, statements level sorted by Seq Reads, table-statistics tab open"
                                  : "details page, statements level, table-statistics tab open",
                  cycles);
        std::printf("  shown: %d statements, %d table-statistics rows in the tab (%d kept), tab %s\n",
                    window_bench::TWindowBench::Shown(w.tvStatements), window_bench::TWindowBench::Shown(w.tvTableStats),
                    w.S().TableStatsList.Count(), qPrintable(w.pcShowDetail->currentWidget()->objectName()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench failed: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 100;
    const int sortedCycles = argc > 2 ? std::atoi(argv[2]) : 20;
    int failed = 0;
    // Each in a process of its own, so that neither inherits the other's heap.
    for (const auto& [n, sorted] : {std::pair(cycles, false), std::pair(sortedCycles, true)}) {
        if (n <= 0) continue;
        const pid_t child = fork();
        if (child == 0) {
            QApplication app(argc, argv);
            _exit(RunMode(n, sorted));
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failed = 1;
    }
    return failed;
}
