/*
 * Drives the main window through its actions and handlers against substitute settings, messages,
 * clock and tray, then checks windows, menus, stored values and message texts. The fixture
 * installs the substitutes before a test builds a TfrmMain from Options() and removes them
 * afterwards. Timer steps run by calling the handlers directly, at start-up tiStartupTimer and
 * then tiOpenMonitorTimer. Closed children are destroyed by deferred deletion, so tests flush
 * those events by hand before they count windows. Globals such as ProgramClosing and
 * ProgramLanguage outlive a test and are reset in SetUp.
 */
#include "common/GuiTestMain.h"

#include "monitoring/ui/CloseingForm.h"
#include "monitoring/ui/Monitoring.h"
#include "platform/Clock.h"
#include "platform/Localizer.h"
#include "platform/LogSink.h"
#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "shell/ProgramSettings.h"
#include "shell/SettingsGuard.h"
#include "shell/ZVK_Common.h"
#include "shell/ZVK_Declaration.h"
#include "shell/uMRU.h"
#include "shell/ui/Main.h"
#include "trace/ui/TaceAndAudit.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QMenu>
#include <QSignalSpy>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>
#include <openssl/evp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

// Settings key for the program-wide values that tests prepare and read back; window placement and
// recent files live under keys of their own.
const char* const kProperty = "Software\\dunmoor\\varkest\\property\\";

// A test sets available to steer whether closing hides or minimises the window. The animate flag
// is both set and read by tests, because the window stops the animation through this same object.
struct FakeTray : TTrayIcon {
    bool available = true;
    bool visible = false;
    bool animate = false;
    QStringList balloons;
    bool IsSystemTrayAvailable() const override { return available; }
    void SetVisible(bool v) override { visible = v; }
    void SetHint(const QString&) override {}
    void ShowBalloon(const QString& title, const QString& text, int) override { balloons << title + ":" + text; }
    void SetAnimate(bool a) override { animate = a; }
    bool Animate() const override { return animate; }
};

// Serves update files from a map. The fail flag is tested first, so an offline source throws even
// for a path it holds; an unknown path makes at() throw std::out_of_range, which is a different
// error from EUpdateError.
struct FakeSource : IUpdateSource {
    std::map<QString, QByteArray> files;
    bool fail = false;
    QByteArray ReadFile(const QString& path, qint64) override
    {
        if (fail)
            throw EUpdateError("offline");
        return files.at(path);
    }
};

// Converts a day count, as the clock returns it, into a QDateTime counted from 30 December 1899.
// For example 45000.5 adds 3,888,043,200,000 ms to that base. The added 0.5 rounds to the nearest
// millisecond instead of cutting off, which suits the non-negative counts used here.
QDateTime FromDays(double days)
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(qint64(days * 86400000.0 + 0.5));
}

// Creates missing parent folders first, since opening a file for writing does not do that. Without
// a modified time the file simply keeps the time of writing.
void WriteFile(const QString& path, const QByteArray& data, const QDateTime& modified = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    // The data has to reach the file before its time is set, because a write at close would move
    // the modification time on again.
    f.flush();
    if (modified.isValid())
        f.setFileTime(modified, QFileDevice::FileModificationTime);
}

