#pragma once
// The six monitoring queries of a window, built once for the connected server version, the code
// look-ups that turn the monitoring tables' numeric codes into texts, and the column positions
// through which the refresh and the row converters find the key columns.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "monitoring/MonitoringConnection.h"
#include "platform/FbClient.h"

struct TQueryOptions {
    TFBVersionFlags Version;
    int MaxVarCharLength = 8191;
    bool isCharsetUTF8 = false;
    bool isCharsetNone = false;
    bool OptShowStatementCharsetNONE = false;
    bool OptShowTableStats = true;
};

// A query text is a list of lines; the server gets them joined with CR LF.
using TQueryLines = std::vector<std::string>;
std::string JoinQueryLines(const TQueryLines& lines);

struct TMonitoringQueryTexts {
    TQueryLines Databases;
    TQueryLines Transactions;
    TQueryLines Attachments;
    TQueryLines Statements;
    TQueryLines Compiled_Statements;  // empty below 5.0
    TQueryLines TableStats;
};

// BuildMonitoringQueries: the texts for the connected server.
TMonitoringQueryTexts BuildMonitoringQueries(const TQueryOptions& options);
// The counter columns that end the databases, transactions, attachments and statements queries.
TQueryLines StatisticsBlockLines(const TFBVersionFlags& version);

// Where the statistics block starts in each query's result columns.
struct TStatisticsBlockStarts {
    int Databases = 0;
    int Transactions = 13;
    int Attachments = 0;
    int Statements = 0;
    int Compiled_Statements = 7;
};
TStatisticsBlockStarts StatisticsBlockStarts(const TFBVersionFlags& version);

// Code look-up lists: the text of code c is entry c. A list its condition excludes is absent.
struct TCodeLookups {
    std::vector<std::string> slState;
    std::vector<std::string> slIsolationMode;
    std::vector<std::string> slShutdownMode;
    std::vector<std::string> slBackupState;
    std::optional<std::vector<std::string>> slSystemFlag;   // 3.0 and later
    std::optional<std::vector<std::string>> slCryptState;   // 4.0 and later
    std::optional<std::vector<std::string>> slReplicaMode;  // 4.0 and later
    std::optional<std::vector<std::string>> slObjectType;   // 5.0 and later
    std::vector<std::string> slCharacterSet;                // index = character-set ID
};

// The text of code c of a list; a code the list does not hold gives "Code c" instead of an error,
// so an unknown code of a newer server cannot fail every cycle.
std::string LookupText(const std::vector<std::string>& list, const Variant& code);

// The look-up query texts.
extern const char* const sqlGetStates;       // RDB$TYPES by :FieldName
extern const char* const sqlGetCharaterSet;  // RDB$CHARACTER_SETS by ID

// The fixed names of the system flags when RDB$TYPES has none.
std::vector<std::string> DefaultSystemFlagNames();
// The character-set list from rows of (ID, name): name n at index n, gaps as empty texts.
std::vector<std::string> CharacterSetList(const std::vector<FbRow>& rows);
// A code list from rows of (code, name) in code order: the names without trailing blanks.
std::vector<std::string> CodeList(const std::vector<FbRow>& rows);

// LoadCodeLookups: fills the lists in the read-only transaction tr, with its progress lines.
TCodeLookups LoadCodeLookups(FbTransaction& tr, const TFBVersionFlags& version,
                             const std::function<void(const std::string&)>& progress);

// SetFieldIndexes: the column positions; a field no rule sets stays 0.
struct TFieldIndexes {
    int FieldIndexDatabaseDatabaseName = 0;
    int FieldIndexDatabaseOldestTransaction = 0;
    int FieldIndexDatabaseOldestActive = 0;
    int FieldIndexDatabaseOldestSnapshot = 0;
    int FieldIndexDatabaseNextTransaction = 0;
    int FieldIndexDatabaseShutdownMode = 0;
    int FieldIndexDatabaseStatID = 0;
    int FieldIndexDatabaseBackupState = 0;
    int FieldIndexDatabaseCryptState = 0;
    int FieldIndexDatabaseNextAttachment = 0;
    int FieldIndexDatabaseNextStatement = 0;
    int FieldIndexDatabaseReplicaMode = 0;
    int FieldIndexTransactionsTransactionID = 0;
    int FieldIndexTransactionsAttachmentID = 0;
    int FieldIndexTransactionsState = 0;
    int FieldIndexTransactionsIsolationMode = 0;
    int FieldIndexTransactionsStatID = 0;
    int FieldIndexAttachmentsAttachmentID = 0;
    int FieldIndexAttachmentsState = 0;
    int FieldIndexAttachmentsCharacterSetID = 0;
    int FieldIndexAttachmentsRemote_Process = 0;
    int FieldIndexAttachmentsStatID = 0;
    int FieldIndexAttachmentsSystemFlag = 0;
    int FieldIndexStatementsStatementID = 0;
    int FieldIndexStatementsAttachmentID = 0;
    int FieldIndexStatementsTransactionID = 0;
    int FieldIndexStatementsState = 0;
    int FieldIndexStatementsSqlText = 0;
    int FieldIndexStatementsStatID = 0;
    int FieldIndexTableStatsStatID = 0;
    int FieldIndexTableStatsStatGroup = 0;
    int FieldIndexTableStatsTableName = 0;
    int FieldIndexTableStatsRecordStatID = 0;
    int FieldIndexCompiled_StatementsCompiledStatementID = 0;
    int FieldIndexCompiled_StatementsStatID = 0;
};
TFieldIndexes SetFieldIndexes(const TQueryOptions& options);
