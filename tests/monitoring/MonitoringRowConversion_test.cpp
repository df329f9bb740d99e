/*
 * Feeds recorded monitoring rows through the row converters and checks the records, aggregates,
 * SQL statistics and alarms that result. LayOut places named values in the column order of the
 * query built for a server version, so a converter that reads a wrong position gets a wrong or
 * Null value. A column the row doesn't name arrives as Null, and a named value the query doesn't
 * select is dropped. Window wires the converter to its lists and to queries built from the same
 * version flags, and a fresh one is made for each version or case.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "RecordedRows.h"
#include "monitoring/AlarmClasses.h"
#include "monitoring/AttachmentsClasses.h"
#include "monitoring/CompiledStatementsClasses.h"
#include "monitoring/DatabasesClasses.h"
#include "monitoring/MonitoringAggregation.h"
#include "monitoring/MonitoringAlarms.h"
#include "monitoring/MonitoringConnection.h"
#include "monitoring/MonitoringRowConversion.h"
#include "monitoring/ProcessesClasses.h"
#include "monitoring/SQLClasses.h"
#include "monitoring/StatementsClasses.h"
#include "monitoring/TransactionsClasses.h"
#include "monitoring/UsersClasses.h"
#include "monitoring/ClientsClasses.h"
#include "monitoring/RolesClasses.h"

namespace {

// The converter, aggregation and alarms hold pointers to members of this same object, and the plan
// callback captures this, so a Window must stay where it was built and not be copied or moved. The
// lists are declared before their users and therefore outlive them on destruction.
struct Window {
    TDatabasesList databases;
    TTransactionsList transactions;
    TAttachmentsList attachments;
    TStatementsList statements;
    TCompiledStatementsList compiled;
    TSQLList sql;
    TUsersList users;
    TProcessesList processes;
    TClientsList clients;
    TRolesList roles;
    // Plain id lists that the bound objects write to or share. invalidCharset receives the
    // attachment id for each invalid character set alarm.
    std::vector<int64_t> trAttachmentIds, stAttachmentIds, invalidCharset;
    TAlarmsList alarmList;
    std::vector<RAlarm> mails;
    TAttachmentAggregation aggregation;
    TMonitoringAlarms alarms;
    TCodeLookups lookups;
    TRowConversion conv;
    TMonitoringQueryTexts queries;
    // Statement texts passed to the plan callback, in call order. An empty vector proves that no
    // plan was asked for.
    std::vector<std::string> planRequests;

    explicit Window(TFB_Version version)
    {
        // A lookup's position is the numeric code from the row, counted from 0: shutdown mode 1
        // gives MULTI and character set 4 gives UTF8. Reordering a list changes the texts the
        // tests expect.
        lookups.slState = {"IDLE", "ACTIVE", "STALLED"};
        lookups.slIsolationMode = {"CONSISTENCY", "CONCURRENCY", "READ_COMMITTED_VERSION"};
        lookups.slShutdownMode = {"ONLINE", "MULTI"};
        lookups.slBackupState = {"NORMAL", "STALLED"};
        lookups.slSystemFlag = std::vector<std::string>{"USER", "SYSTEM"};
        lookups.slCryptState = std::vector<std::string>{"NOT ENCRYPTED", "ENCRYPTED"};
        lookups.slReplicaMode = std::vector<std::string>{"NONE"};
        lookups.slObjectType = std::vector<std::string>{"TABLE", "VIEW", "TRIGGER"};
        lookups.slCharacterSet = {"NONE", "OCTETS", "ASCII", "UNICODE_FSS", "UTF8"};
        aggregation.bind({&users, &processes, &clients, &roles, &trAttachmentIds, &stAttachmentIds});
        alarms.bind({&alarmList, &mails, &statements, &transactions, &attachments});
        // The callback stands in for a server: it records the text it was asked about and returns
        // one fixed plan, so a test can check both the request and where the answer ends up.
        conv.bind({&databases, &transactions, &attachments, &statements, &compiled, &sql, &aggregation, &alarms,
                   &invalidCharset, &lookups, [this](const std::string& text) {
                       planRequests.push_back(text);
                       return std::string("PLAN (T NATURAL)");
                   }});
        conv.Version = VersionFlags(version);
        // The aggregation keeps its own copy of this flag, so it has to be set along with the
        // converter's or the two would assume different servers.
        aggregation.FB_Version_Greater_or_Equal_40 = conv.Version.FB_Version_Greater_or_Equal_40;
        // The queries must come from the same flags as the converter. With different ones LayOut
        // would order the columns for one server while the converter reads positions for another.
        TQueryOptions options;
        options.Version = conv.Version;
        queries = BuildMonitoringQueries(options);
    }
};

// The flags are cumulative: a server with has40 set also has has30 set, so checks that treat the
// two differently must test has40 first.
struct VersionCase {
    TFB_Version version;
    bool has30, has40;
};
// The order matters, because the compiled statement test picks the 5.0 entry as kVersions[3].
const VersionCase kVersions[] = {
    {verFB_25, false, false}, {verFB_30, true, false}, {verFB_40, true, true}, {verFB_50, true, true}};

// What every converter must read from its statistics block on a server version.
template <class R>
void expectCounters(const R& r, const VersionCase& c, const char* what)
{
    // The same expectations run for several record types and versions, so the trace is what tells
    // a failure on one apart from a failure on another.
    SCOPED_TRACE(std::string(what) + " on " + VersionName(c.version));
    // The expected numbers are those handed out by CounterColumns. Each counter has its own value,
    // so reading a neighbouring column shows up as a number that is off, such as 12 instead of 11.
    EXPECT_EQ(r.Reads.toInt(), 11);
    EXPECT_EQ(r.Marks.toInt(), 14);
    EXPECT_EQ(r.Used.toInt(), 15);
    EXPECT_EQ(r.Allocated.toInt(), 16);
    EXPECT_EQ(r.Record_Seq_Reads.toInt(), 21);
    EXPECT_EQ(r.Record_Expunges.toInt(), 28);
    // On 2.5 these counters come out as 0 even though the recorded row names them, while from 3.0
    // on their real values 29 and 34 must arrive.
    EXPECT_EQ(r.Record_Locks.toInt(), c.has30 ? 29 : 0);
    EXPECT_EQ(r.Record_Rpt_Reads.toInt(), c.has30 ? 34 : 0);
    // This counter has three outcomes: the value 35 from 4.0 on, an Empty field on 3.0, and a 0 on
    // 2.5. Empty and 0 are different results here, hence the isEmpty check.
    if (c.has40)
        EXPECT_EQ(r.Record_IMGC.toInt(), 35);
    else if (c.has30)
        EXPECT_TRUE(r.Record_IMGC.isEmpty());
    else
        EXPECT_EQ(r.Record_IMGC.toInt(), 0);
    // Share of sequential reads in all record reads: 21 sequential and 22 indexed give 21 / 43,
    // about 48.84 percent.
    EXPECT_DOUBLE_EQ(r.TableScan.toDouble(), 21.0 / 43.0 * 100.0);
    // Share of page fetches served without a page read: 11 reads for 13 fetches leave 2 / 13,
    // about 15.38 percent.
    EXPECT_DOUBLE_EQ(r.CacheHitRatio.toDouble(), (1.0 - 11.0 / 13.0) * 100.0);
}

}  // namespace

// Gives four converters the same counters on each server version, so one check covers all their
// statistics blocks, then looks at the fields that turn codes into texts.
TEST(RowConversion, EachConverterReadsItsStatisticsBlockOnEveryServerLayout)
{
    for (const auto& c : kVersions) {
        Window w(c.version);
        // The backup state is left out of the row on purpose: it arrives as Null and exercises the
        // lookup of a missing code further down.
        w.conv.AddDatabaseRow(LayOut(w.queries.Databases, With(CounterColumns(), {{"MON$DATABASE_NAME", "/db/a.fdb"},
                                                                                   {"MON$SHUTDOWN_MODE", 1}})));
        w.conv.AddTransactionRow(LayOut(w.queries.Transactions, With(CounterColumns(), {{"MON$TRANSACTION_ID", 5},
                                                                                        {"MON$STATE", 1},
                                                                                        {"MON$ISOLATION_MODE", 2},
                                                                                        {"MON$STAT_ID", 77}})));
        w.conv.AddAttachmentRow(LayOut(w.queries.Attachments, With(CounterColumns(), {{"MON$ATTACHMENT_ID", 3},
                                                                                      {"MON$STATE", 0},
                                                                                      {"MON$USER", "SYSDBA"},
                                                                                      {"MON$CHARACTER_SET_ID", 4},
                                                                                      {"MON$SYSTEM_FLAG", 0}})));
        // The statement refers to attachment 3 and transaction 5, which have been added by the
        // rows before it.
        w.conv.AddStatementRow(LayOut(w.queries.Statements, With(CounterColumns(), {{"MON$STATEMENT_ID", 9},
                                                                                    {"MON$ATTACHMENT_ID", 3},
                                                                                    {"MON$TRANSACTION_ID", 5},
                                                                                    {"MON$STATE", 1},
                                                                                    {"MON$SQL_TEXT", "SELECT 1"}})));
        expectCounters(w.databases.GetDatabase(0), c, "database");
        expectCounters(w.transactions.GetTransaction(0), c, "transaction");
        expectCounters(w.attachments.GetAttachment(0), c, "attachment");
        expectCounters(w.statements.GetStatement(0), c, "statement");

        const RDatabase d = w.databases.GetDatabase(0);
        EXPECT_EQ(d.Shutdown_Mode_Desc, Variant("MULTI"));
        EXPECT_EQ(d.Backup_State_Desc, Variant(""));  // a NULL code gives the empty text
        // The converter also keeps the table scan share itself, as a plain double rather than a
        // Variant.
        EXPECT_DOUBLE_EQ(w.conv.DisplayTableScan, 21.0 / 43.0 * 100.0);
        const RTransaction t = w.transactions.GetTransaction(0);
        EXPECT_EQ(t.Stat_ID, 77);
        EXPECT_EQ(t.Isolation_Mode_Desc, Variant("READ_COMMITTED_VERSION"));
        EXPECT_EQ(t.Alarm.toInt(), 0);
        const RAttachment a = w.attachments.GetAttachment(0);
        EXPECT_EQ(a.Character_Set_Name, Variant("UTF8"));
        // The row supplies system flag 0 for all versions, but on 2.5 the description must be the
        // empty text. From 3.0 on code 0 gives USER.
        EXPECT_EQ(a.System_Flag_Desc, Variant(c.has30 ? "USER" : ""));
        EXPECT_EQ(w.users.Count(), 1) << "aggregated";
        // Adding a statement row also feeds the SQL statistics: the single text gives a single
        // entry.
        EXPECT_EQ(w.sql.Count(), 1) << "SQL statistics";
    }
}

TEST(RowConversion, VersionGatedFieldsOfAttachmentsAndStatements)
{
    // The expected fields are Variants because an Empty value, a 0 and an empty text are separate
    // results that a plain type couldn't tell apart.
    struct Expect {
        TFB_Version version;
        Variant idleTimer, statementTimer, compiledId, timezone;
    };
    // A field the server lacks isn't treated alike everywhere. On 2.5 the compiled statement id is
    // 0 and the time zone an empty text, while 3.0 and 4.0 leave both Empty. The two timers are
    // Empty until 4.0.
    const Expect cases[] = {
        {verFB_25, Variant(), Variant(), Variant(0), Variant("")},
        {verFB_30, Variant(), Variant(), Variant(), Variant()},
        {verFB_40, Variant(8), Variant(9), Variant(), Variant()},
        {verFB_50, Variant(8), Variant(9), Variant(44), Variant("Europe/Berlin")},
    };
    for (const auto& c : cases) {
        Window w(c.version);
        // The same values are offered for each version, and LayOut passes on only those that the
        // version's query selects.
        w.conv.AddAttachmentRow(LayOut(w.queries.Attachments, {{"MON$ATTACHMENT_ID", 1}, {"MON$STATE", 1},
                                                               {"MON$IDLE_TIMER", 8},
                                                               {"MON$SESSION_TIMEZONE", "Europe/Berlin"}}));
        w.conv.AddStatementRow(LayOut(w.queries.Statements, {{"MON$STATEMENT_ID", 1}, {"MON$STATE", 1},
                                                             {"MON$STATEMENT_TIMER", 9},
                                                             {"MON$COMPILED_STATEMENT_ID", 44}}));
        const RAttachment a = w.attachments.GetAttachment(0);
        const RStatement s = w.statements.GetStatement(0);
        SCOPED_TRACE(VersionName(c.version));
        // The type is compared as well as the value, so that a field left Empty can't be mistaken
        // for one filled with a 0 or an empty text.
        EXPECT_EQ(a.Idle_Timer.type(), c.idleTimer.type());
        EXPECT_EQ(a.Idle_Timer, c.idleTimer);
        EXPECT_EQ(a.Session_Timezone.type(), c.timezone.type());
        EXPECT_EQ(a.Session_Timezone, c.timezone);
        EXPECT_EQ(s.Statement_Timer.type(), c.statementTimer.type());
        EXPECT_EQ(s.Compiled_Statement_ID.type(), c.compiledId.type());
        EXPECT_EQ(s.Compiled_Statement_ID, c.compiledId);
    }
}

// Uses 5.0 and checks the counters along with the text clean-up, the object type lookup and the
// handling of a Null object name.
TEST(RowConversion, CompiledStatementsReadEveryCounterColumn)
{
    Window w(verFB_50);
    w.conv.AddCompiledStatementRow(LayOut(w.queries.Compiled_Statements,
                                          With(CounterColumns(), {{"MON$COMPILED_STATEMENT_ID", 2},
                                                                  {"MON$SQL_TEXT", "SELECT\r\n1"},
                                                                  {"MON$EXPLAINED_PLAN", "\nSelect Expression"},
                                                                  {"MON$OBJECT_TYPE", 2},
                                                                  {"MON$OBJECT_NAME", Variant::null()}})));
    const RCompiledStatement r = w.compiled.GetCompiledStatement(0);
    expectCounters(r, kVersions[3], "compiled statement");
    // The one-line copy turns the whole \r\n pair into one space, not two.
    EXPECT_EQ(r.SQL_Text2, "SELECT 1");
    // The line break that leads the recorded plan is removed.
    EXPECT_EQ(r.Explained_Plan, "Select Expression");
    EXPECT_EQ(r.Object_Type, Variant("TRIGGER"));
    EXPECT_EQ(r.Object_Name, Variant(""));
    // A compiled statement has no execution time, so the field stays Empty. A converted statement
    // row gets 0 instead.
    EXPECT_TRUE(r.ExecutionTime.isEmpty());
}

// Contrasts a bare statement row with a complete one: the first must not ask for a plan, the
// second asks exactly once.
TEST(RowConversion, StatementWithoutTransactionOrTextAndThePlanRequest)
{
    Window w(verFB_30);
    // Transaction, time stamp and texts all arrive as Null here. The Variant fields must become
    // Empty and the strings empty.
    w.conv.AddStatementRow(LayOut(w.queries.Statements, {{"MON$STATEMENT_ID", 1}, {"MON$STATE", 0}}));
    RStatement s = w.statements.GetStatement(0);
    EXPECT_TRUE(s.Transaction_ID.isEmpty());
    EXPECT_TRUE(s.TimeStamp.isEmpty());
    EXPECT_TRUE(s.SQL_Text.empty());
    EXPECT_TRUE(s.Execution_Plan.empty());
    EXPECT_TRUE(w.planRequests.empty());

    // The time stamp is a day number with the time as its fraction, so .25 is six in the morning.
    w.conv.AddStatementRow(LayOut(w.queries.Statements,
                                  {{"MON$STATEMENT_ID", 2}, {"MON$STATE", 1}, {"MON$TRANSACTION_ID", 7},
                                   {"MON$TIMESTAMP", Variant::fromDateTime(45000.25)},
                                   {"MON$SQL_TEXT", "SELECT *\r\nFROM T"},
                                   {"MON$EXPLAINED_PLAN", "\nSelect Expression\n    -> Table \"T\" Full Scan"}}));
    s = w.statements.GetStatement(1);
    // The request carries the original text with its line break, not the one-line copy. The whole
    // vector is compared, which also shows that the first row added no request.
    EXPECT_EQ(w.planRequests, std::vector<std::string>{"SELECT *\r\nFROM T"});
    EXPECT_EQ(s.Execution_Plan, "PLAN (T NATURAL)");
    EXPECT_EQ(s.SQL_Text2, "SELECT * FROM T");
    EXPECT_EQ(s.Explained_Plan, "Select Expression\n    -> Table \"T\" Full Scan");
    // The line break becomes a space and joins the four spaces of the indent. These five shrink to
    // three, because each pair is replaced once: two pairs give two spaces and the odd one stays.
    EXPECT_EQ(s.Explained_Plan2, "Select Expression   -> Table \"T\" Full Scan");
    EXPECT_DOUBLE_EQ(s.TimeStamp.toDouble(), 45000.25);
    EXPECT_EQ(s.Alarm1.toInt(), 0);
    EXPECT_EQ(s.Alarm2.toInt(), 0);
    EXPECT_EQ(s.ExecutionTime.toInt(), 0);
}

TEST(RowConversion, OneLineCopies)
{
    // Line breaks become spaces first, then each pair of spaces becomes one, in a single pass. Two
    // line breaks thus end as one space, while five spaces end as three and three as two. A lone
    // \r is not a line break here and stays.
    const std::pair<const char*, const char*> cases[] = {
        {"a\r\nb", "a b"}, {"a\n\nb", "a b"}, {"a     b", "a   b"}, {"a  b", "a b"},
        {"a   b", "a  b"},   {"a\rb", "a\rb"}, {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(OneLineText(in), out) << in;
}

// Covers a path with backslashes, a path with slashes and a row with no client program at all.
TEST(RowConversion, ClientProgramPathsAndHosts)
{
    Window w(verFB_30);
    w.conv.ShowProcesses = true;
    w.conv.AddAttachmentRow(LayOut(w.queries.Attachments, {{"MON$ATTACHMENT_ID", 1}, {"MON$STATE", 1},
                                                           {"MON$REMOTE_PID", 42},
                                                           {"MON$REMOTE_PROCESS", "C:\\Program Files\\Tool\\App.EXE"},
                                                           {"MON$REMOTE_HOST", "WORKSTATION"}}));
    w.conv.AddAttachmentRow(LayOut(w.queries.Attachments, {{"MON$ATTACHMENT_ID", 2}, {"MON$STATE", 1},
                                                           {"MON$REMOTE_PROCESS", "/usr/Bin/isql"}}));
    w.conv.AddAttachmentRow(LayOut(w.queries.Attachments, {{"MON$ATTACHMENT_ID", 3}, {"MON$STATE", 1}}));
    const RAttachment a = w.attachments.GetAttachment(0);
    EXPECT_EQ(a.Remote_Process, Variant("c:\\program files\\tool\\app.exe"));
    // The description is the file name after the last backslash, in lower case like the full path.
    EXPECT_EQ(a.Remote_Process_Desc, Variant("app.exe"));
    EXPECT_EQ(a.Remote_Host, Variant("workstation"));
    // A path with forward slashes is lowered too but not cut, so its description is the full path.
    EXPECT_EQ(w.attachments.GetAttachment(1).Remote_Process_Desc, Variant("/usr/bin/isql"));
    const RAttachment none = w.attachments.GetAttachment(2);
    // A missing program stays Null in the raw field, while its description becomes an empty text
    // fit for display.
    EXPECT_TRUE(none.Remote_Process.isNull());
    EXPECT_EQ(none.Remote_Process_Desc, Variant(""));
    // This time stamp is a plain double, which can't hold Null, so a missing one reads as 0.
    EXPECT_DOUBLE_EQ(none.TimeStamp, 0.0);
    // Three attachments yield one process entry. Of the three rows, only the first has both a path
    // and a process id.
    EXPECT_EQ(w.processes.Count(), 1);
    EXPECT_EQ(w.clients.Count(), 0);  // not shown: not aggregated
}

// The alarm needs its option on, a role that isn't Null, and a character set of 0 or Null. Each
// case below changes one of these conditions.
TEST(RowConversion, InvalidCharacterSetAlarmForCharsetNoneWithARoleText)
{
    struct Case {
        Variant charset, role;
        bool alarmOn;
        int alarms;
    } cases[] = {
        {Variant(0), Variant("NONE"), true, 1},
        {Variant(0), Variant::null(), true, 0},
        {Variant::null(), Variant("NONE"), true, 1},
        {Variant(4), Variant("NONE"), true, 0},
        {Variant(0), Variant("NONE"), false, 0},
    };
    for (const auto& c : cases) {
        // A new Window for each case keeps alarms of earlier cases out of the counts.
        Window w(verFB_30);
        w.conv.AlmInvalidCharset = c.alarmOn;
        w.conv.AddAttachmentRow(LayOut(w.queries.Attachments, {{"MON$ATTACHMENT_ID", 12}, {"MON$STATE", 1},
                                                               {"MON$CHARACTER_SET_ID", c.charset},
                                                               {"MON$ROLE", c.role}}));
        // An assertion that ends the test on failure, because the lines below index the first
        // alarm and the first id.
        ASSERT_EQ(w.alarmList.Count(), c.alarms);
        EXPECT_EQ(w.invalidCharset.size(), static_cast<size_t>(c.alarms));
        if (c.alarms) {
            EXPECT_EQ(w.alarmList.At(0).AlarmTyp.toInt(), almInvalidCharset);
            EXPECT_EQ(w.alarmList.At(0).Attachment_ID.toInt(), 12);
            EXPECT_EQ(w.invalidCharset[0], 12);
            // The alarm sees the attachment already listed.
            EXPECT_NE(AlarmPageText(w.alarmList.At(0)).find("<h3>Attachment:</h3>"), std::string::npos);
        }
    }
}

// Rows are added against their key order, and the lists must still return them sorted.
TEST(RowConversion, ListsStayInKeyOrderAndZeroDivisorsGiveZeroPercent)
{
    Window w(verFB_30);
    // Zero fetches and zero record reads would make both percentages divide by 0. They must come
    // out as 0 percent.
    w.conv.AddTransactionRow(LayOut(w.queries.Transactions, {{"MON$TRANSACTION_ID", 7}, {"MON$STATE", 1},
                                                             {"MON$ISOLATION_MODE", 0}, {"MON$PAGE_FETCHES", 0},
                                                             {"MON$RECORD_SEQ_READS", 0}, {"MON$RECORD_IDX_READS", 0}}));
    w.conv.AddTransactionRow(LayOut(w.queries.Transactions, {{"MON$TRANSACTION_ID", 5}, {"MON$STATE", 1},
                                                             {"MON$ISOLATION_MODE", 0}}));
    EXPECT_EQ(w.transactions.GetTransaction(0).Transaction_ID.toInt(), 5);
    EXPECT_EQ(w.transactions.GetTransaction(1).Transaction_ID.toInt(), 7);
    EXPECT_FALSE(w.transactions.FindTransaction(5).isNull());
    // Index 1 is transaction 7, the row with the explicit zeros, although it was added first.
    const RTransaction t = w.transactions.GetTransaction(1);
    EXPECT_DOUBLE_EQ(t.TableScan.toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(t.CacheHitRatio.toDouble(), 0.0);

    // Databases are ordered by name: A.FDB comes second but is listed first.
    w.conv.AddDatabaseRow(LayOut(w.queries.Databases, {{"MON$DATABASE_NAME", "b.fdb"}}));
    w.conv.AddDatabaseRow(LayOut(w.queries.Databases, {{"MON$DATABASE_NAME", "A.FDB"}}));
    EXPECT_EQ(w.databases.GetDatabase(0).Database_Name, Variant("A.FDB"));
}
