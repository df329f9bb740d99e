// Throughput and memory of the trace parser pipeline, fed by the import.
//
//   trace_pipeline_bench [MB]          writes a generated trace text of MB megabytes (default 200)
//                                      to a temporary file, imports it with the program's sixteen
//                                      workers and prints MB/s, events/s, the peak resident memory
//                                      and the parsed list's share, then MB/s for 1, 2, 4, 8 and 16
//                                      workers, and the MB/s of the statistics fold alone (the
//                                      parsed events folded again) for 1, 2, 4 and 8 shards
//   trace_pipeline_bench FILE          imports FILE and prints the statistics lists, one row a line
//   trace_pipeline_bench --compare MB|FILE
//                                      imports the text with sixteen workers, then folds it on one
//                                      thread, and reports whether the statistics are the same
//                                      (exit status 1 when not)
//   trace_pipeline_bench --huge-statement MB
//                                      imports a log of forty ordinary events around one statement
//                                      whose SQL is a single line of MB megabytes and prints the
//                                      time and the peak resident memory against the log's size
//
// The aims: at least 100 MB/s end to end with the statistics built, peak memory below 2.5 times
// the text; a log that is one huge statement at most 3 times its size.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

#include "TraceBenchMemory.h"
#include "platform/LogSink.h"
#include "trace/Declaration.h"
#include "trace/Parsing.h"
#include "trace/TraceImport.h"
#include "trace/TraceReport.h"
#include "trace/TraceStatistics.h"

