/*
 * Checks how ParseTraceEvent turns the lines of one trace block into an RParsed record, first with
 * blocks built by hand and then with captured logs. For a log, ParseTraceText splits the text,
 * cuts it at the event headers and parses the blocks in order; FindEvent and FindBySql then pick
 * records out of the result. Lines that fit no field turn up in NotParsed, so many tests check
 * that field along with the values. The fixture computes the event name digests before each of its
 * tests, because records are compared with that shared table.
 */
#include "TraceTestSupport.h"

namespace {

// User and role share the second item, split at the colon, so the four items in brackets fill five
// fields: attachment number, user, role, character set and remote address.
const char* kDb = "\t/tmp/fb-trace/data/test.fdb (ATT_11, SYSDBA:NONE, NONE, TCPv4:127.0.0.1/60850)";
const char* kProcess = "\t/usr/bin/isql-fb:16099";
const char* kTra = "\t\t(TRA_17, READ_COMMITTED | NO_REC_VERSION | WAIT | READ_WRITE)";
const char* kSep = "-------------------------------------------------------------------------------";
const char* kCarets = "^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^";
const char* kTableHeader =
    "Table                             Natural     Index    Update    Insert    Delete   Backout     Purge   Expunge";
const char* kStars =
    "***************************************************************************************************************";

std::string Header(const char* event) { return std::string("2026-12-19T03:54:24.9630 (15603:0x7fcb00bd0f40) ") + event; }

class EventParserTest : public ::testing::Test {
protected:
    void SetUp() override { ComputeEventNameDigests(); }
    // ID 7 is passed for each block, and HeaderFieldsAndDigest expects it back. A missing record
    // is reported with EXPECT because the fatal ASSERT forms need a void function; value_or then
    // supplies an empty record, so the caller's checks fail one by one where reading an empty
    // optional would be undefined.
    static RParsed Parse(std::initializer_list<std::string_view> lines, bool withCRLF = true)
    {
        auto parsed = ParseTraceEvent(MakeBlock(lines), 7, withCRLF);
        EXPECT_TRUE(parsed.has_value());
        return parsed.value_or(RParsed{});
    }
};

TEST_F(EventParserTest, BlocksWithoutAHeaderOfThreeItemsYieldNoRecord)
{
    // An empty block, a first line of two items and a header without an event name give no record
    // and no exception. With all three items present the time stamp is read, and month 13 in the
    // last check throws.
    EXPECT_FALSE(ParseTraceEvent(MakeBlock({}), 1, true));
    EXPECT_FALSE(ParseTraceEvent(MakeBlock({"\tSESSION_1 varkest-cap", ""}), 1, true));
    EXPECT_FALSE(ParseTraceEvent(MakeBlock({"2026-12-19T03:54:24.9630 (15603:0x7f)"}), 1, true));
    EXPECT_THROW(ParseTraceEvent(MakeBlock({"2026-13-19T03:54:24.9630 (1:2) ATTACH_DATABASE"}), 1, true),
                 TraceFormatError);
}

TEST_F(EventParserTest, HeaderFieldsAndDigest)
{
    const RParsed p = Parse({Header("TRACE_INIT"), "\tSESSION_1 varkest-cap", "\t", ""});
    EXPECT_EQ(p.ID.toInt(), 7);
    EXPECT_EQ(Text(p.TraceID), "(15603:0x7fcb00bd0f40)");
    EXPECT_EQ(Text(p.EventName), "TRACE_INIT");
    // The fraction in the header has four digits, so .9630 stands for 963 milliseconds.
    EXPECT_DOUBLE_EQ(p.TimeStamp.toDouble(), encodeDateTime(2026, 12, 19, 3, 54, 24, 963));
    EXPECT_EQ(p.TimeStamp.type(), VarType::DateTime);
    EXPECT_TRUE(BytesEqual(p.EventNameHash, EventNameDigests[evTraceInit]));
    // The tab before the session line and the blank lines after it are trimmed away, while the
    // line itself is kept because no field takes it.
    EXPECT_EQ(Text(p.NotParsed), "SESSION_1 varkest-cap");
    // A block without a statement leaves the digest null; it does not get the digest of an empty
    // text.
    EXPECT_TRUE(p.SQL_Hash.isNull());
    EXPECT_TRUE(p.DatabaseName.isEmpty());
}

TEST_F(EventParserTest, AttachmentProcessAndTransactionLines)
{
    const RParsed attach = Parse({Header("ATTACH_DATABASE"), kDb, kProcess, ""});
    EXPECT_EQ(Text(attach.DatabaseName), "test.fdb");
    EXPECT_EQ(attach.AttachmendID.toInt64(), 11);
    EXPECT_EQ(Text(attach.UserName), " SYSDBA");  // items keep the blank after the comma
    EXPECT_EQ(Text(attach.RoleName), "NONE");
    EXPECT_EQ(Text(attach.Charset), " NONE");
    EXPECT_EQ(Text(attach.RemoteAddress), " TCPv4:127.0.0.1/60850");
    EXPECT_EQ(Text(attach.ProcessName), "isql-fb");
    EXPECT_EQ(attach.ProcessID.toInt64(), 16099);
    EXPECT_TRUE(attach.NotParsed.isEmpty());

    // Without a colon in the second item the role stays empty. The attachment number is 2 to the
    // power of 32, one more than 32 unsigned bits can hold. The process path contains blanks,
    // brackets and a drive colon, so the name has to come from behind the last backslash and the
    // process number from behind the last colon.
    const RParsed windows = Parse({Header("DETACH_DATABASE"),
                                   "\tC:\\DATA\\SHOP.FDB (ATT_4294967296, GC, WIN1252, TCPv4:192.168.1.10)",
                                   "\tC:\\Program Files (x86)\\Shop\\shop.exe:4020"});
    EXPECT_EQ(Text(windows.DatabaseName), "SHOP.FDB");
    EXPECT_EQ(windows.AttachmendID.toInt64(), 4294967296LL);
    EXPECT_EQ(Text(windows.UserName), " GC");
    EXPECT_TRUE(windows.RoleName.isEmpty());
    EXPECT_EQ(Text(windows.ProcessName), "shop.exe");
    EXPECT_EQ(windows.ProcessID.toInt64(), 4020);

    // 3.0.5 and later: the transaction a retaining commit continued from.
    const RParsed start = Parse({Header("START_TRANSACTION"), kDb, kProcess,
                                 "\t\t(TRA_18, INIT_16, CONCURRENCY | WAIT | READ_WRITE)", ""});
    // INIT_16 stands between the number and the isolation mode and must end up in neither: the
    // number is 18, and the mode is the item after it, with its leading blank.
    EXPECT_EQ(start.TransactionID.toInt64(), 18);
    EXPECT_EQ(Text(start.IsolationMode), " CONCURRENCY | WAIT | READ_WRITE");
    EXPECT_TRUE(start.NotParsed.isEmpty());
}

TEST_F(EventParserTest, LinesOfAnUnexpectedFormStayForNotParsed)
{
    // Each case pairs a block with the text that must be left over. Three items in a transaction
    // line are not enough to decide: (TRA_18, INIT_16, ...) was accepted in the test above, while
    // (TRA_5, X, Y) stays. In the last case "10read(s)" lacks its blank, and the whole line is
    // kept, including the "5 ms" before it. Only the outer ends are trimmed, so the first leftover
    // line loses its tab and later ones keep theirs.
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        const char* notParsed;
    } cases[] = {
        {"attachment with three items: only the database, line consumed",
         {Header("ATTACH_DATABASE"), "\tC:\\A\\B.FDB (ATT_1, SYSDBA, NONE)", "\tno process here"}, "no process here"},
        {"internal attachment without process line",
         {Header("START_TRANSACTION"), "\t/db/x.fdb (ATT_10, Garbage Collector, NONE, <internal>)",
          "\t\t(TRA_21, READ_COMMITTED | REC_VERSION | WAIT | READ_ONLY)"},
         ""},
        {"transaction line with three items stays",
         {Header("START_TRANSACTION"), kDb, kProcess, "\t\t(TRA_5, X, Y)"}, "(TRA_5, X, Y)"},
        {"error lines are no process line",
         {Header("ERROR AT JStatement::prepare"), kDb, kProcess, "335544569 : Dynamic SQL Error",
          "335544580 : Table unknown"},
         "335544569 : Dynamic SQL Error\r\n335544580 : Table unknown"},
        {"unknown event keeps every line", {Header("COMMIT_RETAINING"), kDb, kProcess, "\tNew number 18"},
         "/tmp/fb-trace/data/test.fdb (ATT_11, SYSDBA:NONE, NONE, TCPv4:127.0.0.1/60850)\r\n"
         "\t/usr/bin/isql-fb:16099\r\n\tNew number 18"},
        {"warning with four header items keeps all lines", {"2024-01-01T00:00:00.0000 (1:2) WARNING AT", kDb},
         "/tmp/fb-trace/data/test.fdb (ATT_11, SYSDBA:NONE, NONE, TCPv4:127.0.0.1/60850)"},
        {"FAILED before another event name", {"2024-01-01T00:00:00.0000 (1:2) FAILED PREPARE_STATEMENT", kDb},
         "/tmp/fb-trace/data/test.fdb (ATT_11, SYSDBA:NONE, NONE, TCPv4:127.0.0.1/60850)"},
        {"performance item without a blank ends the parsing",
         {Header("COMMIT_TRANSACTION"), kDb, kProcess, kTra, "      5 ms, 10read(s)"}, "5 ms, 10read(s)"},
    };
    for (const Case& c : cases) {
        TTraceBlock block;
        for (const std::string& l : c.lines) block.Add(l);
        const auto p = ParseTraceEvent(block, 1, true);
        ASSERT_TRUE(p) << c.what;
        EXPECT_EQ(Text(p->NotParsed), c.notParsed) << c.what;
    }
}

