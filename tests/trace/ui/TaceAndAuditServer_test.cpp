// The trace window against the test server: its server check through the services interface, the
// server's own trace tool, a workload, Stop, and the statement hotspots of what was run.
#include "common/GuiTestMain.h"
#include "common/TestServer.h"
#include "trace/TraceServerSupport.h"

#include "platform/FbClient.h"
#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "trace/Declaration.h"
#include "trace/TraceLines.h"
#include "trace/TraceText.h"
#include "trace/TraceConfigWriter.h"
#include "trace/TraceTool.h"
#include "trace/ui/TaceAndAudit.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

template <class Pred>
bool WaitUntil(TfrmTraceAndAudit& w, Pred pred, int ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents();
        if (pred())
            return true;
        if (w.tiUpdateRawData->isActive())
            w.tiUpdateRawDataTimer();
        QTest::qWait(10);
    }
    return pred();
}

// A window set up for the test server and the configuration file.
std::unique_ptr<TfrmTraceAndAudit> WindowFor(const TestServer& server, const std::string& config)
{
    auto window = std::make_unique<TfrmTraceAndAudit>();
    window->teHost->setText(QString::fromStdString(server.host));
    window->spePort->setValue(server.port);
    window->teUsername->setText(QString::fromStdString(server.user));
    window->tePassword->setText(QString::fromStdString(server.password));
    window->teConfigfile->setText(QString::fromStdString(config));
    return window;
}

// Our writer's configuration for the database, in dir; "" when it could not be written.
std::string WriteSessionConfig(const fs::path& dir, const std::string& database)
{
    TTraceConfigOptions options;
    options.DatabaseName = database;
    const std::string config = (dir / "session.conf").string();
    return SaveTraceConfig(CreateTraceConfig(options), config, nullptr) ? config : std::string();
}

}  // namespace

