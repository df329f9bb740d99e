/*
 * Runs the trace window against a shell script that stands in for the server's trace tool, so
 * starts, stops, late events and failures can be staged without a server. The script and the tests
 * talk through a state directory: events to play, the calls and passwords received, and files that
 * let the script go on; an environment variable picks its behaviour. A test calls the window's
 * click handlers directly, then pumps the event loop and the raw-data tick until a condition
 * holds. What the run produced is read from the window and from global lists and flags, the lists
 * under their locks because worker threads fill them. Settings and messages go through global
 * layers that the fixture installs and removes.
 */
#include "common/GuiTestMain.h"

#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "shell/ProgramSettings.h"
#include "trace/Declaration.h"
#include "trace/Parsing.h"
#include "trace/ui/CreateConfigFile.h"
#include "trace/ui/TaceAndAudit.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// One complete event block of 11 lines with 4 reads, 9 fetches and 5 marks. The counts in the
// tests build on it: two copies give 8 reads, three give 12, and the equal SQL text folds them
// into one hotspot.
const char* const kEvents =
    "2026-12-19T03:54:24.9630 (15603:0x7fcb00bd0f40) EXECUTE_STATEMENT_FINISH\n"
    "\t/db/test.fdb (ATT_11, SYSDBA:NONE, NONE, TCPv4:127.0.0.1/60850)\n"
    "\t/usr/bin/isql-fb:16099\n"
    "\t\t(TRA_16, CONCURRENCY | WAIT | READ_WRITE)\n"
    "\n"
    "Statement 26:\n"
    "-------------------------------------------------------------------------------\n"
    "UPDATE CUSTOMER SET NAME = 'X'\n"
    "0 records fetched\n"
    "      0 ms, 4 read(s), 9 fetch(es), 5 mark(s)\n"
    "\n";

// A file that does not exist gives an empty string, so an empty call log means that the tool was
// not run.
std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The parsed events' names in the order of their numbers (the list holds them in delivery order).
std::vector<std::string> EventNamesInOrder()
{
    std::lock_guard<TCriticalSection> lock(ParsedLock);
    std::vector<std::pair<int, std::string>> events;
    for (int i = 0; i < ParsedList->Count(); ++i)
        events.emplace_back(ParsedList->GetParsed(i).ID.toInt(), ParsedList->GetParsed(i).EventName.toString());
    // The pairs sort by number first; the name would matter only between equal numbers. Numbers
    // are compared as integers, so 10 comes after 9.
    std::sort(events.begin(), events.end());
    std::vector<std::string> names;
    for (const auto& e : events)
        names.push_back(e.second);
    return names;
}

// Counts lines, not occurrences: a line that holds the part twice adds one.
int CountLines(const std::string& text, const std::string& part)
{
    int n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        n += line.find(part) != std::string::npos;
    return n;
}

// Holds one window with its own directory, settings and message recorder. A test sets the script's
// mode and the event files before it clicks Start, because the tool is launched from there.
class TraceWindowTest : public ::testing::Test {
protected:
    // The mode variable is cleared here because the environment belongs to the whole process: a
    // mode set by one test would otherwise carry over into the next. Tests that need a mode set it
    // after this has run.
    void SetUp() override
    {
        store = std::make_shared<FileSettingsStore>();
        SetSettingsStore(store);
        // The key file has to be known before a window exists, since the window decrypts the
        // stored password when it is built and encrypts it when it goes.
        store->writeString(PropertyKey, "CryptKeyFile", std::string(VARKEST_SOURCE_DIR) + "/config/varkest-keys.conf");
        messages = std::make_shared<RecordingMessageLayer>();
        SetMessageLayer(messages);
        // Process id and test name together keep parallel processes and the tests of one process
        // apart.
        dir = fs::temp_directory_path() /
              ("tracewin-ui-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left by an aborted process with the same id would bring old call logs and
        // marker files into the counts.
        fs::remove_all(dir);
        fs::create_directories(dir / "root" / "bin");
        fs::create_directories(dir / "state");
        fs::copy_file(fs::path(VARKEST_SOURCE_DIR) / "tests/trace/ui/data/fake_fbtracemgr.sh",
                      dir / "root" / "bin" / "fbtracemgr");
        // Two equal blocks, so a plain run yields four parsed events: started, two statements,
        // stopped.
        std::ofstream(dir / "state" / "events") << kEvents << kEvents;
        std::ofstream(dir / "trace.conf") << "database\r\n{\r\n}\r\n";
        ::setenv("VARKEST_FAKE_TRACE_DIR", (dir / "state").c_str(), 1);
        ::unsetenv("VARKEST_FAKE_TRACE_MODE");
    }
    void TearDown() override
    {
        // The window goes first: its destructor still writes its inputs to the settings store, and
        // its tool works in the directory removed at the end.
        window.reset();
        SetMessageLayer(nullptr);
        SetSettingsStore(nullptr);
        fs::remove_all(dir);
    }

    // A window whose server check is already answered, so the fake tool in root/bin is used.
    TfrmTraceAndAudit& Open()
    {
        window = std::make_unique<TfrmTraceAndAudit>();
        // The blank and the quote would show up any splitting or quoting of the password on its
        // way to the tool.
        window->tePassword->setText(QStringLiteral("pa ss\"word"));
        window->teConfigfile->setText(QString::fromStdString((dir / "trace.conf").string()));
        // These two fields count as the server's answer. A test that changes the host or the port
        // afterwards empties them again, and then Start asks the server itself.
        window->teFirebirdVersion->setText(QStringLiteral("LI-V3.0.11.33637 Firebird 3.0"));
        window->teFirebirdInstallPath->setText(QString::fromStdString((dir / "root").string()));
        return *window;
    }

    // Runs the event loop (and the raw-data tick, which need not wait its 500 ms) until it holds.
    template <class Pred>
    bool WaitUntil(Pred pred, int ms = 15000)
    {
        // Each round delivers queued calls, tests the condition, and then runs a tick by hand. The
        // condition is tested before the tick, so a state reached by a queued call is seen before
        // the tick can change it.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QCoreApplication::processEvents();
            if (pred())
                return true;
            // The timer is active only while a run needs its ticks, so an idle window gets none.
            // The null check lets the wait be used without a window.
            if (window && window->tiUpdateRawData->isActive())
                window->tiUpdateRawDataTimer();
            QTest::qWait(5);
        }
        // One last look, because the last tick or wait may have brought the state about after the
        // condition was tested.
        return pred();
    }