TEST_F(EventParserTest, EventNamesOfErrorsWarningsAndFailedStatements)
{
    // The name of an error keeps the function after AT, but a bare "WARNING AT" is cut to WARNING.
    // FAILED is joined with EXECUTE_STATEMENT_FINISH into one name that has its own digest; before
    // PREPARE_STATEMENT it stands alone.
    EXPECT_EQ(Text(Parse({Header("ERROR AT JStatement::execute"), kDb, kProcess}).EventName),
              "ERROR AT JStatement::execute");
    EXPECT_EQ(Text(Parse({"2024-01-01T00:00:00.0000 (1:2) WARNING AT"}).EventName), "WARNING");
    const RParsed failed = Parse({Header("FAILED EXECUTE_STATEMENT_FINISH"), kDb, kProcess, kTra, "", "Statement 50:",
                                  kSep, "INSERT INTO ORDERS VALUES (1, 1, 1, 'duplicate')", "0 records fetched",
                                  "      0 ms, 1 read(s), 20 fetch(es), 5 mark(s)", ""});
    EXPECT_EQ(Text(failed.EventName), "FAILED EXECUTE_STATEMENT_FINISH");
    EXPECT_TRUE(BytesEqual(failed.EventNameHash, EventNameDigests[evFailedExecuteStatementFinish]));
    EXPECT_EQ(Text(failed.SQL), "INSERT INTO ORDERS VALUES (1, 1, 1, 'duplicate')");
    EXPECT_EQ(failed.RecordFetched.toInt64(), 0);
    EXPECT_EQ(failed.Fetches.toInt64(), 20);
    const RParsed other = Parse({"2024-01-01T00:00:00.0000 (1:2) FAILED PREPARE_STATEMENT"});
    EXPECT_EQ(Text(other.EventName), "FAILED");
}

