/*
 * Supplies monitoring rows either from a Firebird connection or from lists scripted in memory.
 * TFbRowSource gives its queries their texts once, in the constructor, and later opens them on the
 * connection's read-only transaction, so a fetch sees what that transaction sees.
 * TRecordedRowSource needs no server: its Fetch looks first for a scripted failure, then for a
 * queued snapshot, and otherwise returns the rows it already holds.
 */
#include "monitoring/MonitoringRowSource.h"

#include "monitoring/MonitoringLog.h"
#include "monitoring/MonitoringPlan.h"

const char* const sqlGetServerTime = "SELECT CURRENT_TIMESTAMP FROM RDB$DATABASE";

TFbRowSource::TFbRowSource(std::shared_ptr<FbConnection> connection, const TMonitoringQueryTexts& texts,
                           int MaxVarCharLength, const TTimingLog* log)
    : connection_(std::move(connection)), maxVarCharLength_(MaxVarCharLength), log_(log)
{
    // The order must match TMonitoringTable, because Fetch uses the enum value as the index into
    // queries_. A table with an empty text gets no SQL at all.
    const TQueryLines* lines[kMonitoringTableCount] = {&texts.Databases,  &texts.Transactions,
                                                       &texts.Attachments, &texts.Statements,
                                                       &texts.Compiled_Statements, &texts.TableStats};
    for (int i = 0; i < kMonitoringTableCount; ++i)
        if (!lines[i]->empty()) queries_[static_cast<size_t>(i)].setSqlLines(*lines[i]);
}

void TFbRowSource::RestartTransaction()
{
    // Firebird keeps the monitoring tables stable within a transaction, so without the commit and
    // new start the queries would return the same figures again.
    FbTransaction& ro = connection_->readOnly();
    ro.commit();
    ro.start();
}

void TFbRowSource::CommitTransaction() { connection_->readOnly().commit(); }

const std::vector<FbRow>& TFbRowSource::Fetch(TMonitoringTable table)
{
    FbQuery& q = queries_[static_cast<size_t>(table)];
    q.open(connection_->readOnly());
    return q.rows();
}

std::vector<FbRow> TFbRowSource::ServerTime()
{
    FbQuery q(sqlGetServerTime);
    q.open(connection_->readOnly());
    return q.rows();
}

std::vector<FbRow> TFbRowSource::FBVersion()
{
    FbQuery q;
    q.setSqlLines({sqlGetFBVersion[0], sqlGetFBVersion[1], sqlGetFBVersion[2], sqlGetFBVersion[3]});
    q.open(connection_->readOnly());
    return q.rows();
}

std::string TFbRowSource::ExecutionPlan(const std::string& sql)
{
    return GetExecutionPlan(connection_->readOnly(), sql, maxVarCharLength_, log_);
}

bool TFbRowSource::Connected() const { return connection_->connected(); }

bool TFbRowSource::Ping()
{
    try {
        connection_->ping();
        return true;
    } catch (...) {
        return false;
    }
}

void TFbRowSource::Cancel() { connection_->cancel(); }

void TFbRowSource::Abort() { connection_->abort(); }

void TRecordedRowSource::Set(TMonitoringTable table, std::vector<FbRow> rows)
{
    rows_[static_cast<size_t>(table)] = std::move(rows);
}

void TRecordedRowSource::Queue(TMonitoringTable table, std::vector<FbRow> rows)
{
    queued_[static_cast<size_t>(table)].push_back(std::move(rows));
}

void TRecordedRowSource::FailNextFetch(TMonitoringTable table, const std::string& message)
{
    failures_[static_cast<size_t>(table)] = message;
}

const std::vector<FbRow>& TRecordedRowSource::Fetch(TMonitoringTable table)
{
    const auto i = static_cast<size_t>(table);
    ++Fetches[i];
    // A scripted failure is raised once: it is cleared before the throw, and a queued snapshot
    // stays in place for the following Fetch. An empty message counts as no failure.
    if (!failures_[i].empty()) {
        const std::string message = failures_[i];
        failures_[i].clear();
        throw FbError("FbError", message);
    }
    // With A and B queued, three fetches return A, B and B, since the last snapshot stays in
    // rows_.
    if (!queued_[i].empty()) {
        rows_[i] = std::move(queued_[i].front());
        queued_[i].pop_front();
    }
    return rows_[i];
}
