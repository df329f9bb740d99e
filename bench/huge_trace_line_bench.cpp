// How long one huge line holds up the trace window's main thread.
//
//   huge_trace_line_bench [MB]     writes a trace log with one statement whose SQL is a single line
//                                  of MB megabytes (default 50) between ordinary events, imports it
//                                  into the trace window (offscreen) and prints the longest time the
//                                  main thread did not turn its event loop: while the import runs and
//                                  the raw view fills, when the parsed tab and when the statement
//                                  hotspots are shown, when the parsed grid is sorted by its SQL
//                                  column (a click on that header), and the peak resident memory
//                                  against the log's size: when the import and parsing have ended,
//                                  and at the end.
//
// The aims: no phase holds the main thread longer than 100 ms; the import and parsing of a log
// that is mostly one huge statement peak at no more than 3 times the log's size.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "TraceBenchMemory.h"
#include "platform/LogSink.h"
#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "trace/ui/TaceAndAudit.h"
#include "trace/ui/TraceImportExport.h"

namespace {

class QuietLog : public LogSink {
public:
    void write(const std::string&) override {}
};

const char* kAttachment =
    "\t/srv/db/shop.fdb (ATT_10, APP_USER:R_SALES, UTF8, TCPv4:10.0.0.10/5012)\n\t/opt/shop/bin/shopd:2010\n"
    "\t\t(TRA_1000, READ_COMMITTED | REC_VERSION | WAIT | READ_WRITE)\n";

void WriteStatement(std::ofstream& file, int second, const std::string& sql)
{
    char header[64];
    std::snprintf(header, sizeof header, "2024-03-01T10:00:%02d.0000 (4410:0x7f11c0012340) ", second);
    file << header << "EXECUTE_STATEMENT_FINISH\n"
         << kAttachment << "\nStatement " << second << ":\n"
         << std::string(79, '-') << '\n'
         << sql << '\n'
         << std::string(79, '^') << "\nPLAN (ORDERS NATURAL)\n\n1 records fetched\n      5 ms, 3 fetch(es)\n\n";
}

std::string WriteLog(size_t megabytes)
{
    const char* dir = std::getenv("TMPDIR");
    const std::string path = std::string(dir ? dir : "/tmp") + "/huge_trace_line_bench_" + std::to_string(getpid()) + ".log";
    std::ofstream file(path, std::ios::binary);
    file << "Trace session ID 42 started\n";
    for (int i = 0; i < 20; ++i) WriteStatement(file, i, "SELECT * FROM ORDERS WHERE ID = " + std::to_string(i));
    WriteStatement(file, 30, HugeInListStatement(megabytes));
    for (int i = 40; i < 60; ++i) WriteStatement(file, i, "SELECT * FROM ORDERS WHERE ID = " + std::to_string(i));
    file << "Trace session ID 42 stopped\n";
    return path;
}

// The longest the main thread is held: by `action` (what a click runs at once), then by any one
// turn of the event loop, while `until` does not hold or until `ms` have passed.
template <class Action, class Until>
double LongestStallMs(Action action, Until until, int ms)
{
    QElapsedTimer clock, since;
    clock.start();
    since.start();
    action();
    double longest = since.nsecsElapsed() / 1e6;
    since.restart();
    while (!until() && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, since.nsecsElapsed() / 1e6);
        since.restart();
    }
    return longest;
}

// The parsed grid's SQL column, which holds the huge line.
constexpr int kParsedSqlColumn = 16;

}  // namespace

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetLogSink(std::make_shared<QuietLog>());
    const size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 50;
    const std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    const std::string settings = dir + "/huge_trace_line_bench_" + std::to_string(getpid()) + ".settings";
    SetSettingsStore(std::make_shared<FileSettingsStore>(settings));
    SetMessageLayer(std::make_shared<RecordingMessageLayer>());

    std::printf("writing a log with a %zu MB SQL line...\n", megabytes);
    const std::string path = WriteLog(megabytes);
    TraceFileDialogs().OpenFile = [&](QWidget*, const QString&, const QString&) { return QString::fromStdString(path); };

    const double logMB = FileBytes(path) / 1048576.0;
    double importStall = 0, parsedStall = 0, hotspotStall = 0, sortStall = 0;
    double residentBeforeMB = 0, peakAfterImportMB = 0;
    {
        TfrmTraceAndAudit window;
        window.show();
        QCoreApplication::processEvents();
        residentBeforeMB = ResidentBytes() / 1048576.0;
        QElapsedTimer run;
        run.start();
        importStall = LongestStallMs([&] { window.btnImport->click(); }, [&] { return !window.bParsingActive; }, 120000);
        const double seconds = run.elapsed() / 1000.0;
        peakAfterImportMB = PeakResidentBytes() / 1048576.0;
        const auto never = [] { return false; };
        parsedStall = LongestStallMs([&] { window.pcGrids->setCurrentWidget(window.tsParsed); }, never, 1000);
        hotspotStall = LongestStallMs(
            [&] {
                window.pcGrids->setCurrentWidget(window.tsStatistic);
                window.grStatisticHotspot->setCurrentIndex(1);
            },
            never, 1000);
        sortStall = LongestStallMs(
            [&] {
                window.pcGrids->setCurrentWidget(window.tsParsed);
                window.tvParsed->sortByColumn(kParsedSqlColumn, Qt::AscendingOrder);
            },
            never, 1000);
        std::printf("import        %.2f s, %d events\n", seconds, window.tvParsed->model()->rowCount());
    }
    std::printf("longest main-thread stall (aim: below 100 ms)\n");
    std::printf("  import and raw view   %.1f ms\n", importStall);
    std::printf("  parsed tab shown      %.1f ms\n", parsedStall);
    std::printf("  statement hotspots    %.1f ms\n", hotspotStall);
    std::printf("  parsed sorted by SQL  %.1f ms\n", sortStall);
    const double peakMB = PeakResidentBytes() / 1048576.0;
    std::printf("log           %.1f MB; resident before the import %.1f MB\n", logMB, residentBeforeMB);
    std::printf("peak resident after import and parsing %.1f MB (%.2f x the log; aim: at most 3 x)\n", peakAfterImportMB,
                peakAfterImportMB / logMB);
    std::printf("peak resident at the end               %.1f MB (%.2f x the log)\n", peakMB, peakMB / logMB);
    std::remove(path.c_str());
    std::remove(settings.c_str());
    return 0;
}