TEST_F(EventParserTest, PerformanceLineCounters)
{
    const RParsed p = Parse({Header("COMMIT_TRANSACTION"), kDb, kProcess, kTra, "      5 ms, 10 read(s), 3 fetch(es)"});
    EXPECT_EQ(p.ExecTime.toInt64(), 5);
    EXPECT_EQ(p.Reads.toInt64(), 10);
    // Writes and marks are missing from the line and read as 0. Each number is matched to its
    // counter by the word after it and not by position: fetches come third here, but second in
    // other tests.
    EXPECT_EQ(p.Writes.toInt64(), 0);
    EXPECT_EQ(p.Fetches.toInt64(), 3);
    EXPECT_EQ(p.Marks.toInt64(), 0);
    EXPECT_EQ(p.TransactionID.toInt64(), 17);
    EXPECT_TRUE(p.NotParsed.isEmpty());
}

TEST_F(EventParserTest, StatementWithPlanParametersRecordsAndTableStatistics)
{
    // An <internal> attachment has no process line, so the transaction line comes directly after
    // the database and must still be recognised.
    const RParsed p = Parse({Header("EXECUTE_STATEMENT_FINISH"),
                             "\t/tmp/fb-trace/security3.fdb (ATT_25, SYSDBA:NONE, NONE, <internal>)",
                             "\t\t(TRA_33, READ_COMMITTED | REC_VERSION | WAIT | READ_ONLY)", "", "Statement 70:", kSep,
                             "SELECT PLG$VERIFIER, PLG$SALT FROM PLG$SRP WHERE PLG$USER_NAME = ? AND PLG$ACTIVE",
                             kCarets, "PLAN (PLG$SRP INDEX (RDB$PRIMARY2))", "", "param0 = varchar(93), \"SYSDBA\"", "",
                             "0 records fetched", "      0 ms, 3 fetch(es)", "", kTableHeader, kStars,
                             "PLG$SRP                                           1                                                            ",
                             ""});
    EXPECT_EQ(Text(p.DatabaseName), "security3.fdb");
    EXPECT_EQ(p.TransactionID.toInt64(), 33);
    EXPECT_EQ(p.StatementID.toInt64(), 70);
    const std::string sql = "SELECT PLG$VERIFIER, PLG$SALT FROM PLG$SRP WHERE PLG$USER_NAME = ? AND PLG$ACTIVE";
    EXPECT_EQ(Text(p.SQL), sql);
    // The digest covers the statement text alone. Plan, parameters and counters of the same block
    // do not enter it.
    EXPECT_EQ(Text(p.SQL_Hash), Md5Hex(sql));
    // The records line joins the plan, as the window has always shown it.
    EXPECT_EQ(Text(p.ExecutionPlan), "PLAN (PLG$SRP INDEX (RDB$PRIMARY2))\r\n0 records fetched");
    // Each parameter line ends in CR LF, the last one too, whereas the lines of SQL and plan have
    // CR LF only between them.
    EXPECT_EQ(Text(p.Parameters), "param0 = varchar(93), \"SYSDBA\"\r\n");
    EXPECT_EQ(p.RecordFetched.toInt64(), 0);
    EXPECT_EQ(p.ExecTime.toInt64(), 0);
    EXPECT_EQ(p.Fetches.toInt64(), 3);
    // The blank line ahead of the table is dropped, so the field begins with the column heading.
    EXPECT_EQ(Text(p.TableStatistic).substr(0, 5), "Table");
    EXPECT_NE(Text(p.TableStatistic).find("PLG$SRP"), std::string::npos);
    EXPECT_TRUE(p.NotParsed.isEmpty());
}

