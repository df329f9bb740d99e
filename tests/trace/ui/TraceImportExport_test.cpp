/*
 * Drives the trace window through its buttons, tabs and timer handler, then checks the views, the
 * global lists and the files on disk. The fixture answers the file dialogs itself and records
 * messages and cursor changes, so a test sets an answer, clicks, runs the event loop until the
 * window reaches the wanted state and reads the recordings. Raw and parsed lines sit in global
 * lists that exist only as long as a window does and are filled during an import, hence the locks
 * around direct access. Unlike the rest, the last test needs no window and checks file names and
 * dialog filters alone.
 */
#include "common/GuiTestMain.h"

#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "shell/ProgramSettings.h"
#include "shell/XlsxReadBack.h"
#include "trace/Declaration.h"
#include "trace/TraceLines.h"
#include "trace/ui/TaceAndAudit.h"
#include "trace/ui/TraceImportExport.h"

#include <QAbstractItemDelegate>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// These texts are compared character for character with what the window shows, except
// kNotATraceLog, which need only be the start of the message.
const char* const kNotATraceLog = "Der Inhalt enspricht nicht einer Trace Aufzeichnungs Datei";
const char* const kParsedNotRefreshed =
    "Die Ansicht wird bei laufender Analyse aus Performancegründen nicht aktualisiert.";
const char* const kExportWhileRunning = "Sie können die Daten erst exportieren wenn sie den Trace gestoppt haben!";
const char* const kExportSucceeded = "Die Daten wurden erfolgreich Exportiert!";