// Members are built in declaration order, so dir must stay above programFolder and programFile,
// which take their paths from it.
class MainWindow : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<FileSettingsStore> store = std::make_shared<FileSettingsStore>();
    std::shared_ptr<RecordingMessageLayer> messages = std::make_shared<RecordingMessageLayer>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(45000.5);
    std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();
    std::unique_ptr<TdmZVK_Common> common;
    QString programFolder = dir.filePath("prog");
    QString programFile = programFolder + "/dunmoor_Varkest";

    // The substitutes go in before TdmZVK_Common is created and before a test can build a window,
    // so that construction already meets this test's store and clock. The globals return to their
    // start values because other tests in the same process change them.
    void SetUp() override
    {
        SetSettingsStore(store);
        SetMessageLayer(messages);
        SetClock(clock);
        // These tests need monitoring windows to exist, not to connect.
        TfrmMonitoring::SetUpReplacement = [](TfrmMonitoring&) {};
        Localizer::instance().reset();
        LanguageFolderExists = LocalizerActive = false;
        ProgramClosing = false;
        MinimizeToTaskbar = false;
        UpdateInterval = 0;
        LastUpdate = 0;
        ProgramLanguage = 0;
        common = std::make_unique<TdmZVK_Common>();
        dmZVK_Common = common.get();
        // Dated one day back so that language files written now are newer than the program; the
        // window deletes a language file that is older.
        WriteFile(programFile, "program", QDateTime::currentDateTime().addDays(-1));
        store->writeString(kProperty, "VendorLib", "libfbclient.so.2");
    }

    // A test may leave the closing notice open, so it is deleted while the substitutes are still
    // installed. The global dmZVK_Common is cleared before the fixture destroys the object behind
    // it, and the null calls keep this test's substitutes from being used by the next one.
    void TearDown() override
    {
        if (dlgCloseingForm)
            delete dlgCloseingForm;
        dmZVK_Common = nullptr;
        Localizer::instance().reset();
        SetSettingsStore(nullptr);
        SetMessageLayer(nullptr);
        SetClock(nullptr);
        TfrmMonitoring::SetUpReplacement = nullptr;
    }

    // A test that needs callbacks adds them to the returned copy before it constructs TfrmMain.
    TMainWindowOptions Options(QStringList parameters = {"--none"})
    {
        TMainWindowOptions o;
        o.ProgramFolder = programFolder;
        o.ProgramFile = programFile;
        o.ExceptionFolder = dir.filePath("Exception");
        o.Parameters = parameters;
        o.Tray = tray;
        return o;
    }

    QString Profile(const QString& name)
    {
        const QString path = dir.filePath(name);
        WriteFile(path, "<Quorvane/>");
        return path;
    }

    // The cast gives null for a child of another type, so the comparison adds 1 for a monitoring
    // window and 0 otherwise.
    static int MonitoringWindows(TfrmMain& w)
    {
        int n = 0;
        for (QWidget* c : w.MDIChildren())
            n += qobject_cast<TfrmMonitoring*>(c) != nullptr;
        return n;
    }
};

}  // namespace