    // The script's session is number 7. The number is set once the start line has been parsed, and
    // a stop before that is refused with a warning.
    bool WaitForSession() { return WaitUntil([] { return TraceSessionID == 7; }); }
    // Both parts are needed: the run can be over while the stop command's report is still queued,
    // and StopRunning stays true until the window has taken it in.
    bool WaitForIdle() { return WaitUntil([this] { return !window->bParsingActive && !window->StopRunning(); }); }

    std::string Calls() const { return ReadFile(dir / "state" / "calls"); }
    std::string Shown() const { return window->meRawOutput->toPlainText().toStdString(); }

    std::shared_ptr<FileSettingsStore> store;
    std::shared_ptr<RecordingMessageLayer> messages;
    fs::path dir;
    std::unique_ptr<TfrmTraceAndAudit> window;
};

}  // namespace

TEST_F(TraceWindowTest, FirstOpenShowsTheDefaults)
{
    // Built without Open, so the fields show what the constructor puts there when nothing has been
    // stored.
    window = std::make_unique<TfrmTraceAndAudit>();
    EXPECT_EQ(window->windowTitle(), "Trace and Audit");
    EXPECT_EQ(window->spePort->value(), 3050);
    EXPECT_EQ(window->teHost->text(), "localhost");
    EXPECT_EQ(window->teUsername->text(), "SYSDBA");
    EXPECT_EQ(window->tePassword->text(), "masterkey");
    EXPECT_TRUE(window->teConfigfile->text().isEmpty());
    EXPECT_EQ(window->speAutomaticStoppAfterCountOfEvents->value(), 0);
    EXPECT_FALSE(window->btnStopTrace->isEnabled());
    // isHidden asks for the button's own state. isVisible would be false for every child here,
    // since the window is not shown.
    EXPECT_TRUE(window->btnCancelAnalysis->isHidden());
    EXPECT_EQ(window->pcGrids->currentIndex(), 0);
    EXPECT_TRUE(window->bWithCR_LF);
    EXPECT_EQ(messages->entries().size(), 0u);
}

TEST_F(TraceWindowTest, InputsAreStoredWithThePasswordEncrypted)
{
    window = std::make_unique<TfrmTraceAndAudit>();
    window->tePassword->setText(QStringLiteral("s3cret"));
    window->teHost->setText(QStringLiteral("dbhost"));
    window->spePort->setValue(3051);
    // Destroying the window is what writes the inputs to the store; the next window reads them in
    // its constructor, so each round needs a new one.
    window.reset();
    const std::string key = kTraceAndAuditKey;
    const std::string stored = store->readString(key, "tePassword.Text").value_or("");
    EXPECT_FALSE(stored.empty());
    // The stored text must be present and must not contain the password in clear.
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    EXPECT_EQ(store->readString(key, "teHost.Text"), "dbhost");

    window = std::make_unique<TfrmTraceAndAudit>();
    EXPECT_EQ(window->tePassword->text(), "s3cret");
    EXPECT_EQ(window->spePort->value(), 3051);
    window.reset();

    // Written with another key or damaged: the default password, without a message; empty host
    // and user come back as their defaults.
    store->writeString(key, "tePassword.Text", "q89iDbKLfIAisw2TNVU5bSxX0pM1MwmPa33wTfGIcPW=");
    store->writeString(key, "teHost.Text", "");
    store->writeString(key, "teUsername.Text", "");
    window = std::make_unique<TfrmTraceAndAudit>();
    EXPECT_EQ(window->tePassword->text(), "masterkey");
    EXPECT_EQ(window->teHost->text(), "localhost");
    EXPECT_EQ(window->teUsername->text(), "SYSDBA");
    EXPECT_EQ(messages->entries().size(), 0u);
}

