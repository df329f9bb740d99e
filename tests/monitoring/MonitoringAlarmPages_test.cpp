/*
 * Compares the HTML that BuildAlarmPage returns with recorded files and expected fragments. The
 * fixture fills one attachment, one transaction and one statement that refer to each other by ID,
 * and a context holding pointers to those lists, so a test that edits a list or a context field
 * sees the change in the next page it builds. The helper page() makes the alarm and object ID for
 * a type and passes them on with the context. The default QLocale belongs to the whole process:
 * SetUp sets it before taking the display format from it, and TearDown puts the C locale back.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "monitoring/AlarmClasses.h"
#include "monitoring/AttachmentsClasses.h"
#include "monitoring/MonitoringAlarmPages.h"
#include "monitoring/StatementsClasses.h"
#include "monitoring/TransactionsClasses.h"

namespace {

const std::string kGoldenDir = std::string(VARKEST_SOURCE_DIR) + "/tests/monitoring/data/alarm_pages/";
const double kRaised = encodeDateTime(2024, 3, 5, 14, 7, 9);

// Binary mode keeps the CR LF pairs of the pages, which text mode would change on Windows. A file
// that can't be opened gives an empty string, so the comparison fails instead of throwing.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A window with one statement (ID 300) of transaction 200 of attachment 100, all still listed.
class AlarmPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before DisplayFormat::fromLocale below, because the expected pages have German
        // separators such as 1.234 and 8,00.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        slState = {"IDLE", "ACTIVE", "STALLED"};

        RAttachment a;
        a.Attachment_ID = 100;
        a.State = 1;
        a.User = "SYSDBA";
        a.Role = "NONE";
        a.Remote_Protocol = "TCPv4";
        a.Remote_Address = "192.168.1.20";
        a.Remote_PID = 1234;
        // In memory this path has doubled backslashes; the page is expected to show single ones.
        a.Remote_Process = "c:\\\\program files\\\\app.exe";
        a.TimeStamp = encodeDateTime(2024, 3, 5, 13, 0, 0);
        attachments.Add(a);

        RTransaction t;
        t.Transaction_ID = 200;
        t.Attachment_ID = 100;
        t.State = 1;
        t.Isolation_Mode_Desc = "READ_COMMITTED";
        t.TimeStamp = Variant::fromDateTime(encodeDateTime(2024, 3, 5, 13, 30, 0));
        t.Reads = 2048;
        t.Writes = 3;
        t.Record_Inserts = 12345;
        t.Record_Idx_Reads = 7;
        t.Record_Seq_Reads = 1500000;
        t.TableScan = 99.99953;
        transactions.Add(t);

        RStatement s;
        s.Statement_ID = 300;
        s.Attachment_ID = 100;
        s.Transaction_ID = 200;
        // 99 lies outside the three names in slState, so its text can't come from there;
        // ValuesFollowTheLocale expects EXECUTING for it.
        s.State = 99;
        // Mixes CR LF, a bare LF, angle brackets, quotes and an ampersand, so that one value
        // covers both line splitting and escaping.
        s.SQL_Text = "SELECT *\r\nFROM T\nWHERE A <b> \"x\" & 1";
        s.Execution_Plan = "PLAN (T NATURAL)";
        // One page read at the page size of 8192 bytes set below makes the 8,00 KB looked for in
        // ValuesFollowTheLocale.
        s.Reads = 1;
        s.Writes = 0;
        s.Record_Seq_Reads = 5000;
        s.Record_Idx_Reads = 0;
        s.TableScan = 100.0;
        statements.Add(s);

        // The context holds addresses, so the lists have to live as long as it does; as members of
        // the same fixture they do.
        ctx.StatementsList = &statements;
        ctx.TransactionsList = &transactions;
        ctx.AttachmentsList = &attachments;
        ctx.slState = &slState;
        ctx.PageSize = 8192;
        ctx.ODS = 11.1;
        ctx.FBV = "2.5.8";
        ctx.ServerVersion = 25;
        ctx.Format = DisplayFormat::fromLocale();
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // The alarm as AddAlarm fills it for a type and its object.
    RAlarm alarm(int type) const
    {
        RAlarm r;
        r.ID = 1;
        r.AlarmTyp = type;
        r.TimeStamp = Variant::fromDateTime(kRaised);
        r.Typ = AlarmTitle(type);
        // -1 means no object. Types other than 2, 9, 10 and 11 keep it in all three IDs.
        r.Attachment_ID = -1;
        r.Transaction_ID = -1;
        r.Statement_ID = -1;
        if (type == 2 || type == 11) {
            r.Attachment_ID = 100;
            r.Transaction_ID = 200;
            r.Statement_ID = 300;
            r.StartStatement = Variant::fromDateTime(encodeDateTime(2024, 3, 5, 14, 0, 0));
            // A duration is a fraction of a day: 7 minutes and 9 seconds make 429 / 86400. That is
            // the raise at 14:07:09 less the start at 14:00:00.
            r.ExecutionTime = Variant::fromDateTime(7.0 / 24 / 60 + 9.0 / 86400);
        } else if (type == 9) {
            r.Attachment_ID = 100;
        } else if (type == 10) {
            r.Attachment_ID = 100;
            r.Transaction_ID = 200;
            r.StartStatement = Variant::fromDateTime(encodeDateTime(2024, 3, 5, 13, 30, 0));
        }
        return r;
    }
    // Has to agree with the IDs set in alarm(): the statement for 2 and 11, the attachment for 9,
    // the transaction for 10. The types without an object pass 0.
    int64_t objectOf(int type) const { return type == 2 || type == 11 ? 300 : type == 9 ? 100 : type == 10 ? 200 : 0; }
    std::string page(int type) const { return BuildAlarmPage(alarm(type), type, objectOf(type), ctx); }

    std::vector<std::string> slState;
    TStatementsList statements;
    TTransactionsList transactions;
    TAttachmentsList attachments;
    AlarmPageContext ctx;
};

bool contains(const std::string& page, const std::string& text) { return page.find(text) != std::string::npos; }

}  // namespace

// One recorded page per alarm type; VARKEST_UPDATE_GOLDEN=1 writes them afresh for review.
TEST_F(AlarmPages, EachTypeMatchesItsRecordedPage)
{
    const std::string log = testing::TempDir() + "alarm_page_firebird.log";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the page of type 6 reads it.
    std::ofstream(log, std::ios::binary) << "host\tTue Mar  5 14:00:00 2024\n\tINET/inet_error: read errno = 104\n";
    ctx.FirebirdLogFile = log;
    const bool update = std::getenv("VARKEST_UPDATE_GOLDEN") != nullptr;
    for (int type = 1; type <= 14; ++type) {
        const std::string text = page(type);
        const std::string file = kGoldenDir + "type_" + std::to_string(type) + ".html";
        // With the variable set, the file is written and closed before readFile opens it, so the
        // comparison then reads back what was just stored.
        if (update) std::ofstream(file, std::ios::binary) << text;
        EXPECT_EQ(text, readFile(file)) << "type " << type;
    }
}

TEST_F(AlarmPages, HeadAndTailFrameEveryPageAndAnUnknownTypeHasNothingBetween)
{
    const std::string p = page(15);
    // With position 0, rfind can only match at the very start, so this tests a prefix.
    EXPECT_EQ(p.rfind("<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<style>\r\nh1 {\r\n  line-height: 0.8;\r\n}\r\n", 0), 0u);
    EXPECT_TRUE(p.ends_with("<body>\r\n</body>\r\n</html>\r\n"));
    size_t lines = 0;
    for (char c : p) lines += c == '\n';
    // Type 15 adds nothing, so these 33 line ends belong to the frame alone.
    EXPECT_EQ(lines, 33u);
}

TEST_F(AlarmPages, ServerTextIsEscapedAndSplitIntoItsLines)
{
    const std::string p = page(11);
    // The CR LF and the bare LF each become a break tag, and the last line gets one too, although
    // the SQL text has no line end there.
    EXPECT_TRUE(contains(p, "<td >\r\nSELECT *<br>\r\nFROM T<br>\r\nWHERE A &lt;b&gt; &quot;x&quot; &amp; 1<br>\r\n</td>"));
    EXPECT_FALSE(contains(p, "<b>"));

    RAttachment hostile = attachments.GetAttachment(0);
    // Passed through as it is, this name would become a clickable action link in the page; it has
    // to arrive as plain text.
    hostile.User = "<a href=\"action:cancelAttachment:1\">x</a>";
    attachments.SetAttachment(0, hostile);
    EXPECT_FALSE(contains(page(9), "<a href=\"action:cancelAttachment"));
}

TEST_F(AlarmPages, ValuesFollowTheLocale)
{
    const std::string p = page(11);
    EXPECT_TRUE(contains(p, "<td><strong>c:\\program files\\app.exe (PID 1.234)</strong></td>"));
    EXPECT_TRUE(contains(p, "Zeit:</td>\r\n<td>05.03.2024 14:07:09</td>"));
    EXPECT_TRUE(contains(p, "<td>Ausführungszeit:</td>\r\n<td><strong>00:07:09</strong></td>"));
    EXPECT_TRUE(contains(p, "<td><strong>8,00 KB</strong></td>"));
    EXPECT_TRUE(contains(p, "<td><strong>100,0 %</strong></td>"));
    EXPECT_TRUE(contains(p, "<td><strong>EXECUTING</strong></td>"));

    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The context still holds the format taken under the German locale in SetUp, so it has to be
    // taken again after the switch.
    ctx.Format = DisplayFormat::fromLocale();
    EXPECT_TRUE(contains(page(11), "(PID 1,234)"));
    EXPECT_TRUE(contains(page(3), "<td><strong>11.1</strong></td>"));
}

TEST_F(AlarmPages, AnAlarmJustRaisedShowsNoElapsedTime)
{
    RAlarm raised = alarm(11);
    // A null duration is shown as zero, not left out of the page.
    raised.ExecutionTime = Variant();
    EXPECT_TRUE(contains(BuildAlarmPage(raised, 11, 300, ctx), "<td><strong>00:00:00</strong></td>"));
}

TEST_F(AlarmPages, GoneObjectsGiveTheFallbackTextOrLeaveTheirTableOut)
{
    // The alarm still carries statement 300, yet the page reports 999: the object is looked up by
    // the ID passed in, not by the field of the alarm.
    const std::string noStatement = BuildAlarmPage(alarm(2), 2, 999, ctx);
    EXPECT_TRUE(contains(noStatement, "<h3>Es ist keine Statemend-ID vorhanden"));
    // The body ends right after the ID, so no object table follows the fallback text.
    EXPECT_TRUE(contains(noStatement, "<p>ID: 999</p>\r\n</body>"));
    EXPECT_FALSE(contains(noStatement, "<h2>"));

    const std::string noTransaction = BuildAlarmPage(alarm(10), 10, 999, ctx);
    EXPECT_TRUE(contains(noTransaction, "<h3>Es ist keine Transaktion-ID vorhanden"));
    EXPECT_TRUE(contains(noTransaction, "Diese Transaktion muss mittels COMMIT oder ROLLBACK geschlossen werden."));

    RAlarm finished = alarm(9);
    // The field and the passed ID both get the unlisted number; for type 9 they name the same
    // attachment.
    finished.Attachment_ID = 555;
    EXPECT_FALSE(contains(BuildAlarmPage(finished, 9, 555, ctx), "<h3>Attachment:</h3>"));
}

TEST_F(AlarmPages, LinksOfTheAttachmentTable)
{
    const std::string charset = page(9);
    EXPECT_TRUE(contains(charset, "href=\"action:viewAttachmentStatements:100\""));
    EXPECT_FALSE(contains(charset, "Transaktionen Anzeigen"));  // its Transaction_ID is -1
    const std::string slow = page(11);
    EXPECT_TRUE(contains(slow, "<td><a title=\"Transaktionen Anzeigen\" href=\"action:viewAttachmentTransactions:200\">"
                               "Transaktionen Anzeigen</a></td>"));
    // The two transaction links carry 200, the transaction of the alarm, while the statements link
    // above carries attachment 100.
    EXPECT_TRUE(contains(slow, "href=\"action:viewTransactionStatement:200\""));
}

TEST_F(AlarmPages, ReleasePagesNameTheNewestReleaseAndItsDownload)
{
    // ctx.FBV is 2.5.8, one release behind the 2.5.9 named in the page.
    const std::string p25 = page(4);
    EXPECT_TRUE(contains(p25, "<p>Die Server-Version ist nicht 2.5.9!<br><br>Führen sie ein Update des Firebird-Servers "
                              "durch!<br><br>Die aktuelle Version finden sie unter \r\n"
                              "<a title=\"Firebird-Download V2.5\" href=\"https://www.firebirdsql.org/en/firebird-2-5\">"
                              "Firebird-Download V2.5</a></p>\r\n"));
    EXPECT_TRUE(contains(page(14), "Die Server-Version ist nicht 6.0.0!"));
    EXPECT_TRUE(contains(page(14), "/en/firebird-6-0\""));
}

TEST_F(AlarmPages, ServerLogExcerptUpToOneMegabyte)
{
    const std::string log = testing::TempDir() + "alarm_page_size.log";
    ctx.FirebirdLogFile = log;
    const std::string noAccess = "<p>Kein Dateizugriff: " + log + "</p>";

    // An empty file is reported in the same way as the missing one further down.
    std::ofstream(log, std::ios::binary | std::ios::trunc).close();
    EXPECT_TRUE(contains(page(6), noAccess));

    // 1048576 is 1024 * 1024, the largest size that is still loaded. The line feed replaces a
    // character, so the size stays the same and the first line has ten characters.
    std::string big(1048576, 'x');
    big[10] = '\n';
    std::ofstream(log, std::ios::binary | std::ios::trunc) << big;
    const std::string loaded = page(6);
    EXPECT_TRUE(contains(loaded, "<p>\r\nxxxxxxxxxx<br>\r\n"));
    EXPECT_FALSE(contains(loaded, "grösser wie 1 MB"));

    // One more byte makes 1048577 and crosses the limit, so the notice replaces the excerpt.
    std::ofstream(log, std::ios::binary | std::ios::app) << "y";
    EXPECT_TRUE(contains(page(6), "<p>Die Logdatei ist grösser wie 1 MB und wird deshalb nicht geladen!</p>"));

    std::filesystem::remove(log);
    EXPECT_TRUE(contains(page(6), noAccess));
    // Without a file name type 6 adds nothing to the frame, which makes it equal to the page of
    // the unknown type 15.
    ctx.FirebirdLogFile.clear();
    EXPECT_EQ(page(6), page(15));
}
