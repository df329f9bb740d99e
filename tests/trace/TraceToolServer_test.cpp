// A trace session on the test server through our runner, with a configuration from our writer.
#include "common/TestServer.h"
#include "trace/TraceServerSupport.h"
#include "platform/FbClient.h"
#include "trace/Declaration.h"
#include "trace/Parsing.h"
#include "trace/TraceConfigCheck.h"
#include "trace/TraceConfigWriter.h"
#include "trace/TraceTool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <map>
#include <regex>
#include <thread>

namespace {

// Gathers the lines of one tool run. The run's thread adds lines through the sink while the test
// thread waits and reads, so mutex_ guards lines_ in each method that touches them. The sink's
// callbacks hold a pointer to this object, which must therefore outlive the run it is passed to.
class SessionOutput {
public:
    // With the parser: every complete line also goes to the line queue, as the trace window does it.
    TTraceToolSink sink(bool toParser = false)
    {
        // Both callbacks store into the same list, so a message that comes through the second one
        // is also found by waitFor and shown by text(). The parser's queue is fed from the first
        // callback alone.
        return {[this, toParser](std::string_view l) {
                    add(l);
                    if (toParser)
                        AppendToLineQueue(l);
                },
                [this](std::string_view l) { add(l); }};
    }
    // Waits (bounded) until a line matches; returns its first capture group or "".
    std::string waitFor(const std::regex& pattern, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        std::unique_lock lock(mutex_);
        std::string found;
        // The predicate searches from the first line on each wake-up, so a line that came before
        // the call counts too and a spurious wake-up does no harm. At the time limit found is
        // still empty, which callers take as "not seen".
        changed_.wait_for(lock, limit, [&] {
            for (const std::string& l : lines_) {
                std::smatch m;
                if (std::regex_search(l, m, pattern)) {
                    // A pattern without a group yields the whole match: "DETACH_DATABASE" returns
                    // itself, while "Trace session ID (\d+) started" returns just the number.
                    found = m.size() > 1 ? m[1].str() : m[0].str();
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::string text() const
    {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const std::string& l : lines_)
            all += l + "\n";
        return all;
    }

private:
    void add(std::string_view line)
    {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
        changed_.notify_all();
    }
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// Counts matches that do not overlap, since the search goes on behind the last match: "aa" in
// "aaaa" gives 2. The part must not be empty, or the position would stop advancing.
size_t CountOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Creates one object for each kind of event the test counts. The procedure has a suspend so that
// it can be selected from, and the trigger fires once per inserted row. The commit makes them
// visible to the connection opened later.
void PrepareSchema(FbConnection& c)
{
    auto& tr = c.readWrite();
    c.execute(tr, "create table trace_item (id integer not null primary key, name varchar(40), touched integer)");
    c.execute(tr, "create procedure trace_add (a integer, b integer) returns (s integer) as begin s = a + b; suspend; end");
    c.execute(tr, "create trigger trace_item_bi for trace_item before insert as begin new.touched = 1; end");
    tr.commit();
}

// Execution counts by statement text (trimmed), procedure and trigger name.
std::map<std::string, int64_t> Counts(const std::function<int()>& count, const std::function<std::pair<Variant, Variant>(int)>& row)
{
    // Held over the whole walk, so that count() and each row(i) see the same state of the list
    // while the parser thread exists.
    std::lock_guard<TCriticalSection> lock(StatisticLock);
    std::map<std::string, int64_t> counts;
    for (int i = 0; i < count(); ++i) {
        const auto [name, executions] = row(i);
        std::string text = name.toString();
        // For a text of blanks alone find_last_not_of returns npos, and npos + 1 wraps to 0, so
        // the whole text is erased.
        text.erase(text.find_last_not_of(" \t\r\n") + 1);
        // Adds instead of assigning: rows whose texts differ just in trailing blanks end up in one
        // sum.
        counts[text] += executions.toInt64();
    }
    return counts;
}

}  // namespace

TEST(TraceToolServer, SessionWithOurConfigurationTracesAWorkloadAndStops)
{
    VARKEST_REQUIRE_SERVER();
    const TestServer server = TestServer::fromEnvironment();
    // The process id keeps the databases of test processes that run at the same time apart.
    const std::string database = server.createDatabase("tracewin_" + std::to_string(::getpid()));
    ASSERT_FALSE(database.empty());

    FbConnectionDefinition def;
    def.database = database;
    def.port = server.port;
    def.user = server.user;
    def.password = server.password;
    {
        // The scope destroys this connection before the trace starts, so the schema statements do
        // not enter the counts checked below.
        FbConnection schema(def);
        schema.open();
        PrepareSchema(schema);
    }

    TTraceConfigOptions options;
    options.DatabaseName = database;
    const auto dir = std::filesystem::temp_directory_path() / ("tracewin-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string configFile = (dir / "session.conf").string();
    std::string error;
    ASSERT_TRUE(SaveTraceConfig(CreateTraceConfig(options), configFile, &error)) << error;

    const TTraceToolConnection tool{server.host, server.port, server.user, server.password};
    const std::string executable = TraceToolPath(server.instanceDir, "");
    // The analysis state has to exist before the parser thread starts and may be freed only after
    // that thread is gone. Both ways out of the test below keep this order.
    CreateTraceAnalysisState();
    auto parser = std::make_unique<TParsingMainThread>();
    parser->Start();
    parser->SetCountOfAutomaticStopEvents(0, true);
    parser->ResetAborting();

    SessionOutput output;
    TTraceToolRun session;
    bool sessionResult = false;
    // Run returns when the tool ends, which for a trace session is after the stop, so it needs its
    // own thread. sessionResult is a plain bool and must not be read before the join.
    std::thread reader([&] {
        sessionResult = session.Run(executable, TraceStartArguments(tool, configFile), tool.Password, output.sink(true));
    });
    const std::string id = output.waitFor(std::regex("Trace session ID (\\d+) started"));
    if (id.empty()) {
        // Without an id the stop command has nothing to name, so the tool is ended directly. The
        // join must come before FAIL returns, because destroying a joinable std::thread ends the
        // program.
        session.Terminate();
        reader.join();
        parser.reset();
        FreeTraceAnalysisState();
        FAIL() << "no session line: " << output.text();
    }

    // A new attachment: the session applies to the attachments made after its start.
    FbConnection connection(def);
    connection.open();
    auto& tr = connection.readWrite();
    FbQuery insert("insert into trace_item (id, name) values (:ID, 'n')");
    // One statement text run with three values: the analysis has to show it as a single entry with
    // three executions, and the trigger has to run three times.
    for (int i = 1; i <= 3; ++i) {
        insert.setParam("ID", i);
        insert.execute(tr);
    }
    FbQuery byParameter("select name from trace_item where id = :ID");
    // The second round binds 2, which is the value the check for param0 looks for in the trace
    // text.
    for (int i = 1; i <= 2; ++i) {
        byParameter.setParam("ID", i);
        byParameter.open(tr);
    }
    connection.execute(tr, "update trace_item set name = 'm'");  // no parameters, no plan
    // Selecting from the procedure should give a procedure event besides the statement's own
    // event.
    FbQuery procedure("select s from trace_add(2, 3)");
    procedure.open(tr);
    tr.commit();
    connection.close();

    // The server hands the session's log to the tool in its own time: stop once the last event is there.
    EXPECT_FALSE(output.waitFor(std::regex("EXECUTE_PROCEDURE_FINISH")).empty()) << output.text();
    // The result is not checked: this gives the detach line up to five seconds to arrive, and the
    // test goes on without it.
    output.waitFor(std::regex("DETACH_DATABASE"), std::chrono::seconds(5));

    SessionOutput stopOutput;
    TTraceToolRun stop;
    // The stop is a second tool process with its own output. Passing true to sink matters here:
    // the parser needs the stop command's lines as well as those of the session.
    EXPECT_TRUE(stop.Run(executable, TraceStopArguments(tool, std::stoi(id)), tool.Password, stopOutput.sink(true)))
        << stopOutput.text();
    EXPECT_FALSE(stopOutput.waitFor(std::regex("Trace session ID " + id + " stopped")).empty()) << stopOutput.text();
    // After the join the session's output is complete, sessionResult can be read, and the
    // configuration file is no longer in use.
    reader.join();
    std::filesystem::remove_all(dir);

    const std::string text = output.text();
    EXPECT_TRUE(sessionResult) << text;
    EXPECT_EQ(text.find("error while parsing trace configuration"), std::string::npos) << text;
    EXPECT_NE(text.find(database), std::string::npos);
    // Three inserts, two selects by id and one update make 6, and the select from the procedure
    // makes 7. The lower bound leaves room for further statements in the trace.
    EXPECT_GE(CountOf(text, "EXECUTE_STATEMENT_FINISH"), 6u) << text;
    EXPECT_GE(CountOf(text, "EXECUTE_TRIGGER_FINISH"), 3u) << text;
    EXPECT_GE(CountOf(text, "EXECUTE_PROCEDURE_FINISH"), 1u) << text;
    EXPECT_NE(text.find("param0 = integer, \"2\""), std::string::npos) << text;

    // The stop command's session line ends the analysis.
    EXPECT_TRUE(parser->WaitUntilIdle(std::chrono::seconds(20)));
    EXPECT_TRUE(TraceStopped);
    EXPECT_EQ(TraceSessionID, std::stoi(id));
    {
        // The parsed list is shared with the parser thread, which is idle by now but not yet
        // ended, so it is read under its lock.
        std::lock_guard<TCriticalSection> lock(ParsedLock);
        EXPECT_GT(ParsedList->Count(), 10);
    }
    const auto statements = Counts([] { return HotspotStatementList->Count(); }, [](int i) {
        const RHotspotStatement r = HotspotStatementList->GetHotspotStatement(i);
        return std::pair{r.SQL, r.ExecCount};
    });
    // The named parameter :ID appears as ? in the traced text. A text that is missing from the map
    // makes at() throw, which fails the test as well.
    EXPECT_EQ(statements.at("insert into trace_item (id, name) values (?, 'n')"), 3);
    EXPECT_EQ(statements.at("select name from trace_item where id = ?"), 2);
    EXPECT_EQ(statements.at("update trace_item set name = 'm'"), 1);
    const auto procedures = Counts([] { return HotspotProcedureList->Count(); }, [](int i) {
        const RHotspotProcedure r = HotspotProcedureList->Get(i);
        return std::pair{r.ProcedureName, r.ExecCount};
    });
    // Firebird stores names written without quotes in upper case, so trace_add is looked up as
    // TRACE_ADD.
    EXPECT_EQ(procedures.at("TRACE_ADD"), 1);
    const auto triggers = Counts([] { return HotspotTriggerList->Count(); }, [](int i) {
        const RHotspotTrigger r = HotspotTriggerList->Get(i);
        return std::pair{r.TriggerName, r.ExecCount};
    });
    int64_t triggerRuns = 0;
    // The name is searched for as a part and the counts are summed, so the check still holds if an
    // entry carries more than the bare name or the runs are spread over several entries.
    for (const auto& [name, count] : triggers)
        if (name.find("TRACE_ITEM_BI") != std::string::npos)
            triggerRuns += count;
    EXPECT_EQ(triggerRuns, 3) << ::testing::PrintToString(triggers);
    // Ask the thread to end, wait for it, destroy it, and only then free the state it works on.
    parser->Terminate();
    parser->WaitFor();
    parser.reset();
    FreeTraceAnalysisState();
}

// Every value the writer accepts is one the server accepts, or it is refused before the session
// starts with a message that names the key and the value.
TEST(TraceToolServer, AwkwardFilterValuesAreTracedOrRefusedBeforeTheStart)
{
    VARKEST_REQUIRE_SERVER();
    const TestServer server = TestServer::fromEnvironment();
    const FbConnectionDefinition def = CreateTraceTestDatabase(server, "tracecfg");
    const std::string database = def.database;
    ASSERT_FALSE(database.empty());
    FbServiceDefinition service;
    service.server = server.host;
    service.port = server.port;
    service.user = server.user;
    service.password = server.password;
    FbConnectionDefinition check = def;
    check.database = FbServices(service).securityDatabase();
    // The non-ASCII case below is written as UTF-8 bytes (c3 a9), so the connection that checks
    // the patterns has to use the same character set.
    check.charset = "UTF8";
    FbConnection checker(check);
    checker.open();

    const auto dir = std::filesystem::temp_directory_path() / ("tracecfg-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const TTraceToolConnection tool{server.host, server.port, server.user, server.password};
    const std::string executable = TraceToolPath(server.instanceDir, "");
    enum Outcome { Traced, Refused };
    // The values are C++ literals: "%\\{x%" is the pattern %\{x%, and "%\\%%" is %\%%, a literal
    // percent sign with any text on either side.
    const struct {
        std::string value;
        Outcome expected;
    } cases[] = {
        {"%a\"b%", Refused},           // no quote inside a value
        {"%{x%", Refused},             // no SIMILAR TO pattern
        {"%\\{x%", Traced},            // an escaped brace
        {"%x{2}%", Traced},            // a quantifier: written with doubled braces
        {"%a#b%", Traced},             // a comment sign: quoted
        {"%a b%", Traced},             // blanks: quoted
        {"%\\%%", Traced},             // a backslash escape
        {"%caf\xc3\xa9%", Traced},     // non-ASCII
        {"%" + std::string(1500, 'q') + "%", Traced},
    };
    for (const auto& c : cases) {
        // Cuts the label to 40 bytes, since the last value is 1502 characters long.
        SCOPED_TRACE(c.value.substr(0, 40));
        TTraceConfigOptions options;
        options.DatabaseName = database;
        options.ExcludeFilter = c.value;
        // Collects both kinds of refusal: the writer throws ETraceConfigValue, while the pattern
        // check returns a text. No value after the try block means that both accepted the filter.
        std::optional<std::string> refusal;
        std::vector<std::string> lines;
        try {
            lines = CreateTraceConfig(options);
            refusal = CheckTracePatterns(checker, TraceConfigPatterns(lines));
        } catch (const ETraceConfigValue& e) {
            refusal = e.what();
        }
        if (refusal) {
            EXPECT_EQ(c.expected, Refused) << *refusal;
            EXPECT_NE(refusal->find("exclude_filter"), std::string::npos) << *refusal;
            EXPECT_NE(refusal->find(c.value), std::string::npos) << *refusal;
            // A refused value must not get as far as a tool run, so nothing below applies to it.
            continue;
        }
        EXPECT_EQ(c.expected, Traced);
        // Each round writes to the same path. That works because the reader of the round before
        // has been joined by then.
        const std::string configFile = (dir / "awkward.conf").string();
        ASSERT_TRUE(SaveTraceConfig(lines, configFile, nullptr));
        SessionOutput output;
        TTraceToolRun session;
        std::thread reader([&] { session.Run(executable, TraceStartArguments(tool, configFile), tool.Password, output.sink()); });
        const std::string id = output.waitFor(std::regex("Trace session ID (\\d+) started"));
        if (!id.empty()) {
            FbConnection connection(def);
            connection.open();
            // None of the accepted exclude patterns matches this text, so it has to appear in the
            // trace. Its absence would mean that the filter hid too much or that the session did
            // not trace.
            FbQuery marker("select 'traced' from rdb$database");
            marker.open(connection.readWrite());
            connection.readWrite().commit();
            connection.close();
            output.waitFor(std::regex("DETACH_DATABASE"), std::chrono::seconds(10));
            TTraceToolRun stop;
            SessionOutput stopOutput;
            stop.Run(executable, TraceStopArguments(tool, std::stoi(id)), tool.Password, stopOutput.sink());
        } else {
            // No session started, so end the tool itself; otherwise the join below could wait for
            // it without limit.
            session.Terminate();
        }
        reader.join();
        const std::string text = output.text();
        // Checked after the join, when the text is complete, and with EXPECT, so that the loop
        // goes on to the remaining values.
        EXPECT_FALSE(id.empty()) << text;
        EXPECT_EQ(text.find("Error creating trace session"), std::string::npos) << text;
        EXPECT_NE(text.find("select 'traced' from rdb$database"), std::string::npos) << text;
    }
    std::filesystem::remove_all(dir);
}