std::string ReadBytes(const fs::path& file)
{
    // Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
    // string, not an exception.
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string JoinedLines(const std::string& log)
{
    // Goes through SplitTraceLines and ends each line with one "\n", the last one too: the lines a
    // and b give "a\nb\n", whatever line end the log itself closes with.
    const TTraceLines lines = SplitTraceLines(log);
    std::string text;
    for (size_t i = 0; i < lines.Count(); ++i)
        text.append(lines[i]).append("\n");
    return text;
}

int ParsedCount()
{
    // The lock covers just the count, so during a run the number can be outdated on return. Needs
    // a living window, as ParsedList is null after its destruction.
    std::lock_guard<TCriticalSection> lock(ParsedLock);
    return ParsedList->Count();
}

// What one save dialog was opened with. The size of the vector of these tells how often a dialog
// appeared, cancelled ones included.
struct SaveCall {
    QString title, filter, proposed;
};

class TraceImportExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name keep tests that run at the same time in separate folders; a
        // leftover folder of the same name is emptied first.
        dir = fs::temp_directory_path() / ("traceio-ui-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Settings store and message layer are installed before the window is built, so whatever
        // its constructor reads or reports already goes to them.
        store = std::make_shared<FileSettingsStore>((dir / "settings").string());
        SetSettingsStore(store);
        store->writeString(PropertyKey, "CryptKeyFile", std::string(VARKEST_SOURCE_DIR) + "/config/varkest-keys.conf");
        messages = std::make_shared<RecordingMessageLayer>();
        SetMessageLayer(messages);

        capture = ReadBytes(fs::path(VARKEST_SOURCE_DIR) / "tests/trace/data/fb30_linux_capture.log");
        // The dialog functions are global. They are copied here and put back in TearDown, because
        // the lambdas below hold a pointer to this fixture and must not outlive it.
        savedDialogs = TraceFileDialogs();
        TraceFileDialogs().OpenFile = [this](QWidget*, const QString& title, const QString& filter) {
            openTitle = title;
            openFilter = filter;
            return openAnswer;
        };
        TraceFileDialogs().SaveFile = [this](QWidget*, const QString& title, const QString& filter,
                                             const QString& proposed) {
            saves.push_back({title, filter, proposed});
            return saveAnswer;
        };
        // Records each cursor change in order, so that an export can be checked for setting the
        // busy cursor and taking it back: true, false.
        TraceFileDialogs().SetHourglass = [this](bool busy) { hourglass.push_back(busy); };

        window = std::make_unique<TfrmTraceAndAudit>();
        // The server check is answered already: Stop during an import asks no server.
        window->teFirebirdVersion->setText(QStringLiteral("LI-V3.0.11.33637 Firebird 3.0"));
        window->teFirebirdInstallPath->setText(QString::fromStdString(dir.string()));
    }
    void TearDown() override
    {
        // The window goes first: its destruction joins a running import, and until then dialogs,
        // messages and settings must still be in place. The folder goes last, when no one reads
        // from it any more.
        window.reset();
        TraceFileDialogs() = savedDialogs;
        SetMessageLayer(nullptr);
        SetSettingsStore(nullptr);
        fs::remove_all(dir);
    }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        // The temporary stream is closed at the end of this statement, so the file is complete on
        // disk before its path is handed out.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
    // Looks the part up in the current window on each call. Do not keep the reference across a
    // window.reset().
    TTraceImportExport& Part() { return *TraceImportExportOf(*window); }
    void Import(const std::string& file)
    {
        // The answer must be set before the click, since the dialog function reads it during the
        // click. This only starts the import; the caller has to wait for its end.
        openAnswer = QString::fromStdString(file);
        window->btnImport->click();
    }

    // Runs the event loop (and the raw-data tick, which need not wait its 500 ms) until it holds.
    template <class Pred>
    bool WaitUntil(Pred pred, int ms = 20000)
    {
        // Each round handles events, tests the condition and then ticks by hand, but only while
        // the window itself keeps its timer active. On timeout the condition is tested once more,
        // as the last tick or wait may have fulfilled it; false means it never held, so callers
        // should assert the result.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QCoreApplication::processEvents();
            if (pred())
                return true;
            if (window->tiUpdateRawData->isActive())
                window->tiUpdateRawDataTimer();
            QTest::qWait(5);
        }
        return pred();
    }
    // Waits for the whole analysis, not just the reading. A refused log stays active until it is
    // cancelled, so waiting here without a cancel would run into the timeout.
    bool WaitForIdle() { return WaitUntil([this] { return !window->bParsingActive; }); }
    // Waits for the end of reading only; bParsingActive may still be true afterwards, as it is for
    // a refused log.
    bool WaitForImportEnd()
    {
        return WaitUntil([this] {
            if (Part().ImportRunning())
                return false;
            // The import can end after this round's events were handled, so a message it posted
            // last might still be waiting. Without this extra pass a test could miss it.
            QCoreApplication::processEvents();  // its queued message
            return true;
        });
    }
    int Rows(QTableView* view) const { return view->model()->rowCount(); }

    fs::path dir;
    std::shared_ptr<FileSettingsStore> store;
    std::shared_ptr<RecordingMessageLayer> messages;
    std::string capture;
    TTraceFileDialogs savedDialogs;
    // An empty answer stands for a cancelled dialog. Answers stay set until changed, so a second
    // click on export would get the same file again.
    QString openAnswer, openTitle, openFilter, saveAnswer;
    std::vector<SaveCall> saves;
    std::vector<bool> hourglass;
    std::unique_ptr<TfrmTraceAndAudit> window;
};

}  // namespace