TEST_F(MainWindow, CloseButtonMinimisesOrHidesAndOnlyTheCloseActionEnds)
{
    // The columns are tray available, MinimizeToTaskbar and expected hiding. The window hides in
    // the first case alone: with the setting on it goes to the taskbar, and without a tray there
    // would be no icon to bring a hidden window back.
    struct Case { bool trayAvailable; bool minimizeToTaskbar; bool expectHidden; } cases[] = {
        {true, false, true}, {true, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        tray->available = c.trayAvailable;
        store->writeBool(kProperty, "MinimizeToTaskbar", c.minimizeToTaskbar);
        ProgramClosing = false;
        TfrmMain w(Options());
        w.showNormal();
        EXPECT_FALSE(w.close());
        EXPECT_EQ(w.isHidden(), c.expectHidden) << c.trayAvailable << c.minimizeToTaskbar;
        EXPECT_EQ(w.isMinimized(), !c.expectHidden) << c.trayAvailable << c.minimizeToTaskbar;
        w.TrayIconDblClick();
        EXPECT_TRUE(w.isVisible());
    }

    store->writeBool(kProperty, "MinimizeToTaskbar", false);
    TfrmMain w(Options());
    w.show();
    w.aclTraceAndAuditExecute();
    ASSERT_NE(frmTraceAndAudit, nullptr);
    // The flag alone plays a running trace, without a connection. While it is set the close action
    // warns and leaves ProgramClosing false; once it is cleared the same action sets
    // ProgramClosing and starts the close timer.
    frmTraceAndAudit->bParsingActive = true;
    w.aclCloseProgramExecute();
    EXPECT_FALSE(ProgramClosing);
    EXPECT_EQ(messages->texts(MessageKind::Warning).back(),
              "Trace and Audit ist noch aktiv, das Programm kann nicht geschlossen werden!");
    frmTraceAndAudit->bParsingActive = false;
    w.aclCloseProgramExecute();
    EXPECT_TRUE(ProgramClosing);
    EXPECT_TRUE(w.tiCloseForm->isActive());
    // No event loop runs between these calls, so pending deletions are carried out by hand before
    // the close timer looks for remaining children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    w.tiCloseFormTimer();
    EXPECT_FALSE(w.isVisible());
}

// Ending is a cycle: the action sets ProgramClosing and starts tiCloseForm, and while a child
// stays open the handler leaves the window up and the timer active for another try. The first
// handler call after the child accepts closes both.
TEST_F(MainWindow, TheProgramDoesNotEndWhileAChildRefusesToCloseAndBeendenShowsCtrlQ)
{
    // Refuses as a monitoring window does while its last cycle ends: it hides itself and its tab.
    struct RefusingChild : QWidget {
        bool refuse = true;
        void closeEvent(QCloseEvent* event) override
        {
            if (!refuse)
                return event->accept();
            // The child becomes invisible but is not closed. MDIChildren() must still list it,
            // otherwise the program would end over a child that is still at work.
            event->ignore();
            if (parentWidget())
                parentWidget()->hide();
            hide();
        }
    };
    TfrmMain w(Options());
    w.show();
    auto* child = new RefusingChild;
    w.ShowMDIChild(child);
    w.aclCloseProgramExecute();
    ASSERT_TRUE(ProgramClosing);
    w.tiCloseFormTimer();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.close());
    EXPECT_EQ(w.MDIChildren().size(), 1);
    EXPECT_TRUE(w.tiCloseForm->isActive()) << "tried again";

    child->refuse = false;
    w.tiCloseFormTimer();
    EXPECT_TRUE(w.MDIChildren().isEmpty());
    EXPECT_FALSE(w.isVisible());

    // shortcut() returns the first entry of the list, so Ctrl+Q has to stand before Alt+F4. The
    // application context lets the keys work while another window of the program is active.
    QAction* close = w.Action("aclCloseProgram");
    EXPECT_EQ(close->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q)) << "the one the menu shows";
    EXPECT_TRUE(close->shortcuts().contains(QKeySequence(Qt::ALT | Qt::Key_F4)));
    EXPECT_EQ(close->shortcutContext(), Qt::ApplicationShortcut);
}

TEST_F(MainWindow, TheTrayAnimationStopsOnlyWithTheLastMonitoringWindow)
{
    TfrmMain w(Options());
    w.show();
    ASSERT_TRUE(w.OpenMonitor(Profile("a.zvk")));
    // The counter is raised by hand between direct OpenMonitor calls, which gives the second
    // window a number of its own.
    ++w.MonitorInstance;
    ASSERT_TRUE(w.OpenMonitor(Profile("b.zvk")));
    ASSERT_EQ(MonitoringWindows(w), 2);
    tray->animate = true;
    w.MDIChildren().first()->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(MonitoringWindows(w), 1);
    EXPECT_TRUE(tray->animate) << "one window is still watching";
    w.MDIChildren().first()->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(MonitoringWindows(w), 0);
    EXPECT_FALSE(tray->animate);
}

