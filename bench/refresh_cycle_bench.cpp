// Client time of one data refresh over a recorded row source: 1,000 attachments, 5,000
// transactions, 10,000 statements and 100,000 table-statistics rows; 5% of the rows change per
// cycle, and every 50th cycle the server renumbers the stat IDs of a tenth of the table-statistics
// rows (objects came and went). Two cases, each in a process of its own so that their memory
// figures stay apart: every statement whose counters move raises its slow-statement and table-scan
// alarms (the worst case), and only 5% of the statements do. As the display refresh does, the queue of new alarms is
// emptied after every cycle. Prints the median and p99 per cycle and the resident memory after the
// first cycle, after the last cycle that raised an alarm, and after the last cycle. Aims: a median
// under 20 ms and a p99 under 40 ms per cycle; memory flat once alarms stop being raised.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "../tests/monitoring/RecordedEngine.h"
#include "monitoring/MonitoringEngine.h"
#include "platform/MemoryStatus.h"
#include "platform/MessageLayer.h"

namespace {

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// CPU time of this thread: on a shared machine the wall clock also counts the waits for a core.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

FbRow Row(size_t columns) { return FbRow(columns, Variant::fromInt64(0)); }

// One case: the statements of which alarmedPercent per cent raise the slow-statement and the
// table-scan alarm once their counters move; the others carry no start time and read so many
// records through an index that their table scan stays below the limit.
int RunCase(int cycles, int alarmedPercent)
{
    SetMemoryStatus(std::make_shared<FixedMemoryStatus>(8ull << 30));
    TMonitoringEngine e;
    const TMonitoringQueryTexts q = PrepareRecordedEngine(e);
    auto owned = std::make_unique<TRecordedRowSource>();
    TRecordedRowSource& src = *owned;
    e.SetRowSource(std::move(owned));
    e.Bind();

    const auto width = [](const TQueryLines& lines) {
        size_t n = 0;
        bool select = false;
        for (const auto& l : lines) {
            if (l == "SELECT") select = true;
            else if (l == "FROM") break;
            else if (select) ++n;
        }
        return n;
    };
    FbRow db = Row(width(q.Databases));
    db[0] = "/data/bench.fdb";
    db[1] = 8192;
    db[7] = Variant::fromInt64(100000);
    src.Set(TMonitoringTable::Databases, {db});

    auto& tr = src.Rows(TMonitoringTable::Transactions);
    for (int i = 0; i < 5000; ++i) {
        FbRow r = Row(width(q.Transactions));
        r[0] = Variant::fromInt64(90000 + i);
        r[1] = Variant::fromInt64(i % 1000 + 1);
        r[2] = 1;
        tr.push_back(r);
    }
    auto& at = src.Rows(TMonitoringTable::Attachments);
    for (int i = 0; i < 1000; ++i) {
        FbRow r = Row(width(q.Attachments));
        r[0] = Variant::fromInt64(i + 1);
        r[2] = 1;
        r[4] = "USER" + std::to_string(i % 20);
        r[9] = 4;
        r[12] = "/usr/bin/app" + std::to_string(i % 50);
        at.push_back(r);
    }
    auto& st = src.Rows(TMonitoringTable::Statements);
    for (int i = 0; i < 10000; ++i) {
        FbRow r = Row(width(q.Statements));
        r[0] = Variant::fromInt64(i + 1);
        r[1] = Variant::fromInt64(i % 1000 + 1);
        r[2] = Variant::fromInt64(90000 + i % 5000);
        r[3] = 0;
        r[4] = Variant();
        r[5] = "select * from table_" + std::to_string(i % 300) + " where id = ?";
        if (i % 100 >= alarmedPercent) {
            r[4] = Variant::null();  // no start time: never a slow statement
            r[r.size() - 13] = Variant::fromInt64(int64_t{1} << 40);
        }
        st.push_back(r);
    }
    auto& ts = src.Rows(TMonitoringTable::TableStats);
    for (int i = 0; i < 100000; ++i) {
        FbRow r = Row(width(q.TableStats));
        r[0] = Variant::fromInt64(1000 + i / 100);
        r[1] = 2;
        r[2] = "TABLE_" + std::to_string(i % 100);
        r[3] = Variant::fromInt64(500000 + i);
        ts.push_back(r);
    }

    TSetUpFacts facts;
    e.Log.OptLogEvent = std::getenv("VARKEST_BENCH_LOG") != nullptr;
    e.FirstLoad({}, facts);

    std::mt19937 random(42);
    std::vector<std::vector<FbRow>*> tables = {&tr, &at, &st, &ts};
    std::vector<double> ms, cpuMs;
    long firstRss = 0, lastAlarmRss = 0;
    int lastAlarmCycle = -1;
    int64_t counter = 1;
    for (int c = 0; c < cycles; ++c) {
        for (auto* rows : tables) {
            std::uniform_int_distribution<size_t> pick(0, rows->size() - 1);
            const size_t changes = rows->size() / 20;
            for (size_t k = 0; k < changes; ++k) {
                FbRow& r = (*rows)[pick(random)];
                r[rows == &ts ? 4 : r.size() - 14] = Variant::fromInt64(++counter);  // a read counter
            }
        }
        if (c > 0 && c % 50 == 0)
            for (int i = 0; i < 10000; ++i) ts[static_cast<size_t>(i)][0] = Variant::fromInt64(ts[static_cast<size_t>(i)][0].toInt64() + 1);
        const int alarmsBefore = e.S.AlarmsList.Count();
        const auto t0 = std::chrono::steady_clock::now();
        const double cpu0 = ThreadCpuMs();
        e.S.Update = true;
        const TCycleOutcome out = e.DataRefresh({});
        const double cpu1 = ThreadCpuMs();
        const auto t1 = std::chrono::steady_clock::now();
        // What the cycle's main-thread step does with the updated alarms and the display refresh
        // with the queue (its mails and balloons left out).
        e.Alarms.ResolveRefreshAlarm(-1, false, false);
        e.S.EmailAlarmList.clear();
        e.Alarms.AlarmChanged = false;
        if (out.Raised) {
            std::fprintf(stderr, "cycle %d raised: %s\n", c, out.ExceptionMessage.c_str());
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        cpuMs.push_back(cpu1 - cpu0);
        if (c == 0) firstRss = ResidentKiB();
        if (e.S.AlarmsList.Count() != alarmsBefore) {
            lastAlarmCycle = c;
            lastAlarmRss = ResidentKiB();
        }
    }
    const long lastRss = ResidentKiB();
    const auto medianAndP99 = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::pair(v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]);
    };
    const auto [median, p99] = medianAndP99(ms);
    const auto [cpuMedian, cpuP99] = medianAndP99(cpuMs);
    std::printf("refresh cycle, %d%% of the statements alarmed: %d cycles, 1000 attachments, 5000 transactions, "
                "10000 statements, 100000 table stats\n",
                alarmedPercent, cycles);
    std::printf("  client time per cycle: median %.2f ms, p99 %.2f ms (aims: 20 ms, 40 ms); CPU time: median %.2f ms, "
                "p99 %.2f ms\n",
                median, p99, cpuMedian, cpuP99);
    std::printf("  resident memory: after first cycle %ld KiB, after cycle %d (last new alarm) %ld KiB, after last "
                "cycle %ld KiB\n",
                firstRss, lastAlarmCycle, lastAlarmRss, lastRss);
    std::printf("  alarms: %d; table statistics rows kept: %d\n", e.S.AlarmsList.Count(), e.S.TableStatsList.Count());
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 1000;
    int failed = 0;
    for (const int alarmedPercent : {100, 5}) {
        const pid_t child = fork();
        if (child == 0) _exit(RunCase(cycles, alarmedPercent));
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failed = 1;
    }
    return failed;
}