TEST_F(TraceImportExportTest, ImportParsesTheLogEvenWhenOnlyRawDataWasTicked)
{
    TfrmTraceAndAudit& w = *window;
    w.cbRawOutputCollect->setChecked(true);
    Import(Write("capture.log", capture));
    EXPECT_EQ(openTitle, "Öffne Trace-Log Datei...");
    EXPECT_EQ(openFilter, "Trace-Log Datei (*.log)");
    // Checked right after the click with no event loop in between: the running state is set by the
    // click itself, not by the first data that arrives.
    EXPECT_TRUE(w.Importing);
    EXPECT_TRUE(w.bParsingActive);
    EXPECT_FALSE(w.cbRawOutputCollect->isChecked());
    EXPECT_FALSE(RawOutputOnly);
    // The window is not shown in this test, so isVisible() would be false for every child.
    // isHidden() tells whether the button itself was hidden.
    EXPECT_FALSE(w.btnCancelAnalysis->isHidden());

    // The log's own stop line ends the run.
    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(w.btnCancelAnalysis->isHidden());
    // The memo's plain text has no line break after its last line, while JoinedLines adds one, so
    // it is appended before comparing.
    EXPECT_EQ(w.meRawOutput->toPlainText().toStdString() + "\n", JoinedLines(capture));
    const int parsed = ParsedCount();
    EXPECT_GT(parsed, 10);

    // Shown on an idle window, the grids show the final lists.
    w.pcGrids->setCurrentIndex(1);
    EXPECT_EQ(Rows(w.tvParsed), parsed);
    w.pcGrids->setCurrentIndex(2);
    w.grStatisticHotspot->setCurrentIndex(0);
    EXPECT_GT(Rows(w.tvStatistic), 3);
    w.grStatisticHotspot->setCurrentIndex(1);
    EXPECT_GT(Rows(w.tvHotspotStatement), 0);
    EXPECT_TRUE(messages->entries().empty());
}

// A raw tool log, or one cut short, has no stop line: the file's end hands on its last event and
// ends the run.
TEST_F(TraceImportExportTest, TheEndOfALogWithoutItsStopLineEndsTheLastEventAndTheRun)
{
    Import(Write("capture.log", capture));
    ASSERT_TRUE(WaitForIdle());
    const int withStopLine = ParsedCount();

    const size_t stop = capture.find("Trace session ID 1 stopped");
    ASSERT_NE(stop, std::string::npos);
    // The second import into the same window has to start with fresh lists. If the full log gave
    // 12 records, the cut one must give 11, not 23.
    Import(Write("cut.log", capture.substr(0, stop)));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(ParsedCount(), withStopLine - 1);  // every event but the "Trace Stopped" record
    EXPECT_TRUE(messages->entries().empty());
}

TEST_F(TraceImportExportTest, ParsedTabDuringARunWarnsAndStopOnlyDisablesItself)
{
    TfrmTraceAndAudit& w = *window;
    // Without its stop line the analysis runs until it is cancelled.
    std::string open = capture.substr(0, capture.rfind("Trace session ID 1 stopped"));
    Import(Write("open.log", open));
    ASSERT_TRUE(WaitUntil([] { return ParsedCount() > 10 && TraceSessionID == 1; }));

    w.pcGrids->setCurrentIndex(1);
    EXPECT_EQ(messages->texts(MessageKind::Warning), std::vector<std::string>{kParsedNotRefreshed});
    EXPECT_EQ(messages->count(MessageKind::Beep), 1);
    // The grid stays empty although more than ten records are already in ParsedList: switching to
    // the tab during a run gives the warning instead of a refresh.
    EXPECT_EQ(Rows(w.tvParsed), 0);
    messages->clear();

    // The handler checks again although the button is disabled while running.
    EXPECT_FALSE(w.btnExport->isEnabled());
    // Called directly, because click() on a disabled button does nothing and would never reach the
    // handler. The refusal has to come before the save dialog, so no call is recorded.
    Part().btnExportClick();
    EXPECT_EQ(messages->texts(MessageKind::Warning), std::vector<std::string>{kExportWhileRunning});
    EXPECT_TRUE(saves.empty());
    messages->clear();

    w.btnStopTraceClick();
    EXPECT_FALSE(w.btnStopTrace->isEnabled());
    EXPECT_FALSE(w.StopRunning());
    EXPECT_TRUE(w.bParsingActive);

    w.btnCancelAnalysis->click();
    ASSERT_TRUE(WaitForIdle());
    // The parsed tab is still the current one, and selecting the current tab again signals no
    // change. Going to tab 0 first makes the next line a real switch that fills the grid.
    w.pcGrids->setCurrentIndex(0);
    w.pcGrids->setCurrentIndex(1);
    EXPECT_EQ(Rows(w.tvParsed), ParsedCount());
    EXPECT_GT(Rows(w.tvParsed), 10);
    EXPECT_TRUE(messages->entries().empty());
}

