// Throughput and memory of the trace parser pipeline, fed as the import feeds it.
//
//   trace_pipeline_bench [MB]      writes a generated trace text of MB megabytes (default 200) to a
//                                  temporary file, imports it and prints MB/s, events/s and the
//                                  peak resident memory
//   trace_pipeline_bench FILE      parses FILE and prints the statistics lists, one row a line
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

#include "trace/Declaration.h"
#include "trace/Parsing.h"
#include "trace/TraceReport.h"

namespace {

size_t PeakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

const char* kSep = "-------------------------------------------------------------------------------";
const char* kTableHeader =
    "Table                             Natural     Index    Update    Insert    Delete   Backout     Purge   Expunge";

std::string Pad(const std::string& s, size_t width, bool left)
{
    if (s.size() >= width) return s;
    return left ? s + std::string(width - s.size(), ' ') : std::string(width - s.size(), ' ') + s;
}

// One event of the forms the fixtures hold, varied by its number.
void WriteEvent(std::string& out, uint64_t n)
{
    const unsigned db = n % 3, sqlNo = n % 997, table = n % 23, att = 10 + n % 50, tra = 1000 + n % 400;
    char header[96];
    std::snprintf(header, sizeof header, "2024-03-01T%02u:%02u:%02u.%04u (4410:0x7f11c0012340) ", unsigned(n / 3600000 % 24),
                  unsigned(n / 60000 % 60), unsigned(n / 1000 % 60), unsigned(n % 1000 * 10));
    const std::string attachment = "\t/srv/db/shop" + std::to_string(db) + ".fdb (ATT_" + std::to_string(att) +
                                   ", APP_USER:R_SALES, UTF8, TCPv4:10.0.0." + std::to_string(att) + "/5" +
                                   std::to_string(att) + "12)\n\t/opt/shop/bin/shopd:" + std::to_string(2000 + att) + "\n";
    const std::string transaction = "\t\t(TRA_" + std::to_string(tra) + ", READ_COMMITTED | REC_VERSION | WAIT | READ_WRITE)\n";
    const std::string sql = "SELECT O.ID, O.AMOUNT, C.NAME\n  FROM ORDERS_" + std::to_string(table) +
                            " O\n  JOIN CUSTOMER C ON C.ID = O.CUSTOMER_ID\n WHERE O.STATE = " + std::to_string(sqlNo) + "\n";
    const std::string tableRow = Pad("ORDERS_" + std::to_string(table), 31, true) + Pad(std::to_string(n % 90), 10, false) +
                                 Pad(std::to_string(n % 7), 10, false) + "\n";
    switch (n % 10) {
    case 0:
        out += header + std::string("PREPARE_STATEMENT\n") + attachment + transaction + "\nStatement " + std::to_string(sqlNo) +
               ":\n" + kSep + "\n" + sql + "^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n" +
               "PLAN JOIN (O INDEX (ORDERS_STATE), C INDEX (PK_CUSTOMER))\n      1 ms\n\n";
        break;
    case 1:
    case 2:
    case 3: {
        const bool finish = n % 10 != 1;
        out += header + std::string(finish ? "EXECUTE_STATEMENT_FINISH\n" : "EXECUTE_STATEMENT_START\n") + attachment +
               transaction + "\nStatement " + std::to_string(sqlNo) + ":\n" + kSep + "\n" + sql +
               "^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n" +
               "PLAN JOIN (O INDEX (ORDERS_STATE), C INDEX (PK_CUSTOMER))\n\nparam0 = integer, \"" + std::to_string(n % 10007) +
               "\"\n\n";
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

std::string WriteGeneratedTrace(size_t megabytes)
{
    const char* dir = std::getenv("TMPDIR");
    const std::string path = std::string(dir ? dir : "/tmp") + "/trace_pipeline_bench_" + std::to_string(getpid()) + ".log";
    std::ofstream file(path, std::ios::binary);
    file << "Trace session ID 42 started\n";
    std::string chunk;
    size_t written = 0;
    for (uint64_t n = 0; written < megabytes << 20; ++n) {
        WriteEvent(chunk, n);
        if (chunk.size() > (1 << 20)) {
            file << chunk;
            written += chunk.size();
            chunk.clear();
        }
    }
    file << chunk << "Trace session ID 42 stopped\n";
    return path;
}

// As the import does: the file into RawOutputList, then its lines into LineQueue in batches.
size_t ImportFile(const std::string& path, TParsingMainThread& main)
{
    TTraceLines copy;
    size_t bytes = 0;
    {
        std::lock_guard<TCriticalSection> lock(RawOutputLock);
        std::ifstream file(path, std::ios::binary);
        TTraceLineSplitter splitter;
        std::string buffer(1 << 20, '\0');
        while (file.read(buffer.data(), std::streamsize(buffer.size())) || file.gcount() > 0) {
            bytes += size_t(file.gcount());
            splitter.Feed(std::string_view(buffer.data(), size_t(file.gcount())),
                          [](std::string_view line) { RawOutputList->Add(line); });
        }
        if (splitter.HasPending()) RawOutputList->Add(splitter.TakePending());
        copy = *RawOutputList;  // shares the line chunks
    }
    const std::atomic<bool> abort{false};
    FeedLinesToQueue(copy, abort);
    while (!TraceStopped || !main.ThreadIsIdle()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool parseFile = argc > 1 && std::string(argv[1]).find_first_not_of("0123456789") != std::string::npos;
    const size_t megabytes = argc > 1 && !parseFile ? std::stoul(argv[1]) : 200;
    std::string path = parseFile ? argv[1] : "";
    if (!parseFile) {
        std::cout << "writing " << megabytes << " MB of trace text..." << std::endl;
        path = WriteGeneratedTrace(megabytes);
    }

    CreateTraceAnalysisState();
    const size_t baseline = PeakResidentBytes();
    size_t bytes = 0;
    int events = 0;
    double seconds = 0;
    {
        TParsingMainThread main;
        main.Start();
        main.SetCountOfAutomaticStopEvents(0, true);
        main.ResetAborting();
        const auto start = std::chrono::steady_clock::now();
        bytes = ImportFile(path, main);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        {
            std::lock_guard<TCriticalSection> lock(ParsedLock);
            events = ParsedList->Count();
        }
        main.Terminate();
        main.WaitFor();
    }
    if (parseFile) {
        for (const std::string& row : TraceStatisticsRows()) std::cout << row << '\n';
    } else {
        const size_t peak = PeakResidentBytes();
        std::printf("text          %.1f MB\n", bytes / 1048576.0);
        std::printf("events        %d\n", events);
        std::printf("time          %.2f s\n", seconds);
        std::printf("throughput    %.1f MB/s, %.0f events/s\n", bytes / 1048576.0 / seconds, events / seconds);
        std::printf("parsed list   %.1f MB\n", ParsedList->MemoryBytes() / 1048576.0);
        std::printf("peak resident %.1f MB (%.2f x text; %.1f MB before the import)\n", peak / 1048576.0,
                    double(peak) / double(bytes), baseline / 1048576.0);
        std::remove(path.c_str());
    }
    FreeTraceAnalysisState();
    return 0;
}
