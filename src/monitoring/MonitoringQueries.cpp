/*
 * Assembles the SQL texts that read Firebird's monitoring tables, loads the names behind their
 * numeric codes and gives the result columns at which values are found. The version flags steer
 * all three: 3.0, 4.0 and 5.0 add columns, and StatisticsBlockStarts and SetFieldIndexes repeat
 * the resulting zero-based positions as plain numbers. Moving a column in a select list therefore
 * calls for the same change there and in the row converters. The flags count as cumulative: a 5.0
 * server must have those of 3.0 and 4.0 set too, or the positions no longer match.
 */
#include "monitoring/MonitoringQueries.h"

#include <cstdio>

// The order by code is what lets CodeList ignore the code column and take a name's row position as
// its code. That holds while a field's codes run from 0 without a gap.
const char* const sqlGetStates =
    "SELECT\r\n  RDB$TYPES.RDB$TYPE,\r\n  RDB$TYPES.RDB$TYPE_NAME\r\nFROM\r\n  RDB$TYPES\r\nWHERE\r\n"
    "  RDB$TYPES.RDB$FIELD_NAME = :FieldName\r\nORDER BY\r\n  RDB$TYPES.RDB$TYPE";
const char* const sqlGetCharaterSet =
    "SELECT\r\n  RDB$CHARACTER_SETS.RDB$CHARACTER_SET_ID,\r\n  RDB$CHARACTER_SETS.RDB$CHARACTER_SET_NAME\r\nFROM\r\n"
    "  RDB$CHARACTER_SETS\r\nORDER BY\r\n  RDB$CHARACTER_SETS.RDB$CHARACTER_SET_ID";