TEST(TraceWindowServer, ChecksTheServerTracesAWorkloadAndStops)
{
    VARKEST_REQUIRE_SERVER();
    const TestServer server = TestServer::fromEnvironment();
    SetSettingsStore(std::make_shared<FileSettingsStore>());
    auto messages = std::make_shared<RecordingMessageLayer>();
    SetMessageLayer(messages);
    const FbConnectionDefinition def = CreateTraceTestDatabase(server, "tracewin_ui", {"create table t (id integer)"});
    const std::string database = def.database;
    ASSERT_FALSE(database.empty());

    const fs::path dir = fs::temp_directory_path() / ("tracewin-ui-server-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string config = WriteSessionConfig(dir, database);
    ASSERT_FALSE(config.empty());

    auto window = WindowFor(server, config);
    TfrmTraceAndAudit& w = *window;
    w.btnStartTraceClick();
    EXPECT_TRUE(messages->texts(MessageKind::Error).empty()) << messages->texts(MessageKind::Error).front();
    EXPECT_TRUE(w.teFirebirdVersion->text().contains(QLatin1String(TestServer::version())))
        << w.teFirebirdVersion->text().toStdString();
    const std::string installPath = w.teFirebirdInstallPath->text().toStdString();
    if (TestServer::version() == std::string_view("4.0")) {
        // The 4.0 server runs from a Debian 13 tree: the folder it reports is the tree's, which has
        // no trace tool on this host, so the rule falls back to the host's 3.0 tool on the PATH.
        EXPECT_EQ(installPath, "/usr/lib/x86_64-linux-gnu/firebird/4.0/");
        EXPECT_FALSE(fs::exists(installPath + "bin/fbtracemgr"));
        EXPECT_EQ(TraceToolPath(installPath, ""), "fbtracemgr");
    } else {
        EXPECT_TRUE(fs::equivalent(installPath, server.instanceDir));
    }
    ASSERT_TRUE(WaitUntil(w, [] { return TraceSessionID > 0; })) << w.meRawOutput->toPlainText().toStdString();

    {
        FbConnection connection(def);
        connection.open();
        FbQuery insert("insert into t (id) values (:ID)");
        for (int i = 0; i < 4; ++i) {
            insert.setParam("ID", i);
            insert.execute(connection.readWrite());
        }
        connection.readWrite().commit();
    }
    // The server hands the session's log over in its own time.
    ASSERT_TRUE(WaitUntil(w, [&] { return w.meRawOutput->toPlainText().contains(QLatin1String("DETACH_DATABASE")); }))
        << w.meRawOutput->toPlainText().toStdString();

    w.btnStopTraceClick();
    ASSERT_TRUE(WaitUntil(w, [&] { return !w.bParsingActive && !w.StopRunning(); }))
        << w.meRawOutput->toPlainText().toStdString();
    EXPECT_TRUE(w.meRawOutput->toPlainText().contains(QStringLiteral("Trace session ID %1 stopped").arg(TraceSessionID.load())));
    {
        std::lock_guard<TCriticalSection> lock(StatisticLock);
        int64_t executions = -1;
        for (int i = 0; i < HotspotStatementList->Count(); ++i) {
            const RHotspotStatement r = HotspotStatementList->GetHotspotStatement(i);
            if (r.SQL.toString().find("insert into t (id) values (?)") != std::string::npos)
                executions = r.ExecCount.toInt64();
        }
        EXPECT_EQ(executions, 4);
    }
    window.reset();
    fs::remove_all(dir);
    SetMessageLayer(nullptr);
    SetSettingsStore(nullptr);
}

// The server hands a session's last events to the start tool for seconds after the stop command
// has returned; stopped while the workload still runs, every event block the tool wrote must
// reach the parsed list and the statistics whole.
TEST(TraceWindowServer, StopWhileTheWorkloadRunsLosesNoEvent)
{
    VARKEST_REQUIRE_SERVER();
    const TestServer server = TestServer::fromEnvironment();
    auto store = std::make_shared<FileSettingsStore>();
    SetSettingsStore(store);
    auto messages = std::make_shared<RecordingMessageLayer>();
    SetMessageLayer(messages);
    const FbConnectionDefinition def = CreateTraceTestDatabase(server, "tracewin_load", {"create table t (id integer, name varchar(30))"});
    const std::string database = def.database;
    ASSERT_FALSE(database.empty());

    // The start tool's complete output, captured beside the window.
    const fs::path dir = fs::temp_directory_path() / ("tracewin-ui-load-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path capture = dir / "start-output";
    const fs::path tool = dir / "fbtracemgr";
    std::ofstream(tool) << "#!/bin/bash\nset -o pipefail\ncase \" $* \" in\n*\" -start \"*) fbtracemgr \"$@\" | tee '"
                        << capture.string() << "' ;;\n*) exec fbtracemgr \"$@\" ;;\nesac\n";
    fs::permissions(tool, fs::perms::owner_all);
    store->writeString(kTraceAndAuditKey, kTraceToolPathValue, tool.string());
    const std::string config = WriteSessionConfig(dir, database);
    ASSERT_FALSE(config.empty());

    auto window = WindowFor(server, config);
    TfrmTraceAndAudit& w = *window;
    w.btnStartTraceClick();
    ASSERT_TRUE(WaitUntil(w, [] { return TraceSessionID > 0; })) << w.meRawOutput->toPlainText().toStdString();

    std::atomic<bool> stopLoad{false};
    std::atomic<int> executed{0};
    std::thread load([&] {
        FbConnection connection(def);
        connection.open();
        FbQuery insert("insert into t (id, name) values (:ID, 'load')");
        FbQuery select("select count(*) from t where id = :ID");
        for (int i = 0; !stopLoad; ++i) {
            insert.setParam("ID", i);
            insert.execute(connection.readWrite());
            select.setParam("ID", i);
            select.open(connection.readWrite());
            if (i % 20 == 19)
                connection.readWrite().commit();
            executed += 2;
        }
        connection.readWrite().commit();
    });
    ASSERT_TRUE(WaitUntil(w, [&] { return executed >= 1500; }, 60000));
    w.btnStopTraceClick();
    const bool stopped = WaitUntil(w, [&] { return !w.StopRunning(); });
    stopLoad = true;
    load.join();
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(WaitUntil(w, [&] { return !w.bParsingActive; }, 60000)) << w.meRawOutput->toPlainText().toStdString();
    EXPECT_TRUE(messages->texts(MessageKind::Error).empty());

    std::ifstream in(capture, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string output = bytes.str();
    const TTraceLines lines = SplitTraceLines(output);
    // The server cuts the session's text where the stop finds it: a last line without its end
    // (a header cut inside its event name, for one) goes to the raw output only, no event.
    const size_t complete = !output.empty() && output.back() != '\n' ? lines.Count() - 1 : lines.Count();
    std::map<std::string, int> headers;
    int blocks = 0;
    // A reader that falls behind (a loaded machine) fills the session's log on the server, which
    // then suspends the session, says so in a line of its own and drops events until it resumes:
    // each such line is a session event of the list, and what the server dropped was never written.
    int suspensions = 0;
    for (size_t i = 0; i < complete; ++i) {
        suspensions += lines[i].find("--- Session") != std::string_view::npos;
        if (!IsEventHeaderLine(lines[i]))
            continue;
        std::istringstream words{std::string(lines[i])};
        std::string stamp, id, name, more;
        words >> stamp >> id >> name >> more;
        // A header that lost its event name with the cut is no event either.
        if (name.empty())
            continue;
        if (name == "FAILED" && more == "EXECUTE_STATEMENT_FINISH")
            name += " " + more;
        ++headers[name];
        ++blocks;
    }
    ASSERT_GT(headers["EXECUTE_STATEMENT_FINISH"], 100) << output.substr(0, 2000);
    {
        std::lock_guard<TCriticalSection> lock(ParsedLock);
        EXPECT_EQ(ParsedList->Count(), blocks + 2 + suspensions);  // and the session's start and stop
    }
    std::map<std::string, int> counted;
    {
        std::lock_guard<TCriticalSection> lock(StatisticLock);
        for (int i = 0; i < StatisticList->Count(); ++i)
            counted[StatisticList->Get(i).EventName.toString()] = StatisticList->Get(i).Count.toInt();
    }
    EXPECT_EQ(counted["Trace Stopped"], 1);
    EXPECT_EQ(counted["Trace suspended"], suspensions);
    counted.erase("Trace suspended");
    counted.erase("Trace started");
    counted.erase("Trace Stopped");
    EXPECT_EQ(counted, headers);
    window.reset();
    fs::remove_all(dir);
    SetMessageLayer(nullptr);
    SetSettingsStore(nullptr);
}

// A configuration written elsewhere, with a pattern the server cannot compile: refused before the
// session starts, naming the key and the value, instead of a session that records nothing.
TEST(TraceWindowServer, PatternTheServerCannotCompileStopsTheStart)
{
    VARKEST_REQUIRE_SERVER();
    const TestServer server = TestServer::fromEnvironment();
    SetSettingsStore(std::make_shared<FileSettingsStore>());
    auto messages = std::make_shared<RecordingMessageLayer>();
    SetMessageLayer(messages);
    const fs::path dir = fs::temp_directory_path() / ("tracewin-ui-pattern-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string config = (dir / "session.conf").string();
    std::ofstream(config) << "database\r\n{\r\n\tenabled = true\r\n\texclude_filter = %{{x%\r\n}\r\n";

    auto window = WindowFor(server, config);
    TfrmTraceAndAudit& w = *window;
    w.btnStartTraceClick();
    EXPECT_FALSE(w.bParsingActive);
    const std::vector<std::string> errors = messages->texts(MessageKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("exclude_filter"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("%{x%"), std::string::npos) << errors[0];
    window.reset();
    fs::remove_all(dir);
    SetMessageLayer(nullptr);
    SetSettingsStore(nullptr);
}
