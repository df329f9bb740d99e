#pragma once
// The engine of one monitoring window, free of widgets: its set-up (profile, connection, version,
// queries, look-ups, first load, version alarms), the per-table refresh that merges each
// monitoring table into its record list, and the data refresh of one cycle.
//
// Ownership and threads: the window holds the engine through a shared pointer and so does the
// worker of a running cycle, so a worker that outlives its window still finds everything it
// touches. While a cycle runs (S.Update set) only that cycle touches the lists, the key lists, the
// computed fields and the alarm lists; the main thread reads them again once the cycle's result
// has reached it by a queued call.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "monitoring/MonitoringAggregation.h"
#include "monitoring/MonitoringAlarms.h"
#include "monitoring/MonitoringConnection.h"
#include "monitoring/MonitoringLog.h"
#include "monitoring/MonitoringProfile.h"
#include "monitoring/MonitoringQueries.h"
#include "monitoring/MonitoringRowConversion.h"
#include "monitoring/MonitoringRowSource.h"
#include "monitoring/MonitoringState.h"

// What the timer tick recorded on the main thread for the attachment refresh.
struct TCycleView {
    bool ShowProcesses = false;
    bool ShowClients = false;
    bool ShowRoles = false;
};

// What a data refresh hands to the main thread (plain values only).
struct TCycleOutcome {
    bool Ran = false;               // false: the connection was lost before it started
    bool Raised = false;            // D1 to D7 raised
    std::string ExceptionClass;
    std::string ExceptionMessage;
    bool WasConnected = false;      // the connection reported itself connected when it raised
    bool ConnectionLostError = false;
    bool Aborted = false;           // the connection was aborted under the cycle: it is lost
    int NextInterval = 0;           // milliseconds for tiUpdate
    bool MemoryEnough = true;
};

// The free physical memory a window needs to open and to go on refreshing: 201 MiB.
inline constexpr uint64_t kMinimumFreeMemory = 210763776ull;
// Opening: at least 201 MiB. After a cycle: more than 200 MiB, counted in whole MiB.
bool EnoughMemoryToOpen(uint64_t availableBytes);
bool EnoughMemoryToGoOn(uint64_t availableBytes);
// The next interval of tiUpdate after a refresh that took elapsed ms: the rest of the interval,
// or 500 ms when less than 50 ms remain.
int NextUpdateInterval(int UpdateInterval, uint32_t elapsed);
// The size of the transaction inventory in KiB for the gap between the next and the oldest
// interesting transaction.
int64_t TransactionInventorySize(int64_t PageSize, int64_t gap);

// What the set-up gives the window's labels.
struct TSetUpFacts {
    std::string DatabaseCaption;  // lblDatabase; names the layout keys and titles the alarm mails
    std::string WindowCaption;
    std::string DatabaseParameter;  // the connection's database, for the failure message
    std::string VersionLabel;     // "Firebird %s ODS %1.1f"
    std::string PageSizeLabel;    // "%1.0n Byte"
    std::string CacheSizeLabel;   // "%1.2n MB"
};

// The calls of the set-up into the window (all on the main thread).
struct TSetUpHooks {
    std::function<void(const std::string&)> Progress;  // a progress line; lets the events run
    std::function<void()> CreateGridColumns;           // step "Create Grid-Columns..."
    std::function<void()> ChangeLanguage;              // chart titles, after the profile is read
    std::function<TCycleView()> ShownAggregates;       // which aggregates the first load feeds
    std::function<void(const std::string&)> CaptionKnown;  // the window caption, once known
};

enum class TSetUpResult {
    Ready,          // tiUpdate may start
    MemoryShort,    // the warning is shown; nothing was created
    EndedAtOnce,    // password, connection or version failure: its message is shown
    Failed,         // an exception: reported; the progress window closes with the window
};

class TMonitoringEngine {
public:
    TMonitoringEngine();
    TMonitoringEngine(const TMonitoringEngine&) = delete;
    TMonitoringEngine& operator=(const TMonitoringEngine&) = delete;
    ~TMonitoringEngine();

