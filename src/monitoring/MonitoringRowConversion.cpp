/*
 * Turns single rows of the monitoring queries into typed records, adds the texts and percentages
 * derived from them and puts the records into sorted lists. The columns are read by fixed
 * position, so the row must come from the query built for the same version flags. Within a row the
 * order matters: ReadStatisticsBlock fills the counters, DerivePercentages works on them, and only
 * then is the record handed over. The look-ups and the list a row goes into are used without a
 * null test, while Aggregation, Alarms, SQLList and GetExecutionPlan are optional.
 */
#include "monitoring/MonitoringRowConversion.h"

#include "monitoring/AttachmentsClasses.h"
#include "monitoring/CompiledStatementsClasses.h"
#include "monitoring/DatabasesClasses.h"
#include "monitoring/MonitoringAggregation.h"
#include "monitoring/MonitoringAlarms.h"
#include "monitoring/MonitoringFormat.h"
#include "monitoring/MonitoringSQLStatistics.h"
#include "monitoring/SQLClasses.h"
#include "monitoring/StatementsClasses.h"
#include "monitoring/TransactionsClasses.h"

namespace {

// The typed readings of a column: NULL gives 0, the empty text and 0.
const Variant& valueOf(const FbRow& row, int column) { return row.at(static_cast<size_t>(column)); }
int64_t asInteger(const FbRow& row, int column)
{
    const Variant& v = valueOf(row, column);
    return v.isNullOrEmpty() ? 0 : v.toInt64();
}
std::string asText(const FbRow& row, int column)
{
    const Variant& v = valueOf(row, column);
    return v.isNullOrEmpty() ? std::string() : v.toString();
}
double asDateTime(const FbRow& row, int column)
{
    const Variant& v = valueOf(row, column);
    return v.isNullOrEmpty() ? 0.0 : v.toDouble();
}
// A plan column without the line break the server puts first.
std::string withoutFirstCharacter(const std::string& text) { return text.empty() ? text : text.substr(1); }

// The text of a code; a Null or Empty code gives the empty text.
Variant guardedText(const std::vector<std::string>& list, const Variant& code)
{
    // LookupText itself stops only at isNull, so without this test a value that is merely empty
    // would come out as a "Code" text.
    return Variant(code.isNullOrEmpty() ? std::string() : LookupText(list, code));
}
const std::vector<std::string>& listOr(const std::optional<std::vector<std::string>>& list)
{
    // The static vector allows an absent list to be returned by reference; LookupText then finds
    // no entry and answers "Code c".
    static const std::vector<std::string> none;
    return list ? *list : none;
}

Variant lowerOrSame(const Variant& v) { return v.isNullOrEmpty() ? v : Variant(LowerText(v.toString())); }

}  // namespace

// Works in two passes: the first turns CR LF and a lone LF into one blank each and keeps a lone
// CR, the second drops the second blank of each pair. The second pass does not repeat, so a run of
// blanks is halved, rounded up: a line break followed by two blanks makes three, of which two
// remain.
std::string OneLineText(const std::string& text)
{
    std::string pass1;
    pass1.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            pass1 += ' ';
            ++i;
        } else {
            pass1 += text[i] == '\n' ? ' ' : text[i];
        }
    }
    std::string out;
    out.reserve(pass1.size());
    for (size_t i = 0; i < pass1.size(); ++i) {
        out += pass1[i];
        if (pass1[i] == ' ' && i + 1 < pass1.size() && pass1[i + 1] == ' ') ++i;
    }
    return out;
}

// Keeps what follows the last backslash or colon, so C:\Tools\ISQL.EXE is cut to ISQL.EXE before
// LowerText is applied. A name without either character is kept whole, also when it contains
// forward slashes, and a path that ends in a separator gives an empty text.
std::string ProcessFileName(const std::string& path)
{
    const auto at = path.find_last_of("\\:");
    return LowerText(at == std::string::npos ? path : path.substr(at + 1));
}