TEST_F(TraceImportExportTest, RefusedLogsKeepTheWindowRunningUntilCancelled)
{
    TfrmTraceAndAudit& w = *window;
    struct Case {
        const char* name;
        std::string file;
        std::string error;  // prefix of the one error shown, empty for none
    };
    // The files are written while this array is built, before the first import. The foreign log
    // holds a whole valid trace behind "hello", so one wrong first line is enough for a refusal;
    // the empty log is refused without a message.
    const Case cases[] = {
        {"foreign", Write("foreign.log", "hello\n" + capture), kNotATraceLog},
        {"empty", Write("empty.log", ""), ""},
        {"unreadable", (dir / "missing.log").string(), "Die Trace-Log Datei konnte nicht gelesen werden: "},
    };
    for (const Case& c : cases) {
        messages->clear();
        Import(c.file);
        ASSERT_TRUE(WaitForImportEnd()) << c.name;
        const std::vector<std::string> errors = messages->texts(MessageKind::Error);
        if (c.error.empty()) {
            EXPECT_TRUE(messages->entries().empty()) << c.name;
        } else {
            ASSERT_EQ(errors.size(), 1u) << c.name;
            EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << c.name << ": " << errors[0];
            EXPECT_EQ(messages->count(MessageKind::Beep), 1) << c.name;
        }
        // Extra ticks called by hand: if lines of the refused file had been queued, they would
        // show up in the memo now.
        for (int i = 0; i < 3; ++i)
            w.tiUpdateRawDataTimer();
        EXPECT_TRUE(w.meRawOutput->toPlainText().isEmpty()) << c.name;
        EXPECT_TRUE(w.bParsingActive) << c.name;
        EXPECT_FALSE(w.btnCancelAnalysis->isHidden()) << c.name;
        // A refused log leaves the window running, so each case must be cancelled before the next
        // import can start from an idle window.
        w.btnCancelAnalysis->click();
        ASSERT_TRUE(WaitForIdle()) << c.name;
    }

    // A good log afterwards is imported as usual.
    messages->clear();
    Import(Write("capture.log", capture));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_GT(ParsedCount(), 10);
    EXPECT_TRUE(messages->entries().empty());
}

TEST_F(TraceImportExportTest, CancelledOpenDialogStartsNothing)
{
    openAnswer.clear();
    window->btnImport->click();
    // The running flag, the import flag and the raw-data timer are all checked, so a start that
    // was only half undone would be noticed.
    EXPECT_FALSE(window->bParsingActive);
    EXPECT_FALSE(window->Importing);
    EXPECT_FALSE(window->tiUpdateRawData->isActive());
}

TEST_F(TraceImportExportTest, ClosingDuringAnImportEndsItBeforeTheStateGoes)
{
    // 40 000 events of roughly 110 bytes make a log of over 4 MB, enough for the import to be
    // still reading when the window is closed.
    std::string big = "Trace session ID 2 started\n";
    for (int i = 0; i < 40000; ++i)
        big += "2026-12-19T03:54:24.9630 (1:0x1) ATTACH_DATABASE\n\t/db/x.fdb (ATT_" + std::to_string(i) +
               ", SYSDBA:NONE, NONE, TCPv4:127.0.0.1/1)\n\n";
    Import(Write("big.log", big));
    // The import has read its first piece and goes on reading: the parser may have taken every
    // line queued so far, but the raw output keeps them.
    ASSERT_TRUE(WaitUntil([] {
        // The lock is held only within the condition. It has to be free again before the reset
        // below, which waits for the import that fills this list.
        std::lock_guard<TCriticalSection> lock(RawOutputLock);
        return RawOutputList->Count() > 0;
    }));
    window.reset();  // joins the import: no thread touches the freed lists
    EXPECT_EQ(ParsedList, nullptr);
    // A new window after the early close shows that the global lists can be set up again in the
    // same process.
    window = std::make_unique<TfrmTraceAndAudit>();
}