namespace {

const char* kSep = "-------------------------------------------------------------------------------";
const char* kTableHeader =
    "Table                             Natural     Index    Update    Insert    Delete   Backout     Purge   Expunge";

// Fills s with spaces up to width; left puts the text first and the spaces after it. Text that is
// already as wide or wider comes back uncut, so a long value shifts the columns after it.
std::string Pad(const std::string& s, size_t width, bool left)
{
    if (s.size() >= width) return s;
    return left ? s + std::string(width - s.size(), ' ') : std::string(width - s.size(), ' ') + s;
}

// One event of the forms the fixtures hold, varied by its number.
void WriteEvent(std::string& out, uint64_t n)
{
    // The fields cycle with different lengths so that their combinations vary. 997 and 23 share no
    // factor, which gives 997 * 23 = 22931 different SQL texts, and one statement number appears
    // with several tables.
    const unsigned db = n % 3, sqlNo = n % 997, table = n % 23, att = 10 + n % 50, tra = 1000 + n % 400;
    char header[96];
    // n counts as milliseconds since midnight, one event each: n = 1234 prints 00:00:01.2340. The
    // hour wraps after 24, so the text stays within the buffer for large n too.
    std::snprintf(header, sizeof header, "2024-03-01T%02u:%02u:%02u.%04u (4410:0x7f11c0012340) ", unsigned(n / 3600000 % 24),
                  unsigned(n / 60000 % 60), unsigned(n / 1000 % 60), unsigned(n % 1000 * 10));
    // att runs from 10 to 59, and its two digits keep the port at five: 34 gives 53412.
    const std::string attachment = "\t/srv/db/shop" + std::to_string(db) + ".fdb (ATT_" + std::to_string(att) +
                                   ", APP_USER:R_SALES, UTF8, TCPv4:10.0.0." + std::to_string(att) + "/5" +
                                   std::to_string(att) + "12)\n\t/opt/shop/bin/shopd:" + std::to_string(2000 + att) + "\n";
    const std::string transaction = "\t\t(TRA_" + std::to_string(tra) + ", READ_COMMITTED | REC_VERSION | WAIT | READ_WRITE)\n";
    const std::string sql = "SELECT O.ID, O.AMOUNT, C.NAME\n  FROM ORDERS_" + std::to_string(table) +
                            " O\n  JOIN CUSTOMER C ON C.ID = O.CUSTOMER_ID\n WHERE O.STATE = " + std::to_string(sqlNo) + "\n";
    // The widths follow kTableHeader: a name of 31 and eight counters of 10 make 111, the length
    // of the star line written under the header. Only the first two counters are filled here.
    const std::string tableRow = Pad("ORDERS_" + std::to_string(table), 31, true) + Pad(std::to_string(n % 90), 10, false) +
                                 Pad(std::to_string(n % 7), 10, false) + "\n";
    // Ten consecutive numbers give one event of each kind, except that finished statements come
    // twice. A start and the finish after it differ in n and so in attachment and transaction;
    // they are no matching pair.
    switch (n % 10) {
    case 0:
        out += header + std::string("PREPARE_STATEMENT\n") + attachment + transaction + "\nStatement " + std::to_string(sqlNo) +
               ":\n" + kSep + "\n" + sql + "^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n" +
               "PLAN JOIN (O INDEX (ORDERS_STATE), C INDEX (PK_CUSTOMER))\n      1 ms\n\n";
        break;
    case 1:
    case 2:
    case 3: {
        // 1 is the start, 2 and 3 are finishes. Only a finish carries the fetched records, the
        // timing and the table counters.
        const bool finish = n % 10 != 1;
        out += header + std::string(finish ? "EXECUTE_STATEMENT_FINISH\n" : "EXECUTE_STATEMENT_START\n") + attachment +
               transaction + "\nStatement " + std::to_string(sqlNo) + ":\n" + kSep + "\n" + sql +
               "^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n" +
               "PLAN JOIN (O INDEX (ORDERS_STATE), C INDEX (PK_CUSTOMER))\n\nparam0 = integer, \"" + std::to_string(n % 10007) +
               "\"\n\n";
        // For n = 12 this gives 12 records fetched, 12 ms, 1 read, 0 writes, 12 fetches and 2
        // marks.
        if (finish)
            out += std::to_string(n % 40) + " records fetched\n" + Pad(std::to_string(n % 300), 7, false) + " ms, " +
                   std::to_string(n % 11) + " read(s), " + std::to_string(n % 3) + " write(s), " + std::to_string(n % 500) +
                   " fetch(es), " + std::to_string(n % 5) + " mark(s)\n\n" + kTableHeader + "\n" + std::string(111, '*') +
                   "\n" + tableRow + "CUSTOMER                                          1\n\n";
        else
            out += "\n";
        break;
    }
    case 4:
    case 5:
        out += header + std::string(n % 10 == 4 ? "EXECUTE_PROCEDURE_START\n" : "EXECUTE_PROCEDURE_FINISH\n") + attachment +
               transaction + "\nProcedure ADD_ORDER_" + std::to_string(n % 17) + ":\nparam0 = integer, \"" + std::to_string(n) +
               "\"\nparam1 = varchar(200), \"note " + std::to_string(n % 101) + "\"\n\n";
        if (n % 10 == 5)
            out += "      2 ms, 3 read(s), 9 fetch(es), 5 mark(s)\n\n" + std::string(kTableHeader) + "\n" +
                   std::string(111, '*') + "\n" + tableRow + "\n";
        break;
    case 6:
    case 7:
        out += header + std::string(n % 10 == 6 ? "EXECUTE_TRIGGER_START\n" : "EXECUTE_TRIGGER_FINISH\n") + attachment +
               transaction + "\tORDERS_BI_" + std::to_string(n % 9) + " FOR ORDERS_" + std::to_string(table) +
               " (BEFORE INSERT) \n" + (n % 10 == 7 ? "      0 ms, 2 fetch(es)\n" : "") + "\n";
        break;
    case 8:
        out += header + std::string("START_TRANSACTION\n") + attachment + transaction + "\n";
        break;
    default:
        out += header + std::string("COMMIT_TRANSACTION\n") + attachment + transaction +
               "      0 ms, 1 write(s), 1 fetch(es), 1 mark(s)\n\n";
    }
}

// Writes the text and returns its path; removing the file is left to the caller. The process ID in
// the name keeps runs at the same time apart.
std::string WriteGeneratedTrace(size_t megabytes)
{
    const char* dir = std::getenv("TMPDIR");
    const std::string path = std::string(dir ? dir : "/tmp") + "/trace_pipeline_bench_" + std::to_string(getpid()) + ".log";
    std::ofstream file(path, std::ios::binary);
    file << "Trace session ID 42 started\n";
    std::string chunk;
    size_t written = 0;
    // The shift binds tighter than the comparison, so the limit is megabytes * 1048576 bytes.
    // written grows only when a chunk goes out, which means the size is checked about once per
    // megabyte; a size of 0 leaves just the two session lines.
    for (uint64_t n = 0; written < megabytes << 20; ++n) {
        WriteEvent(chunk, n);
        // Events are gathered to just over 1 MiB per write. A chunk passes that mark by less than
        // one event, so 200 MB takes 200 chunks and ends slightly above the size asked for.
        if (chunk.size() > (1 << 20)) {
            file << chunk;
            written += chunk.size();
            chunk.clear();
        }
    }
    file << chunk << "Trace session ID 42 stopped\n";
    return path;
}

// Ordinary events around one EXECUTE_STATEMENT_FINISH whose statement is one line of MB megabytes.
std::string WriteHugeStatementTrace(size_t megabytes)
{
    const char* dir = std::getenv("TMPDIR");
    const std::string path = std::string(dir ? dir : "/tmp") + "/trace_pipeline_bench_huge_" + std::to_string(getpid()) + ".log";
    std::ofstream file(path, std::ios::binary);
    std::string events;
    // The same twenty events go before and after the huge statement, which makes the forty.
    for (uint64_t n = 0; n < 20; ++n) WriteEvent(events, n);
    file << "Trace session ID 42 started\n" << events;
    file << "2024-03-01T10:00:30.0000 (4410:0x7f11c0012340) EXECUTE_STATEMENT_FINISH\n"
         << "\t/srv/db/shop0.fdb (ATT_10, APP_USER:R_SALES, UTF8, TCPv4:10.0.0.10/51012)\n\t/opt/shop/bin/shopd:2010\n"
         << "\t\t(TRA_1000, READ_COMMITTED | REC_VERSION | WAIT | READ_WRITE)\n\nStatement 30:\n" << kSep << "\n";
    file << HugeInListStatement(megabytes) << "\n" << std::string(79, '^') << "\nPLAN (ORDERS NATURAL)\n\n1 records fetched\n      5 ms, 3 fetch(es)\n\n";
    file << events << "Trace session ID 42 stopped\n";
    return path;
}

// Writing 5 to clear_refs makes Linux set the process's peak resident mark back to its present
// resident size. Without it a run would report the peak of an earlier run or of writing the trace.
// If the file can't be opened nothing happens and the old peak stands.
void ResetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// CPU seconds of this process's threads, summed by thread name.
std::map<std::string, double> ThreadSeconds()
{
    std::map<std::string, double> seconds;
    // The kernel counts CPU time in ticks; at 100 per second, 150 user and 50 system ticks make 2
    // seconds.
    const double tick = double(sysconf(_SC_CLK_TCK));
    // Lists living threads only, so a thread that has ended is missing from the sums.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream statFile(task.path() / "stat");
        std::string stat;
        std::getline(statFile, stat);
        // The thread name stands in parentheses and may itself hold spaces or parentheses, hence
        // the search for the last closing one.
        const size_t open = stat.find('('), close = stat.rfind(')');
        // A thread that ends between the listing and the read leaves an empty line, which is
        // skipped.
        if (open == stat.npos || close == stat.npos) continue;
        // Skips the parenthesis and the space after it, so the first word read is field 3 of the
        // stat line. That is why the loop counts from 3; user time is field 14 and system time
        // field 15.
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        double user = 0, system = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) user = std::stod(field);
            if (i == 15) system = std::stod(field);
        }
        // Threads of one name add up in one entry.
        seconds[stat.substr(open + 1, close - open - 1)] += (user + system) / tick;
    }
    return seconds;
}