TEST_F(TraceWindowTest, StartRefusalsAndTheServerFields)
{
    TfrmTraceAndAudit& w = Open();
    // This file does not exist either, yet the blank alone is reported: the check for blanks comes
    // first and ends the start.
    w.teConfigfile->setText(QStringLiteral("/tmp/my trace.conf"));
    w.btnStartTraceClick();
    EXPECT_EQ(messages->texts(MessageKind::Error),
              std::vector<std::string>{"Die Konfigurationsdatei darf keine Leerzeichen im Pfad und Dateinamen enthalten!"});
    messages->clear();
    w.teConfigfile->setText(QStringLiteral("/tmp/missing-trace.conf"));
    w.btnStartTraceClick();
    EXPECT_EQ(messages->texts(MessageKind::Error),
              std::vector<std::string>{"Die Konfigurationsdatei /tmp/missing-trace.conf existiert nicht!"});
    EXPECT_EQ(messages->count(MessageKind::Beep), 1);
    EXPECT_FALSE(w.bParsingActive);

    // Another server or login: the next start asks the server again.
    w.teHost->setText(QStringLiteral("otherhost"));
    EXPECT_TRUE(w.teFirebirdVersion->text().isEmpty());
    EXPECT_TRUE(w.teFirebirdInstallPath->text().isEmpty());

    messages->clear();
    w.btnStopTraceClick();  // no session yet
    EXPECT_EQ(messages->texts(MessageKind::Warning),
              std::vector<std::string>{
                  "Die Trace-ID wurde noch nicht ermittelt, sie können im Moment noch nicht stoppen."});
}

TEST_F(TraceWindowTest, SessionRunsParsesAndStops)
{
    TfrmTraceAndAudit& w = Open();
    w.btnStartTraceClick();
    // The state and the buttons switch within the click, before the tool has written a line, so a
    // second start cannot slip in.
    EXPECT_TRUE(w.bParsingActive);
    EXPECT_FALSE(w.btnStartTrace->isEnabled());
    EXPECT_TRUE(w.btnStopTrace->isEnabled());
    ASSERT_TRUE(WaitForSession()) << Shown();

    // The password reaches the tool on stdin only, unchanged.
    const std::string calls = Calls();
    EXPECT_NE(calls.find("-se localhost/3050:service_mgr -user SYSDBA -fetch_password stdin -start -name "
                         "dunmoor-FBT -config " + (dir / "trace.conf").string()),
              std::string::npos)
        << calls;
    EXPECT_EQ(calls.find("pa ss"), std::string::npos);
    // The script logs what it read from stdin: the password and one line end, with blank and quote
    // untouched.
    EXPECT_EQ(ReadFile(dir / "state" / "passwords"), "pa ss\"word\n");

    // Closing is refused while the analysis runs.
    w.close();
    EXPECT_EQ(messages->texts(MessageKind::Warning),
              std::vector<std::string>{"Die Analyse ist noch aktiv, schliessen des Fensters ist momentan nicht möglich!"});

    w.btnStopTraceClick();
    ASSERT_TRUE(WaitForIdle()) << Shown();
    // The log was copied before the stop, so a different size shows that another command was
    // launched.
    EXPECT_NE(calls.size(), Calls().size());
    EXPECT_NE(Calls().find("-stop -id 7"), std::string::npos);
    EXPECT_TRUE(TraceStopped);
    EXPECT_TRUE(w.btnStartTrace->isEnabled());
    EXPECT_TRUE(w.btnCancelAnalysis->isHidden());
    const std::string shown = Shown();
    EXPECT_NE(shown.find("Trace session ID 7 started"), std::string::npos);
    EXPECT_NE(shown.find("UPDATE CUSTOMER SET NAME = 'X'"), std::string::npos);
    EXPECT_NE(shown.find("Trace session ID 7 stopped"), std::string::npos);
    {
        std::lock_guard<TCriticalSection> lock(ParsedLock);
        EXPECT_EQ(ParsedList->Count(), 4);  // started, two statements, stopped
    }
    {
        std::lock_guard<TCriticalSection> lock(StatisticLock);
        // Both statements have the same SQL, so they share one hotspot entry, while the event
        // statistics count them as 2.
        EXPECT_EQ(HotspotStatementList->Count(), 1);
        int64_t finished = 0;
        for (int i = 0; i < StatisticList->Count(); ++i)
            if (StatisticList->Get(i).EventName.toString() == "EXECUTE_STATEMENT_FINISH")
                finished = StatisticList->Get(i).Count.toInt64();
        EXPECT_EQ(finished, 2);
    }
    // The statistics tab shows the shown view's sums in its footer.
    w.pcGrids->setCurrentWidget(w.tsStatistic);
    // Index 1 is the hotspot view and index 0 the event statistics. The footer adds up the reads
    // of the shown rows: 2 events of 4 reads make 8.
    w.grStatisticHotspot->setCurrentIndex(1);
    const auto* footer = w.findChild<QLabel*>(QStringLiteral("tvHotspotStatementFooter"));
    ASSERT_NE(footer, nullptr);
    EXPECT_TRUE(footer->text().contains(QLatin1String("Total Reads: 8"))) << footer->text().toStdString();
    EXPECT_TRUE(w.btnInfo->isVisible() || !w.isVisible());
    // The parsed tab shown after the run shows every event.
    w.pcGrids->setCurrentWidget(w.tsParsed);
    EXPECT_EQ(w.tvParsed->model()->rowCount(), 4);
    // The search ignores case and leaves the two UPDATE rows out of four.
    w.teParsedFind->setText(QStringLiteral("update customer"));
    EXPECT_EQ(w.tvParsed->model()->rowCount(), 2);
}