namespace {

void append(TQueryLines& to, std::initializer_list<const char*> lines)
{
    for (const char* l : lines)
        to.emplace_back(l);
}

void append(TQueryLines& to, const TQueryLines& lines) { to.insert(to.end(), lines.begin(), lines.end()); }

// One cast line of a long text column: both numbers are the connection's MaxVarCharLength.
std::string castLine(const char* alias, const char* column, int length)
{
    char buf[256];
    // The text ends in a comma, so it cannot be the last select item, and the column keeps its own
    // name as alias. With mst, MON$SQL_TEXT and 8191 the server sends at most the first 8191
    // characters of a statement. snprintf would cut a line longer than 255 characters; the names
    // used here stay well below that.
    std::snprintf(buf, sizeof buf, "  CAST(SubString(%s.%s FROM 1 FOR %d ) AS VARCHAR(%d)) %s,", alias, column,
                  length, length, column);
    return buf;
}

// The joins of the three statistics tables on the statistics ID of the table aliased a.
TQueryLines statisticsJoins(const std::string& a)
{
    // The aliases mios, mmem and mrec are the ones StatisticsBlockLines puts before its columns,
    // so both must change together. As inner joins they leave out a row that lacks a partner in
    // one of the three tables.
    return {"  INNER JOIN MON$IO_STATS mios",
            "    ON " + a + ".MON$STAT_ID = mios.MON$STAT_ID",
            "  INNER JOIN MON$MEMORY_USAGE mmem",
            "    ON " + a + ".MON$STAT_ID = mmem.MON$STAT_ID",
            "  INNER JOIN MON$RECORD_STATS mrec",
            "    ON " + a + ".MON$STAT_ID = mrec.MON$STAT_ID"};
}

// The first 19 columns take positions 0 to 18, 3.0 adds 19 to 21 and 4.0 adds 22 to 27. Newer
// columns go after the older ones, so the shared positions do not depend on the version.
TQueryLines databasesQuery(const TQueryOptions& o)
{
    const TFBVersionFlags& v = o.Version;
    TQueryLines q;
    append(q, {"SELECT", "  mda.MON$DATABASE_NAME,", "  mda.MON$PAGE_SIZE,", "  mda.MON$ODS_MAJOR,",
               "  mda.MON$ODS_MINOR,", "  mda.MON$OLDEST_TRANSACTION,", "  mda.MON$OLDEST_ACTIVE,",
               "  mda.MON$OLDEST_SNAPSHOT,", "  mda.MON$NEXT_TRANSACTION,", "  mda.MON$PAGE_BUFFERS,",
               "  mda.MON$SQL_DIALECT,", "  mda.MON$SHUTDOWN_MODE,", "  mda.MON$SWEEP_INTERVAL,",
               "  mda.MON$READ_ONLY,", "  mda.MON$FORCED_WRITES,", "  mda.MON$RESERVE_SPACE,",
               "  mda.MON$CREATION_DATE,", "  mda.MON$PAGES,", "  mda.MON$STAT_ID,", "  mda.MON$BACKUP_STATE,"});
    if (v.FB_Version_Greater_or_Equal_30)
        append(q, {"  mda.MON$CRYPT_PAGE,", "  mda.MON$OWNER,", "  mda.MON$SEC_DATABASE,"});
    if (v.FB_Version_Greater_or_Equal_40)
        append(q, {"  mda.MON$CRYPT_STATE,", "  mda.MON$GUID,", "  mda.MON$FILE_ID,", "  mda.MON$NEXT_ATTACHMENT,",
                   "  mda.MON$NEXT_STATEMENT,", "  mda.MON$REPLICA_MODE,"});
    // The block has to close the select list, as its last line carries no comma and FROM follows
    // directly.
    append(q, StatisticsBlockLines(v));
    append(q, {"FROM", "  MON$DATABASE mda"});
    append(q, statisticsJoins("mda"));
    append(q, {"ORDER BY", "  mda.MON$DATABASE_NAME"});
    return q;
}

TQueryLines transactionsQuery(const TQueryOptions& o)
{
    TQueryLines q;
    append(q, {"SELECT", "  mtr.MON$TRANSACTION_ID,", "  mtr.MON$ATTACHMENT_ID,", "  mtr.MON$STATE,",
               "  mtr.MON$TIMESTAMP,", "  mtr.MON$TOP_TRANSACTION,", "  mtr.MON$OLDEST_TRANSACTION,",
               "  mtr.MON$OLDEST_ACTIVE,", "  mtr.MON$ISOLATION_MODE,", "  mtr.MON$LOCK_TIMEOUT,",
               "  mtr.MON$READ_ONLY,", "  mtr.MON$AUTO_COMMIT,", "  mtr.MON$AUTO_UNDO,", "  mtr.MON$STAT_ID,"});
    append(q, StatisticsBlockLines(o.Version));
    append(q, {"FROM", "  MON$TRANSACTIONS mtr"});
    append(q, statisticsJoins("mtr"));
    append(q, {"WHERE", "  mtr.MON$ATTACHMENT_ID <> Current_Connection", "ORDER BY", "  mtr.MON$TRANSACTION_ID"});
    return q;
}

// Positions 0 to 13 are common to all versions; 14 to 19 come with 3.0, 20 to 25 with 4.0, and 26
// and 27 with 5.0.
TQueryLines attachmentsQuery(const TQueryOptions& o)
{
    const TFBVersionFlags& v = o.Version;
    TQueryLines q;
    append(q, {"SELECT", "  mat.MON$ATTACHMENT_ID,", "  mat.MON$SERVER_PID,", "  mat.MON$STATE,",
               "  mat.MON$ATTACHMENT_NAME,", "  mat.MON$USER,", "  mat.MON$ROLE,", "  mat.MON$REMOTE_PROTOCOL,",
               "  mat.MON$REMOTE_ADDRESS,", "  mat.MON$REMOTE_PID,", "  mat.MON$CHARACTER_SET_ID,",
               "  mat.MON$TIMESTAMP,", "  mat.MON$GARBAGE_COLLECTION,", "  mat.MON$REMOTE_PROCESS,",
               "  mat.MON$STAT_ID,"});
    if (v.FB_Version_Greater_or_Equal_30)
        append(q, {"  mat.MON$CLIENT_VERSION,", "  mat.MON$REMOTE_VERSION,", "  mat.MON$REMOTE_HOST,",
                   "  mat.MON$REMOTE_OS_USER,", "  mat.MON$AUTH_METHOD,", "  mat.MON$SYSTEM_FLAG,"});
    if (v.FB_Version_Greater_or_Equal_40)
        append(q, {"  mat.MON$IDLE_TIMEOUT,", "  mat.MON$IDLE_TIMER,", "  mat.MON$STATEMENT_TIMEOUT,",
                   "  mat.MON$WIRE_COMPRESSED,", "  mat.MON$WIRE_ENCRYPTED,", "  mat.MON$WIRE_CRYPT_PLUGIN,"});
    if (v.FB_Version_Greater_or_Equal_50)
        append(q, {"  mat.MON$SESSION_TIMEZONE,", "  mat.MON$PARALLEL_WORKERS,"});
    append(q, StatisticsBlockLines(v));
    append(q, {"FROM", "  MON$ATTACHMENTS mat"});
    append(q, statisticsJoins("mat"));
    append(q, {"WHERE", "  mat.MON$ATTACHMENT_ID <> Current_Connection", "ORDER BY", "  mat.MON$ATTACHMENT_ID"});
    return q;
}

// Positions 0 to 6 are shared; the explained plan follows at 7 from 3.0, the time-out and its
// timer at 8 and 9 from 4.0, the compiled statement ID at 10 from 5.0.
TQueryLines statementsQuery(const TQueryOptions& o)
{
    const TFBVersionFlags& v = o.Version;
    TQueryLines q;
    append(q, {"SELECT", "  mst.MON$STATEMENT_ID,", "  mst.MON$ATTACHMENT_ID,", "  mst.MON$TRANSACTION_ID,",
               "  mst.MON$STATE,", "  mst.MON$TIMESTAMP,"});
    q.push_back(castLine("mst", "MON$SQL_TEXT", o.MaxVarCharLength));
    q.emplace_back("  mst.MON$STAT_ID,");
    if (v.FB_Version_Greater_or_Equal_30)
        q.push_back(castLine("mst", "MON$EXPLAINED_PLAN", o.MaxVarCharLength));
    if (v.FB_Version_Greater_or_Equal_40)
        append(q, {"  mst.MON$STATEMENT_TIMEOUT,", "  mst.MON$STATEMENT_TIMER,"});
    if (v.FB_Version_Greater_or_Equal_50)
        q.emplace_back("  mst.MON$COMPILED_STATEMENT_ID,");
    append(q, StatisticsBlockLines(v));
    append(q, {"FROM", "  MON$STATEMENTS mst"});
    append(q, statisticsJoins("mst"));
    append(q, {"  INNER JOIN MON$ATTACHMENTS mat", "    ON mat.MON$ATTACHMENT_ID = mst.MON$ATTACHMENT_ID", "WHERE"});
    // Statements of attachments with character set NONE (ID 0) stay hidden unless asked for.
    if (v.FB_Version_Greater_or_Equal_30) {
        // From 3.0 the option alone is not enough: with OptShowStatementCharsetNONE on but
        // isCharsetNone false, the statements of ID 0 stay hidden.
        if (o.isCharsetNone && o.OptShowStatementCharsetNONE)
            q.emplace_back("  mst.MON$ATTACHMENT_ID <> Current_Connection");
        else
            q.emplace_back("  mst.MON$ATTACHMENT_ID <> Current_Connection AND mat.MON$CHARACTER_SET_ID <> 0");
    } else {
        q.emplace_back("  mst.MON$ATTACHMENT_ID <> Current_Connection");
        // Below 3.0 the option decides alone, and the extra line continues the condition begun
        // above, hence its leading AND.
        if (!o.OptShowStatementCharsetNONE)
            q.emplace_back("  AND mat.MON$CHARACTER_SET_ID <> 0");
    }
    append(q, {"ORDER BY", "  mst.MON$STATEMENT_ID"});
    return q;
}

// Only memory usage is joined. The I/O and record counters are literal zeros under the usual
// column names, so the block has the full 23 columns of 4.0 and later in the same order, and
// ReadStatisticsBlock can read it from position 7.
TQueryLines compiledStatementsQuery(const TQueryOptions& o)
{
    TQueryLines q;
    append(q, {"SELECT", "  mcst.MON$COMPILED_STATEMENT_ID,"});
    q.push_back(castLine("mcst", "MON$SQL_TEXT", o.MaxVarCharLength));
    q.push_back(castLine("mcst", "MON$EXPLAINED_PLAN", o.MaxVarCharLength));
    append(q, {"  mcst.MON$OBJECT_NAME,", "  mcst.MON$OBJECT_TYPE,", "  mcst.MON$PACKAGE_NAME,", "  mcst.MON$STAT_ID,",
               "  0 AS MON$PAGE_READS,", "  0 AS MON$PAGE_WRITES,", "  0 AS MON$PAGE_FETCHES,",
               "  0 AS MON$PAGE_MARKS,", "  mmem.MON$MEMORY_USED,", "  mmem.MON$MEMORY_ALLOCATED,",
               "  mmem.MON$MAX_MEMORY_USED,", "  mmem.MON$MAX_MEMORY_ALLOCATED,", "  0 AS MON$RECORD_SEQ_READS,",
               "  0 AS MON$RECORD_IDX_READS,", "  0 AS MON$RECORD_INSERTS,", "  0 AS MON$RECORD_UPDATES,",
               "  0 AS MON$RECORD_DELETES,", "  0 AS MON$RECORD_BACKOUTS,", "  0 AS MON$RECORD_PURGES,",
               "  0 AS MON$RECORD_EXPUNGES,", "  0 AS MON$RECORD_LOCKS,", "  0 AS MON$RECORD_WAITS,",
               "  0 AS MON$RECORD_CONFLICTS,", "  0 AS MON$BACKVERSION_READS,", "  0 AS MON$FRAGMENT_READS,",
               "  0 AS MON$RECORD_RPT_READS,", "  0 AS MON$RECORD_IMGC", "FROM", "  MON$COMPILED_STATEMENTS mcst",
               "  INNER JOIN MON$MEMORY_USAGE mmem", "    ON mcst.MON$STAT_ID = mmem.MON$STAT_ID", "ORDER BY",
               "  mcst.MON$COMPILED_STATEMENT_ID"});
    return q;
}

// The record counters are joined through MON$RECORD_STAT_ID, not through the MON$STAT_ID the other
// queries use. The text is built whatever the version and OptShowTableStats, while SetFieldIndexes
// numbers its first four columns only from 3.0 with that option on.
TQueryLines tableStatsQuery(const TQueryOptions& o)
{
    TQueryLines q;
    append(q, {"SELECT", "  mta.MON$STAT_ID,", "  mta.MON$STAT_GROUP,", "  mta.MON$TABLE_NAME,",
               "  mta.MON$RECORD_STAT_ID,", "  mrec.MON$RECORD_SEQ_READS,", "  mrec.MON$RECORD_IDX_READS,",
               "  mrec.MON$RECORD_INSERTS,", "  mrec.MON$RECORD_UPDATES,", "  mrec.MON$RECORD_DELETES,",
               "  mrec.MON$RECORD_BACKOUTS,", "  mrec.MON$RECORD_PURGES,", "  mrec.MON$RECORD_EXPUNGES,",
               "  mrec.MON$RECORD_LOCKS,", "  mrec.MON$RECORD_WAITS,", "  mrec.MON$RECORD_CONFLICTS,",
               "  mrec.MON$BACKVERSION_READS,", "  mrec.MON$FRAGMENT_READS,"});
    if (o.Version.FB_Version_Greater_or_Equal_40)
        append(q, {"  mrec.MON$RECORD_RPT_READS,", "  mrec.MON$RECORD_IMGC"});
    else
        q.emplace_back("  mrec.MON$RECORD_RPT_READS");
    append(q, {"FROM", "  MON$TABLE_STATS mta", "  INNER JOIN MON$RECORD_STATS mrec",
               "    ON mta.MON$RECORD_STAT_ID = mrec.MON$STAT_ID", "ORDER BY", "  mta.MON$STAT_ID,",
               "  mta.MON$RECORD_STAT_ID"});
    return q;
}

std::string trimTrailingBlanks(std::string s)
{
    size_t end = s.find_last_not_of(' ');
    s.erase(end == std::string::npos ? 0 : end + 1);
    return s;
}

}  // namespace

