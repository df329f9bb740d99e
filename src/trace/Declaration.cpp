/*
 * Owns the lists, locks and flags that the threads of a trace analysis share, and moves raw lines
 * into the queue. CreateTraceAnalysisState must run before anything is appended, since the append
 * functions dereference LineQueue. Producers add under LineQueueLock and then notify
 * LineQueueChanged; a feeder facing a full queue waits on that same condition.
 * FreeTraceAnalysisState takes no lock, so no thread may still be using the lists when it runs.
 */
#include "trace/Declaration.h"

#include "platform/LogSink.h"

// The position is the TraceEventKind value, so names and enum must change together: evCloseCursor
// is 14 and entry 14 is CLOSE_CURSOR. evUnknown, 25, lies past the end and has no name.
const std::array<const char*, kTraceEventNameCount> TraceEventNames = {
    "TRACE_INIT", "TRACE_FINI", "START_SERVICE", "QUERY_SERVICE", "ATTACH_DATABASE", "DETACH_DATABASE",
    "START_TRANSACTION", "COMMIT_TRANSACTION", "ROLLBACK_TRANSACTION", "PREPARE_STATEMENT", "FREE_STATEMENT",
    "EXECUTE_STATEMENT_START", "EXECUTE_STATEMENT_FINISH", "FAILED EXECUTE_STATEMENT_FINISH", "CLOSE_CURSOR",
    "EXECUTE_PROCEDURE_START", "EXECUTE_PROCEDURE_FINISH", "EXECUTE_FUNCTION_START", "EXECUTE_FUNCTION_FINISH",
    "EXECUTE_TRIGGER_START", "EXECUTE_TRIGGER_FINISH", "SWEEP_START", "SWEEP_PROGRESS", "WARNING", "ERROR",
};

std::atomic<int> TraceSessionID{0};
std::atomic<bool> RawOutputOnly{false};
std::atomic<bool> TraceStopped{false};
std::array<TDigest, kTraceEventNameCount> EventNameDigests{};

TCriticalSection RawOutputLock;
TTraceLines* RawOutputList = nullptr;
TCriticalSection LineQueueLock;
TTraceLines* LineQueue = nullptr;
std::condition_variable_any LineQueueChanged;

TCriticalSection ParsedLock;
TParsedList* ParsedList = nullptr;
TParsedDataSource* ParsedDataSource = nullptr;

// One lock serves all five statistic lists below: each of their data sources is built with its
// address.
TCriticalSection StatisticLock;
TStatisticList* StatisticList = nullptr;
TStatisticDataSource* StatisticDataSource = nullptr;
THotspotStatementList* HotspotStatementList = nullptr;
THotspotStatementDataSource* HotspotStatementDataSource = nullptr;
THotspotProcedureList* HotspotProcedureList = nullptr;
THotspotProcedureDataSource* HotspotProcedureDataSource = nullptr;
THotspotTriggerList* HotspotTriggerList = nullptr;
THotspotTriggerDataSource* HotspotTriggerDataSource = nullptr;
TTableStatisticList* TableStatisticList = nullptr;
TTableStatisticDataSource* TableStatisticDataSource = nullptr;

std::function<void()> StopTraceCallback;
std::function<void(const std::string&, const std::string&)> TraceThreadExceptionHandler;

void ComputeEventNameDigests()
{
    for (int i = 0; i < kTraceEventNameCount; ++i) EventNameDigests[size_t(i)] = Md5Digest(TraceEventNames[size_t(i)]);
}

