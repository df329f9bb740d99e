/*
 * Drives TSSLEmail against a loopback SMTP server and compares what that server recorded with the
 * fields that were set. A test takes a mail from mailTo, changes what it needs, calls SendEmail
 * with a kind number and reads server().last(). The kinds used are 2 for plain text, 3 for a
 * multipart with report files and 4 for HTML. The MailSender tests share one server, so its
 * message list can already hold mails of earlier tests. Header checks that need no connection call
 * BuildMessage and look at the returned text or the exception.
 */
#include "shell/IndySecureMailClient.h"

#include "common/SmtpTestServer.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// The static local is built on the first call and lives until the process ends, so ports,
// certificates and recorded messages stay the same for all callers.
SmtpTestServer& server()
{
    static SmtpTestServer s;
    return s;
}

// Leaving user and password empty gives a mail without login. The CA file is the server's own, so
// certificate verification succeeds unless a test replaces it.
TSSLEmail mailTo(int port, const std::string& user = "", const std::string& password = "")
{
    TSSLEmail m("127.0.0.1", port, user, password);
    m.caFile = server().caFile();
    m.edSenderName = "Varkest Monitor";
    m.edSenderEmail = "monitor@example.org";
    m.edToEmail = "dba@example.org; second@example.org";
    m.edSubject = "Alarm Varkest: Datenbank: Langsame Abfrage ä";
    m.edBody = {"Zeile eins", "Zeile zwei"};
    return m;
}

// Gives 35 lines: four opening lines, 24 style rules at indices 4 to 27, then seven closing lines.
// The HTML test expects exactly those rule lines to vanish.
std::vector<std::string> alarmPage()
{
    std::vector<std::string> lines = {"<html>", "<head>", "<title>Alarm</title>", "<style>"};
    for (int i = 0; i < 24; ++i) lines.push_back("rule" + std::to_string(i) + " { color: red; }");
    lines.insert(lines.end(), {"</style>", "</head>", "<body>", "<p>Alarm text</p>",
                               "<a href=\"action:finish\">Beenden</a>", "</body>", "</html>"});
    return lines;
}

class MailSender : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip raised in SetUp also keeps the test body from running, so a machine without the
        // server reports skipped tests, not failed ones.
        if (!server().up()) GTEST_SKIP() << "the loopback SMTP server did not start";
    }
};

TEST_F(MailSender, StartTlsWithLoginReachesBothRecipientsAsPlainText)
{
    auto m = mailTo(server().port("starttls"), "alice", "secret");
    m.SendEmail(2);
    const auto msg = server().last();
    EXPECT_EQ(msg["server"].toString(), "starttls");
    EXPECT_TRUE(msg["tls"].toBool());
    EXPECT_TRUE(msg["auth"].toBool());
    // The single edToEmail text holds two addresses split by a semicolon; each must become an
    // envelope recipient of its own.
    EXPECT_EQ(msg["rcpt_tos"].toArray().size(), 2);
    EXPECT_TRUE(msg["defects"].toArray().isEmpty());
    EXPECT_EQ(msg["subject"].toString(), QString::fromUtf8("Alarm Varkest: Datenbank: Langsame Abfrage ä"));
    EXPECT_EQ(msg["from"].toString(), "Varkest Monitor <monitor@example.org>");
    EXPECT_EQ(msg["reply_to"].toString(), "monitor@example.org");
    EXPECT_TRUE(msg["content_type"].toString().startsWith("multipart/mixed"));
    const auto part = msg["parts"].toArray()[0].toObject();
    EXPECT_EQ(part["content_type"].toString(), "text/plain");
    EXPECT_EQ(part["charset"].toString(), "utf-8");
    EXPECT_EQ(part["cte"].toString(), "base64");
    EXPECT_EQ(part["disposition"].toString(), "inline");
    // Every body line ends in CRLF, the last one included.
    EXPECT_EQ(part["text"].toString(), "Zeile eins\r\nZeile zwei\r\n");
}

TEST_F(MailSender, ImplicitTlsOnItsPortAndNoAuthWithoutAccount)
{
    auto m = mailTo(server().port("implicit"));
    // The test server's port has to be named here, so that the client begins with TLS on it
    // instead of waiting for STARTTLS.
    m.implicitTlsPort = server().port("implicit");
    m.SendEmail(2);
    const auto msg = server().last();
    EXPECT_EQ(msg["server"].toString(), "implicit");
    EXPECT_TRUE(msg["tls"].toBool());
    EXPECT_FALSE(msg["auth"].toBool());
}