std::string JoinQueryLines(const TQueryLines& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The break goes before a line, never after the last, so the text has no trailing CR LF
        // and an empty list, such as Compiled_Statements below 5.0, gives an empty text.
        if (i)
            text += "\r\n";
        text += lines[i];
    }
    return text;
}

// Three lengths are possible: 16 columns below 3.0, 22 on 3.0 and 23 from 4.0. The order is a
// contract with ReadStatisticsBlock, which addresses the columns by their offset from the first.
TQueryLines StatisticsBlockLines(const TFBVersionFlags& v)
{
    TQueryLines b;
    append(b, {"  mios.MON$PAGE_READS,", "  mios.MON$PAGE_WRITES,", "  mios.MON$PAGE_FETCHES,", "  mios.MON$PAGE_MARKS,",
               "  mmem.MON$MEMORY_USED,", "  mmem.MON$MEMORY_ALLOCATED,", "  mmem.MON$MAX_MEMORY_USED,",
               "  mmem.MON$MAX_MEMORY_ALLOCATED,", "  mrec.MON$RECORD_SEQ_READS,", "  mrec.MON$RECORD_IDX_READS,",
               "  mrec.MON$RECORD_INSERTS,", "  mrec.MON$RECORD_UPDATES,", "  mrec.MON$RECORD_DELETES,",
               "  mrec.MON$RECORD_BACKOUTS,", "  mrec.MON$RECORD_PURGES,"});
    if (!v.FB_Version_Greater_or_Equal_30) {
        b.emplace_back("  mrec.MON$RECORD_EXPUNGES");
        return b;
    }
    append(b, {"  mrec.MON$RECORD_EXPUNGES,", "  mrec.MON$RECORD_LOCKS,", "  mrec.MON$RECORD_WAITS,",
               "  mrec.MON$RECORD_CONFLICTS,", "  mrec.MON$BACKVERSION_READS,", "  mrec.MON$FRAGMENT_READS,"});
    if (v.FB_Version_Greater_or_Equal_40)
        append(b, {"  mrec.MON$RECORD_RPT_READS,", "  mrec.MON$RECORD_IMGC"});
    else
        b.emplace_back("  mrec.MON$RECORD_RPT_READS");
    return b;
}