    TMonitoringState S;
    TMonitoringOptions Opt;
    TMonitoringConnectionSettings ConnectionSettings;
    TFBVersionFlags Version;
    bool HandledAs40 = false;
    TCodeLookups Lookups;
    TFieldIndexes Fields;
    TRowConversion Conversion;
    TMonitoringAlarms Alarms;
    TAttachmentAggregation Aggregation;
    TTimingLog Log;
    TServerLogWatch ServerLog;
    std::shared_ptr<FbConnection> Connection;  // none when rows come from a recording

    // Set by the data refresh when it started; read by the window's time-out watch.
    std::atomic<uint64_t> CycleSerial{0};

    void SetRowSource(std::unique_ptr<TMonitoringRowSource> source);
    TMonitoringRowSource* RowSource() const { return source_.get(); }

    // Wires the lists into the converters, the alarms and the aggregation and takes over the
    // version flags; call once the version and the look-ups are known.
    void Bind();
    bool ShowTableStats() const { return Version.FB_Version_Greater_or_Equal_30 && Opt.OptShowTableStats; }

    // The set-up's engine steps, from the memory check to the commit after the version alarms.
    TSetUpResult SetUp(const QString& profileFile, int instanceNumber, const TSetUpHooks& hooks, TSetUpFacts& facts);

    // The first load of every table, the database facts and, with table statistics, one refresh.
    void FirstLoad(const TCycleView& view, TSetUpFacts& facts,
                   const std::function<void(const std::string&)>& progress = [](const std::string&) {});
    // The on-disk-structure and server-release alarms of the set-up.
    void RaiseVersionAlarms(const std::string& versionText, const std::function<void(const std::string&)>& progress);

    // The per-table refresh (each expects the read-only transaction of the cycle).
    void RefreshDatabases();
    void RefreshTransactions();
    void RefreshAttachments();
    void RefreshCompiledStatements();
    void RefreshStatements();
    void RefreshTableStats();

    // One data refresh (D1 to D9); raises nothing.
    TCycleOutcome DataRefresh(const TCycleView& view);

    // Cancels the call a cycle runs on the connection; any thread.
    void Cancel();

    // A worker cycle's hold on the connection, so that a hung cycle can be aborted and a finished
    // one never is. The main thread takes the hold before the worker starts; the worker gives it
    // back before it posts its result and learns whether it was aborted meanwhile.
    void HoldForWorker() { workerCall_ = kInCall; }
    bool ReleaseWorkerHold() { return workerCall_.exchange(kIdle) == kAborted; }
    bool WorkerHoldsConnection() const { return workerCall_ == kInCall; }
    // Main thread: aborts the connection when the worker still holds it; true when it did.
    bool AbortHeldCall();

    // Totals from the attachment rows of the cycle, for servers whose database row counts nothing.
    struct Sums {
        int64_t Reads = 0, Writes = 0, Fetches = 0, UsedMem = 0, AllocatedMem = 0;
    };
    const Sums& AttachmentSums() const { return attachmentSums_; }

private:
    void SetUpConnection(const std::string& password, const TSetUpHooks& hooks);
    void FillDatabaseFacts(const FbRow& row, TSetUpFacts& facts);
    RTableStats NewTableStats(const FbRow& row) const;
    void AddTableStatsKeys(const RTableStats& r);
    void LogRowsWithoutStatId(int count);
    void DatabaseRowValues(const FbRow& row);
    void ChooseTotals();
    void ComputeRates();
    void CheckDatabaseAlarms();
    void CheckSweepLimit();

    static constexpr int kIdle = 0, kInCall = 1, kAborted = 2;
    std::atomic<int> workerCall_{kIdle};
    struct Tables;  // the refreshed fields of each member, built for the server version
    std::unique_ptr<Tables> tables_;
    std::unique_ptr<TMonitoringRowSource> source_;
    FbRow lastDatabaseRow_;  // the databases query's current row, for the forced-writes alarm
    // ilLastTableStats equals ilCurrentTableStats: the last table-statistics refresh ran to its end.
    bool tableStatsKeysSettled_ = false;
    Sums attachmentSums_;
    TStatisticsBlockStarts starts_;
};