TEST_F(EventParserTest, PrepareFreeAndMultiLineStatementTexts)
{
    const RParsed prepare = Parse({Header("PREPARE_STATEMENT"), kDb, kProcess, kTra, "", "Statement 26:", kSep,
                                   "INSERT INTO CUSTOMER VALUES (2, 'Smith', 'Leeds')", "      6 ms", ""});
    // No blank line separates the text from "6 ms" here; the performance line itself ends the
    // statement.
    EXPECT_EQ(Text(prepare.SQL), "INSERT INTO CUSTOMER VALUES (2, 'Smith', 'Leeds')");
    EXPECT_EQ(prepare.ExecTime.toInt64(), 6);
    EXPECT_EQ(prepare.StatementID.toInt64(), 26);

    const RParsed free = Parse({Header("FREE_STATEMENT"), kDb, kProcess, "", "Statement 26:", kSep, "SELECT 1",
                                "FROM RDB$DATABASE", ""});
    EXPECT_EQ(Text(free.SQL), "SELECT 1\r\nFROM RDB$DATABASE");
    // A FREE_STATEMENT block has no transaction line, and the field stays empty.
    EXPECT_TRUE(free.TransactionID.isEmpty());

    // One blank line belongs to the text; two end it.
    const std::string header = Header("EXECUTE_STATEMENT_START");
    const std::initializer_list<std::string_view> spanning = {
        header, kDb, kProcess, kTra, "", "Statement 40:", kSep, "SELECT C.NAME",
        "", "  FROM CUSTOMER C", "", "", "tail"};
    const RParsed kept = Parse(spanning, true);
    const RParsed blanked = Parse(spanning, false);
    EXPECT_EQ(Text(kept.SQL), "SELECT C.NAME\r\n\r\n  FROM CUSTOMER C");
    // Each line joint becomes one blank. The two joints around the empty line and the two blanks
    // that indent FROM add up to four.
    EXPECT_EQ(Text(blanked.SQL), "SELECT C.NAME    FROM CUSTOMER C");
    // The joined text goes into the digest, so the same statement gets different digests with and
    // without the CR/LF option. Digests can be compared only between parses that used the same
    // setting.
    EXPECT_NE(Text(kept.SQL_Hash), Text(blanked.SQL_Hash));
    EXPECT_EQ(Text(kept.TableStatistic), "tail");  // what follows a statement is its table block
    EXPECT_TRUE(kept.NotParsed.isEmpty());
}

// Lines no parser takes are joined by CR LF, or by blanks without the CR/LF option, with the blank
// lines and blanks around the whole taken off; a CR inside a line stays and may meet the joint.
TEST_F(EventParserTest, UnparsedLinesJoinAsWritten)
{
    // In the third case the lines are joined before trimming: the empty line between A and B adds
    // a second joint, giving two CR LF or two blanks, while the empty first line, the indent, the
    // tab and the last blank vanish. In the fourth the CR after X belongs to the line, so "X\r"
    // and the joint give "X\r\r\n".
    const struct {
        std::vector<std::string> lines;
        const char* kept;
        const char* blanked;
    } cases[] = {
        {{"  one  "}, "one", "one"},
        {{"p", "q"}, "p\r\nq", "p q"},
        {{"", "  A", "", "B\t", " "}, "A\r\n\r\nB", "A  B"},
        {{"X\r", "Y", "Z"}, "X\r\r\nY\r\nZ", "X\r Y Z"},
        {{"  ", ""}, "", ""},
    };
    for (const auto& c : cases) {
        TTraceBlock block;
        // An event name the parser does not know leaves all lines after the header unclaimed, so
        // NotParsed shows the pure result of joining.
        block.Add(Header("SOME_NEW_EVENT"));
        for (const std::string& line : c.lines) block.Add(line);
        for (const bool withCRLF : {true, false}) {
            const std::optional<RParsed> parsed = ParseTraceEvent(block, 1, withCRLF);
            ASSERT_TRUE(parsed);
            EXPECT_EQ(Text(parsed->NotParsed), withCRLF ? c.kept : c.blanked) << c.lines.size() << " " << withCRLF;
        }
    }
}

// Before the statement has any text, a caret line or a records line is passed over; it must not
// end up inside the text that follows.
TEST_F(EventParserTest, StatementTextLeavesOutLinesPassedOverBeforeIt)
{
    // Once the text has begun, the same two lines act differently: carets lead over to the plan
    // and a records line sets the count, as the statement test above shows. The empty line after
    // the separator leaves no trace either, since the result starts with SELECT 1.
    for (const char* passed : {kCarets, "0 records fetched"}) {
        const RParsed p = Parse({Header("EXECUTE_STATEMENT_START"), kDb, kProcess, kTra, "", "Statement 5:", kSep, "",
                                 passed, "SELECT 1", "  FROM T", "      1 ms", ""});
        EXPECT_EQ(Text(p.SQL), "SELECT 1\r\n  FROM T") << passed;
    }
}

TEST_F(EventParserTest, ParametersEndTheTextSoTheDigestIgnoresTheirValues)
{
    // Only param0 changes between the two calls. A single blank line would otherwise belong to the
    // statement text, but the parameter line behind it ends the text there. The value of param1
    // runs over a line break, so its second half has to be kept with the parameters although it
    // does not start with "param".
    auto withValue = [&](const char* value) {
        return Parse({Header("EXECUTE_STATEMENT_START"), kDb, kProcess, kTra, "", "Statement 56:", kSep,
                      "SELECT NAME FROM CUSTOMER WHERE ID = ?", "", value, "param1 = varchar(200), \"two",
                      "lines\"", "...1 more arguments skipped...", "", ""});
    };
    const RParsed a = withValue("param0 = integer, \"1\"");
    const RParsed b = withValue("param0 = integer, \"2\"");
    EXPECT_EQ(Text(a.SQL), "SELECT NAME FROM CUSTOMER WHERE ID = ?");
    EXPECT_EQ(Text(a.SQL_Hash), Text(b.SQL_Hash));
    EXPECT_EQ(Text(a.Parameters),
              "param0 = integer, \"1\"\r\nparam1 = varchar(200), \"two\r\nlines\"\r\n...1 more arguments skipped...\r\n");
    EXPECT_TRUE(a.NotParsed.isEmpty());
    EXPECT_TRUE(a.TableStatistic.isEmpty());
}