TEST_F(TraceImportExportTest, RawExportSavesWhatTheMemoWasGiven)
{
    TfrmTraceAndAudit& w = *window;
    Import(Write("capture.log", capture));
    ASSERT_TRUE(WaitForIdle());
    {
        // Not yet moved into the memo by a tick: not in the file.
        std::lock_guard<TCriticalSection> lock(RawOutputLock);
        RawOutputList->Add("late line");
    }
    saveAnswer = QString::fromStdString((dir / "raw.log").string());
    w.btnExport->click();
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].title, "Exportiere..");
    EXPECT_EQ(saves[0].filter, "Text-Datei (*.log)");
    // The name carries the current time, so only its shape is checked here; TraceExportNames
    // checks the digits with a fixed time.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Raw_Output_\\d{8}_\\d{6}\\.log$")).match(saves[0].proposed).hasMatch())
        << saves[0].proposed.toStdString();
    EXPECT_EQ(ReadBytes(dir / "raw.log"), JoinedLines(capture));
    EXPECT_TRUE(messages->entries().empty());

    // A cancelled dialog writes nothing.
    const auto files = [this] { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); };
    const auto before = files();
    saveAnswer.clear();
    w.btnExport->click();
    // The dialog did open a second time; it was the empty answer that stopped the export.
    EXPECT_EQ(saves.size(), 2u);
    EXPECT_EQ(files(), before);
    EXPECT_TRUE(messages->entries().empty());
}

TEST_F(TraceImportExportTest, AHugeLineIsCutInTheRawViewAndExportedWhole)
{
    TfrmTraceAndAudit& w = *window;
    // A statement line of 300 000 bytes of two-byte characters after the log's first line.
    std::string huge;
    for (int i = 0; i < 150000; ++i) huge += "\xC3\xA4";
    // One past the line break, so the first substr keeps the complete first line and the long one
    // becomes line two.
    const size_t firstLineEnd = capture.find('\n') + 1;
    // And one that is no UTF-8 (shown through its character set), in a log of its own.
    const std::string log = capture.substr(0, firstLineEnd) + huge + "\n" + capture.substr(firstLineEnd);
    const std::string latin =
        capture.substr(0, firstLineEnd) + std::string(100000, '\xE4') + "\n" + capture.substr(firstLineEnd);
    // The order matters: huge.log comes last, so its lines are the ones in the window for the
    // checks and the export after the loop.
    for (const std::string& file : {Write("latin.log", latin), Write("huge.log", log)}) {
        Import(file);
        ASSERT_TRUE(WaitForIdle());
        // Block numbers start at 0, so block 1 is the second line, the long one.
        const QTextBlock shown = w.meRawOutput->document()->findBlockByNumber(1);
        const QByteArray bytes = shown.text().toUtf8();
        // The limit of 65 536 bytes includes the mark, which takes 3 bytes in UTF-8. With two-byte
        // characters 32 766 of them fit: 65 532 + 3 = 65 535. The lower bound catches a line cut
        // much too short.
        EXPECT_LE(bytes.size(), 64 * 1024) << file;
        EXPECT_GT(bytes.size(), 60 * 1024) << file;
        EXPECT_TRUE(shown.text().endsWith(QChar(0x2026))) << "the cut is marked";
    }
    const QTextBlock shown = w.meRawOutput->document()->findBlockByNumber(1);
    // chopped(1) takes off the mark. A cut through the middle of a two-byte character would leave
    // a replacement character there, and the text would no longer be a beginning of the original.
    EXPECT_TRUE(QString::fromUtf8(huge.data(), qsizetype(huge.size())).startsWith(shown.text().chopped(1)))
        << "cut between characters";

    saveAnswer = QString::fromStdString((dir / "raw.log").string());
    w.btnExport->click();
    EXPECT_EQ(ReadBytes(dir / "raw.log"), JoinedLines(log)) << "the export keeps the whole line";
}

