#pragma once
// The shared analysis state of the trace window: the lists through which the trace-tool reader,
// the import, the parser threads and the window exchange lines, events and statistics, and the
// locks that guard them. CreateTraceAnalysisState makes it when the window opens and
// FreeTraceAnalysisState drops it when the window closes, after the main parsing thread ended.
//
// Lock order: RawOutputLock before LineQueueLock before ParsedLock; StatisticLock and a worker's
// event lock are never held together with another lock.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <string>

#include "trace/HotspotProcedureClasses.h"
#include "trace/HotspotStatementClasses.h"
#include "trace/HotspotTriggerClasses.h"
#include "trace/ParsedClasses.h"
#include "trace/StatisticClasses.h"
#include "trace/TableStatisticClasses.h"
#include "trace/TraceLines.h"
#include "trace/TraceText.h"

// The 25 trace event names in the order of EventNameDigests.
enum TraceEventKind : int {
    evTraceInit, evTraceFini, evStartService, evQueryService, evAttachDatabase, evDetachDatabase,
    evStartTransaction, evCommitTransaction, evRollbackTransaction, evPrepareStatement, evFreeStatement,
    evExecuteStatementStart, evExecuteStatementFinish, evFailedExecuteStatementFinish, evCloseCursor,
    evExecuteProcedureStart, evExecuteProcedureFinish, evExecuteFunctionStart, evExecuteFunctionFinish,
    evExecuteTriggerStart, evExecuteTriggerFinish, evSweepStart, evSweepProgress, evWarning, evError,
    evUnknown
};
inline constexpr int kTraceEventNameCount = 25;
extern const std::array<const char*, kTraceEventNameCount> TraceEventNames;

extern std::atomic<int> TraceSessionID;
extern std::atomic<bool> RawOutputOnly;
extern std::atomic<bool> TraceStopped;
// MD5 digests of the 25 event names; filled by the main parsing thread's constructor.
extern std::array<TDigest, kTraceEventNameCount> EventNameDigests;
void ComputeEventNameDigests();

extern TCriticalSection RawOutputLock;
extern TTraceLines* RawOutputList;
extern TCriticalSection LineQueueLock;
extern TTraceLines* LineQueue;
// Signalled (with LineQueueLock released or held) after lines were added to LineQueue, so the main
// parsing thread wakes at once; notified by the main parsing thread when it has emptied the queue.
extern std::condition_variable_any LineQueueChanged;

extern TCriticalSection ParsedLock;
extern TParsedList* ParsedList;
extern TParsedDataSource* ParsedDataSource;

extern TCriticalSection StatisticLock;
extern TStatisticList* StatisticList;
extern TStatisticDataSource* StatisticDataSource;
extern THotspotStatementList* HotspotStatementList;
extern THotspotStatementDataSource* HotspotStatementDataSource;
extern THotspotProcedureList* HotspotProcedureList;
extern THotspotProcedureDataSource* HotspotProcedureDataSource;
extern THotspotTriggerList* HotspotTriggerList;
extern THotspotTriggerDataSource* HotspotTriggerDataSource;
extern TTableStatisticList* TableStatisticList;
extern TTableStatisticDataSource* TableStatisticDataSource;

// Called once per arming of the automatic stop, on the main parsing thread. It must not block:
// the window queues its reaction to its own thread.
extern std::function<void()> StopTraceCallback;
// Where an exception that escaped a pass of a parser thread goes, on that thread; the window
// queues the report to its own thread. By default the text goes to the debug output.
extern std::function<void(const std::string& threadName, const std::string& message)> TraceThreadExceptionHandler;

void CreateTraceAnalysisState();
void FreeTraceAnalysisState();

// Appends lines to LineQueue under its lock and wakes the main parsing thread.
void AppendToLineQueue(std::string_view line);
void AppendToLineQueue(const TTraceLines& lines, size_t from, size_t count);

// The import's feeding of a loaded log into LineQueue: while lines remain and abort is not set,
// up to 10,000 lines per turn of the lock while the queue holds fewer than 50,000. A full queue
// waits until the main parsing thread has taken its lines. Returns the number of lines fed.
size_t FeedLinesToQueue(const TTraceLines& lines, const std::atomic<bool>& abort);
