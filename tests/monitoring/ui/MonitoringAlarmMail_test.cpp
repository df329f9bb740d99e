// Alarm mails leave from the mail worker with the settings of the moment their alarm was raised,
// while the main thread reads the program settings again (after the settings dialog, say).
#include "common/GuiTestMain.h"
#include "common/SmtpTestServer.h"

#include "monitoring/ui/MonitoringAlarmMail.h"
#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "shell/PasswordCrypt.h"
#include "shell/ProgramSettings.h"
#include "shell/ZVK_Declaration.h"

#include <QElapsedTimer>

#include <mutex>

namespace {

const QString ShippedKeys = QStringLiteral(VARKEST_SOURCE_DIR "/config/varkest-keys.conf");

// An alarm page of the length the mail expects: head and style first, then the text.
QString AlarmPage()
{
    QStringList lines = {"<html>", "<head>", "<title>Alarm</title>", "<style>"};
    for (int i = 0; i < 24; ++i) lines << QString("rule%1 { color: red; }").arg(i);
    lines << "</style>" << "</head>" << "<body>" << "<p>Langsame Abfrage</p>" << "</body>" << "</html>";
    return lines.join("\r\n");
}

}  // namespace

TEST(AlarmMailQueue, EveryMailGoesOutWithItsOwnSettingsWhileTheProgramRereadsThem)
{
    SmtpTestServer server;
    if (!server.up())
        GTEST_SKIP() << "the loopback SMTP server did not start";
    auto store = std::make_shared<FileSettingsStore>();
    SetSettingsStore(store);
    store->writeString(PropertyKey, "VendorLib", "libfbclient.so.2");
    store->writeString(PropertyKey, "MailSMTP", "127.0.0.1");
    store->writeInteger(PropertyKey, "MailPort", server.port("starttls"));
    store->writeBool(PropertyKey, "MailNeedAuth", true);
    store->writeString(PropertyKey, "MailUser", "alice");
    store->writeString(PropertyKey, "MailSender", "monitor@example.org");
    store->writeString(PropertyKey, "MailRecipients", "dba@example.org");
    store->writeString(PropertyKey, "MailCAFile", server.caFile());
    store->writeBool(PropertyKey, "MailSend", true);
    PasswordCrypt crypt{ShippedKeys};
    crypt.setKey(CryptKey::Mail);
    store->writeString(PropertyKey, "MailPassword", crypt.encrypt(QStringLiteral("secret")).toStdString());
    RecordingMessageLayer messages;
    const auto reread = [&] { ReadProgramSettings({}, *store, messages, crypt); };
    reread();
    ASSERT_TRUE(MailSend);

    std::mutex failuresMutex;
    std::vector<std::string> failures;
    const int mails = 4;
    {
        TAlarmMailQueue queue({}, [&](const std::string&, const std::string& message) {
            std::lock_guard lock(failuresMutex);
            failures.push_back(message);
        });
        for (int i = 0; i < mails; ++i) {
            queue.Enqueue({{QStringLiteral("DB"), QStringLiteral("Alarm %1").arg(i), AlarmPage(),
                            CurrentAlarmMailSettings()}});
            reread();
        }
        // The settings are read again and again while the worker sends.
        QElapsedTimer limit;
        limit.start();
        while (!queue.WaitIdle(0) && limit.elapsed() < 60000)
            reread();
        QCoreApplication::processEvents();  // a failure's report
        EXPECT_EQ(queue.Pending(), 0u);
    }
    EXPECT_TRUE(failures.empty()) << failures.front();
    const auto sent = server.messages();
    ASSERT_EQ(sent.size(), mails) << "no mail dropped while MailSend was being read again";
    for (const QJsonObject& m : sent)
        EXPECT_TRUE(m["auth"].toBool());
    SetSettingsStore(nullptr);
    MailSend = false;
    MailPassword.clear();
}
