#pragma once
// Turns the current row of a monitoring query into a new record and appends it to its list: code
// texts looked up, table-scan and cache-hit percentages derived, one-line copies of the long texts
// made, the list kept in key order, and the follow-ups of a new row started (the aggregates and the
// invalid-character-set alarm for attachments, the plan and the SQL statistics for statements).
// Called for rows whose key is not listed yet: by the set-up's first load and by the per-table
// refresh. A row is the query's fetched columns in the order its text selects them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "monitoring/MonitoringQueries.h"
#include "platform/FbClient.h"

struct RStatisticsBlock;
class TDatabasesList;
class TTransactionsList;
class TAttachmentsList;
class TStatementsList;
class TCompiledStatementsList;
class TSQLList;
class TAttachmentAggregation;
class TMonitoringAlarms;

// Every CR LF and then every LF made one blank, then each pair of blanks one blank in a single
// left-to-right pass; a lone CR stays.
std::string OneLineText(const std::string& text);

// The file name of a client program path: the part after its last "\" or ":", lower-cased.
std::string ProcessFileName(const std::string& path);

// The statistics block of a row from its start column; on 2.5 the counters from Record_Locks on
// are 0, on 3.0 Record_IMGC stays Empty. allCounters reads all 23 columns whatever the version.
void ReadStatisticsBlock(RStatisticsBlock& r, const FbRow& row, int start, const TFBVersionFlags& version,
                         bool allCounters = false);
// TableScan and CacheHitRatio of the record's counters, each 0 when its divisor is 0.
void DerivePercentages(RStatisticsBlock& r);

class TRowConversion {
public:
    struct Bindings {
        TDatabasesList* DatabasesList = nullptr;
        TTransactionsList* TransactionsList = nullptr;
        TAttachmentsList* AttachmentsList = nullptr;
        TStatementsList* StatementsList = nullptr;
        TCompiledStatementsList* CompiledStatementsList = nullptr;
        TSQLList* SQLList = nullptr;
        TAttachmentAggregation* Aggregation = nullptr;
        TMonitoringAlarms* Alarms = nullptr;
        std::vector<int64_t>* ilAlmInvalidCharset = nullptr;
        const TCodeLookups* Lookups = nullptr;
        // The plan of a statement text (never executed); raises nothing.
        std::function<std::string(const std::string&)> GetExecutionPlan;
    };

    TRowConversion() = default;
    explicit TRowConversion(Bindings b) : b_(std::move(b)) {}
    void bind(Bindings b) { b_ = std::move(b); }

    TFBVersionFlags Version;
    bool AlmInvalidCharset = false;
    // Which of the processes, clients and roles aggregates are shown: recorded on the main thread
    // by the timer tick before a cycle, read from the controls by the set-up's first load.
    bool ShowProcesses = false;
    bool ShowClients = false;
    bool ShowRoles = false;

    // Written by AddDatabaseRow.
    double DisplayTableScan = 0;
    double DisplayCacheHitRatio = 0;

    void AddDatabaseRow(const FbRow& row);
    void AddTransactionRow(const FbRow& row);
    void AddAttachmentRow(const FbRow& row);
    void AddStatementRow(const FbRow& row);
    void AddCompiledStatementRow(const FbRow& row);  // servers 5.0 and later

private:
    Bindings b_;
};