TEST_F(TraceWindowTest, ParsedTabShownDuringARunWarnsAndTheRunStillEnds)
{
    TfrmTraceAndAudit& w = Open();
    w.btnStartTraceClick();
    ASSERT_TRUE(WaitForSession());
    // Switching to the tab in mid-run brings a warning instead of a refresh. The view has to catch
    // up when the run ends, which the row count of 4 checks.
    w.pcGrids->setCurrentWidget(w.tsParsed);
    EXPECT_EQ(messages->texts(MessageKind::Warning),
              std::vector<std::string>{
                  "Die Ansicht wird bei laufender Analyse aus Performancegründen nicht aktualisiert."});
    w.btnStopTraceClick();
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(w.tvParsed->model()->rowCount(), 4);
}

TEST_F(TraceWindowTest, AutomaticStopRunsTheStopOnce)
{
    TfrmTraceAndAudit& w = Open();
    // The limit equals the two statement blocks the script plays, and nobody clicks Stop, so the
    // run can end by the limit alone.
    w.speAutomaticStoppAfterCountOfEvents->setValue(2);
    w.teFirebirdVersion->setText(QStringLiteral("LI-V3.0.11.33637 Firebird 3.0"));
    w.teFirebirdInstallPath->setText(QString::fromStdString((dir / "root").string()));
    w.btnStartTraceClick();
    ASSERT_TRUE(WaitForIdle()) << Shown();
    // Ticks go on after the limit has been reached while the stop is still under way; exactly one
    // stop command may come out of them.
    EXPECT_EQ(CountLines(Calls(), "-stop -id 7"), 1);
    EXPECT_NE(Shown().find("Trace session ID 7 stopped"), std::string::npos);
}

TEST_F(TraceWindowTest, StopTimeOutIsReportedWithTheToolsOutput)
{
    ::setenv("VARKEST_FAKE_TRACE_MODE", "hangstop", 1);
    TfrmTraceAndAudit& w = Open();
    // Short enough to run out long before the 15 s that WaitUntil allows.
    w.StopTimeoutMs = 200;
    w.btnStartTraceClick();
    ASSERT_TRUE(WaitForSession());
    w.btnStopTraceClick();
    ASSERT_TRUE(WaitUntil([this] { return messages->count(MessageKind::Error) > 0; }));
    const std::string error = messages->texts(MessageKind::Error).front();
    EXPECT_NE(error.find("Der Trace konnte nicht gestoppt werden"), std::string::npos);
    // The text the tool had written before the time-out belongs in the message, since it tells
    // what the stop was waiting for.
    EXPECT_NE(error.find("waiting for the server"), std::string::npos);
    // The session runs on: the window keeps the run until a stop succeeds or Cancel ends the tool.
    EXPECT_TRUE(WaitUntil([&] { return !w.StopRunning(); }));
    EXPECT_TRUE(w.bParsingActive);
    EXPECT_TRUE(w.btnStopTrace->isEnabled());
    EXPECT_FALSE(w.btnStartTrace->isEnabled());
    EXPECT_FALSE(w.btnCancelAnalysis->isHidden());
    // Cancel works on the local tool and needs no answer from the server, so it is the way out
    // after a stop that timed out.
    w.btnCancelAnalysisClick();
    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(w.btnStartTrace->isEnabled());
}

TEST_F(TraceWindowTest, StopThatFindsNoSessionKeepsTheRunAndASecondStopEndsIt)
{
    ::setenv("VARKEST_FAKE_TRACE_MODE", "notfound", 1);
    TfrmTraceAndAudit& w = Open();
    w.btnStartTraceClick();
    ASSERT_TRUE(WaitForSession());
    w.btnStopTraceClick();
    // Waits for both, because the report must have been taken in and the stop be over before the
    // window's state means anything.
    ASSERT_TRUE(WaitUntil([&] { return !w.StopRunning() && messages->count(MessageKind::Error) > 0; }));
    EXPECT_NE(messages->texts(MessageKind::Error).front().find("Trace session ID 99 not found"), std::string::npos);
    // More ticks give the window the chance to take the report's "Trace session ID 99" for a
    // session line. Number 7 must survive, as the second stop needs it.
    for (int i = 0; i < 5; ++i)
        w.tiUpdateRawDataTimer();
    // The report is no session line: the session number stays and nothing is stopped.
    EXPECT_TRUE(w.bParsingActive);
    EXPECT_TRUE(w.btnStopTrace->isEnabled());
    EXPECT_FALSE(TraceStopped);
    EXPECT_EQ(TraceSessionID, 7);
    EXPECT_NE(Shown().find("Trace session ID 99 not found"), std::string::npos);

    w.btnStopTraceClick();
    ASSERT_TRUE(WaitForIdle()) << Shown();
    const std::vector<std::string> names = EventNamesInOrder();
    // Asserted before back() is used, which is undefined on an empty vector.
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names.back(), "Trace Stopped");
}