TEST_F(TraceImportExportTest, GridExportsWriteTheShownViewAsXlsx)
{
    TfrmTraceAndAudit& w = *window;
    Import(Write("capture.log", capture));
    ASSERT_TRUE(WaitForIdle());

    w.pcGrids->setCurrentIndex(1);
    saveAnswer = QString::fromStdString((dir / "parsed.xlsx").string());
    w.btnExport->click();
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].filter, "Excel-Datei (*.xlsx)");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Parsed_\\d{8}_\\d{6}\\.xlsx$")).match(saves[0].proposed).hasMatch());
    EXPECT_EQ(messages->texts(MessageKind::Information), std::vector<std::string>{kExportSucceeded});
    EXPECT_EQ(messages->count(MessageKind::Beep), 1);
    EXPECT_EQ(hourglass, (std::vector<bool>{true, false}));
    XlsxSheet sheet = ReadXlsxBack(saveAnswer);
    ASSERT_TRUE(sheet.ok) << sheet.error.toStdString();
    // One row more than there are records, for the header in row 0; the first record is therefore
    // in row 1.
    ASSERT_EQ(int(sheet.rows.size()), ParsedCount() + 1);
    EXPECT_EQ(sheet.at(0, 0).value, "Nr.");
    EXPECT_EQ(sheet.at(0, 1).value, "Datum / Zeit");
    EXPECT_EQ(sheet.at(1, 0).value, "1");  // sorted by event number
    EXPECT_EQ(sheet.at(1, 1).format, "dd.mm.yyyy hh:mm:ss.000");
    // Columns count from 0. This is the same column 28 that has the fixed-pitch style in the
    // parsed view.
    EXPECT_EQ(sheet.at(0, 28).value, "Tabellen Statistik");

    // The trigger level: its name in the proposal, the hidden ID column not in the file, and the
    // extension follows the format whatever the user typed.
    messages->clear();
    // Messages and cursor changes are counted anew for each export, but saves keeps growing, so
    // the next dialog is saves[1].
    hourglass.clear();
    w.pcGrids->setCurrentIndex(2);
    w.grStatisticHotspot->setCurrentIndex(3);
    saveAnswer = QString::fromStdString((dir / "triggers").string());
    w.btnExport->click();
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Statistic_Triggers_\\d{8}_\\d{6}\\.xlsx$"))
                    .match(saves[1].proposed)
                    .hasMatch())
        << saves[1].proposed.toStdString();
    sheet = ReadXlsxBack(QString::fromStdString((dir / "triggers.xlsx").string()));
    ASSERT_TRUE(sheet.ok) << sheet.error.toStdString();
    EXPECT_EQ(sheet.at(0, 0).value, "Trigger Name");
    EXPECT_EQ(int(sheet.rows.size()), Rows(w.tvHotspotTrigger) + 1);
    EXPECT_GT(Rows(w.tvHotspotTrigger), 0);

    // A file that cannot be written: the error, no success message, the normal cursor again.
    messages->clear();
    hourglass.clear();
    // The parent folder does not exist, so the file cannot be created. The cursor still has to go
    // back to normal on this error path.
    saveAnswer = QString::fromStdString((dir / "missing-folder" / "x.xlsx").string());
    w.btnExport->click();
    EXPECT_EQ(messages->count(MessageKind::Error), 1);
    EXPECT_EQ(messages->count(MessageKind::Information), 0);
    EXPECT_EQ(hourglass, (std::vector<bool>{true, false}));
}