// The parameter s is the column of the first counter, as given by StatisticsBlockStarts. Offsets 6
// and 7, the two memory maxima, are selected by the queries but not read here, which is why the
// record counters begin at 8.
void ReadStatisticsBlock(RStatisticsBlock& r, const FbRow& row, int s, const TFBVersionFlags& version,
                         bool allCounters)
{
    r.Reads = valueOf(row, s);
    r.Writes = valueOf(row, s + 1);
    r.Fetches = valueOf(row, s + 2);
    r.Marks = valueOf(row, s + 3);
    r.Used = valueOf(row, s + 4);
    r.Allocated = valueOf(row, s + 5);
    r.Record_Seq_Reads = valueOf(row, s + 8);
    r.Record_Idx_Reads = valueOf(row, s + 9);
    r.Record_Inserts = valueOf(row, s + 10);
    r.Record_Updates = valueOf(row, s + 11);
    r.Record_Deletes = valueOf(row, s + 12);
    r.Record_Backouts = valueOf(row, s + 13);
    r.Record_Purges = valueOf(row, s + 14);
    r.Record_Expunges = valueOf(row, s + 15);
    if (allCounters || version.FB_Version_Greater_or_Equal_30) {
        r.Record_Locks = valueOf(row, s + 16);
        r.Record_Waits = valueOf(row, s + 17);
        r.Record_Conflicts = valueOf(row, s + 18);
        r.Backversion_Reads = valueOf(row, s + 19);
        r.Fragment_Reads = valueOf(row, s + 20);
        r.Record_Rpt_Reads = valueOf(row, s + 21);
        // On 3.0 the block ends at offset 21, so reading 22 would go past the last column of the
        // row; Record_IMGC then keeps its initial value. With allCounters the version does not
        // count, because that query selects all 23 columns itself.
        if (allCounters || version.FB_Version_Greater_or_Equal_40) r.Record_IMGC = valueOf(row, s + 22);
    } else {
        r.Record_Locks = r.Record_Waits = r.Record_Conflicts = r.Backversion_Reads = r.Fragment_Reads =
            r.Record_Rpt_Reads = r.Record_IMGC = 0;
    }
}

// Both results are percentages, and a zero divisor gives 0. With 25 sequential and 75 indexed
// reads TableScan is 25; with 10 page reads for 200 fetches CacheHitRatio is (1 - 10 / 200) * 100
// = 95. The ratio turns negative when reads exceed fetches.
void DerivePercentages(RStatisticsBlock& r)
{
    const double seq = DisplayNumber(r.Record_Seq_Reads);
    const double sum = seq + DisplayNumber(r.Record_Idx_Reads);
    r.TableScan = sum != 0.0 ? seq / sum * 100.0 : 0.0;
    const double fetches = DisplayNumber(r.Fetches);
    r.CacheHitRatio = fetches != 0.0 ? (1.0 - DisplayNumber(r.Reads) / fetches) * 100.0 : 0.0;
}

void TRowConversion::AddDatabaseRow(const FbRow& row)
{
    const auto& l = *b_.Lookups;
    RDatabase r;
    // The arrays list the fields in select order, so a swapped entry would still compile but put a
    // value into the wrong field. They cover columns 0 to 9 and 11 to 17; columns 10 and 18 stand
    // apart because a code text goes with each.
    Variant* first[] = {&r.Database_Name,      &r.Page_Size,     &r.ODS_Major,       &r.ODS_Minor,
                        &r.Oldest_Transaction, &r.Oldest_Active, &r.Oldest_Snapshot, &r.Next_Transaction,
                        &r.Page_Buffers,       &r.Sql_Dialect};
    for (int i = 0; i < 10; ++i) *first[i] = valueOf(row, i);
    r.Shutdown_Mode = valueOf(row, 10);
    r.Shutdown_Mode_Desc = guardedText(l.slShutdownMode, r.Shutdown_Mode);
    Variant* middle[] = {&r.Sweep_Interval, &r.Read_Only, &r.Forced_Writes, &r.Reserve_Space,
                         &r.Creation_Date,  &r.Pages,     &r.Stat_ID};
    for (int i = 0; i < 7; ++i) *middle[i] = valueOf(row, 11 + i);
    r.Backup_State = valueOf(row, 18);
    r.Backup_State_Desc = guardedText(l.slBackupState, r.Backup_State);
    if (Version.FB_Version_Greater_or_Equal_30) {
        r.Crypt_Page = valueOf(row, 19);
        r.Owner = valueOf(row, 20);
        r.Sec_Database = valueOf(row, 21);
    }
    if (Version.FB_Version_Greater_or_Equal_40) {
        r.Crypt_State = valueOf(row, 22);
        r.Crypt_State_Desc = guardedText(listOr(l.slCryptState), r.Crypt_State);
        r.GUID = valueOf(row, 23);
        r.File_ID = valueOf(row, 24);
        r.Next_Attachment = valueOf(row, 25);
        r.Next_Statement = valueOf(row, 26);
        r.Replica_Mode = valueOf(row, 27);
        r.Replica_Mode_Desc = guardedText(listOr(l.slReplicaMode), r.Replica_Mode);
    }
    ReadStatisticsBlock(r, row, StatisticsBlockStarts(Version).Databases, Version);
    DerivePercentages(r);
    // Copies the ratios into the converter itself; with several database rows the last one added
    // wins.
    DisplayTableScan = r.TableScan.toDouble();
    DisplayCacheHitRatio = r.CacheHitRatio.toDouble();
    b_.DatabasesList->AddSorted(r);
}