// Each number is the count of columns the query selects before the block. For attachments that is
// 14, plus 6 from 3.0, 6 from 4.0 and 2 from 5.0, which gives 28. Transactions and
// Compiled_Statements keep the defaults of the struct, as their select lists do not vary.
TStatisticsBlockStarts StatisticsBlockStarts(const TFBVersionFlags& v)
{
    TStatisticsBlockStarts s;
    s.Databases = v.FB_Version_Greater_or_Equal_40 ? 28 : v.FB_Version_Greater_or_Equal_30 ? 22 : 19;
    s.Attachments = v.FB_Version_Greater_or_Equal_50   ? 28
                    : v.FB_Version_Greater_or_Equal_40 ? 26
                    : v.FB_Version_Greater_or_Equal_30 ? 20
                                                       : 14;
    s.Statements = v.FB_Version_Greater_or_Equal_50   ? 11
                   : v.FB_Version_Greater_or_Equal_40 ? 10
                   : v.FB_Version_Greater_or_Equal_30 ? 8
                                                      : 7;
    return s;
}

TMonitoringQueryTexts BuildMonitoringQueries(const TQueryOptions& o)
{
    TMonitoringQueryTexts t;
    t.Databases = databasesQuery(o);
    t.Transactions = transactionsQuery(o);
    t.Attachments = attachmentsQuery(o);
    t.Statements = statementsQuery(o);
    if (o.Version.FB_Version_Greater_or_Equal_50)
        t.Compiled_Statements = compiledStatementsQuery(o);
    t.TableStats = tableStatsQuery(o);
    return t;
}