TEST_F(TraceImportExportTest, InfoButtonAndTopBarFollowTabsAndViews)
{
    TfrmTraceAndAudit& w = *window;
    // isVisible() is true only if the window itself is shown, so the checks below need this call.
    w.show();
    EXPECT_TRUE(w.btnImport->isVisible());
    EXPECT_TRUE(w.cbRawOutputCollect->isVisible());
    EXPECT_FALSE(w.btnInfo->isVisible());

    struct Case {
        int level;
        const char* events;  // nullptr: no Info
    };
    const Case cases[] = {
        {0, nullptr},
        {1, "Execute_Statement_Start, Execute_Statement_Finish, Prepare_Statement"},
        {2, "Execute_Procedure_Start, Execute_Procedure_Finish"},
        {3, "Execute_Trigger_Start, Execute_Trigger_Finish"},
        {4, nullptr},
    };
    w.pcGrids->setCurrentIndex(2);
    EXPECT_FALSE(w.btnImport->isVisible());
    EXPECT_FALSE(w.cbRawOutputCollect->isVisible());
    for (const Case& c : cases) {
        messages->clear();
        w.grStatisticHotspot->setCurrentIndex(c.level);
        EXPECT_EQ(w.btnInfo->isVisible(), c.events != nullptr) << c.level;
        // Called directly so that the levels with a hidden button are covered too: there the
        // handler itself must stay silent.
        Part().btnInfoClick();
        if (!c.events) {
            EXPECT_TRUE(messages->entries().empty()) << c.level;
            continue;
        }
        // No beep before the note.
        ASSERT_EQ(messages->entries().size(), 1u) << c.level;
        EXPECT_EQ(messages->texts(MessageKind::Information),
                  std::vector<std::string>{std::string("Die Statistik wird nur korrekt angezeigt, wenn die folgenden "
                                                       "Events \"") +
                                           c.events + "\" aufgezeichnet werden."});
    }
    // Goes back to a level that shows the button, so that it is the tab change alone that hides
    // it.
    w.grStatisticHotspot->setCurrentIndex(1);
    w.pcGrids->setCurrentIndex(1);
    EXPECT_FALSE(w.btnInfo->isVisible());

    // Only the table-statistic column of the parsed view has the fixed-pitch style.
    for (int column = 0; column < w.tvParsed->model()->columnCount(); ++column) {
        QAbstractItemDelegate* style = w.tvParsed->itemDelegateForColumn(column);
        // A column without a delegate of its own gives a null pointer, which counts as not having
        // the style. Comparing with column == 28 checks both directions: present there, absent
        // everywhere else.
        EXPECT_EQ(style && style->objectName() == "styTableStatistic", column == 28) << column;
    }
}

TEST(TraceExportNames, TimeStampAndFilters)
{
    // One-digit month, day, hour, minute and second show the zero padding: 4 March 2026, 5:06:07
    // becomes 20260304_050607.
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
    EXPECT_EQ(RawOutputExportName(at), "Raw_Output_20260304_050607.log");
    EXPECT_EQ(ParsedExportName(at), "Parsed_20260304_050607.xlsx");
    EXPECT_EQ(StatisticExportName(QStringLiteral("Tabellen"), at), "Statistic_Tabellen_20260304_050607.xlsx");
    // The input alternates between description and patterns, split by "|". Patterns go into
    // brackets with ";" turned into a blank, and the finished pairs are joined by ";;", the form
    // Qt's file dialogs expect.
    EXPECT_EQ(DialogFilter(QStringLiteral("Excel-Datei|*.xlsx|Komma getrennte Dateien|*.csv;*.txt")),
              "Excel-Datei (*.xlsx);;Komma getrennte Dateien (*.csv *.txt)");
}