void CreateTraceAnalysisState()
{
    // Drops any earlier state first, so a repeated call leaks nothing. This also clears
    // StopTraceCallback, so a callback has to be set after this function has run, not before.
    FreeTraceAnalysisState();
    TraceSessionID = 0;
    RawOutputOnly = false;
    TraceStopped = false;
    LineQueue = new TTraceLines(2000000);
    RawOutputList = new TTraceLines(2000000);
    ParsedList = new TParsedList;
    ParsedDataSource = new TParsedDataSource(ParsedList, ParsedColumns(), &ParsedLock);
    StatisticList = new TStatisticList;
    StatisticDataSource = new TStatisticDataSource(StatisticList, StatisticColumns(), &StatisticLock);
    HotspotStatementList = new THotspotStatementList;
    HotspotStatementDataSource =
        new THotspotStatementDataSource(HotspotStatementList, HotspotStatementColumns(), &StatisticLock);
    HotspotProcedureList = new THotspotProcedureList;
    HotspotProcedureDataSource =
        new THotspotProcedureDataSource(HotspotProcedureList, HotspotProcedureColumns(), &StatisticLock);
    HotspotTriggerList = new THotspotTriggerList;
    HotspotTriggerDataSource = new THotspotTriggerDataSource(HotspotTriggerList, HotspotTriggerColumns(), &StatisticLock);
    TableStatisticList = new TTableStatisticList;
    TableStatisticDataSource =
        new TTableStatisticDataSource(TableStatisticList, TableStatisticColumns(), &StatisticLock);
}

namespace {
template <class T>
void FreeAndNil(T*& p)
{
    delete p;
    p = nullptr;
}
}  // namespace

void FreeTraceAnalysisState()
{
    // Each data source was built on its list's pointer, so it goes before that list. Deleting null
    // does nothing and each pointer ends up null, so a second call, or one before any creation, is
    // harmless.
    FreeAndNil(ParsedDataSource);
    FreeAndNil(ParsedList);
    FreeAndNil(StatisticDataSource);
    FreeAndNil(StatisticList);
    FreeAndNil(HotspotStatementDataSource);
    FreeAndNil(HotspotStatementList);
    FreeAndNil(HotspotProcedureDataSource);
    FreeAndNil(HotspotProcedureList);
    FreeAndNil(HotspotTriggerDataSource);
    FreeAndNil(HotspotTriggerList);
    FreeAndNil(TableStatisticDataSource);
    FreeAndNil(TableStatisticList);
    FreeAndNil(RawOutputList);
    FreeAndNil(LineQueue);
    StopTraceCallback = nullptr;
}

void AppendToLineQueue(std::string_view line)
{
    {
        std::lock_guard<TCriticalSection> lock(LineQueueLock);
        LineQueue->Add(line);
    }
    LineQueueChanged.notify_all();
}

void AppendToLineQueue(const TTraceLines& lines, size_t from, size_t count)
{
    {
        std::lock_guard<TCriticalSection> lock(LineQueueLock);
        for (size_t i = from; i < from + count && i < lines.Count(); ++i) LineQueue->Add(lines[i]);
    }
    LineQueueChanged.notify_all();
}

size_t FeedLinesToQueue(const TTraceLines& lines, const std::atomic<bool>& abort)
{
    constexpr size_t kQueueBound = 50000, kBatch = 10000;
    size_t next = 0;
    while (next < lines.Count() && !abort) {
        {
            std::unique_lock<TCriticalSection> lock(LineQueueLock);
            // Checked once per batch, so the queue can pass the bound: at 49,999 lines a full
            // batch still goes in, giving 59,999.
            if (LineQueue->Count() >= kQueueBound) {
                // The main parsing thread notifies when it has taken the queue's lines; the time
                // limit only keeps an abort from waiting on a parser that is itself aborted.
                LineQueueChanged.wait_for(lock, std::chrono::milliseconds(20));
                // The wait may end by notice, by timeout or spuriously, so the abort flag and the
                // queue's size are both tested again.
                continue;
            }
            // 25,000 lines go in as 10,000, 10,000 and 5,000; the lock is released between batches
            // so the parser can take lines.
            const size_t end = std::min(lines.Count(), next + kBatch);
            while (next < end && !abort) LineQueue->AddFrom(lines, next++);
        }
        LineQueueChanged.notify_all();
    }
    // Less than lines.Count() only when abort ended the feeding early.
    return next;
}