TEST_F(EventParserTest, ProceduresWithAndWithoutParameters)
{
    // A blank line ends the parameter list here, the records line takes its place in the block
    // without parameters, and in the last block the list simply runs to the end of the lines. The
    // name loses the word before it and the closing colon.
    const RParsed with = Parse({Header("EXECUTE_PROCEDURE_FINISH"), kDb, kProcess, kTra, "", "Procedure ADD_ORDER:",
                                "param0 = integer, \"1\"", "param1 = integer, \"1\"", "...1 more arguments skipped...",
                                "", "      0 ms, 3 read(s), 9 fetch(es), 5 mark(s)", ""});
    EXPECT_EQ(Text(with.ProcedureName), "ADD_ORDER");
    EXPECT_EQ(Text(with.Parameters), "param0 = integer, \"1\"\r\nparam1 = integer, \"1\"\r\n...1 more arguments skipped...\r\n");
    EXPECT_EQ(with.Reads.toInt64(), 3);
    EXPECT_EQ(with.Marks.toInt64(), 5);
    EXPECT_TRUE(with.NotParsed.isEmpty());

    const RParsed without = Parse({Header("EXECUTE_PROCEDURE_FINISH"), kDb, kProcess, kTra, "", "Procedure COUNT_ORDERS:",
                                   "1 records fetched", "      0 ms, 7 fetch(es)", "", kTableHeader, kStars,
                                   "ORDERS                                  3", ""});
    EXPECT_EQ(Text(without.ProcedureName), "COUNT_ORDERS");
    EXPECT_EQ(without.RecordFetched.toInt64(), 1);
    EXPECT_EQ(without.Fetches.toInt64(), 7);
    EXPECT_NE(Text(without.TableStatistic).find("ORDERS"), std::string::npos);
    EXPECT_TRUE(without.NotParsed.isEmpty());

    const RParsed start = Parse({Header("EXECUTE_PROCEDURE_START"), kDb, kProcess, kTra, "", "Procedure ADD_ORDER:",
                                 "param0 = integer, \"3\""});
    EXPECT_EQ(Text(start.Parameters), "param0 = integer, \"3\"\r\n");
}

TEST_F(EventParserTest, TriggerLinesOfBothForms)
{
    const RParsed old = Parse({Header("EXECUTE_TRIGGER_FINISH"), kDb, kProcess, kTra,
                               "\tORDERS_AU FOR ORDERS (AFTER UPDATE) ", "      0 ms, 2 read(s), 6 fetch(es), 4 mark(s)",
                               "", kTableHeader, kStars, "AUDIT_LOG   1"});
    EXPECT_EQ(Text(old.TriggerName), "ORDERS_AU");
    EXPECT_EQ(Text(old.TriggerTableName), "ORDERS");
    EXPECT_EQ(Text(old.TriggerType), "AFTER UPDATE");
    EXPECT_EQ(old.Reads.toInt64(), 2);
    // A trigger's table block is no part of the trigger fields.
    EXPECT_EQ(Text(old.NotParsed).substr(0, 5), "Table");

    const RParsed prefixed = Parse({Header("EXECUTE_TRIGGER_START"), kDb, kProcess, kTra,
                                    "\tTrigger ORDERS_BI FOR ORDERS (BEFORE INSERT)"});
    EXPECT_EQ(Text(prefixed.TriggerName), "ORDERS_BI");
    EXPECT_EQ(Text(prefixed.TriggerType), "BEFORE INSERT");

    const RParsed three = Parse({Header("EXECUTE_TRIGGER_START"), kDb, kProcess, kTra, "\tON_CONNECT (ON CONNECT)"});
    // The third word of the line is taken as the table in this form as well, so CONNECT lands
    // there without its bracket. With no fourth and fifth word the type stays empty, and the line
    // is also kept in NotParsed.
    EXPECT_EQ(Text(three.TriggerName), "ON_CONNECT");
    EXPECT_EQ(Text(three.TriggerTableName), "CONNECT");
    EXPECT_TRUE(three.TriggerType.isEmpty());
    EXPECT_EQ(Text(three.NotParsed), "ON_CONNECT (ON CONNECT)");
}