TEST_F(MailSender, RefusesAnUntrustedCertificateAndLoginWithoutStartTls)
{
    // last() would still return an older mail after a refused send, so the count is what proves
    // that nothing was delivered.
    const auto before = server().messages().size();
    auto untrusted = mailTo(server().port("starttls"), "alice", "secret");
    untrusted.caFile = server().otherCaFile();
    EXPECT_THROW(untrusted.SendEmail(2), MailError);

    // With an account but no STARTTLS the send has to stop, since the password would otherwise
    // cross the connection unencrypted.
    auto clear = mailTo(server().port("plain"), "alice", "secret");
    EXPECT_THROW(clear.SendEmail(2), MailError);
    EXPECT_EQ(server().messages().size(), before);

    // Without an account the mail may still go where no STARTTLS is offered.
    auto anonymous = mailTo(server().port("plain"));
    anonymous.SendEmail(2);
    EXPECT_FALSE(server().last()["tls"].toBool());
}

TEST_F(MailSender, HtmlKindDropsTheStyleRulesAndActionLinks)
{
    auto m = mailTo(server().port("starttls"));
    m.edBody = alarmPage();
    m.SendEmail(4);
    const auto part = server().last()["parts"].toArray()[0].toObject();
    EXPECT_EQ(part["content_type"].toString(), "text/html");
    const QString html = part["text"].toString();
    EXPECT_TRUE(html.contains("<style>\r\n</style>"));
    // Each of the 24 rule lines starts with "rule", so one search covers them all.
    EXPECT_FALSE(html.contains("rule"));
    EXPECT_FALSE(html.contains("action:"));
    EXPECT_TRUE(html.contains("<p>Alarm text</p>"));

    auto shortBody = mailTo(1);  // nobody listens there: it must fail before connecting
    // 27 lines end at index 26, one short of the last style rule's place in a full page.
    shortBody.edBody = std::vector<std::string>(27, "x");
    EXPECT_THROW(shortBody.BuildMessage(4), MailError);
}

TEST_F(MailSender, CrashReportKindIsRelatedMultipartWithAFilePerReport)
{
    QTemporaryDir folder;
    auto m = mailTo(server().port("starttls"));
    m.exceptionFolder = folder.path().toStdString();
    m.edBody = {"", "Im Anhang die Exception-Dateien."};

    m.SendEmail(3);
    auto msg = server().last();
    EXPECT_TRUE(msg["defects"].toArray().isEmpty());
    // The first 47 characters are exactly the expected literal; whatever parameters follow it are
    // left out of the comparison.
    EXPECT_EQ(msg["content_type"].toString().left(47), "multipart/related; type=\"multipart/alternative\"");
    EXPECT_EQ(msg["cte"].toString(), "8bit");
    // An empty report folder still gives a valid mail, holding just the text part.
    ASSERT_EQ(msg["parts"].toArray().size(), 1);

    for (const char* name : {"a.el", "b.el"}) std::ofstream(folder.filePath(name).toStdString()) << "report " << name;
    // Has no .el ending, so the total stays at three parts: the text and two reports.
    std::ofstream(folder.filePath("ignored.txt").toStdString()) << "x";
    m.SendEmail(3);
    msg = server().last();
    EXPECT_TRUE(msg["defects"].toArray().isEmpty());
    const auto parts = msg["parts"].toArray();
    ASSERT_EQ(parts.size(), 3);
    EXPECT_TRUE(parts[0].toObject()["text"].toString().contains("Im Anhang die Exception-Dateien."));
    QStringList names;
    // Part 0 is the text, so the attachments start at 1. Each report holds its own file name,
    // which ties content, file name and content id together without assuming an order.
    for (int i = 1; i < 3; ++i) {
        const auto p = parts[i].toObject();
        EXPECT_EQ(p["cte"].toString(), "base64");
        EXPECT_EQ(p["content_id"].toString(), "<" + p["filename"].toString() + ">");
        EXPECT_EQ(p["text"].toString(), "report " + p["filename"].toString());
        names << p["filename"].toString();
    }
    names.sort();
    EXPECT_EQ(names, QStringList({"a.el", "b.el"}));
}

TEST(MailHeaders, NothingCanAddAHeader)
{
    TSSLEmail m("127.0.0.1", 25, "", "");
    m.edSenderEmail = "a@example.org";
    // A line break within an address is refused outright, whereas the subject and sender name
    // below are accepted and must be made harmless.
    m.edToEmail = "b@example.org\r\nBcc: evil@example.org";
    EXPECT_THROW(m.BuildMessage(2), MailError);

    m.edToEmail = "b@example.org";
    m.edSubject = "Hallo\r\nBcc: evil@example.org";
    m.edSenderName = "Name\" <x@y.z>\r\nX-Evil: 1";
    const std::string text = m.BuildMessage(2);
    // The search includes the preceding CRLF because the words themselves may remain inside a
    // header value; they just must not begin a line.
    EXPECT_EQ(text.find("\r\nBcc:"), std::string::npos);
    EXPECT_EQ(text.find("\r\nX-Evil:"), std::string::npos);
}

}  // namespace
