// The program itself, started as a user starts it: SIGTERM, SIGINT and SIGHUP end it as its close
// action does, with its settings stored and its single-instance files gone.
#include "common/GuiTestMain.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include "platform/SettingsStore.h"

TEST(ProgramSignals, EachSignalEndsTheProgramAsItsCloseActionDoes)
{
    const QString program = QStringLiteral(VARKEST_BINARY_DIR "/bin/dunmoor_Varkest");
    if (!QFileInfo::exists(program)) GTEST_SKIP() << "no program in this build";
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        QTemporaryDir home;
        const QString runtime = home.filePath("run");
        QDir().mkpath(runtime);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_STATE_HOME", home.filePath("state"));
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program, {});
        ASSERT_TRUE(p.waitForStarted()) << signal;
        // Running once its single-instance socket listens.
        const QDir run(runtime);
        for (int i = 0; i < 1200 && run.entryList(QDir::System | QDir::Files).size() < 2; ++i)
            if (p.waitForFinished(50)) break;
        ASSERT_EQ(p.state(), QProcess::Running) << signal;
        ASSERT_GE(run.entryList(QDir::System | QDir::Files).size(), 2) << signal;

        ::kill(static_cast<pid_t>(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(60000)) << signal;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(p.exitCode(), 0) << signal;
        EXPECT_TRUE(run.entryList(QDir::System | QDir::Files).isEmpty()) << "socket and lock removed: " << signal;
        FileSettingsStore stored(home.filePath("config/dunmoor/varkest.settings").toStdString());
        EXPECT_TRUE(stored.readDWord("Software\\dunmoor\\varkest\\frmMain\\", "Self.WindowState").has_value())
            << "the window's placement was stored: " << signal;
    }
}