// The server hands on a session's last events after the stop command has returned; one of them
// was half written when the stop came.
TEST_F(TraceWindowTest, EventsWrittenAfterTheStopAreParsedWhole)
{
    ::setenv("VARKEST_FAKE_TRACE_MODE", "late", 1);
    const std::string block = kEvents;
    // The first half ends before the statement's number and SQL, so it holds the header,
    // attachment and transaction lines. Parsed on its own it would give an event without reads,
    // and the rest would belong to no event.
    const size_t cut = block.find("Statement 26:");
    std::ofstream(dir / "state" / "late-head") << block.substr(0, cut);
    std::ofstream(dir / "state" / "late-tail")
        << block.substr(cut) << "2026-12-19T03:54:25.1000 (15603:0x7fcb00bd0f40) DETACH_DATABASE\n"
        << "\t/db/test.fdb (ATT_11, SYSDBA:NONE, NONE, TCPv4:127.0.0.1/60850)\n\t/usr/bin/isql-fb:16099\n";
    TfrmTraceAndAudit& w = Open();
    w.btnStartTraceClick();
    ASSERT_TRUE(WaitForSession());
    // The half block does not contain this text, so its appearance shows that the ordinary blocks
    // have come through before the stop is sent.
    ASSERT_TRUE(WaitUntil([this] { return Shown().find("Statement 26:") != std::string::npos; }));
    w.btnStopTraceClick();
    ASSERT_TRUE(WaitForIdle()) << Shown();

    const std::string shown = Shown();
    // The stop command returns before the last events arrive, but its line must stand after them
    // in the view, in the order of the session.
    EXPECT_GT(shown.find("Trace session ID 7 stopped"), shown.find("DETACH_DATABASE")) << shown;
    EXPECT_EQ(EventNamesInOrder(), (std::vector<std::string>{"Trace started", "EXECUTE_STATEMENT_FINISH",
                                                             "EXECUTE_STATEMENT_FINISH", "EXECUTE_STATEMENT_FINISH",
                                                             "DETACH_DATABASE", "Trace Stopped"}));
    std::lock_guard<TCriticalSection> parsed(ParsedLock);
    for (int i = 0; i < ParsedList->Count(); ++i) {
        const RParsed r = ParsedList->GetParsed(i);
        // 4 reads in every statement event prove that the cut block was joined again; the reads
        // stand in its second half.
        if (r.EventName.toString() == "EXECUTE_STATEMENT_FINISH")
            EXPECT_EQ(r.Reads.toInt64(), 4) << r.ID.toInt();
    }
    // Both locks live until the end of the test body, which is before TearDown destroys the
    // window.
    std::lock_guard<TCriticalSection> statistics(StatisticLock);
    ASSERT_EQ(HotspotStatementList->Count(), 1);
    // Three statements of 4 reads each.
    EXPECT_EQ(HotspotStatementList->GetHotspotStatement(0).Reads.toInt64(), 12);
}

TEST_F(TraceWindowTest, SessionEndedElsewhereEndsTheRunWithItsLastEvent)
{
    ::setenv("VARKEST_FAKE_TRACE_MODE", "endsalone", 1);
    TfrmTraceAndAudit& w = Open();
    w.btnStartTraceClick();
    // No stop is clicked: the end of the tool's output has to bring the window back to idle by
    // itself.
    ASSERT_TRUE(WaitForIdle()) << Shown();
    EXPECT_TRUE(TraceStopped);
    EXPECT_EQ(CountLines(Calls(), "-stop"), 0);
    std::lock_guard<TCriticalSection> lock(ParsedLock);
    EXPECT_EQ(ParsedList->Count(), 3);  // started and both statements, the last one ended by the tool's end
}

// A tick takes the run's end before it reads the raw output, so a last line that comes in
// between is shown at the next tick instead of being left out of the view.
TEST_F(TraceWindowTest, LineThatComesWhileATickRunsReachesTheViewBeforeTheRunEnds)
{
    ::setenv("VARKEST_FAKE_TRACE_MODE", "lastline", 1);
    TfrmTraceAndAudit& w = Open();
    w.btnStartTraceClick();
    ASSERT_TRUE(WaitForSession());
    // Each block has one line with "mark(s)", so a count of 2 means that both are completely in
    // the view and only the held-back line is missing.
    ASSERT_TRUE(WaitUntil([&] { return CountLines(Shown(), "mark(s)") == 2; })) << Shown();
    bool released = false;
    // The hook runs inside a tick, after the raw output was read and before the end of the run is
    // tested. This places the last line exactly in that gap.
    w.BeforeEndTest = [&] {
        // Later ticks pass through, otherwise each of them would sleep again.
        if (released)
            return;
        released = true;
        // This tick has read the raw output: the tool writes its last line and the run ends.
        std::ofstream(dir / "state" / "go").flush();
        // qSleep blocks without running the event loop, so no other tick can pick up the line in
        // the meantime. TraceStopped comes from another thread, and the limit keeps a stuck tool
        // from hanging the test.
        QElapsedTimer waited;
        waited.start();
        while (!TraceStopped && waited.elapsed() < 15000)
            QTest::qSleep(5);
        QTest::qSleep(200);  // the parser takes in the end
    };
    ASSERT_TRUE(WaitForIdle()) << Shown();
    EXPECT_TRUE(released);
    EXPECT_NE(Shown().find("the tool's last line"), std::string::npos) << Shown();
}