TEST_F(MainWindow, SameProfileTwiceGivesOneTabAndLanguageMenuFollowsTheChildren)
{
    const QString profile = Profile("a.zvk");
    // The list plays three user choices in order, one for each aclOpenExecute call; takeFirst()
    // needs a non-empty list, so there must not be more calls than entries. The second choice
    // repeats the first and is refused without an error message, yet it has already used a number,
    // hence MonitorInstance 2 with one window.
    QStringList chosen{profile, profile, Profile("b.zvk")};
    TMainWindowOptions o = Options();
    o.ChooseProfile = [&] { return chosen.takeFirst(); };
    TfrmMain w(o);
    w.show();
    w.aclOpenExecute();
    w.aclOpenExecute();
    EXPECT_EQ(MonitoringWindows(w), 1);
    EXPECT_EQ(w.MonitorInstance, 2);
    EXPECT_EQ(dlgCloseingForm, nullptr);  // the notice of the refused window was closed again
    EXPECT_EQ(w.MRU->Items().first(), profile);
    EXPECT_FALSE(w.LanguageMenu()->isEnabled());
    EXPECT_TRUE(messages->texts(MessageKind::Error).empty());

    w.aclOpenExecute();  // another profile: second tab, first stays
    EXPECT_EQ(MonitoringWindows(w), 2);
    EXPECT_EQ(w.MRU->Items().size(), 2);

    // The same path in other letters is another profile.
    const QString upper = dir.filePath("A.zvk");
    WriteFile(upper, "<Quorvane/>");
    ++w.MonitorInstance;
    EXPECT_TRUE(w.OpenMonitor(upper));
    EXPECT_FALSE(w.OpenMonitor(dir.filePath("gone.zvk")));
    EXPECT_EQ(messages->texts(MessageKind::Error).back(),
              "Die Datenbank Registrierungsdatei " + dir.filePath("gone.zvk").toStdString() + " wurde nicht gefunden!");

    for (QWidget* c : w.MDIChildren())
        c->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.tiCloseForm->isActive());  // the closing windows asked for the re-check
    // Here the close timer serves its other purpose: with no child left and ProgramClosing false,
    // the handler unlocks the language menu and stops the timer.
    w.tiCloseFormTimer();
    EXPECT_TRUE(w.LanguageMenu()->isEnabled());
    EXPECT_FALSE(w.tiCloseForm->isActive());
    EXPECT_EQ(dlgCloseingForm, nullptr);
}

TEST_F(MainWindow, MissingRecentFileIsReportedAndLeavesTheList)
{
    // The entries are stored before the window is built, since the constructor fills the
    // recent-file actions. Triggering the missing file removes it and moves the rest up: kept.zvk
    // goes from the second action to the first, and the second is hidden. No monitor number is
    // used.
    store->writeString("Software\\dunmoor\\varkest\\MRU-List", "MRU1", dir.filePath("deleted.zvk").toStdString());
    store->writeString("Software\\dunmoor\\varkest\\MRU-List", "MRU2", Profile("kept.zvk").toStdString());
    TfrmMain w(Options());
    QAction* first = w.findChild<QAction*>("aclMRU_1");
    ASSERT_TRUE(first->isVisible());
    first->trigger();
    EXPECT_EQ(messages->texts(MessageKind::Error).back(),
              "Die Datei " + dir.filePath("deleted.zvk").toStdString() + " existiert nicht!");
    EXPECT_EQ(w.MRU->Items(), QStringList({dir.filePath("kept.zvk")}));
    EXPECT_EQ(w.findChild<QAction*>("aclMRU_1")->data().toString(), dir.filePath("kept.zvk"));
    EXPECT_FALSE(w.findChild<QAction*>("aclMRU_2")->isVisible());
    EXPECT_EQ(w.MonitorInstance, 0);
}

TEST_F(MainWindow, StartupOpensTheFirstCommandLineProfileAndTheStartList)
{
    const QString a = Profile("a.zvk"), b = Profile("b.zvk"), c = Profile("c.zvk");
    // The double separator makes an empty entry. With the command line added, the list is a,
    // empty, b, c, numbered 1 to 4; the empty one costs number 2 and causes the one error message.
    // Of the command line profiles the first joins the list and d.zvk does not.
    store->writeString(kProperty, "OpenAtProgramStart", (a + ";;" + b).toStdString());
    store->writeInteger(kProperty, "UpdateInterval", 2);
    WriteLastUpdate(*store, QDateTime::currentDateTime());
    TfrmMain w(Options({c, Profile("d.zvk"), "/test"}));
    EXPECT_EQ(w.OpenFileName, a + ";;" + b + ";" + c);
    EXPECT_FALSE(UpdateCheckDue);
    EXPECT_TRUE(w.WebUpdate().URL.endsWith("_Test.INF"));  // "/test" in any letter case
    EXPECT_TRUE(w.tiStartup->isActive());
    w.tiStartupTimer();
    ASSERT_TRUE(w.tiOpenMonitor->isActive());
    w.tiOpenMonitorTimer();
    EXPECT_FALSE(w.tiOpenMonitor->isActive());
    EXPECT_EQ(w.MonitorInstance, 4);
    QList<int> numbers;
    for (QWidget* child : w.MDIChildren())
        numbers << qobject_cast<TfrmMonitoring*>(child)->InstanceNumber;
    EXPECT_EQ(numbers, QList<int>({1, 3, 4}));  // the empty entry used number 2 and was refused
    EXPECT_EQ(messages->count(MessageKind::Error), 1);
    EXPECT_TRUE(w.MRU->Items().isEmpty());  // start-up profiles are not recent ones
}

