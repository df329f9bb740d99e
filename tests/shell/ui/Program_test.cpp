// The programs themselves, run as a user and the start script run them: SIGTERM, SIGINT and SIGHUP
// end the program as its close action does, with its settings stored and its single-instance files
// gone; the profile writer puts the demo profile into the recently opened profiles.
#include "common/GuiTestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <string>

#include "platform/SettingsStore.h"

// Each case runs the real program in a folder of its own, waits until it is up, sends one signal
// and then looks at the exit status, the runtime folder and the settings file.
TEST(ProgramSignals, EachSignalEndsTheProgramAsItsCloseActionDoes)
{
    const QString program = QStringLiteral(VARKEST_BINARY_DIR "/bin/dunmoor_Varkest");
    if (!QFileInfo::exists(program)) GTEST_SKIP() << "no program in this build";
    struct Case {
        int signal;
        bool boxOpen;  // a later start without a client library chosen waits on a warning box
    };
    for (Case c : {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGHUP, false}, Case{SIGTERM, true}}) {
        const std::string what = std::to_string(c.signal) + (c.boxOpen ? " with a box open" : "");
        // A new home per case keeps files left by one round from satisfying the checks of the
        // next.
        QTemporaryDir home;
        const QString runtime = home.filePath("run");
        QDir().mkpath(runtime);
        const QString settings = home.filePath("config/dunmoor/varkest.settings");
        if (c.boxOpen) {
            // Written before the start, so the program finds existing settings and behaves as on a
            // later start.
            FileSettingsStore before(settings.toStdString());
            before.writeString("Software\\dunmoor\\varkest\\property\\", "Language", "DE");
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // These entries override the copied system environment; without them the program would use
        // the real user's settings and runtime folder.
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_STATE_HOME", home.filePath("state"));
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program, {});
        ASSERT_TRUE(p.waitForStarted()) << what;
        // Running once its single-instance socket listens.
        const QDir run(runtime);
        // Waits for two entries, the socket and the lock, for at most 1200 x 50 ms = 60 s.
        // QDir::System is needed because a socket is not a regular file. waitForFinished serves as
        // the pause and ends the loop early if the program exits.
        for (int i = 0; i < 1200 && run.entryList(QDir::System | QDir::Files).size() < 2; ++i)
            if (p.waitForFinished(50)) break;
        ASSERT_EQ(p.state(), QProcess::Running) << what;
        ASSERT_GE(run.entryList(QDir::System | QDir::Files).size(), 2) << what;

        ::kill(static_cast<pid_t>(p.processId()), c.signal);
        ASSERT_TRUE(p.waitForFinished(60000)) << what;
        // A process killed by the signal's default action would report CrashExit, so NormalExit
        // shows that the program handled the signal itself.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << what;
        EXPECT_EQ(p.exitCode(), 0) << what;
        EXPECT_TRUE(run.entryList(QDir::System | QDir::Files).isEmpty()) << "socket and lock removed: " << what;
        // Opened only after the process has ended, so it reads what the program left on disk.
        FileSettingsStore stored(settings.toStdString());
        EXPECT_TRUE(stored.readDWord("Software\\dunmoor\\varkest\\frmMain\\", "Self.WindowState").has_value())
            << "the window's placement was stored: " << what;
    }
}

TEST(ProfileWriter, PutsTheProfileAtTheTopOfTheRecentlyOpenedProfiles)
{
    const QString tool = QStringLiteral(VARKEST_BINARY_DIR "/bin/varkest_profile");
    if (!QFileInfo::exists(tool)) GTEST_SKIP() << "no profile writer in this build";
    QTemporaryDir home;
    const QString settings = home.filePath("config/dunmoor/varkest.settings");
    {
        // The inner block ends this store's life before the tool starts working on the same file.
        FileSettingsStore before(settings.toStdString());
        before.writeString("Software\\dunmoor\\varkest\\MRU-List", "MRU1", "/srv/older.zvk");
    }
    QFile password(home.filePath("password"));
    ASSERT_TRUE(password.open(QIODevice::WriteOnly));
    password.write("secret\n");
    password.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    const QString profile = home.filePath("state/demo.zvk");
    QDir().mkpath(home.filePath("state"));
    p.start(tool, {"--host", "127.0.0.1", "--port", "3050", "--database", "/data/demo.fdb", "--user", "SYSDBA",
                   "--password-file", password.fileName(), "--output", profile});
    // Also false if the tool could not be started, so the exit code below belongs to a real run.
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0);
    ASSERT_TRUE(QFileInfo::exists(profile));
    FileSettingsStore after(settings.toStdString());
    // The new profile takes MRU1 and the older entry moves down to MRU2 instead of being
    // overwritten.
    EXPECT_EQ(after.readString("Software\\dunmoor\\varkest\\MRU-List", "MRU1"), profile.toStdString());
    EXPECT_EQ(after.readString("Software\\dunmoor\\varkest\\MRU-List", "MRU2"), "/srv/older.zvk");
}