std::string LookupText(const std::vector<std::string>& list, const Variant& code)
{
    if (code.isNull())
        return {};
    // A code that is not numeric becomes -1, which no list entry can have, so it ends in the Code
    // text below like a negative or too large number. In a list of two entries, 1 gives the second
    // and 2 gives "Code 2".
    int64_t c = code.isNumeric() ? code.toInt64() : -1;
    if (c >= 0 && static_cast<uint64_t>(c) < list.size())
        return list[static_cast<size_t>(c)];
    return "Code " + code.displayText();
}

std::vector<std::string> DefaultSystemFlagNames()
{
    return {"USER", "SYSTEM", "QLI", "CHECK CONSTRAINT", "REFERENTIAL CONSTRAINT", "VIEW CHECK",
            "IDENTITY GENERATOR"};
}

std::vector<std::string> CodeList(const std::vector<FbRow>& rows)
{
    std::vector<std::string> list;
    list.reserve(rows.size());
    for (const FbRow& r : rows)
        list.push_back(trimTrailingBlanks(r.at(1).displayText()));
    return list;
}

std::vector<std::string> CharacterSetList(const std::vector<FbRow>& rows)
{
    std::vector<std::string> list;
    for (const FbRow& r : rows) {
        int64_t id = r.at(0).toInt64();
        // Pads with empty texts until the next free index equals the ID: after ID 0 alone, a row
        // with ID 2 adds one empty entry and lands at index 2. This needs ascending, distinct IDs,
        // which the query's ORDER BY on the ID provides; a row out of order would land at a later
        // index than its ID.
        while (id > static_cast<int64_t>(list.size()))
            list.emplace_back();
        list.push_back(trimTrailingBlanks(r.at(1).displayText()));
    }
    return list;
}

