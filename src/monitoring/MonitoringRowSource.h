#pragma once
// Where a monitoring window's cycles get their rows from: the server, through the window's
// connection and its read-only transaction, or a recording that tests and benchmarks script.
// The refresh reads one table at a time and gets all of its rows in the query's column order.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "monitoring/MonitoringQueries.h"
#include "platform/FbClient.h"

class TTimingLog;

enum class TMonitoringTable { Databases = 0, Transactions, Attachments, Statements, Compiled_Statements, TableStats };
inline constexpr int kMonitoringTableCount = 6;

class TMonitoringRowSource {
public:
    virtual ~TMonitoringRowSource() = default;

    // Commits the read-only transaction when it is active and starts it again.
    virtual void RestartTransaction() = 0;
    virtual void CommitTransaction() = 0;
    // Executes the table's query again and returns every row (valid until the next Fetch of it).
    virtual const std::vector<FbRow>& Fetch(TMonitoringTable table) = 0;
    // Rows of the server-time and version queries.
    virtual std::vector<FbRow> ServerTime() = 0;
    virtual std::vector<FbRow> FBVersion() = 0;
    // The plan of a statement text; raises nothing.
    virtual std::string ExecutionPlan(const std::string& sql) = 0;

    virtual bool Connected() const = 0;
    // A round trip; false when the server cannot be reached.
    virtual bool Ping() = 0;
    // Cancels the call that another thread runs; may be called from any thread.
    virtual void Cancel() = 0;
    // Ends that call at once, also against a server that no longer answers; the connection is
    // lost afterwards. Any thread.
    virtual void Abort() = 0;
};

// The rows from the server: one prepared query per table on the connection's read-only transaction.
class TFbRowSource : public TMonitoringRowSource {
public:
    TFbRowSource(std::shared_ptr<FbConnection> connection, const TMonitoringQueryTexts& texts, int MaxVarCharLength,
                 const TTimingLog* log);

    void RestartTransaction() override;
    void CommitTransaction() override;
    const std::vector<FbRow>& Fetch(TMonitoringTable table) override;
    std::vector<FbRow> ServerTime() override;
    std::vector<FbRow> FBVersion() override;
    std::string ExecutionPlan(const std::string& sql) override;
    bool Connected() const override;
    bool Ping() override;
    void Cancel() override;
    void Abort() override;

    FbConnection& connection() { return *connection_; }

private:
    std::shared_ptr<FbConnection> connection_;
    std::array<FbQuery, kMonitoringTableCount> queries_;
    int maxVarCharLength_;
    const TTimingLog* log_;
};

// Rows a test or benchmark sets per table; each Fetch returns what is set at that moment.
// Optionally queued: a table with queued snapshots hands out the next one at each Fetch and keeps
// the last. Failures can be scripted per table.
class TRecordedRowSource : public TMonitoringRowSource {
public:
    void Set(TMonitoringTable table, std::vector<FbRow> rows);
    std::vector<FbRow>& Rows(TMonitoringTable table) { return rows_[static_cast<size_t>(table)]; }
    void Queue(TMonitoringTable table, std::vector<FbRow> rows);
    // The next Fetch of the table raises an FbError with this message.
    void FailNextFetch(TMonitoringTable table, const std::string& message);

    std::vector<FbRow> ServerTimeRows;
    std::vector<FbRow> FBVersionRows;
    bool IsConnected = true;
    bool PingAnswers = true;
    int Restarts = 0;
    int Commits = 0;
    int Cancels = 0;
    std::atomic<int> Aborts{0};
    std::array<int, kMonitoringTableCount> Fetches{};

    void RestartTransaction() override { ++Restarts; }
    void CommitTransaction() override { ++Commits; }
    const std::vector<FbRow>& Fetch(TMonitoringTable table) override;
    std::vector<FbRow> ServerTime() override { return ServerTimeRows; }
    std::vector<FbRow> FBVersion() override { return FBVersionRows; }
    std::string ExecutionPlan(const std::string&) override { return {}; }
    bool Connected() const override { return IsConnected; }
    bool Ping() override { return PingAnswers; }
    void Cancel() override { ++Cancels; }
    void Abort() override { ++Aborts; }

private:
    std::array<std::vector<FbRow>, kMonitoringTableCount> rows_;
    std::array<std::deque<std::vector<FbRow>>, kMonitoringTableCount> queued_;
    std::array<std::string, kMonitoringTableCount> failures_;
};

// The query that reads the server's clock.
extern const char* const sqlGetServerTime;