TEST_F(MainWindow, UpdateCheckDueRuleUsesTheClock)
{
    store->writeInteger(kProperty, "UpdateInterval", 1);
    const double hour = 1.0 / 24;
    // The last check is placed relative to the manual clock, with hours turned into fractions of a
    // day. With interval 1 a check 23 hours ago is not due and one exactly 24 hours ago is, so the
    // limit itself counts. UpdateCheckDue is set while the window is built.
    for (auto [ago, due] : {std::pair{23.0, false}, std::pair{24.0, true}}) {
        WriteLastUpdate(*store, FromDays(clock->now() - ago * hour));
        TfrmMain w(Options());
        EXPECT_EQ(UpdateCheckDue, due) << ago;
    }
}

class MainWindowUpdate : public MainWindow {
protected:
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();

    // Offers one profile besides the control file, so that a test can see whether opening goes on
    // after the check. CurrentVersion is 1.0, which makes "1.0" no update and "2.0" a newer one.
    // The signature line does not verify; a test that needs an accepted answer has to replace both
    // file and key.
    TMainWindowOptions UpdateOptions(const QByteArray& version)
    {
        source->files["/c.INF"] = "Version=" + version + "\nSignature=unused\n";
        TMainWindowOptions o = Options({Profile("a.zvk")});
        o.PrepareUpdate = [this](TWebUpdate& u) {
            u.Host = "update.example";
            u.PublicKey = "configured";
            u.URL = "/c.INF";
            u.CurrentVersion = "1.0";
            auto files = source;
            // The source is copied when the check opens it, so changes to files or fail made
            // before that moment count, while the check works on an object of its own.
            u.OpenSource = [files](const TWebUpdate&) { return std::make_unique<FakeSource>(*files); };
        };
        return o;
    }

    bool RunStartupCheck(TfrmMain& w)
    {
        // The spy connects before the check starts. wait() then runs the event loop for at most 10
        // seconds and returns false if no signal arrives in that time.
        QSignalSpy finished(&w, &TfrmMain::UpdateCheckFinished);
        w.tiStartupTimer();
        return finished.wait(10000);
    }
};

TEST_F(MainWindowUpdate, StartupCheckOutcomes)
{
    // Same version (here: the control file is refused as unsigned, an error) and offline: the
    // profiles still open, and LastUpdate is only written after an answer.
    source->fail = true;
    {
        TfrmMain w(UpdateOptions("1.0"));
        ASSERT_TRUE(UpdateCheckDue);
        ASSERT_TRUE(RunStartupCheck(w));
        EXPECT_TRUE(w.tiOpenMonitor->isActive());
        EXPECT_FALSE(store->valueExists(kProperty, "LastUpdate"));
    }
    // Nothing configured: no check at all, the profiles open.
    {
        TfrmMain w(Options({Profile("a.zvk")}));
        w.tiStartupTimer();
        EXPECT_TRUE(w.tiOpenMonitor->isActive());
        w.aclCheckForUpdateExecute();
        EXPECT_EQ(messages->texts(MessageKind::Information).back(), "Es ist kein Update-Server eingerichtet.");
    }
}