// Cuts a trace text as the main parsing thread does and parses every block on this thread.
std::vector<RParsed> ParseTraceText(const std::string& text, bool withCRLF = true)
{
    const TTraceLines lines = SplitTraceLines(text);
    std::vector<RParsed> events;
    TTraceBlock block;
    int id = 1;
    // Finishes the block collected so far. The guard covers the first header of a text, when
    // nothing has been collected yet. The number goes up even if the block yields no record, so
    // IDs follow the blocks and can have gaps.
    auto handOn = [&] {
        if (block.Empty()) return;
        if (auto p = ParseTraceEvent(block, id, withCRLF)) events.push_back(std::move(*p));
        ++id;
        block.Clear();
    };
    for (size_t i = 0; i < lines.Count(); ++i) {
        const std::string_view line = lines[i];
        // Session lines are skipped before anything else looks at them; otherwise they would be
        // added to the event before them and show up in its fields.
        if (Contains(line, "Trace session ID") || Contains(line, "--- Session")) continue;
        // The old block must be handed on before the header is added, because the header is the
        // first line of the new one.
        if (IsEventHeaderLine(line)) handOn();
        block.Add(line);
    }
    // No header follows the last block, so it has to be handed on after the loop.
    handOn();
    return events;
}

std::vector<RParsed> ParseFixture(const std::string& name, bool withCRLF = true)
{
    return ParseTraceText(ReadTraceFixture(name), withCRLF);
}

// Occurrence counts from 0 and drops only on events whose name matches, because the name is
// compared first. With 1, the first match lowers it to 0 and the second is returned. The pointer
// refers into the vector passed in, which has to stay alive and unchanged while it is used.
const RParsed* FindEvent(const std::vector<RParsed>& events, const std::string& name, int occurrence = 0)
{
    for (const RParsed& e : events)
        if (Text(e.EventName) == name && occurrence-- == 0) return &e;
    return nullptr;
}

// The name is needed besides the text, since the start and finish events of one statement carry
// the same SQL.
const RParsed* FindBySql(const std::vector<RParsed>& events, const std::string& name, const std::string& part)
{
    for (const RParsed& e : events)
        if (Text(e.EventName) == name && Text(e.SQL).find(part) != std::string::npos) return &e;
    return nullptr;
}

// Real captures of the same workload, taken with the host's 3.0 trace tool from a 3.0 and a 4.0
// server (the 4.0 workload ran through the 4.0 isql, whose sums are 4.0's wider types).
struct LinuxCapture {
    const char* file;
    // An exact count, so that a header missed or wrongly seen while cutting the log into blocks is
    // noticed.
    size_t events;
    // The one database name accepted besides test.fdb.
    const char* securityDatabase;
    // Expected in the first EXECUTE_PROCEDURE_FINISH event of the capture.
    int64_t firstProcedureTransaction;
    int64_t executeBlockMs;
};

TEST_F(EventParserTest, RealCapturesOfTheLinuxServers)
{
    for (const LinuxCapture& capture : {LinuxCapture{"fb30_linux_capture.log", 116, "security3.fdb", 18, 1},
                                        LinuxCapture{"fb40_linux_capture.log", 150, "security4.fdb", 21, 0}}) {
        SCOPED_TRACE(capture.file);
        const std::vector<RParsed> events = ParseFixture(capture.file);
        ASSERT_EQ(events.size(), capture.events);
        for (const RParsed& e : events) {
            const std::string name = Text(e.EventName);
            // Searching for part of the name takes in the start, finish and failed forms.
            // Statement events must leave nothing over, so a line form the parser does not know
            // fails here with its text and event ID.
            if (name == "PREPARE_STATEMENT" || name.find("EXECUTE_STATEMENT") != std::string::npos) {
                EXPECT_FALSE(e.SQL_Hash.isNull()) << Text(e.ID);
                EXPECT_TRUE(e.NotParsed.isEmpty()) << Text(e.ID) << ": " << Text(e.NotParsed);
            }
            if (name.find("PROCEDURE") != std::string::npos) EXPECT_FALSE(e.ProcedureName.isEmpty());
            // Only start events are held to this: a finished trigger can carry a table block,
            // which stays in NotParsed.
            if (name.find("TRIGGER_START") != std::string::npos) EXPECT_TRUE(e.NotParsed.isEmpty()) << Text(e.NotParsed);
            // Events such as TRACE_INIT have no attachment line and therefore no database name to
            // check.
            if (!e.DatabaseName.isEmpty())
                EXPECT_TRUE(Text(e.DatabaseName) == "test.fdb" || Text(e.DatabaseName) == capture.securityDatabase)
                    << Text(e.DatabaseName);
        }
        const RParsed* join = FindBySql(events, "EXECUTE_STATEMENT_FINISH", "SUM(O.AMOUNT)");
        ASSERT_TRUE(join);
        EXPECT_EQ(join->RecordFetched.toInt64(), 2);
        EXPECT_EQ(Text(join->SQL), "SELECT C.NAME, SUM(O.AMOUNT)\r\n  FROM CUSTOMER C\r\n  JOIN ORDERS O ON O.CUSTOMER_ID = C.ID\r\n GROUP BY C.NAME");
        const RParsed* retained = FindEvent(events, "EXECUTE_PROCEDURE_FINISH");
        ASSERT_TRUE(retained);
        EXPECT_EQ(retained->TransactionID.toInt64(), capture.firstProcedureTransaction);
        EXPECT_EQ(Text(retained->ProcedureName), "ADD_ORDER");
        EXPECT_TRUE(retained->NotParsed.isEmpty()) << Text(retained->NotParsed);
        // The literal breaks off after "a note" and continues on the next line of the log.
        // Searching for its first half finds the statement, and the comparison shows that the line
        // break inside the quotes is kept.
        const RParsed* spanning = FindBySql(events, "EXECUTE_STATEMENT_FINISH", "'a note");
        ASSERT_TRUE(spanning);
        EXPECT_EQ(Text(spanning->SQL), "EXECUTE PROCEDURE ADD_ORDER 2, 2, 99.99, 'a note\r\nspanning two lines'");
        const RParsed* dynamic = FindBySql(events, "EXECUTE_STATEMENT_FINISH", "EXECUTE BLOCK");
        ASSERT_TRUE(dynamic);
        EXPECT_EQ(dynamic->RecordFetched.toInt64(), 1);
        EXPECT_EQ(dynamic->ExecTime.toInt64(), capture.executeBlockMs);
    }
}