void TRowConversion::AddTransactionRow(const FbRow& row)
{
    const auto& l = *b_.Lookups;
    RTransaction r;
    r.Transaction_ID = valueOf(row, 0);
    r.Attachment_ID = valueOf(row, 1);
    r.Stat_ID = static_cast<int32_t>(asInteger(row, 12));
    r.State = valueOf(row, 2);
    r.State_Desc = LookupText(l.slState, r.State);
    // A NULL start time becomes date value 0 here, whereas AddStatementRow leaves its TimeStamp
    // untouched in that case.
    r.TimeStamp = Variant::fromDateTime(asDateTime(row, 3));
    r.Top_Transaction = valueOf(row, 4);
    r.Oldest_Transaction = valueOf(row, 5);
    r.Oldest_Active = valueOf(row, 6);
    r.Isolation_Mode = valueOf(row, 7);
    r.Isolation_Mode_Desc = LookupText(l.slIsolationMode, r.Isolation_Mode);
    r.Lock_Timeout = valueOf(row, 8);
    r.Read_Only = valueOf(row, 9);
    r.Auto_Commit = valueOf(row, 10);
    r.Auto_Undo = valueOf(row, 11);
    r.ExecutionTime = 0;
    r.Alarm = 0;
    ReadStatisticsBlock(r, row, StatisticsBlockStarts(Version).Transactions, Version);
    DerivePercentages(r);
    b_.TransactionsList->AddSorted(r);
}

void TRowConversion::AddAttachmentRow(const FbRow& row)
{
    const auto& l = *b_.Lookups;
    const auto& v = Version;
    RAttachment r;
    r.Attachment_ID = valueOf(row, 0);
    r.Server_PID = valueOf(row, 1);
    r.Stat_ID = valueOf(row, 13);
    r.State = valueOf(row, 2);
    r.State_Desc = LookupText(l.slState, r.State);
    r.Attachment_Name = valueOf(row, 3);
    r.User = valueOf(row, 4);
    r.Role = valueOf(row, 5);
    r.Remote_Protocol = valueOf(row, 6);
    r.Remote_Address = valueOf(row, 7);
    r.Remote_PID = valueOf(row, 8);
    // asInteger reads NULL as 0, so an attachment without a character set gets the name at index
    // 0, not an empty text. The system flag below is read the same way.
    r.Character_Set_Name = LookupText(l.slCharacterSet, Variant::fromInt64(asInteger(row, 9)));
    r.TimeStamp = asDateTime(row, 10);
    r.ExecutionTime = 0;
    r.Garbage_Collection = valueOf(row, 11);
    const Variant& process = valueOf(row, 12);
    r.Remote_Process = lowerOrSame(process);
    r.Remote_Process_Desc = process.isNullOrEmpty() ? std::string() : ProcessFileName(process.toString());
    if (v.FB_Version_Greater_or_Equal_30) {
        r.Client_Version = valueOf(row, 14);
        r.Remote_Version = valueOf(row, 15);
        r.Remote_Host = lowerOrSame(valueOf(row, 16));
        r.Remote_OS_User = valueOf(row, 17);
        r.Auth_Method = valueOf(row, 18);
        r.System_Flag_Desc = LookupText(listOr(l.slSystemFlag), Variant::fromInt64(asInteger(row, 19)));
    } else {
        r.Client_Version = r.Remote_Version = r.Remote_Host = r.Remote_OS_User = r.Auth_Method =
            r.System_Flag_Desc = "";
    }
    // A 3.0 server takes neither this branch nor the one below, so these fields keep their initial
    // values there; explicit defaults are set only below 3.0. The 5.0 columns that follow use the
    // same pattern.
    if (v.FB_Version_Greater_or_Equal_40) {
        r.Idle_Timeout = valueOf(row, 20);
        r.Idle_Timer = valueOf(row, 21);
        r.Statement_Timeout = valueOf(row, 22);
        r.Wire_Compressed = valueOf(row, 23);
        r.Wire_Encrypted = valueOf(row, 24);
        r.Wire_Crypt_Plugin = valueOf(row, 25);
    } else if (!v.FB_Version_Greater_or_Equal_30) {
        r.Idle_Timeout = 0;
        r.Statement_Timeout = 0;
        r.Wire_Compressed = false;
        r.Wire_Encrypted = false;
        r.Wire_Crypt_Plugin = "";
    }
    if (v.FB_Version_Greater_or_Equal_50) {
        r.Session_Timezone = valueOf(row, 26);
        r.Parallel_Workers = valueOf(row, 27);
    } else if (!v.FB_Version_Greater_or_Equal_30) {
        r.Session_Timezone = "";
        r.Parallel_Workers = 0;
    }
    ReadStatisticsBlock(r, row, StatisticsBlockStarts(v).Attachments, v);
    DerivePercentages(r);

    // Runs after the counters and percentages are filled, so the aggregates receive a complete
    // record. Users are aggregated whenever Aggregation is set, the other three groups only when
    // switched on.
    if (auto* agg = b_.Aggregation) {
        agg->AggregateUsers(r);
        if (ShowProcesses) agg->AggregateProcesses(r);
        if (ShowClients) agg->AggregateClients(r);
        if (ShowRoles) agg->AggregateRoles(r);
    }
    b_.AttachmentsList->AddSorted(r);

    if (AlmInvalidCharset && asInteger(row, 9) == 0 && !asText(row, 5).empty() && b_.Alarms) {
        // The same attachment ID goes to the alarm and, where that list exists, to
        // ilAlmInvalidCharset.
        const int64_t id = r.Attachment_ID.toInt64();
        b_.Alarms->AddAlarm(true, false, almInvalidCharset, id);
        if (b_.ilAlmInvalidCharset) b_.ilAlmInvalidCharset->push_back(id);
    }
}