TEST_F(TraceWindowTest, ToolSilentAfterTheStopIsEndedWithoutAFailure)
{
    ::setenv("VARKEST_FAKE_TRACE_MODE", "silent", 1);
    TfrmTraceAndAudit& w = Open();
    w.btnStartTraceClick();
    ASSERT_TRUE(WaitForSession());
    w.btnStopTraceClick();
    ASSERT_TRUE(WaitUntil([&] { return !w.StopRunning(); }));
    // A successful stop starts this timer. It is there for a tool that neither writes nor exits
    // once its session has been stopped.
    EXPECT_TRUE(w.findChild<QTimer*>(QStringLiteral("tiToolSilence"))->isActive());
    w.EndSilentTool();  // not silent for 10 s yet
    for (int i = 0; i < 5; ++i)
        w.tiUpdateRawDataTimer();
    EXPECT_TRUE(w.bParsingActive);
    // With a limit of 0 any silence is long enough, so the same call that did nothing before now
    // ends the tool.
    w.ToolSilenceMs = 0;
    w.EndSilentTool();
    ASSERT_TRUE(WaitForIdle()) << Shown();
    // The window ended the tool itself, so its exit code is no failure to show, and the stop still
    // counts as the last event.
    EXPECT_EQ(Shown().find("failed with exit code"), std::string::npos) << Shown();
    EXPECT_EQ(messages->count(MessageKind::Error), 0);
    const std::vector<std::string> names = EventNamesInOrder();
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names.back(), "Trace Stopped");
}

// The stop command's thread is done before its report has been taken in by the window, and a
// new run can start in between.
TEST_F(TraceWindowTest, StopReportOfAnEarlierRunReachesNeitherTheStopStateNorTheNextRun)
{
    TfrmTraceAndAudit& w = Open();
    w.btnStartTraceClick();
    ASSERT_TRUE(WaitForSession());
    w.btnStopTraceClick();
    // Ticks without the event loop: the run ends, the stop's report stays queued.
    QElapsedTimer waited;
    waited.start();
    // Only the tick is called here. processEvents or qWait would deliver the queued report and
    // close the gap this test is about.
    while (w.bParsingActive && waited.elapsed() < 15000) {
        w.tiUpdateRawDataTimer();
        QTest::qSleep(5);
    }
    ASSERT_FALSE(w.bParsingActive);
    // The run is over, yet the report has not been delivered, so the stop still counts as running
    // and has not started the silence timer.
    EXPECT_TRUE(w.StopRunning());
    EXPECT_FALSE(w.findChild<QTimer*>(QStringLiteral("tiToolSilence"))->isActive());

    // The state directory outlives the first run, so the file its stop left there is removed
    // before the second start.
    fs::remove(dir / "state" / "stopped");
    w.btnStartTraceClick();
    // The new start lets go of the earlier stop at once; its report is still queued at this point.
    EXPECT_FALSE(w.StopRunning());
    ASSERT_TRUE(WaitForSession());
    // Both sessions have number 7, so the number alone cannot tell the runs apart. The second
    // -start in the log does.
    ASSERT_TRUE(WaitUntil([this] { return CountLines(Calls(), "-start") == 2; }));
    // Now the old report gets its chance to arrive, in the middle of the new run.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // The earlier stop's success would start the silence timer that ends a quiet new run's tool.
    EXPECT_FALSE(w.findChild<QTimer*>(QStringLiteral("tiToolSilence"))->isActive());
    EXPECT_TRUE(w.bParsingActive);
    w.btnStopTraceClick();
    ASSERT_TRUE(WaitForIdle()) << Shown();
    // One stop command for each run.
    EXPECT_EQ(CountLines(Calls(), "-stop"), 2);
}

TEST_F(TraceWindowTest, LastFoldOfARunReachesTheShownStatistics)
{
    TfrmTraceAndAudit& w = Open();
    w.btnStartTraceClick();
    ASSERT_TRUE(WaitForSession());
    w.pcGrids->setCurrentWidget(w.tsStatistic);
    w.grStatisticHotspot->setCurrentIndex(0);
    // Once the session has ended, each tick's refresh is followed by one more fold.
    int folds = 0;
    // Folds an event after the tick has refreshed the view, so the view is one step behind unless
    // the window refreshes once more when the run ends.
    w.BeforeEndTest = [&] {
        if (!TraceStopped)
            return;
        RParsed late;
        // A new name each time (LATE_1, LATE_2) adds a row as well as a count, so a missed fold
        // shows in both the row count and the total.
        late.EventName = "LATE_" + std::to_string(++folds);
        FoldTraceStatistics(late);
    };
    w.btnStopTraceClick();
    ASSERT_TRUE(WaitForIdle());
    // Without a fold the comparisons below would prove nothing.
    ASSERT_GT(folds, 0);
    std::lock_guard<TCriticalSection> lock(StatisticLock);
    EXPECT_EQ(w.tvStatistic->model()->rowCount(), StatisticList->Count());
    int64_t total = 0;
    for (int i = 0; i < StatisticList->Count(); ++i)
        total += StatisticList->Get(i).Count.toInt64();
    const auto* footer = w.findChild<QLabel*>(QStringLiteral("tvStatisticFooter"));
    EXPECT_EQ(footer->text(), "Total: " + QString::number(total));
}