TEST_F(EventParserTest, WindowsCrLfFormsOfTwoFiveAndThree)
{
    const std::vector<RParsed> old = ParseFixture("fb25_windows_crlf.log", false);
    const RParsed* finish = FindEvent(old, "EXECUTE_STATEMENT_FINISH");
    ASSERT_TRUE(finish);
    EXPECT_EQ(Text(finish->DatabaseName), "SHOP.FDB");
    EXPECT_EQ(Text(finish->ProcessName), "shop.exe");
    // One blank replaces the line end and the indent is kept: two blanks before FROM make three,
    // one before WHERE makes two.
    EXPECT_EQ(Text(finish->SQL), "SELECT ID, NAME   FROM CUSTOMER  WHERE CITY = ?");
    // The 2.5 server wrote the connection's WIN1252 bytes: read in that set.
    EXPECT_EQ(Text(finish->Parameters), "param0 = varchar(40), \"K\xc3\xb6ln\"\r\n");
    EXPECT_EQ(finish->RecordFetched.toInt64(), 3);
    EXPECT_EQ(finish->Writes.toInt64(), 2);
    const RParsed* start = FindEvent(old, "EXECUTE_STATEMENT_START");
    ASSERT_TRUE(start);
    // Start and finish of one execution share the digest, although only the finish event carries
    // results.
    EXPECT_EQ(Text(start->SQL_Hash), Text(finish->SQL_Hash));
    const RParsed* procedure = FindEvent(old, "EXECUTE_PROCEDURE_FINISH");
    ASSERT_TRUE(procedure);
    // The parse ran without the CR/LF option, yet parameters keep their line ends, even inside a
    // value. The option affects the statement text and the lines left over.
    EXPECT_EQ(Text(procedure->Parameters), "param0 = integer, \"7\"\r\nparam1 = varchar(200), \"two\r\nlines\"\r\n");
    EXPECT_EQ(procedure->ExecTime.toInt64(), 3);
    EXPECT_TRUE(procedure->NotParsed.isEmpty()) << Text(procedure->NotParsed);
    EXPECT_EQ(Text(FindEvent(old, "ERROR AT jrd8_execute")->EventName), "ERROR AT jrd8_execute");

    const std::vector<RParsed> three = ParseFixture("fb30_windows_crlf.log");
    const RParsed* first = FindEvent(three, "EXECUTE_STATEMENT_FINISH", 0);
    const RParsed* second = FindEvent(three, "EXECUTE_STATEMENT_FINISH", 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->TransactionID.toInt64(), 9001);
    EXPECT_EQ(Text(first->UserName), " WEBUSER");
    EXPECT_EQ(Text(first->RoleName), "R_SALES");
    EXPECT_EQ(Text(first->ProcessName), "erp-service.exe");
    EXPECT_EQ(Text(first->SQL_Hash), Text(second->SQL_Hash));
    // This plan is written as a tree and does not begin with PLAN, so the parser cannot rely on
    // that word. The compared prefix is exactly 17 characters long.
    EXPECT_EQ(Text(first->ExecutionPlan).substr(0, 17), "Select Expression");
    EXPECT_NE(Text(first->ExecutionPlan).find("Range Scan (full match)"), std::string::npos);
    EXPECT_EQ(Text(first->Parameters), "param0 = integer, \"815\"\r\n");
}

// Every field of every event, so that two parses can be compared whole.
std::vector<std::string> FieldTexts(const std::vector<RParsed>& events)
{
    std::vector<std::string> texts;
    for (const RParsed& e : events) {
        // The member pointers come from the parser's own field table, so a field added there is
        // compared here without a change to this function.
        for (const auto& field : ParsedFields()) texts.push_back(std::string(field.Name) + "=" + Text(e.*field.Member));
        texts.emplace_back(e.EventNameHash.begin(), e.EventNameHash.end());
    }
    return texts;
}

std::string WithLineEnds(const std::string& text, const std::string& lineEnd)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Drops a CR only when an LF follows, and the LF then brings in the new line end: "a\r\nb"
        // becomes "a\rb" for a lone CR. A CR without an LF is copied as it is.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n') out += lineEnd;
        else out += text[i];
    }
    return out;
}