// Drops all log lines, so that writing them neither costs time in the runs nor mixes with the
// printed figures.
class QuietLog : public LogSink {
public:
    void write(const std::string&) override {}
};

// seconds and importSeconds count from the same start: the second ends when the import returns,
// the first when the pipeline has also worked off what it was fed. The values are copies and stay
// valid after the analysis state is freed.
struct RunFigures {
    double seconds = 0;
    int events = 0;
    size_t parsedListBytes = 0;
    size_t rawOutputBytes = 0;
    size_t residentAtImportEnd = 0;
    size_t peakBytes = 0;
    double importSeconds = 0;
    std::map<std::string, double> cpu;
};

// One import as the window runs it: fresh analysis state, the main parsing thread armed, the
// file imported and its end marked as the window marks it, then every line parsed and folded.
RunFigures ImportRun(const std::string& path, int workers)
{
    RunFigures figures;
    // The state outlives this function so that callers can read the statistics or fold the events
    // again; each of them then calls FreeTraceAnalysisState before the next run creates a new one.
    CreateTraceAnalysisState();
    ResetPeakResident();
    {
        TParsingMainThread main(workers);
        // Started before the import, so that parsing runs while lines are still being fed and the
        // time covers both together.
        main.Start();
        main.SetCountOfAutomaticStopEvents(0, true);
        main.ResetAborting();
        const auto start = std::chrono::steady_clock::now();
        // Stays false: the import is not to be cut short.
        const std::atomic<bool> abort{false};
        const TTraceImportResult result = ImportTraceLog(path, abort);
        figures.importSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        figures.residentAtImportEnd = ResidentBytes();
        // Figures from a partial import would mean nothing, so the program ends, with status 2 to
        // tell it from the 1 for differing statistics.
        if (result.Outcome != TTraceImportOutcome::Fed) {
            std::fprintf(stderr, "import failed: %s\n", result.Error.c_str());
            std::exit(2);
        }
        // Queued only after the import has returned, so the end mark comes behind the last line
        // fed.
        main.QueueEndOfInput();
        while (!TraceStopped || !main.ThreadIsIdle()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The wait above looks every 2 ms, so the time may be too long by about that much, which
        // matters only for very small texts.
        figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        {
            // The pipeline's threads still exist here, so the list is read under its lock. Each
            // lock has its own block and is released before the next is taken.
            std::lock_guard<TCriticalSection> lock(ParsedLock);
            figures.events = ParsedList->Count();
            figures.parsedListBytes = ParsedList->MemoryBytes();
        }
        {
            std::lock_guard<TCriticalSection> lock(RawOutputLock);
            figures.rawOutputBytes = RawOutputList->MemoryBytes();
        }
        figures.peakBytes = PeakResidentBytes();
        // Has to come before Terminate, since threads that have ended no longer show up in
        // ThreadSeconds.
        figures.cpu = ThreadSeconds();
        main.Terminate();
        // Waits for the thread to end before the block destroys its object.
        main.WaitFor();
    }
    return figures;
}

// The parsed events of the last run folded again from empty statistics lists, as the statistics
// thread folds them, with `shards` threads: seconds taken.
double FoldAgain(int shards)
{
    std::vector<TParsedRecord> records;
    std::shared_ptr<const void> pin;
    {
        std::lock_guard<TCriticalSection> lock(ParsedLock);
        // The pin is held until the function returns, because the copied records are used after
        // the lock is released.
        pin = ParsedList->Pin();
        for (int i = 0; i < ParsedList->Count(); ++i) records.push_back(ParsedList->Record(i));
    }
    // Starts from empty lists; otherwise each fold would add to the totals of the one before it.
    ClearTraceStatisticLists();
    // Built before the clock starts and destroyed after the result is computed, so only the Fold
    // calls are timed.
    TStatisticShards fold(shards);
    const auto start = std::chrono::steady_clock::now();
    // Batches of the size the statistics thread uses; the last takes what is left, so 2 *
    // kFoldBatch + 5 records make two full batches and one of 5.
    for (size_t from = 0; from < records.size(); from += TParsingStatisticThread::kFoldBatch)
        fold.Fold(records.data() + from, std::min(TParsingStatisticThread::kFoldBatch, records.size() - from));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::string> OneThreadStatistics(const std::string& path)
{
    CreateTraceAnalysisState();
    TOneThreadTraceFold fold;
    TTraceLineSplitter splitter;
    std::ifstream file(path, std::ios::binary);
    std::string buffer(1 << 20, '\0');
    // The last read usually comes up short and fails, yet gcount still tells how much arrived. A
    // file of 2.5 MiB gives 1, 1 and 0.5 MiB, then 0 ends the loop.
    while (file.read(buffer.data(), std::streamsize(buffer.size())) || file.gcount() > 0)
        splitter.Feed(std::string_view(buffer.data(), size_t(file.gcount())), [&](std::string_view line) { fold.Line(line); });
    // A last line without a line break is still held by the splitter and would otherwise be lost.
    if (splitter.HasPending()) fold.Line(splitter.TakePending());
    fold.End();
    std::vector<std::string> rows = TraceStatisticsRows();
    FreeTraceAnalysisState();
    return rows;
}

// Both ways fill the same global lists, so the pipeline's rows are copied out and its state freed
// before the one-thread fold begins. The result, 0 or 1, becomes the exit status.
int Compare(const std::string& path)
{
    ImportRun(path, TParsingMainThread::kWorkerCount);
    const std::vector<std::string> pipeline = TraceStatisticsRows();
    FreeTraceAnalysisState();
    const std::vector<std::string> reference = OneThreadStatistics(path);
    if (pipeline == reference) {
        std::printf("same statistics: %zu rows\n", pipeline.size());
        return 0;
    }
    std::printf("statistics differ: %zu rows from the pipeline, %zu from one thread\n", pipeline.size(), reference.size());
    // Runs to the longer length and takes a missing row as empty: with 100 rows against 98 equal
    // ones, row 98 is reported with one side blank.
    for (size_t i = 0; i < std::max(pipeline.size(), reference.size()); ++i) {
        const std::string a = i < pipeline.size() ? pipeline[i] : "", b = i < reference.size() ? reference[i] : "";
        if (a != b) {
            std::printf("first difference at row %zu:\n  pipeline   %s\n  one thread %s\n", i, a.c_str(), b.c_str());
            break;
        }
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Set before any work, so that it holds for every mode.
    SetLogSink(std::make_shared<QuietLog>());
    const bool compare = argc > 2 && std::string(argv[1]) == "--compare";
    if (argc > 2 && std::string(argv[1]) == "--huge-statement") {
        const std::string path = WriteHugeStatementTrace(std::stoul(argv[2]));
        const double logMB = FileBytes(path) / 1048576.0;
        const RunFigures run = ImportRun(path, TParsingMainThread::kWorkerCount);
        FreeTraceAnalysisState();
        std::printf("log           %.1f MB, %d events\n", logMB, run.events);
        std::printf("time          %.2f s (import done after %.2f s)\n", run.seconds, run.importSeconds);
        std::printf("peak resident %.1f MB (%.2f x the log; aim: at most 3 x)\n", run.peakBytes / 1048576.0,
                    run.peakBytes / 1048576.0 / logMB);
        std::remove(path.c_str());
        return 0;
    }
    const std::string argument = compare ? argv[2] : argc > 1 ? argv[1] : "200";
    // An argument of digits alone is a size in megabytes, anything else a path; a file named 200
    // has to be given as ./200.
    const bool generate = argument.find_first_not_of("0123456789") == std::string::npos;
    std::string path = argument;
    if (generate) {
        std::cout << "writing " << argument << " MB of trace text..." << std::endl;
        path = WriteGeneratedTrace(std::stoul(argument));
    }
    // Measured on the file, not taken from the argument, since generated text runs slightly over.
    // A megabyte is 1048576 bytes throughout.
    const double megabytes = FileBytes(path) / 1048576.0;
    int status = 0;
    if (compare) {
        status = Compare(path);
    } else if (!generate) {
        ImportRun(path, TParsingMainThread::kWorkerCount);
        for (const std::string& row : TraceStatisticsRows()) std::cout << row << '\n';
        FreeTraceAnalysisState();
    } else {
        const RunFigures run = ImportRun(path, TParsingMainThread::kWorkerCount);
        std::vector<std::pair<int, double>> folds;
        // The folds reuse the events of the run above, so they stand between it and the freeing of
        // the state.
        for (int shards : {1, 2, 4, 8}) folds.emplace_back(shards, FoldAgain(shards));
        FreeTraceAnalysisState();
        std::printf("text          %.1f MB\n", megabytes);
        std::printf("events        %d\n", run.events);
        std::printf("time          %.2f s\n", run.seconds);
        // Uses the full time, up to the last event folded: 200 MB in 1.6 s gives 125 MB/s.
        std::printf("throughput    %.1f MB/s, %.0f events/s (aim: 100 MB/s)\n", megabytes / run.seconds, run.events / run.seconds);
        std::printf("parsed list   %.1f MB (%.2f x text)\n", run.parsedListBytes / 1048576.0, run.parsedListBytes / 1048576.0 / megabytes);
        std::printf("raw output    %.1f MB (%.2f x text)\n", run.rawOutputBytes / 1048576.0, run.rawOutputBytes / 1048576.0 / megabytes);
        std::printf("peak resident %.1f MB (%.2f x text; aim: below 2.5 x)\n", run.peakBytes / 1048576.0,
                    run.peakBytes / 1048576.0 / megabytes);
        std::printf("import done   %.2f s after the start, resident then %.2f x text\n", run.importSeconds,
                    run.residentAtImportEnd / 1048576.0 / megabytes);
        std::printf("thread CPU   ");
        for (const auto& [name, seconds] : run.cpu) std::printf(" %s %.2f s,", name.c_str(), seconds);
        std::printf("\n");
        std::printf("statistics fold alone, MB/s: ");
        // Divides the text size, not the size of the parsed events, by the fold time, so the rates
        // compare directly with the throughput above.
        for (const auto& [shards, seconds] : folds) std::printf(" %d shard%s %.0f,", shards, shards > 1 ? "s" : "", megabytes / seconds);
        std::printf(" (the program folds with %d)\n", TParsingStatisticThread::kStatisticShards);
        std::printf("workers       MB/s\n");
        for (int workers : {1, 2, 4, 8, 16}) {
            // Each worker count gets a full import with fresh state, freed before the next so that
            // the runs don't pile up in memory.
            const RunFigures scaled = ImportRun(path, workers);
            FreeTraceAnalysisState();
            std::printf("%7d       %.1f\n", workers, megabytes / scaled.seconds);
        }
    }
    // Removes only a file generated here; one named by the user is kept.
    if (generate) std::remove(path.c_str());
    return status;
}
