/*
 * Drives the two support report windows and the info window with recorders in place of a mail
 * program, message boxes and a browser. The fixture installs a fresh message recorder before each
 * of its tests and removes it afterwards; its open() routes a window's sender into a vector the
 * test owns. Clicks are plain method calls, so results can be read straight after them, except
 * that a closed window is destroyed later.
 */
#include "shell/ui/Info.h"
#include "shell/ui/ReportBug.h"
#include "shell/ui/ReportNewFeature.h"

#include "common/GuiTestMain.h"
#include "platform/MessageLayer.h"
#include "platform/qt/ShellOpener.h"
#include "shell/ZVK_Mail.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

struct SentMail {
    QString address, subject, description;
};

class SupportDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        messages = std::make_shared<RecordingMessageLayer>();
        SetMessageLayer(messages);
    }
    void TearDown() override { SetMessageLayer(nullptr); }

    // The sender holds a reference to the caller's vector, so that vector has to outlive the
    // window. The returned QPointer turns null when the window is destroyed, which is how the
    // tests tell a closed window from one left open. The window has no parent, so a test whose
    // window stays open deletes it.
    template <class Dialog>
    QPointer<Dialog> open(std::vector<SentMail>& sent)
    {
        auto* d = new Dialog;
        d->SetSender([&sent](const QString& a, const QString& s, const QString& t) { sent.push_back({a, s, t}); });
        d->show();
        return d;
    }
    std::shared_ptr<RecordingMessageLayer> messages;
};

TEST_F(SupportDialogs, EmptyDescriptionIsRefusedAndTheWindowStaysWithItsAddress)
{
    std::vector<SentMail> sent;
    auto d = open<TdlgReportBug>(sent);
    d->edEMailAddress->setText("dba@example.org");
    d->btnSendClick();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(messages->texts(MessageKind::Error), std::vector<std::string>{"Sie haben keine Beschreibung eingegeben!"});
    EXPECT_EQ(messages->count(MessageKind::Beep), 1);
    ASSERT_FALSE(d.isNull());
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->edEMailAddress->text(), "dba@example.org");
    delete d.data();
}

TEST_F(SupportDialogs, SendMailsWithTheWindowsSubjectAndCloses)
{
    std::vector<SentMail> sent;
    auto bug = open<TdlgReportBug>(sent);
    bug->meDescription->setPlainText("Absturz beim Export\nzweite Zeile");
    bug->btnSendClick();
    auto idea = open<TdlgReportNewFeature>(sent);
    idea->meDescription->setPlainText("Mehr Diagramme");
    idea->btnSendClick();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].subject, "Fehlerbericht");
    EXPECT_EQ(sent[0].address, "");
    EXPECT_EQ(sent[0].description, "Absturz beim Export\nzweite Zeile");
    EXPECT_EQ(sent[1].subject, "Eine neue Idee");
    // Closing posts a deferred delete, and no event loop runs here to carry it out. Sending those
    // events by hand destroys both windows; without it the pointers below would still be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(bug.isNull());
    EXPECT_TRUE(idea.isNull());
}

TEST_F(SupportDialogs, AddressMustMatchAsAWhole)
{
    struct Case {
        const char* address;
        bool valid;
    } cases[] = {
        {"", true},
        {"dba@example.org", true},
        {"first.last-x@mail.example-corp.de", true},
        {"dba@localhost", false},
        {"dba@example.org extra", false},
        {"<dba@example.org>", false},
        {"dba@@example.org", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TSupportReportDialog::IsValidEMailAddress(c.address), c.valid) << c.address;

    std::vector<SentMail> sent;
    auto d = open<TdlgReportBug>(sent);
    // With a description filled in, the refusal can only come from the address.
    d->meDescription->setPlainText("x");
    d->edEMailAddress->setText("not an address");
    d->btnSendClick();
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(d->EMailAddressRefused());
    EXPECT_EQ(messages->count(MessageKind::Error), 1);
    delete d.data();
}

TEST(InfoBox, ParametersVersionAndLinks)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("support.conf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QTextStream(&f) << "SupportAddress=support@example.org\nHomepageAddress=https://example.org/varkest\n"
                    << "EulaAddress=https://example.org/eula\n";
    f.close();
    SetSupportConfigurationFile(f.fileName());
    auto opener = std::make_shared<RecordingShellOpener>();
    SetShellOpener(opener);

    TdlgInfoFenster none({});
    EXPECT_EQ(none.edParamStr->text(), "");
    EXPECT_EQ(none.lblFileVersion->text(), ProgramVersionText());
    EXPECT_TRUE(ProgramVersionText().contains(" Build "));

    TdlgInfoFenster info({"/Test", "a.zvk"});
    EXPECT_EQ(info.edParamStr->text(), "/Test a.zvk");
    info.lblMailClick();
    info.lblHomepageClick();
    info.Label7Click();
    EXPECT_EQ(opener->opened, QStringList({"mailto:support@example.org", "https://example.org/varkest",
                                           "https://example.org/eula"}));
    EXPECT_TRUE(TdlgInfoFenster::UsedLibrariesText().startsWith("Developed with Qt "));
    // The temporary directory goes away with this test, so neither its path nor the recorder may
    // stay installed for later tests.
    SetShellOpener(nullptr);
    SetSupportConfigurationFile({});
}

}  // namespace