TEST_F(EventParserTest, EveryLineEndFormGivesTheSameEvents)
{
    for (const char* name : {"fb30_linux_capture.log", "fb40_linux_capture.log", "fb25_windows_crlf.log",
                             "fb30_windows_crlf.log", "fb40_fb50_forms.log"}) {
        const std::string text = ReadTraceFixture(name);
        const std::vector<std::string> expected = FieldTexts(ParseTraceText(text));
        ASSERT_GT(expected.size(), 0u) << name;
        // A failure prints the codes of the first two characters, the second being the closing
        // zero when there is only one: 100 for LF, 1310 for CR LF and 130 for CR.
        for (const char* lineEnd : {"\n", "\r\n", "\r"})
            EXPECT_EQ(FieldTexts(ParseTraceText(WithLineEnds(text, lineEnd))), expected) << name << " with " << int(lineEnd[0]) << int(lineEnd[1]);
    }
}

TEST_F(EventParserTest, FormsOfFourAndFive)
{
    const std::vector<RParsed> events = ParseFixture("fb40_fb50_forms.log");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(Text(events[0].TriggerName), "ORDERS_BI");
    EXPECT_EQ(Text(events[0].TriggerType), "BEFORE INSERT");
    EXPECT_EQ(events[0].ExecTime.toInt64(), 1);

    const RParsed& update = events[1];
    EXPECT_EQ(Text(update.SQL), "UPDATE ORDERS_WITH_A_RATHER_LONG_NAME_XYZ SET AMOUNT = AMOUNT + 1 WHERE ID = ?");
    EXPECT_EQ(Text(update.Parameters), "param0 = integer, \"42\"\r\n");
    // The restart line stands among the statement's other lines but belongs to none of their
    // fields. The next two checks make sure that it was not swallowed by the table block or the
    // plan.
    EXPECT_EQ(Text(update.NotParsed), "Restarted 2 time(s)");
    EXPECT_EQ(Text(update.TableStatistic).find("Restarted"), std::string::npos);
    EXPECT_EQ(Text(update.ExecutionPlan).find("Restarted"), std::string::npos);
    EXPECT_EQ(update.ExecTime.toInt64(), 25);
    EXPECT_EQ(update.RecordFetched.toInt64(), 1);

    const RParsed& procedure = events[2];
    // A name with a qualifier before the dot is kept whole.
    EXPECT_EQ(Text(procedure.ProcedureName), "SHOP.ORDER_TOTAL");
    EXPECT_EQ(procedure.Fetches.toInt64(), 11);
    EXPECT_EQ(procedure.RecordFetched.toInt64(), 1);
    EXPECT_NE(Text(procedure.TableStatistic).find("ORDERS"), std::string::npos);
}

}  // namespace

// A small fixture of an older server's output: the statement in the connection's own set.
TEST_F(EventParserTest, StatementsThatAreNotUtf8AreReadInTheAttachmentsSet)
{
    const RParsed latin = Parse({Header("EXECUTE_STATEMENT_FINISH"),
                                 "\t/db/shop.fdb (ATT_12, SYSDBA:NONE, ISO88591, TCPv4:127.0.0.1/60850)", kProcess, kTra,
                                 "", "Statement 3:", kSep, "SELECT 'caf\xe9' FROM RDB$DATABASE",
                                 "1 records fetched", "      0 ms, 2 fetch(es)", "", "param0 = varchar(5), \"\xe9t\xe9\""});
    EXPECT_EQ(Text(latin.SQL), "SELECT 'caf\xc3\xa9' FROM RDB$DATABASE");
    // The digest is taken from the bytes as they stand in the trace, where é is the single byte
    // E9, and not from the converted text above, which has C3 A9 in its place.
    EXPECT_EQ(latin.SQL_Hash.toString(), Md5Hex("SELECT 'caf\xe9' FROM RDB$DATABASE"));
    // Bytes that already form valid UTF-8 are left alone even though the attachment names WIN1252.
    // Converting them again would turn C3 A9 into two separate characters.
    const RParsed utf8 = Parse({Header("EXECUTE_STATEMENT_FINISH"),
                                "\t/db/shop.fdb (ATT_12, SYSDBA:NONE, WIN1252, TCPv4:127.0.0.1/60850)", kProcess, kTra, "",
                                "Statement 3:", kSep, "SELECT 'caf\xc3\xa9' FROM RDB$DATABASE", "1 records fetched"});
    EXPECT_EQ(Text(utf8.SQL), "SELECT 'caf\xc3\xa9' FROM RDB$DATABASE");
}

namespace {

// A byte above 127 anywhere in a block, first or last of an eight-byte step or in the few bytes
// after the last step, makes the block's texts read in the attachment's set.
TEST(EventParserBytes, AByteAbove127AnywhereInTheBlockIsSeen)
{
    // Counted from the start of the line, nineteen bytes make two full eight-byte steps and three
    // bytes over, and the loop puts the high byte at each of these positions in turn.
    for (size_t at = 0; at < 19; ++at) {
        std::string line(19, 'x');
        // E9 opens a three-byte sequence in UTF-8, and neither an x nor the end of the line can
        // continue it. If the byte were overlooked, the text would come out unchanged and fail the
        // check below. The block has no attachment line, so this must also work when no character
        // set is named.
        line[at] = '\xe9';
        const std::optional<RParsed> parsed =
            ParseTraceEvent(MakeBlock({"2024-03-01T10:15:00.1230 (1:2) SOME_OTHER_EVENT", line}), 1, true);
        ASSERT_TRUE(parsed);
        EXPECT_TRUE(IsValidUtf8(parsed->NotParsed.toString())) << at;
    }
}

}  // namespace