TCodeLookups LoadCodeLookups(FbTransaction& tr, const TFBVersionFlags& v,
                             const std::function<void(const std::string&)>& progress)
{
    TCodeLookups l;
    FbQuery states(sqlGetStates);
    // One query object serves all the fields: each load sets the parameter, opens, copies the
    // names out and closes again before the next use.
    auto load = [&](const char* fieldName) {
        states.setParam("FieldName", fieldName);
        states.open(tr);
        std::vector<std::string> list = CodeList(states.rows());
        states.close();
        return list;
    };
    progress("Get State info...");
    l.slState = load("MON$STATE");
    progress("Get Isolationmode info...");
    l.slIsolationMode = load("MON$ISOLATION_MODE");
    progress("Get Shutdownmode info...");
    l.slShutdownMode = load("MON$SHUTDOWN_MODE");
    progress("Get Backupstate info...");
    l.slBackupState = load("MON$BACKUP_STATE");
    if (v.FB_Version_Greater_or_Equal_30) {
        l.slSystemFlag = load("RDB$SYSTEM_FLAG");
        // An empty answer is replaced, because with an empty list LookupText would show flag 0 as
        // "Code 0" instead of USER.
        if (l.slSystemFlag->empty())
            l.slSystemFlag = DefaultSystemFlagNames();
    }
    if (v.FB_Version_Greater_or_Equal_40) {
        progress("Get Cryptstateinfo...");
        l.slCryptState = load("MON$CRYPT_STATE");
        progress("Get Replicamode info...");
        l.slReplicaMode = load("MON$REPLICA_MODE");
    }
    if (v.FB_Version_Greater_or_Equal_50) {
        progress("Get Object_Type...");
        l.slObjectType = load("RDB$OBJECT_TYPE");
    }
    progress("Get Characterset info...");
    FbQuery charsets(sqlGetCharaterSet);
    charsets.open(tr);
    l.slCharacterSet = CharacterSetList(charsets.rows());
    return l;
}

// The numbers are zero-based places in the select lists built above: MON$STAT_ID is the 18th
// column of the databases query, hence 17. FieldIndexDatabaseDatabaseName keeps its default 0,
// which is also its place.
TFieldIndexes SetFieldIndexes(const TQueryOptions& o)
{
    const TFBVersionFlags& v = o.Version;
    TFieldIndexes f;
    f.FieldIndexDatabaseOldestTransaction = 4;
    f.FieldIndexDatabaseOldestActive = 5;
    f.FieldIndexDatabaseOldestSnapshot = 6;
    f.FieldIndexDatabaseNextTransaction = 7;
    f.FieldIndexDatabaseShutdownMode = 10;
    f.FieldIndexDatabaseStatID = 17;
    f.FieldIndexDatabaseBackupState = 18;
    // These four positions hold their columns only from 4.0. On 3.0 position 22 is already the
    // first statistics column, so the version has to be known before they are used.
    f.FieldIndexDatabaseCryptState = 22;
    f.FieldIndexDatabaseNextAttachment = 25;
    f.FieldIndexDatabaseNextStatement = 26;
    f.FieldIndexDatabaseReplicaMode = 27;
    f.FieldIndexTransactionsTransactionID = 0;
    f.FieldIndexTransactionsAttachmentID = 1;
    f.FieldIndexTransactionsState = 2;
    f.FieldIndexTransactionsIsolationMode = 7;
    f.FieldIndexTransactionsStatID = 12;
    f.FieldIndexAttachmentsAttachmentID = 0;
    f.FieldIndexAttachmentsState = 2;
    f.FieldIndexAttachmentsCharacterSetID = 9;
    f.FieldIndexAttachmentsRemote_Process = 12;
    f.FieldIndexAttachmentsStatID = 13;
    if (v.FB_Version_Greater_or_Equal_30)
        f.FieldIndexAttachmentsSystemFlag = 19;
    f.FieldIndexStatementsStatementID = 0;
    f.FieldIndexStatementsAttachmentID = 1;
    f.FieldIndexStatementsTransactionID = 2;
    f.FieldIndexStatementsState = 3;
    f.FieldIndexStatementsSqlText = 5;
    f.FieldIndexStatementsStatID = 6;
    // When this is skipped the four indexes stay 0, which is also the valid position of the
    // statistics ID, so a 0 does not tell whether table statistics are on.
    if (v.FB_Version_Greater_or_Equal_30 && o.OptShowTableStats) {
        f.FieldIndexTableStatsStatID = 0;
        f.FieldIndexTableStatsStatGroup = 1;
        f.FieldIndexTableStatsTableName = 2;
        f.FieldIndexTableStatsRecordStatID = 3;
    }
    if (v.FB_Version_Greater_or_Equal_50) {
        f.FieldIndexCompiled_StatementsCompiledStatementID = 0;
        f.FieldIndexCompiled_StatementsStatID = 6;
    }
    return f;
}
