/*
 * Checks the monitoring queries built for each Firebird version and the column positions by which
 * their rows are read. BuildMonitoringQueries gives each query as lines of text, while
 * StatisticsBlockStarts and SetFieldIndexes give plain numbers, so the tests parse the texts and
 * compare the two. All three must be asked with the same options, or values would be read from the
 * wrong columns. Recorded .sql files hold the expected wording. The server tests use two
 * connections, since the statement query leaves out the connection that runs it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "common/TestServer.h"
#include "common/TestServerConnection.h"
#include "monitoring/MonitoringQueries.h"

namespace {

// Sets the version, the length limit and the UTF8 flag; the other options keep their defaults, and
// the test of the statement condition changes them itself.
TQueryOptions optionsFor(TFB_Version v, int maxLen = 8191)
{
    TQueryOptions o;
    o.Version = VersionFlags(v);
    o.MaxVarCharLength = maxLen;
    o.isCharsetUTF8 = true;
    return o;
}

std::string readFile(const std::string& path)
{
    // Binary mode keeps the line ends as they are stored, as the writing of the recorded files
    // does. A file that cannot be opened reads as an empty text, so a missing recording fails the
    // comparison.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string goldenDir = VARKEST_SOURCE_DIR "/tests/monitoring/data/queries/";

// The result column names of a query: the select items between SELECT and FROM, each named by
// its alias or its last identifier.
std::vector<std::string> columnNames(const TQueryLines& lines)
{
    std::vector<std::string> names;
    // The name has to stand at the end of the line, before an optional comma, so "
    // mrec.MON$RECORD_IMGC" gives MON$RECORD_IMGC and an alias wins over the expression in front
    // of it.
    static const std::regex name(R"((MON\$[A-Z_]+),?$)");
    for (size_t i = 1; i < lines.size() && lines[i] != "FROM"; ++i) {
        std::smatch m;
        if (std::regex_search(lines[i], m, name))
            names.push_back(m[1]);
        else
            names.push_back("?" + lines[i]);
    }
    return names;
}

int columnOf(const TQueryLines& lines, const std::string& column)
{
    auto names = columnNames(lines);
    auto it = std::find(names.begin(), names.end(), column);
    // A missing column gives -1, which cannot be mistaken for position 0.
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

struct VersionCase {
    TFB_Version version;
    const char* name;
};
// 6.0 has no recorded texts here; it is compared with 5.0 at the end of the test.
const VersionCase goldenVersions[] = {{verFB_25, "25"}, {verFB_30, "30"}, {verFB_40, "40"}, {verFB_50, "50"}};

TEST(MonitoringQueries, TextsMatchTheRecordedTextsOfEachVersion)
{
    for (const VersionCase& c : goldenVersions) {
        TMonitoringQueryTexts t = BuildMonitoringQueries(optionsFor(c.version));
        // The first part of each pair is the stem of the file name: "statements" on 5.0 is read
        // from statements_50.sql.
        const std::pair<const char*, const TQueryLines*> queries[] = {
            {"databases", &t.Databases},   {"transactions", &t.Transactions}, {"attachments", &t.Attachments},
            {"statements", &t.Statements}, {"compiled_statements", &t.Compiled_Statements},
            {"tablestats", &t.TableStats}};
        for (auto& [query, lines] : queries) {
            std::string file = goldenDir + query + "_" + c.name + ".sql";
            // An empty text means that the query is not built for this version. A recorded file
            // for it then counts as a failure, which keeps files and queries in step.
            if (lines->empty()) {
                EXPECT_FALSE(std::ifstream(file).good()) << file << " exists for a query that is not built";
                continue;
            }
            // With this environment variable set, the files are rewritten from the current texts
            // right before they are compared. Such a run passes by itself and says nothing about
            // the texts; the difference has to be read in the files.
            if (std::getenv("VARKEST_WRITE_GOLDEN"))
                std::ofstream(file, std::ios::binary) << JoinQueryLines(*lines);
            EXPECT_EQ(JoinQueryLines(*lines), readFile(file)) << file;
        }
    }
    // A 6.0 server is asked exactly what a 5.0 server is.
    TMonitoringQueryTexts t50 = BuildMonitoringQueries(optionsFor(verFB_50));
    TMonitoringQueryTexts t60 = BuildMonitoringQueries(optionsFor(verFB_60));
    EXPECT_EQ(t50.Statements, t60.Statements);
    EXPECT_EQ(t50.Attachments, t60.Attachments);
    EXPECT_EQ(t50.Compiled_Statements, t60.Compiled_Statements);
}

TEST(MonitoringQueries, PositionsAgreeWithTheColumnsOfTheTexts)
{
    for (TFB_Version v : {verFB_25, verFB_30, verFB_40, verFB_50, verFB_60}) {
        TQueryOptions o = optionsFor(v);
        TMonitoringQueryTexts t = BuildMonitoringQueries(o);
        TStatisticsBlockStarts s = StatisticsBlockStarts(o.Version);
        TFieldIndexes f = SetFieldIndexes(o);
        SCOPED_TRACE(VersionName(v));
        // MON$PAGE_READS is the first column of the statistics block, so its position in the text
        // has to be the block's start.
        EXPECT_EQ(columnOf(t.Databases, "MON$PAGE_READS"), s.Databases);
        EXPECT_EQ(columnOf(t.Transactions, "MON$PAGE_READS"), s.Transactions);
        EXPECT_EQ(columnOf(t.Attachments, "MON$PAGE_READS"), s.Attachments);
        EXPECT_EQ(columnOf(t.Statements, "MON$PAGE_READS"), s.Statements);
        EXPECT_EQ(columnOf(t.Databases, "MON$OLDEST_TRANSACTION"), f.FieldIndexDatabaseOldestTransaction);
        EXPECT_EQ(columnOf(t.Databases, "MON$NEXT_TRANSACTION"), f.FieldIndexDatabaseNextTransaction);
        EXPECT_EQ(columnOf(t.Databases, "MON$SHUTDOWN_MODE"), f.FieldIndexDatabaseShutdownMode);
        EXPECT_EQ(columnOf(t.Databases, "MON$STAT_ID"), f.FieldIndexDatabaseStatID);
        EXPECT_EQ(columnOf(t.Databases, "MON$BACKUP_STATE"), f.FieldIndexDatabaseBackupState);
        EXPECT_EQ(columnOf(t.Transactions, "MON$ISOLATION_MODE"), f.FieldIndexTransactionsIsolationMode);
        EXPECT_EQ(columnOf(t.Transactions, "MON$STAT_ID"), f.FieldIndexTransactionsStatID);
        EXPECT_EQ(columnOf(t.Attachments, "MON$CHARACTER_SET_ID"), f.FieldIndexAttachmentsCharacterSetID);
        EXPECT_EQ(columnOf(t.Attachments, "MON$REMOTE_PROCESS"), f.FieldIndexAttachmentsRemote_Process);
        EXPECT_EQ(columnOf(t.Attachments, "MON$STAT_ID"), f.FieldIndexAttachmentsStatID);
        EXPECT_EQ(columnOf(t.Statements, "MON$SQL_TEXT"), f.FieldIndexStatementsSqlText);
        EXPECT_EQ(columnOf(t.Statements, "MON$STAT_ID"), f.FieldIndexStatementsStatID);
        // Versions before 3.0 have neither MON$SYSTEM_FLAG nor table statistics, and the indexes
        // stay 0. As 0 is also the position of a real column, the version has to be looked at
        // before these indexes are used.
        if (v >= verFB_30) {
            EXPECT_EQ(columnOf(t.TableStats, "MON$RECORD_STAT_ID"), f.FieldIndexTableStatsRecordStatID);
            EXPECT_EQ(columnOf(t.TableStats, "MON$TABLE_NAME"), f.FieldIndexTableStatsTableName);
            EXPECT_EQ(columnOf(t.Attachments, "MON$SYSTEM_FLAG"), f.FieldIndexAttachmentsSystemFlag);
        } else {
            EXPECT_EQ(f.FieldIndexAttachmentsSystemFlag, 0);
            EXPECT_EQ(f.FieldIndexTableStatsRecordStatID, 0);
        }
        if (v >= verFB_40) {
            EXPECT_EQ(columnOf(t.Databases, "MON$CRYPT_STATE"), f.FieldIndexDatabaseCryptState);
            EXPECT_EQ(columnOf(t.Databases, "MON$NEXT_ATTACHMENT"), f.FieldIndexDatabaseNextAttachment);
            EXPECT_EQ(columnOf(t.Databases, "MON$NEXT_STATEMENT"), f.FieldIndexDatabaseNextStatement);
            EXPECT_EQ(columnOf(t.Databases, "MON$REPLICA_MODE"), f.FieldIndexDatabaseReplicaMode);
        }
        if (v >= verFB_50) {
            EXPECT_EQ(columnOf(t.Compiled_Statements, "MON$PAGE_READS"), s.Compiled_Statements);
            EXPECT_EQ(columnOf(t.Compiled_Statements, "MON$STAT_ID"), f.FieldIndexCompiled_StatementsStatID);
            // Seven columns of the query itself come before 23 of statistics: the 22 of a 3.0
            // server and MON$RECORD_IMGC.
            EXPECT_EQ(columnNames(t.Compiled_Statements).size(), 7u + 23u);
        }
        // The block ends without a comma right before FROM.
        for (const TQueryLines* q : {&t.Databases, &t.Transactions, &t.Attachments, &t.Statements}) {
            auto from = std::find(q->begin(), q->end(), "FROM");
            ASSERT_NE(from, q->end());
            // The last column shows how far the block goes: a 3.0 block runs on past the end of
            // the 2.5 one, and from 4.0 on MON$RECORD_IMGC closes it.
            EXPECT_EQ(*(from - 1), v == verFB_25   ? "  mrec.MON$RECORD_EXPUNGES"
                                   : v == verFB_30 ? "  mrec.MON$RECORD_RPT_READS"
                                                   : "  mrec.MON$RECORD_IMGC");
        }
    }
}

TEST(MonitoringQueries, StatementConditionFollowsVersionCharsetAndOption)
{
    // On 3.0 the filter on character set 0 goes away when the connection's charset is NONE and the
    // option is on; one of the two is not enough. On 2.5 the option alone decides in these cases,
    // and the filter stands on a line of its own.
    struct Case {
        TFB_Version v;
        bool none, show;
        std::vector<std::string> condition;
    } cases[] = {
        {verFB_30, false, true, {"  mst.MON$ATTACHMENT_ID <> Current_Connection AND mat.MON$CHARACTER_SET_ID <> 0"}},
        {verFB_30, true, true, {"  mst.MON$ATTACHMENT_ID <> Current_Connection"}},
        {verFB_30, true, false, {"  mst.MON$ATTACHMENT_ID <> Current_Connection AND mat.MON$CHARACTER_SET_ID <> 0"}},
        {verFB_25, false, false, {"  mst.MON$ATTACHMENT_ID <> Current_Connection", "  AND mat.MON$CHARACTER_SET_ID <> 0"}},
        {verFB_25, false, true, {"  mst.MON$ATTACHMENT_ID <> Current_Connection"}},
        {verFB_25, true, false, {"  mst.MON$ATTACHMENT_ID <> Current_Connection", "  AND mat.MON$CHARACTER_SET_ID <> 0"}},
    };
    for (const Case& c : cases) {
        TQueryOptions o = optionsFor(c.v);
        o.isCharsetNone = c.none;
        o.OptShowStatementCharsetNONE = c.show;
        TQueryLines q = BuildMonitoringQueries(o).Statements;
        auto where = std::find(q.begin(), q.end(), "WHERE");
        auto order = std::find(q.begin(), q.end(), "ORDER BY");
        ASSERT_TRUE(where != q.end() && order != q.end());
        // Takes all lines between WHERE and ORDER BY, so a condition too many would show as well
        // as one missing.
        EXPECT_EQ(TQueryLines(where + 1, order), c.condition) << VersionName(c.v) << c.none << c.show;
    }
}

TEST(MonitoringQueries, BothNumbersOfEveryCastAreTheLengthLimit)
{
    for (int len : {8191, 20480, 16382}) {
        TMonitoringQueryTexts t = BuildMonitoringQueries(optionsFor(verFB_50, len));
        std::string n = std::to_string(len);
        int casts = 0;
        for (const TQueryLines* q : {&t.Statements, &t.Compiled_Statements})
            for (const std::string& line : *q)
                if (line.find("CAST(") != std::string::npos) {
                    ++casts;
                    // The length appears as the count of the substring and as the size of the
                    // VARCHAR. If the count were the larger one, a long text would not fit the
                    // type and the query would fail on the server.
                    EXPECT_NE(line.find("FROM 1 FOR " + n + " ) AS VARCHAR(" + n + "))"), std::string::npos) << line;
                }
        // Without this count the test would also pass if no line matched the search for CAST.
        EXPECT_EQ(casts, 4);
    }
}

TEST(MonitoringQueries, LookUpListsFromRows)
{
    std::vector<FbRow> sets;
    // Id 7 is left out to make a gap, and the names end in blanks, as a padded CHAR column
    // delivers them.
    for (int id : {0, 1, 2, 3, 4, 5, 6, 8})
        sets.push_back({Variant(id), Variant("SET" + std::to_string(id) + "   ")});
    std::vector<std::string> list = CharacterSetList(sets);
    // The list is indexed by id, so the highest id, 8, makes nine places. The gap at 7 is filled
    // with an empty text, or SET8 would be found under the wrong code.
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list[6], "SET6");
    EXPECT_EQ(list[7], "");
    EXPECT_EQ(list[8], "SET8");

    EXPECT_EQ(LookupText(list, Variant(8)), "SET8");
    // A code outside the list is shown as a number instead of being used as an index; Null gives
    // an empty text.
    EXPECT_EQ(LookupText(list, Variant(9)), "Code 9");   // a code of a newer server
    EXPECT_EQ(LookupText(list, Variant(-1)), "Code -1");
    EXPECT_EQ(LookupText(list, Variant::null()), "");

    std::vector<std::string> flags = DefaultSystemFlagNames();
    // Neighbouring string literals without a comma merge into one in C++, which would shorten the
    // list and shift the later codes. The size and the entries at 3, 4 and 6 would show that.
    ASSERT_EQ(flags.size(), 7u);
    EXPECT_EQ(flags[3], "CHECK CONSTRAINT");
    EXPECT_NE(flags[4], flags[3]);
    EXPECT_EQ(flags[6], "IDENTITY GENERATOR");
}

// Opens two connections to the same database: monitor runs the queries, and other is the one whose
// attachment and statement they have to find.
class MonitoringQueriesServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestServer::available())
            GTEST_SKIP() << "no Firebird test server";
        server = TestServer::fromEnvironment();
        FbConnectionDefinition d = TestServerDefinition("");
        d.charset = "UTF8";
        monitor = std::make_unique<FbConnection>(d);
        other = std::make_unique<FbConnection>(d);
        monitor->open();
        other->open();
    }
    TestServer server;
    std::unique_ptr<FbConnection> monitor, other;
};

TEST_F(MonitoringQueriesServer, The25And30TextsRunAndSeeTheOtherConnectionOnly)
{
    // A prepared statement of the other connection stays listed; its long text arrives cut.
    std::string longSql = "SELECT 1 FROM RDB$DATABASE WHERE '" + std::string(9000, 'x') + "' <> ''";
    // held stays in scope over both rounds of the loop, so the statement remains prepared while
    // monitor looks for it.
    FbQuery held(longSql);
    held.prepare(other->readOnly());
    // CURRENT_CONNECTION, asked over the other connection, is the number under which the
    // monitoring tables list it as attachment id.
    int otherId = static_cast<int>([&] {
        FbQuery q("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
        q.open(other->readOnly());
        return q.row(0)[0].toInt64();
    }());

    // The columns of the 2.5 texts still exist in later versions, so one server can run both sets.
    for (TFB_Version v : {verFB_25, verFB_30}) {
        SCOPED_TRACE(VersionName(v));
        TQueryOptions o = optionsFor(v);
        TMonitoringQueryTexts t = BuildMonitoringQueries(o);
        TStatisticsBlockStarts s = StatisticsBlockStarts(o.Version);
        TFieldIndexes f = SetFieldIndexes(o);
        // The statistics block has 16 columns for 2.5 and 22 for 3.0.
        size_t blockSize = v == verFB_25 ? 16 : 22;
        FbTransaction& ro = monitor->readOnly();
        // The monitoring tables show a snapshot that is fixed when a transaction first reads them.
        // Without a new transaction, the second round would see the state of the first.
        ro.commit();
        ro.start();

        FbQuery databases, attachments, statements, transactions, tables;
        databases.setSqlLines(t.Databases);
        databases.open(ro);
        ASSERT_EQ(databases.rowCount(), 1u);
        // The block start plus the block's size is the whole row, so nothing may follow the
        // statistics.
        EXPECT_EQ(databases.fieldCount(), s.Databases + blockSize);
        EXPECT_EQ(databases.row(0)[0].toString(), server.database);

        attachments.setSqlLines(t.Attachments);
        attachments.open(ro);
        EXPECT_EQ(attachments.fieldCount(), s.Attachments + blockSize);
        bool sawOther = false;
        for (const FbRow& r : attachments.rows()) {
            EXPECT_NE(r[f.FieldIndexAttachmentsAttachmentID].toInt64(), 0);
            // Collected over all rows, since the server may list further attachments and their
            // order is not relied on here.
            sawOther |= r[f.FieldIndexAttachmentsAttachmentID].toInt64() == otherId;
            if (r[f.FieldIndexAttachmentsAttachmentID].toInt64() == otherId)
                EXPECT_EQ(r[4].toString(), server.user);  // MON$USER without its padding
        }
        EXPECT_TRUE(sawOther);

        statements.setSqlLines(t.Statements);
        statements.open(ro);
        EXPECT_EQ(statements.fieldCount(), s.Statements + blockSize);
        bool sawLong = false;
        for (const FbRow& r : statements.rows())
            if (r[f.FieldIndexStatementsAttachmentID].toInt64() == otherId &&
                r[f.FieldIndexStatementsSqlText].toString().rfind("SELECT 1 FROM RDB$DATABASE WHERE", 0) == 0) {
                sawLong = true;
                // The statement has 34 + 9000 + 7 = 9041 characters and is cut to the limit of
                // 8191. It is plain ASCII, so the size in bytes equals the number of characters.
                EXPECT_EQ(r[f.FieldIndexStatementsSqlText].toString().size(), 8191u);
            }
        EXPECT_TRUE(sawLong);

        transactions.setSqlLines(t.Transactions);
        EXPECT_NO_THROW(transactions.open(ro));
        // Thirteen columns of its own come before the block, which makes 29 for 2.5 and 35 for
        // 3.0.
        EXPECT_EQ(transactions.fieldCount(), 13 + blockSize);

        if (v == verFB_30) {
            tables.setSqlLines(t.TableStats);
            tables.open(ro);
            EXPECT_EQ(tables.fieldCount(), 18u);
            EXPECT_GT(tables.rowCount(), 0u);
        }
    }
}

TEST_F(MonitoringQueriesServer, CodeLookUpsOfA30Server)
{
    std::vector<std::string> lines;
    // The callback gets a progress line as the look-ups are loaded. The list compared at the end
    // has none for the system flags, although they are loaded too.
    TCodeLookups l = LoadCodeLookups(monitor->readOnly(), VersionFlags(verFB_30),
                                     [&](const std::string& s) { lines.push_back(s); });
    ASSERT_GE(l.slState.size(), 3u);
    EXPECT_EQ(l.slState[0], "IDLE");
    EXPECT_EQ(l.slState[1], "ACTIVE");
    EXPECT_EQ(l.slIsolationMode[2], "READ_COMMITTED_VERSION");
    ASSERT_TRUE(l.slSystemFlag.has_value());
    EXPECT_EQ((*l.slSystemFlag)[0], "USER");
    // Look-ups that do not apply to 3.0 stay without a value, which a caller can tell apart from a
    // list that was loaded and is empty.
    EXPECT_FALSE(l.slCryptState || l.slReplicaMode || l.slObjectType);
    // The size is asserted first because index 4 is read below; the index is the character set's
    // id, and 4 is UTF8.
    ASSERT_GT(l.slCharacterSet.size(), 4u);
    EXPECT_EQ(l.slCharacterSet[0], "NONE");
    EXPECT_EQ(l.slCharacterSet[4], "UTF8");
    EXPECT_EQ(lines, (std::vector<std::string>{"Get State info...", "Get Isolationmode info...",
                                                "Get Shutdownmode info...", "Get Backupstate info...",
                                                "Get Characterset info..."}));
}

}  // namespace
