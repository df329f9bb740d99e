/*
 * Runs the alarm, support and crash-report mails against a loopback SMTP server and checks what it
 * receives and which message boxes appear. The fixture gives each test a fresh settings store and
 * recording message layer, while one server is shared by the tests, which therefore look at its
 * last message. Alarm mails take their SMTP data from the settings store, support and crash mails
 * from a configuration file the fixture writes. The last two tests use a server that never answers
 * to show that the end of the program cuts a waiting mail short.
 */
#include "shell/ZVK_Mail.h"

#include "common/GuiTestMain.h"
#include "common/SmtpTestServer.h"
#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "shell/IndySecureMailClient.h"
#include "shell/PasswordCrypt.h"
#include "shell/ProgramSettings.h"
#include "shell/ZVK_Declaration.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

SmtpTestServer& server()
{
    static SmtpTestServer s;
    return s;
}

// The style rules and the action: link are there to be filtered out; the alarm test looks for
// rule3 and action: in the mail it receives.
QString alarmPage()
{
    QStringList lines = {"<html>", "<head>", "<title>Alarm</title>", "<style>"};
    for (int i = 0; i < 24; ++i) lines << QString("rule%1 { color: red; }").arg(i);
    lines << "</style>" << "</head>" << "<body>" << "<p>Langsame Abfrage</p>"
          << "<a href=\"action:finish\">Beenden</a>" << "</body>" << "</html>";
    return lines.join("\r\n");
}

class MailRoutines : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here also skips the test body, but TearDown still runs, with store and messages
        // unset.
        if (!server().up()) GTEST_SKIP() << "the loopback SMTP server did not start";
        store = std::make_shared<FileSettingsStore>();
        SetSettingsStore(store);
        messages = std::make_shared<RecordingMessageLayer>();
        SetMessageLayer(messages);
    }
    // These settings are global to the process, so a value left here would reach the next test.
    void TearDown() override
    {
        SetSettingsStore(nullptr);
        SetMessageLayer(nullptr);
        SetSupportConfigurationFile({});
        MailSend = false;
        MailPassword.clear();
    }

    void storeSmtp(bool needAuth, const std::string& user, int port = server().port("starttls"))
    {
        store->writeString(PropertyKey, "MailSMTP", "127.0.0.1");
        store->writeInteger(PropertyKey, "MailPort", port);
        store->writeBool(PropertyKey, "MailNeedAuth", needAuth);
        store->writeString(PropertyKey, "MailUser", user);
        store->writeString(PropertyKey, "MailSender", "monitor@example.org");
        store->writeString(PropertyKey, "MailRecipients", "dba@example.org;boss@example.org");
        store->writeString(PropertyKey, "MailCAFile", server().caFile());
    }

    // A support configuration whose three secret values are enciphered with a shipped key, the
    // mail key unless told otherwise: the distributor's account is the same on every install.
    void writeSupportConfiguration(const QString& smtpServer, CryptKey key = CryptKey::Mail,
                                   int port = server().port("implicit"))
    {
        PasswordCrypt crypt;
        const auto enc = [&](const QString& s) {
            crypt.setShippedKey(key);
            return crypt.encrypt(s);
        };
        QFile f(dir.filePath("support.conf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QTextStream out(&f);
        out << "SupportAddress=support@example.org\n"
            << "SupportSMTPServer=" << enc(smtpServer) << "\n"
            << "SupportSMTPUser=" << enc("alice@example.org") << "\n"
            << "SupportSMTPPassword=" << enc("secret") << "\n"
            << "SupportSMTPPort=" << port << "\n"
            << "SupportCAFile=" << QString::fromStdString(server().caFile()) << "\n";
        // Closing flushes the text stream into the file, so the configuration is complete before
        // its path is handed over.
        f.close();
        SetSupportConfigurationFile(f.fileName());
    }

    std::shared_ptr<FileSettingsStore> store;
    std::shared_ptr<RecordingMessageLayer> messages;
    QTemporaryDir dir;
};

TEST_F(MailRoutines, AlarmMailsOffTouchNoSettings)
{
    MailSend = false;
    SendAlarmMail("DB", "Langsame Abfrage", alarmPage());
    EXPECT_FALSE(store->keyExists(PropertyKey));
}

TEST_F(MailRoutines, AlarmMailHonoursMailNeedAuthAndCarriesTheFilteredPage)
{
    MailSend = true;
    MailPassword = "secret";
    // User and password are both set, so it is the MailNeedAuth flag that keeps the first mail
    // from logging in.
    storeSmtp(false, "alice");
    SendAlarmMail("Produktion", "Langsame Abfrage", alarmPage());
    auto msg = server().last();
    EXPECT_FALSE(msg["auth"].toBool());
    EXPECT_EQ(msg["subject"].toString(), "Alarm Varkest: Produktion: Langsame Abfrage");
    EXPECT_EQ(msg["rcpt_tos"].toArray().size(), 2);
    const QString html = msg["parts"].toArray()[0].toObject()["text"].toString();
    EXPECT_FALSE(html.contains("action:"));
    EXPECT_FALSE(html.contains("rule3"));

    storeSmtp(true, "alice");
    SendAlarmMail("Produktion", "Langsame Abfrage", alarmPage());
    EXPECT_TRUE(server().last()["auth"].toBool());

    // A missing port has no fallback: the alarm mail throws and leaves the failure to its caller.
    store->deleteValue(PropertyKey, "MailPort");
    EXPECT_THROW(SendAlarmMail("Produktion", "x", alarmPage()), MailError);
}

TEST_F(MailRoutines, SupportMailBodyAndOutcomeMessages)
{
    writeSupportConfiguration("127.0.0.1");
    // An empty address leaves its line in the body without a value, and the single line feeds of
    // the text arrive as CR LF.
    SendSupportMail("", "Fehlerbericht", "Zeile 1\nZeile 2");
    const auto msg = server().last();
    EXPECT_EQ(msg["subject"].toString(), "Fehlerbericht");
    EXPECT_TRUE(msg["auth"].toBool());
    EXPECT_TRUE(msg["tls"].toBool());
    EXPECT_TRUE(msg["from"].toString().startsWith("\"Varkest V"));
    EXPECT_EQ(msg["parts"].toArray()[0].toObject()["text"].toString(),
              "\r\nE-Mailadresse: \r\n\r\nBeschreibung\r\n\r\nZeile 1\r\nZeile 2\r\n");
    EXPECT_EQ(messages->texts(MessageKind::Information), std::vector<std::string>{"Die E-Mail wurde versendet."});

    writeSupportConfiguration("127.0.0.2");  // nobody listens there
    // Unlike an alarm mail, a support mail does not throw here: the failure shows as one error box
    // and one beep.
    SendSupportMail("a@b.cd", "Fehlerbericht", "x");
    EXPECT_EQ(messages->texts(MessageKind::Error), std::vector<std::string>{"Senden der E-Mail ist fehlgeschlagen!"});
    EXPECT_EQ(messages->count(MessageKind::Beep), 1);

    // Settings the mail key cannot read fail the same way, before any connection.
    const auto received = server().messages().size();
    writeSupportConfiguration("127.0.0.1", CryptKey::Update);
    SendSupportMail("a@b.cd", "Fehlerbericht", "x");
    EXPECT_EQ(messages->texts(MessageKind::Error).size(), 2u);
    EXPECT_EQ(messages->count(MessageKind::Beep), 2);
    EXPECT_EQ(server().messages().size(), received);
}

TEST_F(MailRoutines, CrashFilesMailIsTrueOnlyWhenSentAndWithoutSupportSetUpFails)
{
    // Moves the program's state folder into the temporary one, so the report written below is the
    // one that gets attached.
    qputenv("XDG_STATE_HOME", dir.filePath("state").toUtf8());
    QDir().mkpath(dir.filePath("state/varkest/Exception"));
    QFile report(dir.filePath("state/varkest/Exception/crash_1.el"));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.write("Signal: SIGSEGV\n");
    report.close();

    writeSupportConfiguration("127.0.0.1");
    EXPECT_TRUE(SendExceptionFilesMail());
    const auto parts = server().last()["parts"].toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[1].toObject()["filename"].toString(), "crash_1.el");

    SetSupportConfigurationFile(dir.filePath("missing.conf"));
    EXPECT_FALSE(SendExceptionFilesMail());
    EXPECT_EQ(messages->texts(MessageKind::Error).back(), "Senden der E-Mail ist fehlgeschlagen!");
    qunsetenv("XDG_STATE_HOME");
}