TEST_F(MainWindowUpdate, NewerVersionAsksAndSameVersionOpensProfiles)
{
    // A real signature is needed for an answer: sign with a key made here.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    // An Ed25519 public key has 32 raw bytes and a signature 64, which sets the buffer sizes here
    // and in sign. The length variables carry the buffer size in and the written size out.
    unsigned char raw[32];
    size_t rawLen = sizeof raw;
    EVP_PKEY_get_raw_public_key(key, raw, &rawLen);
    const QString publicKey = QByteArray(reinterpret_cast<char*>(raw), 32).toBase64();
    // Signs the body as given, including its last newline, and appends the signature as a further
    // line that is not itself signed. Ed25519 takes the message in one call and no separate
    // digest, hence the null digest argument.
    auto sign = [&](const QByteArray& body) {
        unsigned char sig[64];
        size_t len = sizeof sig;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(body.constData()), body.size());
        EVP_MD_CTX_free(ctx);
        return body + "Signature=" + QByteArray(reinterpret_cast<char*>(sig), 64).toBase64() + "\n";
    };
    for (auto [version, asked] : {std::pair{QByteArray("1.0"), false}, std::pair{QByteArray("2.0"), true}}) {
        messages->clear();
        // The first round leaves LastUpdate behind; it is removed so that the last check of the
        // second round proves a new write.
        store->deleteValue(kProperty, "LastUpdate");
        TMainWindowOptions o = UpdateOptions(version);
        source->files["/c.INF"] = sign("Version=" + version + "\n");
        auto prepare = o.PrepareUpdate;
        o.PrepareUpdate = [&, prepare](TWebUpdate& u) {
            prepare(u);
            u.PublicKey = publicKey;
        };
        messages->queueAnswer(false);  // "No" to the question
        TfrmMain w(o);
        ASSERT_TRUE(RunStartupCheck(w));
        EXPECT_EQ(messages->count(MessageKind::Question), asked ? 1 : 0) << version.constData();
        if (asked)
            EXPECT_EQ(messages->texts(MessageKind::Question).front(),
                      "Es ist eine neue Version verfügbar. Möchten sie diese aktualisieren?");
        EXPECT_TRUE(w.tiOpenMonitor->isActive());  // same version, or the user said No
        EXPECT_TRUE(store->valueExists(kProperty, "LastUpdate"));
    }
    EVP_PKEY_free(key);
}

TEST_F(MainWindow, LanguageSwitchAndOutdatedLanguageFiles)
{
    const QString lang = programFolder + "/Language/";
    const QDateTime newer = QDateTime::currentDateTime();
    // Each line holds the German text, a tab and the translation, and the file extension is the
    // language code. EN and PT are newer than the program file from yesterday and stay; HUN is
    // three days old and is deleted.
    WriteFile(lang + "dunmoor_Varkest.EN", "@language\tEnglish\n&Datei\t&File\n", newer);
    WriteFile(lang + "dunmoor_Varkest.PT", QString("@language\tportuguês\n&Datei\t&Arquivo\n").toUtf8(), newer);
    WriteFile(lang + "dunmoor_Varkest.HUN", "@language\tMagyar\n", newer.addDays(-3));  // older than the program
    WriteFile(programFolder + "/DevExpress Uebersetzung.ini", "");
    store->writeString(kProperty, "Language", "EN");

    TfrmMain w(Options());
    EXPECT_FALSE(QFileInfo::exists(lang + "dunmoor_Varkest.HUN"));
    EXPECT_TRUE(QFileInfo::exists(lang + "dunmoor_Varkest.EN"));
    EXPECT_TRUE(w.LanguageMenu()->menuAction()->isVisible());
    // In this test 1 is German, 2 English and 3 Portuguese; 0 is the value when there is no
    // language folder.
    EXPECT_EQ(ProgramLanguage, 2);
    EXPECT_EQ(w.menuBar()->actions().first()->text(), "&File");
    EXPECT_TRUE(w.Action("aclChangeLanguageEnglish")->isChecked());
    EXPECT_FALSE(dmZVK_Common->cxLocalizer.Active);

    w.Action("aclChangeLanguagePortuguese")->trigger();
    EXPECT_EQ(ProgramLanguage, 3);
    // The switch goes straight from English to Portuguese, although the file translates "&Datei"
    // and not "&File", so the lookup must start from the German text rather than from the text on
    // display.
    EXPECT_EQ(w.menuBar()->actions().first()->text(), "&Arquivo");
    EXPECT_TRUE(dmZVK_Common->cxLocalizer.Active);
    EXPECT_EQ(dmZVK_Common->cxLocalizer.LanguageIndex, 1);
    EXPECT_TRUE(w.Action("aclChangeLanguagePortuguese")->isChecked());

    w.Action("aclChangeLanguageGerman")->trigger();
    EXPECT_EQ(ProgramLanguage, 1);
    EXPECT_EQ(w.menuBar()->actions().first()->text(), "&Datei");
}