void TRowConversion::AddStatementRow(const FbRow& row)
{
    const auto& l = *b_.Lookups;
    const auto& v = Version;
    RStatement r;
    r.Statement_ID = valueOf(row, 0);
    r.Attachment_ID = valueOf(row, 1);
    // A NULL transaction ID or timestamp leaves the field at its initial value instead of storing
    // a zero that looks like real data.
    if (!valueOf(row, 2).isNull()) r.Transaction_ID = valueOf(row, 2);
    r.State = valueOf(row, 3);
    r.State_Desc = LookupText(l.slState, r.State);
    if (!valueOf(row, 4).isNull()) r.TimeStamp = Variant::fromDateTime(asDateTime(row, 4));
    r.ExecutionTime = 0;
    r.Stat_ID = valueOf(row, 6);
    if (!valueOf(row, 5).isNull()) {
        const std::string sql = asText(row, 5);
        r.SQL_Text = sql;
        // The plan is requested with the text as the query delivered it, cut to MaxVarCharLength
        // characters. Without the callback the plan is empty, and for a NULL text it is not
        // requested.
        r.Execution_Plan = b_.GetExecutionPlan ? b_.GetExecutionPlan(sql) : std::string();
    }
    if (v.FB_Version_Greater_or_Equal_30) r.Explained_Plan = withoutFirstCharacter(asText(row, 7));
    r.SQL_Text2 = OneLineText(r.SQL_Text);
    r.Execution_Plan2 = OneLineText(r.Execution_Plan);
    r.Explained_Plan2 = OneLineText(r.Explained_Plan);
    if (v.FB_Version_Greater_or_Equal_40) {
        r.Statement_Timeout = valueOf(row, 8);
        r.Statement_Timer = valueOf(row, 9);
    } else if (!v.FB_Version_Greater_or_Equal_30) {
        r.Statement_Timeout = 0;
    }
    if (v.FB_Version_Greater_or_Equal_50)
        r.Compiled_Statement_ID = valueOf(row, 10);
    else if (!v.FB_Version_Greater_or_Equal_30)
        r.Compiled_Statement_ID = 0;
    r.Alarm1 = 0;
    r.Alarm2 = 0;
    ReadStatisticsBlock(r, row, StatisticsBlockStarts(v).Statements, v);
    DerivePercentages(r);
    b_.StatementsList->AddSorted(r);
    // Comes last because it passes on the finished record with its counters and percentages.
    if (b_.SQLList && b_.AttachmentsList) UpdateSQLStatistics(*b_.SQLList, *b_.AttachmentsList, true, false, false, r);
}

void TRowConversion::AddCompiledStatementRow(const FbRow& row)
{
    const auto& l = *b_.Lookups;
    RCompiledStatement r;
    r.Compiled_Statement_ID = valueOf(row, 0);
    r.Stat_ID = valueOf(row, 6);
    r.SQL_Text = asText(row, 1);
    r.Explained_Plan = withoutFirstCharacter(asText(row, 2));
    r.SQL_Text2 = OneLineText(r.SQL_Text);
    r.Explained_Plan2 = OneLineText(r.Explained_Plan);
    r.Object_Name = asText(row, 3);
    // A NULL type leaves Object_Type as it is; an unknown one gives "Code c" like the other
    // look-ups.
    if (!valueOf(row, 4).isNullOrEmpty()) r.Object_Type = LookupText(listOr(l.slObjectType), valueOf(row, 4));
    r.Package_Name = asText(row, 5);
    // Passing true makes all 23 counters be read. The query supplies literal zeros for page and
    // record counters, so only the memory values carry information and both percentages come out
    // as 0.
    ReadStatisticsBlock(r, row, StatisticsBlockStarts(Version).Compiled_Statements, Version, true);
    DerivePercentages(r);
    b_.CompiledStatementsList->AddSorted(r);
}