// A server that takes the connection and never says a word: the mail waits for its greeting.
class SilentServer : public QTcpServer {
public:
    SilentServer()
    {
        // Without a port argument the system picks a free one, which the tests read back with
        // serverPort().
        listen(QHostAddress::LocalHost);
        // The program's end (a SIGTERM's close, the last window closed) comes while the mail waits.
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Started before the quit, and valid only if a connection came, so an invalid timer
            // tells that the mail never reached the server.
            quitAt.start();
            QCoreApplication::quit();
        });
    }
    QElapsedTimer quitAt;
};

TEST_F(MailRoutines, ProgramEndAbortsASupportMailWithoutAFailureBox)
{
    SilentServer silent;
    ASSERT_TRUE(silent.isListening());
    writeSupportConfiguration("127.0.0.1", CryptKey::Mail, silent.serverPort());
    // Queued, so that it runs inside exec(): quit() has no effect on a loop that has not started.
    QTimer::singleShot(0, qApp, [] { SendSupportMail("", "Fehlerbericht", "x"); });
    QCoreApplication::exec();
    ASSERT_TRUE(silent.quitAt.isValid());
    EXPECT_LT(silent.quitAt.elapsed(), 5000) << "the end waited for the mail's time-out";
    EXPECT_TRUE(messages->texts(MessageKind::Error).empty());
    EXPECT_TRUE(messages->texts(MessageKind::Information).empty());
}

TEST_F(MailRoutines, ProgramEndAbortsAnAlarmMailOnItsWorkerThread)
{
    SilentServer silent;
    ASSERT_TRUE(silent.isListening());
    storeSmtp(false, "", silent.serverPort());
    bool aborted = false;
    // An exception must not leave a thread's function, as that would end the process, so the
    // result goes out through aborted.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            // The settings come in as an argument here: the mail goes out although the global
            // MailSend is still false.
            SendAlarmMail(TAlarmMailSettings{true, {}}, "DB", "Langsame Abfrage", alarmPage());
        } catch (const MailError&) {
            aborted = true;
        }
    }));
    worker->start();
    // The silent server lives on this thread, so it accepts the worker's connection only while
    // this loop runs.
    QCoreApplication::exec();
    // The worker uses locals by reference, so it must be finished before aborted is read and
    // before they go out of scope.
    worker->wait();
    ASSERT_TRUE(silent.quitAt.isValid());
    EXPECT_LT(silent.quitAt.elapsed(), 5000) << "the mail outlived the program's end by its time-out";
    EXPECT_TRUE(aborted);
}

}  // namespace