TEST_F(TraceWindowTest, ConfigurationTheServerRefusedIsReportedOnce)
{
    ::setenv("VARKEST_FAKE_TRACE_MODE", "refused", 1);
    TfrmTraceAndAudit& w = Open();
    // One minute is longer than any wait here, so the quiet time cannot complete the report; the
    // following event has to.
    w.RefusalQuietMs = 60000;  // the report ends with the event that follows it
    w.btnStartTraceClick();
    // Ticks between the report's parts: the report is not complete yet.
    ASSERT_TRUE(WaitUntil([this] { return Shown().find("illegal line") != std::string::npos; })) << Shown();
    for (int i = 0; i < 3; ++i) {
        w.tiUpdateRawDataTimer();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(messages->count(MessageKind::Error), 0);
    // The existence of this file lets the script write the rest of its report.
    std::ofstream(dir / "state" / "second-part").flush();
    ASSERT_TRUE(WaitUntil([this] { return messages->count(MessageKind::Error) > 0; })) << Shown();
    // The raw view reports the refusal from the tool's lines; the session number comes from the
    // parser, which may not have reached the start line yet (a stop before it is refused).
    ASSERT_TRUE(WaitForSession());
    w.btnStopTraceClick();
    ASSERT_TRUE(WaitForIdle());
    const std::vector<std::string> errors = messages->texts(MessageKind::Error);
    // The refusal must not be reported again by later ticks or by the stop.
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 looks at the start of the text only, so 0 means that the message
    // begins with these words.
    EXPECT_EQ(errors[0].rfind("Der Server hat die Trace-Konfiguration abgelehnt:", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("illegal line <include_filter = %a\"b%>"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("/db/b.fdb"), std::string::npos) << errors[0];
}

TEST_F(TraceWindowTest, TextThatIsNotUtf8IsShownInItsConnectionsSet)
{
    // \xf6 is an o with diaeresis in ISO 8859-1 and not valid UTF-8. The attachment line names
    // ISO88591, and from it the window has to know how to read the statement; shown, the letter is
    // \xc3\xb6.
    std::ofstream(dir / "state" / "events")
        << "2026-12-19T03:54:24.9630 (15603:0x7fcb00bd0f40) EXECUTE_STATEMENT_FINISH\n"
           "\t/db/test.fdb (ATT_11, SYSDBA:NONE, ISO88591, TCPv4:127.0.0.1/60850)\n"
           "\t/usr/bin/isql-fb:16099\n\t\t(TRA_16, CONCURRENCY | WAIT | READ_WRITE)\n\nStatement 26:\n"
           "-------------------------------------------------------------------------------\n"
           "UPDATE CUSTOMER SET CITY = 'K\xf6ln'\n0 records fetched\n\n";
    TfrmTraceAndAudit& w = Open();
    w.btnStartTraceClick();
    ASSERT_TRUE(WaitForSession());
    w.btnStopTraceClick();
    ASSERT_TRUE(WaitForIdle());
    EXPECT_NE(Shown().find("UPDATE CUSTOMER SET CITY = 'K\xc3\xb6ln'"), std::string::npos) << Shown();
    w.pcGrids->setCurrentWidget(w.tsParsed);
    // Row 0 is the start of the session, so the statement is row 1; column 16 holds its SQL.
    const QModelIndex sql = w.tvParsed->model()->index(1, 16);
    EXPECT_EQ(w.tvParsed->model()->data(sql).toString(), QString::fromUtf8("UPDATE CUSTOMER SET CITY = 'K\xc3\xb6ln'"));
}

TEST_F(TraceWindowTest, CancelEndsTheToolAndTheRun)
{
    TfrmTraceAndAudit& w = Open();
    w.btnStartTraceClick();
    ASSERT_TRUE(WaitForSession());
    w.btnCancelAnalysisClick();
    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(TraceStopped);
    // Cancel ends the local tool without a stop command, and TraceStopped is set all the same.
    EXPECT_EQ(CountLines(Calls(), "-stop"), 0);
    EXPECT_TRUE(w.btnCancelAnalysis->isHidden());
}

TEST_F(TraceWindowTest, NewStartEndsTheEarlierToolBeforeTheReset)
{
    ::setenv("VARKEST_FAKE_TRACE_MODE", "stubborn", 1);
    TfrmTraceAndAudit& w = Open();
    w.btnStartTraceClick();
    ASSERT_TRUE(WaitUntil([this] { return Shown().find("late line of the first run") != std::string::npos; }));
    w.btnCancelAnalysisClick();  // the tool ignores the cancel's SIGTERM and writes on
    ASSERT_TRUE(WaitForIdle());
    // The earlier tool is still writing. Start has to end it before the lists are emptied, or its
    // lines would land in the new run's output.
    w.btnStartTraceClick();
    ASSERT_TRUE(WaitForSession());
    w.btnStopTraceClick();
    ASSERT_TRUE(WaitForIdle()) << Shown();
    std::lock_guard<TCriticalSection> lock(RawOutputLock);
    for (size_t i = 0; i < RawOutputList->Count(); ++i)
        EXPECT_EQ((*RawOutputList)[i].find("late line of the first run"), std::string_view::npos) << i;
    EXPECT_EQ(CountLines(Calls(), "-start"), 2);
}

TEST_F(TraceWindowTest, ToolThatCannotStartReturnsToIdle)
{
    TfrmTraceAndAudit& w = Open();
    // With the tool gone from the install folder, the path from the settings is the one tried, and
    // the message must name it with its arguments.
    fs::remove(dir / "root" / "bin" / "fbtracemgr");
    store->writeString(kTraceAndAuditKey, kTraceToolPathValue, "/nonexistent/fbtracemgr");
    w.btnStartTraceClick();
    ASSERT_TRUE(WaitUntil([this] { return Shown().find("Failed to execute") != std::string::npos; })) << Shown();
    EXPECT_NE(Shown().find("Failed to execute /nonexistent/fbtracemgr -se localhost/3050:service_mgr"),
              std::string::npos);
    // The report reaches the view before the run's end, which comes by a queued call.
    EXPECT_TRUE(WaitUntil([&w] { return !w.bParsingActive; }));
}

TEST_F(TraceWindowTest, ConfigurationDialogFillsTheConfigurationField)
{
    TfrmTraceAndAudit& w = Open();
    const QString target = QString::fromStdString((dir / "new.conf").string());
    // Takes the place of the modal exec: it works the dialog's own buttons and returns whether it
    // was accepted. Only then may the window take over the file name.
    w.ExecConfigDialog = [&](TdlgCreateConfigFile& dialog) {
        dialog.ChooseSaveFile = [&] { return target; };
        dialog.rbFBVersion25->click();
        dialog.btnOK->click();
        return dialog.result() == QDialog::Accepted;
    };
    w.btnCreateConfigFileClick();
    EXPECT_EQ(w.teConfigfile->text(), target);
    // The 2.5 syntax opens with the tag in angle brackets, which shows that the choice made in the
    // dialog reached the file.
    EXPECT_EQ(ReadFile(dir / "new.conf").rfind("<database>\r\n", 0), 0u);

    // Cancelled: the old name stays.
    w.ExecConfigDialog = [](TdlgCreateConfigFile&) { return false; };
    w.teConfigfile->setText(QStringLiteral("/old.conf"));
    w.btnCreateConfigFileClick();
    EXPECT_EQ(w.teConfigfile->text(), "/old.conf");
}

TEST_F(TraceWindowTest, RawViewKeepsTheTailWhileTheListKeepsEveryLine)
{
    {
        // The inner block closes the stream, so all 60 copies are on disk before the tool is
        // started.
        std::ofstream events(dir / "state" / "events");
        for (int i = 0; i < 60; ++i)
            events << kEvents;
    }
    TfrmTraceAndAudit& w = Open();
    w.RawViewLineLimit = 50;
    w.btnStartTraceClick();
    ASSERT_TRUE(WaitForSession());
    w.btnStopTraceClick();
    ASSERT_TRUE(WaitForIdle());
    // The newest lines stay; the stop command's report may reach the view just after the run ends.
    EXPECT_TRUE(WaitUntil([this] { return Shown().find("Trace session ID 7 stopped") != std::string::npos; }));
    // The limit holds for the view alone. The list must have at least 60 x 11 = 660 lines, to
    // which the session's own lines are added.
    EXPECT_LE(w.meRawOutput->blockCount(), 50);
    std::lock_guard<TCriticalSection> lock(RawOutputLock);
    EXPECT_GE(RawOutputList->Count(), 60u * 11);
}

TEST_F(TraceWindowTest, UnreachableServerStopsTheStart)
{
    TfrmTraceAndAudit& w = Open();
    // Changing the port also empties the server fields set by Open, so Start has to connect before
    // it may launch the tool.
    w.spePort->setValue(1);  // nothing listens there
    ASSERT_TRUE(w.teFirebirdVersion->text().isEmpty());
    w.btnStartTraceClick();
    EXPECT_EQ(messages->texts(MessageKind::Error),
              std::vector<std::string>{"Es konnte keine Verbingung zum Firebird-Server aufgebaut werden! "
                                       "Firebird-Server muss lokal installiert sein"});
    EXPECT_FALSE(w.bParsingActive);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(TraceWindowTest, ClosingAnIdleWindowFreesItAndClearsTheGlobal)
{
    // On the heap, because the window frees itself when it is closed.
    auto* w = new TfrmTraceAndAudit;
    frmTraceAndAudit = w;
    QPointer<TfrmTraceAndAudit> alive(w);
    w->show();
    EXPECT_TRUE(w->close());
    // The global must be null as soon as close returns, while the object itself still waits for
    // its deletion.
    EXPECT_EQ(frmTraceAndAudit, nullptr);
    // Deletion is queued, and no event loop runs here to carry it out, so the deferred deletes are
    // sent by hand. The QPointer turns null when the object is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    EXPECT_TRUE(messages->entries().empty());
}

TEST_F(TraceWindowTest, CrLfSwitch)
{
    TfrmTraceAndAudit& w = Open();
    // A new window starts with CR/LF on, so the first click switches it off and the second brings
    // it back. The caption names the state now in force.
    w.btnCRLFClick();
    EXPECT_FALSE(w.bWithCR_LF);
    EXPECT_EQ(w.btnCRLF->text(), "Ohne CR/LF");
    w.btnCRLFClick();
    EXPECT_EQ(w.btnCRLF->text(), "Mit CR/LF");
}