TEST_F(MainWindow, WithoutLanguageFolderTheMenuIsHiddenAndGermanStays)
{
    TfrmMain w(Options());
    EXPECT_FALSE(w.LanguageMenu()->menuAction()->isVisible());
    EXPECT_EQ(ProgramLanguage, 0);
    EXPECT_EQ(w.menuBar()->actions().first()->text(), "&Datei");
    EXPECT_EQ(w.windowTitle(), "Varkest / Trace and Audit für Firebird - Server 2.5 bis 5.0");
}

TEST_F(MainWindow, SecondStartRestoresAMinimisedWindowButNotAHiddenOne)
{
    TfrmMain w(Options());
    w.showMinimized();
    w.ApplicationEventsMessage();
    EXPECT_FALSE(w.isMinimized());
    EXPECT_TRUE(w.isVisible());
    w.hide();
    w.ApplicationEventsMessage();
    EXPECT_TRUE(w.isHidden());
}

TEST_F(MainWindow, PlacementIsStoredAtTheEndAndRestoredAtStart)
{
    {
        // The placement is written when the window is destroyed, so this block has to end before
        // the store is read.
        TfrmMain w(Options());
        w.setWindowState(Qt::WindowNoState);
        w.setGeometry(40, 50, 700, 500);
    }
    const char* key = "Software\\dunmoor\\varkest\\frmMain\\";
    EXPECT_EQ(store->readDWord(key, "Self.WindowState"), 0u);
    EXPECT_EQ(store->readDWord(key, "Self.Width"), 700u);
    TfrmMain again(Options());
    again.tiStartupTimer();
    EXPECT_EQ(again.windowState(), Qt::WindowNoState);
    EXPECT_EQ(again.width(), 700);
    EXPECT_EQ(again.height(), 500);
}

TEST_F(MainWindow, AMaximisedSessionComesBackMaximisedAndARestoredWindowStaysOnAScreen)
{
    const char* key = "Software\\dunmoor\\varkest\\frmMain\\";
    {
        TfrmMain w(Options());
        w.show();
        w.setGeometry(60, 70, 640, 480);
        w.showMaximized();
        // State changes arrive as events, so they are processed before the state is tested and
        // before the window is destroyed.
        QCoreApplication::processEvents();
        ASSERT_TRUE(w.isMaximized());
    }
    EXPECT_EQ(store->readDWord(key, "Self.WindowState"), 2u);
    EXPECT_EQ(store->readDWord(key, "Self.Width"), 640u) << "the restored frame, not the screen's";
    EXPECT_EQ(store->readDWord(key, "Self.Top"), 70u);
    {
        TfrmMain again(Options());
        again.show();
        again.tiStartupTimer();
        QCoreApplication::processEvents();
        EXPECT_TRUE(again.isMaximized());
        again.showNormal();
        QCoreApplication::processEvents();
        EXPECT_EQ(again.geometry(), QRect(60, 70, 640, 480));
    }

    // A placement off every screen (a maximised window's (-1,-1), a screen that is gone).
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The corners lie just outside the top left, far to the left and below the bottom edge.
    // Negative positions are stored as unsigned 32-bit values, -1 as 4294967295, and must be read
    // back as signed. The width stays 640 because just state and position are overwritten here.
    for (QPoint stored : {QPoint(-1, -1), QPoint(-5000, 40), QPoint(40, screen.bottom() + 100)}) {
        store->writeDWord(key, "Self.WindowState", 0);
        store->writeDWord(key, "Self.Left", static_cast<uint32_t>(stored.x()));
        store->writeDWord(key, "Self.Top", static_cast<uint32_t>(stored.y()));
        TfrmMain third(Options());
        third.show();
        third.tiStartupTimer();
        EXPECT_TRUE(screen.contains(third.geometry().topLeft())) << stored.x() << "," << stored.y();
        EXPECT_EQ(third.width(), 640);
    }
}

TEST_F(MainWindow, TheOpenDialogStartsInTheFolderOfTheLastProfileOpened)
{
    const QString written = Profile("profiles/demo.zvk");
    AddToMainWindowMRU(written);  // as the profile writer of the start script does
    TfrmMain w(Options());
    ASSERT_FALSE(w.MRU->Items().isEmpty());
    EXPECT_EQ(w.MRU->Items().first(), written);
    EXPECT_TRUE(w.Action("aclMRU_1")->isVisible());
    EXPECT_EQ(w.ProfileDialogFolder(), dir.filePath("profiles"));

    const QString other = Profile("elsewhere/b.zvk");
    // The newest entry decides the dialog folder; with the list emptied again, it falls back to
    // the current directory.
    w.MRU->AddItem(other);
    EXPECT_EQ(w.ProfileDialogFolder(), dir.filePath("elsewhere"));
    w.MRU->RemoveItem(other);
    w.MRU->RemoveItem(written);
    EXPECT_EQ(w.ProfileDialogFolder(), QDir::currentPath()) << "before any profile was opened";
}

TEST_F(MainWindow, ASettingsFileThatCannotBeWrittenIsShownOnceAndNeverEndsTheProgram)
{
    // The settings folder would lie below a plain file: nothing can be written, not even as root.
    WriteFile(dir.filePath("plain"), "a file where the settings folder should be");
    const std::string file = dir.filePath("plain/dunmoor/varkest.settings").toStdString();
    auto unwritable = std::make_shared<FileSettingsStore>(file);
    SetSettingsStore(unwritable);
    auto log = std::make_shared<RecordingLogSink>();
    SetLogSink(log);
    // The failure message is shown once, so its state is reset in case an earlier test has already
    // used it up.
    ResetSettingsFailureReport();
    // A language folder makes the first start write the chosen language.
    WriteFile(programFolder + "/Language/dunmoor_Varkest.EN", "@language\tEnglish\n", QDateTime::currentDateTime());
    {
        TfrmMain w(Options());
        EXPECT_TRUE(unwritable->readString(kProperty, "Language").has_value()) << "kept in memory";
        EXPECT_TRUE(messages->texts(MessageKind::Error).empty()) << "queued, not shown from the constructor";
        QCoreApplication::processEvents();
        const auto errors = messages->texts(MessageKind::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(dir.filePath("plain").toStdString()), std::string::npos) << errors[0];
        w.MRU->AddItem(Profile("a.zvk"));
    }  // the placement and the recent files at the end fail again: the log only
    QCoreApplication::processEvents();
    EXPECT_EQ(messages->texts(MessageKind::Error).size(), 1u);
    const auto lines = log->lines();
    EXPECT_GE(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(file) != std::string::npos; }),
              2);
    // TearDown does not cover the log sink, so the test removes it itself.
    SetLogSink(nullptr);
}

TEST_F(MainWindow, ExceptionFilesAreDeletedOnlyWhenSent)
{
    const QString folder = dir.filePath("Exception");
    QDir().mkpath(folder);
    bool sendResult = false;
    int sends = 0;
    TMainWindowOptions o = Options();
    o.Dialogs.SendExceptionFilesMail = [&] {
        ++sends;
        return sendResult;
    };
    TfrmMain w(o);
    messages->queueAnswer(true);
    w.aclSendExceptionFilesExecute();
    EXPECT_EQ(messages->texts(MessageKind::Warning).back(), "Es sind keine Exception-Dateien vorhanden!");
    EXPECT_EQ(sends, 0);

    // Two files show the selection: a.el counts as an exception file, while keep.txt must outlive
    // even a successful send.
    WriteFile(folder + "/a.el", "x");
    WriteFile(folder + "/keep.txt", "x");
    messages->queueAnswer(true);
    w.aclSendExceptionFilesExecute();
    EXPECT_TRUE(QFileInfo::exists(folder + "/a.el"));  // not sent: the file stays
    sendResult = true;
    messages->queueAnswer(false);
    w.aclSendExceptionFilesExecute();
    // The one send is the failed attempt above; the answer "No" adds none.
    EXPECT_EQ(sends, 1);  // "No" sends nothing
    messages->queueAnswer(true);
    w.aclSendExceptionFilesExecute();
    EXPECT_FALSE(QFileInfo::exists(folder + "/a.el"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/keep.txt"));
}
