/*
 * Builds the HTML page that explains an alarm, with headings and texts looked up through Loc. A
 * page comes about in two steps: findPageRows looks up the statement, transaction and attachment
 * rows the alarm type needs, then buildPage picks the block for the type and writes it between a
 * fixed head and tail. The step between can be stretched: RefreshAlarmPageInputs stores shared row
 * pointers, the alarm's times and IDs and a context without lists, so that BuildAlarmPage can
 * write the page later without going back to the lists. The BuildAlarmPage overload that takes an
 * alarm and a context does both steps at once.
 */
#include "monitoring/MonitoringAlarmPages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string_view>

#include "monitoring/AlarmClasses.h"
#include "monitoring/AttachmentsClasses.h"
#include "monitoring/StatementsClasses.h"
#include "monitoring/TransactionsClasses.h"
#include "platform/Localizer.h"

namespace {

// In bytes, 1024 * 1024. The comparison in serverLogBlock is strict, so a log of exactly 1048576
// bytes is still loaded and one of 1048577 is not.
constexpr int64_t kLargestLogExcerpt = 1048576;

// An object ID a link can carry: neither -1 (no object) nor unassigned.
bool linkable(const Variant& id) { return !id.isNullOrEmpty() && id != Variant(-1); }

// A page under construction, each line closed by CR LF as it is added. Pages are built afresh at
// every update of an open alarm, so the text grows in one buffer.
class Page {
public:
    // Keeps a reference to the context, not a copy, so the context must outlive the page. The 4096
    // bytes are only a starting capacity; longer pages grow past it.
    explicit Page(const AlarmPageContext& context) : ctx_(context) { text_.reserve(4096); }

    void line(std::string_view text)
    {
        text_ += text;
        text_ += "\r\n";
    }

    // Moves the buffer out instead of copying it, so this has to be the last call on a page.
    std::string text() { return std::move(text_); }

    // --- fixed pieces ---
    void head()
    {
        // Leaves the body element open for the alarm block that follows; tail closes it, so each
        // head needs its tail.
        for (const char* l : {"<!DOCTYPE html>", "<html>", "<head>", "<style>"}) line(l);
        for (const char* selector : {"h1 {", "h2 {", "h3 {", "h4 {", "table.small {"}) {
            line(selector);
            line("  line-height: 0.8;");
            line("}");
        }
        for (const char* l : {"BLOCKQUOTE {", "  line-height: 0.1;", "}", "p.normal {", "  line-height: 1.0;", "}",
                              "p.small {", "  line-height: 0.4;", "}", "</style>", "</head>", "<body>"})
            line(l);
    }
    void tail()
    {
        line("</body>");
        line("</html>");
    }
    void titleHeading(const std::string& title)
    {
        line("<h2><span style=\"text-decoration: underline;\">" + title + "</span></h2>");
    }
    // The eight lines of the title block after its heading.
    void titleTable(double timeStamp)
    {
        line("<table class=\"small\">");
        line("<tbody>");
        line("<tr>");
        line("<td style=\"width: 50px;\">" + Loc("Zeit:") + "</td>");
        line("<td>" + dateTime(timeStamp) + "</td>");
        line("</tr>");
        line("</tbody>");
        line("</table>");
    }
    // Heading and time together, for pages that have their details. The blocks that lack their row
    // write an explanatory heading of their own and call titleTable alone.
    void titleBlock(const std::string& title, double timeStamp)
    {
        titleHeading(title);
        titleTable(timeStamp);
    }
    void spacer() { line("<p class=\"small\"> </p>"); }
    void adviceHeading()
    {
        line("<h3><span style=\"text-decoration: underline;\">" + Loc("Empfehlung:") + "</span></h3>");
    }
    void sectionHeading(const std::string& heading) { line("<h3>" + heading + "</h3>"); }
    void tableStart()
    {
        line("<table style=\"margin-left: 30px;\">");
        line("<tbody>");
    }
    void tableEnd()
    {
        line("</tbody>");
        line("</table>");
    }
    void rowStart() { line("<tr>"); }
    void rowEnd() { line("</tr>"); }
    // The label goes in as it is, without escaping, because callers pass fixed texts from Loc.
    // Data from the server belongs in valueCell or textRow.
    void labelCell(const std::string& label) { line("<td>" + label + "</td>"); }
    // Expects text that has already been through HtmlEscape and does not escape it again. The
    // format helpers below return escaped text, so their results can be passed straight in; a raw
    // string must be escaped by the caller.
    void valueCell(const std::string& escapedValue) { line("<td><strong>" + escapedValue + "</strong></td>"); }
    void blankCell() { line("<td>&nbsp;</td>"); }
    void wideBlankCell() { line("<td>&nbsp;&nbsp;</td>"); }
    void emptyCell() { line("<td></td>"); }
    // The target is not a web address but a command for the program, in the form
    // action:command:id. Command viewAttachmentStatements with ID 17 gives
    // action:viewAttachmentStatements:17. The ID is a plain decimal number without thousand
    // separators, unlike the IDs shown in the tables.
    void linkCell(const std::string& title, const std::string& command, int64_t id)
    {
        line("<td><a title=\"" + title + "\" href=\"action:" + command + ":" + std::to_string(id) + "\">" + title +
             "</a></td>");
    }
    void labelledRow(const std::string& label, const std::string& escapedValue)
    {
        rowStart();
        labelCell(label);
        valueCell(escapedValue);
        rowEnd();
    }
    // A text value; Empty or Null gives a value cell holding one blank.
    void textRow(const std::string& label, const Variant& value)
    {
        rowStart();
        labelCell(label);
        if (value.isNullOrEmpty())
            line("<td><strong> </strong></td>");
        else
            valueCell(HtmlEscape(value.toString()));
        rowEnd();
    }
    // A start time; Empty or Null gives a cell holding one blank.
    void startedRow(const Variant& started)
    {
        rowStart();
        labelCell(Loc("Gestartet:"));
        if (started.isNullOrEmpty())
            line("<td> </td>");
        else
            valueCell(dateTime(started.toDouble()));
        rowEnd();
    }
    void stateRow(const Variant& state)
    {
        rowStart();
        labelCell(Loc("Status:"));
        stateCell(state);
        rowEnd();
    }
    void twoBlankCellsRow()
    {
        rowStart();
        blankCell();
        blankCell();
        rowEnd();
    }
    void oneBlankCellRow()
    {
        rowStart();
        blankCell();
        rowEnd();
    }
    // Lines of a multi-line text, each closed by a break.
    void textLines(const std::string& text)
    {
        // Each line is escaped before the break is appended; escaping afterwards would turn the
        // break itself into visible text.
        for (const auto& l : SplitTextLines(text)) line(HtmlEscape(l) + "<br>");
    }

    // --- value formats ---
    std::string dateTime(double days) const { return HtmlEscape(FormatDateTimeText(days, ctx_.Format)); }
    std::string count(const Variant& v) const { return HtmlEscape(FormatNumberN(DisplayNumber(v), 0, ctx_.Format)); }
    // The counter is in database pages, so it is multiplied by the page size to get bytes: 100
    // pages of 8192 bytes are formatted as 819200 bytes. The product is taken in floating point,
    // so large counters do not overflow an integer.
    std::string size(const Variant& pages) const
    {
        return HtmlEscape(FormatByteSize(DisplayNumber(pages) * static_cast<double>(ctx_.PageSize), ctx_.Format));
    }
    std::string percentage(const Variant& v) const
    {
        return HtmlEscape(FormatFixed(DisplayNumber(v), 1, ctx_.Format)) + " %";
    }
    std::string elapsed(const Variant& span) const
    {
        return HtmlEscape(FormatTimeText(DisplayNumber(span), ctx_.Format));
    }
    std::string version(double v) const { return HtmlEscape(FormatFixed(v, 1, ctx_.Format)); }
    void stateCell(const Variant& state)
    {
        // Null becomes -1, which no table position matches, so the cell shows -1. Empty becomes 0
        // and shows the first name of the table, or 0 when there is no table.
        const int64_t code = state.isNullOrEmpty() ? (state.isNull() ? -1 : 0) : state.toInt64();
        // 100 and 99 are handled before the table is consulted, so they keep their fixed names
        // whatever the table holds.
        if (code == 100) {
            line("<td><strong>FINISHED</strong></td>");
        } else if (code == 99) {
            line("<td><strong>EXECUTING</strong></td>");
        } else {
            // A code the look-up does not hold shows as its number rather than failing the page.
            const auto* names = ctx_.slState;
            // Both bounds are checked because the code is used as an index: with three names, 0 to
            // 2 are looked up, while 3 and -1 are written as numbers.
            const bool known = names && code >= 0 && code < static_cast<int64_t>(names->size());
            valueCell(HtmlEscape(known ? (*names)[static_cast<size_t>(code)] : std::to_string(code)));
        }
    }

    const AlarmPageContext& ctx() const { return ctx_; }

private:
    const AlarmPageContext& ctx_;
    std::string text_;
};

// The statistics table of a statement or a transaction.
template <class R>
void statisticsTable(Page& p, const R& r, const std::string& heading, bool closingBlankRow)
{
    // Works for RStatement and RTransaction alike, since both carry the same counter names. Each
    // of the three rows has nine cells: the heading or an empty cell, then three label and value
    // pairs with a spacer between them. A change to one row has to keep that number in the others,
    // or the columns shift.
    p.tableStart();
    p.rowStart();
    p.line("<td style=\"vertical-align: top;\"><strong>" + heading + "</strong></td>");
    p.labelCell(Loc("Gelesen:"));
    p.valueCell(p.size(r.Reads));
    p.wideBlankCell();
    p.labelCell(Loc("Eingefügt:"));
    p.valueCell(p.count(r.Record_Inserts));
    p.wideBlankCell();
    p.labelCell(Loc("Indiziert gelesen:"));
    p.valueCell(p.count(r.Record_Idx_Reads));
    p.rowEnd();

    p.rowStart();
    p.emptyCell();
    p.labelCell(Loc("Geschrieben:"));
    p.valueCell(p.size(r.Writes));
    p.wideBlankCell();
    p.labelCell(Loc("Aktualisiert:"));
    p.valueCell(p.count(r.Record_Updates));
    p.wideBlankCell();
    p.labelCell(Loc("Sequenziell gelesen:"));
    p.valueCell(p.count(r.Record_Seq_Reads));
    p.rowEnd();

    p.rowStart();
    p.emptyCell();
    // There is no third figure for the first column pair, so three blank cells take the place of
    // its label, its value and the spacer after it. This keeps the deletes under the inserts and
    // updates.
    p.wideBlankCell();
    p.wideBlankCell();
    p.wideBlankCell();
    p.labelCell(Loc("Gelöscht:"));
    p.valueCell(p.count(r.Record_Deletes));
    p.wideBlankCell();
    p.labelCell(Loc("Tabellenscan:"));
    p.valueCell(p.percentage(r.TableScan));
    p.rowEnd();

    // Only the statement page asks for the blank row, as more tables can follow there.
    if (closingBlankRow) p.oneBlankCellRow();
    p.tableEnd();
}

// Shows the values of the found row but takes the link's ID from the alarm. The alarm type matters
// only for the spacing at the end.
void transactionTable(Page& p, const RAlarm& alarm, const RTransaction& t, int alarmType)
{
    p.sectionHeading(Loc("Transaktion:"));
    p.tableStart();
    p.labelledRow(Loc("ID:"), p.count(t.Transaction_ID));
    p.textRow(Loc("Type:"), t.Isolation_Mode_Desc);
    p.startedRow(t.TimeStamp);
    p.stateRow(t.State);
    p.twoBlankCellsRow();
    p.rowStart();
    // Without a usable transaction ID the link cell is left out altogether, so no link with -1 is
    // written, and the row keeps just its blank cell.
    if (linkable(alarm.Transaction_ID))
        p.linkCell(Loc("Statements Anzeigen"), "viewTransactionStatement", alarm.Transaction_ID.toInt64());
    p.blankCell();
    p.rowEnd();
    // On the page of a stuck transaction the statistics table comes directly after this one, and
    // the extra row sets the two apart.
    if (alarmType == 10) p.twoBlankCellsRow();
    p.tableEnd();
}

// The details come from the attachment row, the link IDs from the alarm. Each link depends on its
// own ID, so the link row can hold two, one or no cells.
void attachmentTable(Page& p, const RAlarm& alarm, const RAttachment& a)
{
    p.sectionHeading(Loc("Attachment:"));
    p.tableStart();
    p.labelledRow(Loc("ID:"), p.count(a.Attachment_ID));
    p.textRow(Loc("Klient:"), a.Remote_Address);

    // A Null or Empty process name becomes an empty string, so the row then shows only the PID
    // part.
    std::string process = a.Remote_Process.isNullOrEmpty() ? std::string() : a.Remote_Process.toString();
    // Turns each doubled backslash into a single one. Stepping pos past the backslash that was
    // kept stops it from being paired with the next one: four in a row become two, not one.
    for (size_t pos = 0; (pos = process.find("\\\\", pos)) != std::string::npos; ++pos) process.replace(pos, 2, 1, '\\');
    const double pid = DisplayNumber(a.Remote_PID);
    // Name and PID are joined first and escaped as a whole, because valueCell does not escape.
    p.labelledRow(Loc("Prozess"),
                  HtmlEscape(process + " (PID " + FormatNumberN(pid, 0, p.ctx().Format) + ")"));

    p.textRow(Loc("Protokoll:"), a.Remote_Protocol);
    p.textRow(Loc("Benutzer:"), a.User);
    p.textRow(Loc("Role:"), a.Role);
    p.labelledRow(Loc("Gestartet:"), p.dateTime(a.TimeStamp));
    p.stateRow(a.State);
    p.oneBlankCellRow();
    p.rowStart();
    if (linkable(alarm.Attachment_ID))
        p.linkCell(Loc("Statements Anzeigen"), "viewAttachmentStatements", alarm.Attachment_ID.toInt64());
    if (linkable(alarm.Transaction_ID))
        p.linkCell(Loc("Transaktionen Anzeigen"), "viewAttachmentTransactions", alarm.Transaction_ID.toInt64());
    p.rowEnd();
    p.oneBlankCellRow();
    p.tableEnd();
}

// The attachment table when the alarm's attachment was listed.
void attachmentTableIfListed(Page& p, const RAlarm& alarm, const TAlarmPageInputs& in)
{
    if (in.Attachment) attachmentTable(p, alarm, *in.Attachment);
}

// The caller supplies the closing tag: an end tag finishes the paragraph here, while a break
// leaves it open for a further sentence, as forcedWriteBlock does.
void gfixLocation(Page& p, const std::string& closing)
{
    p.line("<p>" + Loc("Das Programm gfix befindet sich im Firebird's bin Verzeichnis.") + closing);
}

// A fixed text in which only the alarm's time varies. The opening paragraph runs over several line
// calls, so its first and last call belong together when sentences are added or removed.
void automaticSweepBlock(Page& p, const RAlarm& alarm)
{
    p.titleBlock(AlarmTitle(1), DisplayNumber(alarm.TimeStamp));
    p.spacer();
    p.line("<p>" + Loc("Automatische Bereinigung ist eingeschaltet") + "<br>");
    p.line(Loc("Diese Option ist nicht geeignet für eine produktive Datenbank.") + "<br>");
    p.line(Loc("Wenn sich die Bereinigung wärend des normalen Betriebes aktiviert, kann sich dies auf die "
               "Performance auswirken.") + "<br>");
    p.line(Loc("Wenn sie sporadisch Performance Einbussen haben, so kann dies daran liegen, dass die Bereinigung "
               "aktiv ist.") + "<br>");
    p.line(Loc("Es kann nicht vorausgesagt werden, wann sich die Bereinigung aktiviert. Es ist Empfehlenswert die "
               "Bereinigung einmal am Tag zu einem geplanten Zeitpunkt zu starten.") + "</p>");
    p.spacer();
    p.adviceHeading();
    p.line("<p>" + Loc("Führen sie einmal das folgende Kommand aus um die automatische Bereinigung auszuschalten:") +
           "<br>");
    p.line("<BLOCKQUOTE>gfix -housekeeping 0 \"database\"</BLOCKQUOTE></p><br>");
    p.line("<p>" + Loc("Fügen sie das folgende Kommando im Aufgabenplaner des Betriebssystems hinzu. Planen sie es "
                       "ein mal am Tag, ausserhalb der am stärksten belastenten Zeit der Datenbank (z.B. in der "
                       "Nacht).") + "<br>");
    p.line("<BLOCKQUOTE>gfix -sweep \"database\"</BLOCKQUOTE></p><br>");
    gfixLocation(p, "</p>");
}

// Serves types 2 and 11, which differ only in their title. Without a statement row it writes a
// short notice with the time and the object ID and stops; otherwise the statement comes first,
// then its statistics, then the transaction and attachment where they were found.
void statementBlock(Page& p, const RAlarm& alarm, int alarmType, int64_t objectId, const TAlarmPageInputs& in)
{
    if (!in.Statement) {
        p.line("<h3>" + Loc("Es ist keine Statemend-ID vorhanden, somit können keine weiteren Details zum Alarm "
                            "eingetragen werden") + "</h3>");
        p.titleTable(DisplayNumber(alarm.TimeStamp));
        p.line("<p>" + Loc("ID: ") + std::to_string(objectId) + "</p>");
        return;
    }
    const RStatement& s = *in.Statement;
    p.titleBlock(AlarmTitle(alarmType), DisplayNumber(alarm.TimeStamp));
    p.sectionHeading(Loc("Statement:"));
    p.tableStart();
    p.labelledRow(Loc("ID:"), p.count(s.Statement_ID));
    // Start and execution time come from the alarm, not from the statement row, whereas state,
    // texts and counters come from the row.
    p.startedRow(alarm.StartStatement);
    p.stateRow(s.State);
    p.labelledRow(Loc("Ausführungszeit:"), p.elapsed(alarm.ExecutionTime));
    p.twoBlankCellsRow();
    p.rowStart();
    p.line("<td style=\"vertical-align: top;\">SQL:</td>");
    p.line("<td >");
    p.textLines(s.SQL_Text.str());
    p.line("</td>");
    p.rowEnd();
    p.twoBlankCellsRow();
    p.rowStart();
    p.line("<td style=\"vertical-align: top;\">" + Loc("Execution Plan:") + "</td>");
    p.line("<td>");
    p.textLines(s.Execution_Plan.str());
    p.line("</td>");
    p.rowEnd();
    p.twoBlankCellsRow();
    p.tableEnd();
    statisticsTable(p, s, Loc("Statement Statistik:"), true);

    // A missing transaction does not hold back the attachment table; each is left out on its own.
    if (in.Transaction) transactionTable(p, alarm, *in.Transaction, alarmType);
    attachmentTableIfListed(p, alarm, in);
}

// Needs no list rows: the current ODS and the server version come from the context, and the
// recommended ODS is derived from the server version by RecommendedODS.
void odsBlock(Page& p, const RAlarm& alarm)
{
    const auto& c = p.ctx();
    p.titleBlock(AlarmTitle(3), DisplayNumber(alarm.TimeStamp));
    p.line("<p>" + Loc("Um das Beste Ergebnis mit ihrer Firebird Datenbank zu erziehlen, wird empfohlen, die ODS "
                       "(On-Disk Structure) zu aktualisieren.") + "</p>");
    p.line("<table>");
    p.line("<tbody>");
    p.labelledRow(Loc("Aktuelle ODS:"), p.version(c.ODS));
    p.labelledRow(Loc("Server Version:"), "Firebird " + HtmlEscape(c.FBV));
    p.labelledRow(Loc("Empfohlene ODS:"), p.version(RecommendedODS(c.ServerVersion)));
    p.line("</tbody>");
    p.line("</table>");
    p.spacer();
    p.adviceHeading();
    p.line("<p>" + Loc("Um die ODS-Version zu aktualisieren, müssen sie ein Backup/Restore durchführen.") + "</p>");
}

void serverReleaseBlock(Page& p, const RAlarm& alarm, int alarmType)
{
    const auto& r = p.ctx().Releases;
    std::string newest, version, path;
    // The alarm type alone decides which release line the page names: type 12 picks newest40 and
    // V4.0, for example. Of the types buildPage sends here, only 14 reaches the default branch.
    switch (alarmType) {
    case 4: newest = r.newest25; version = "V2.5"; path = "/en/firebird-2-5"; break;
    case 5: newest = r.newest30; version = "V3.0"; path = "/en/firebird-3-0"; break;
    case 12: newest = r.newest40; version = "V4.0"; path = "/en/firebird-4-0"; break;
    case 13: newest = r.newest50; version = "V5.0"; path = "/en/firebird-5-0"; break;
    default: newest = r.newest60; version = "V6.0"; path = "/en/firebird-6-0"; break;
    }
    p.titleBlock(AlarmTitle(alarmType), DisplayNumber(alarm.TimeStamp));
    // The looked-up text carries its own break tags, so it must not be escaped as a whole; only
    // the version put in place of the marker is.
    std::string text = Loc("Die Server-Version ist nicht %s!<br><br>Führen sie ein Update des Firebird-Servers "
                           "durch!<br><br>Die aktuelle Version finden sie unter ");
    const auto at = text.find("%s");
    // A translation without the marker is left as it stands, and only the first marker is
    // replaced.
    if (at != std::string::npos) text.replace(at, 2, HtmlEscape(newest));
    // The paragraph stays open here and is closed after the download link below.
    p.line("<p>" + text);
    const std::string linkText = "Firebird-Download " + version;
    const std::string address = "https://" + HtmlEscape(r.downloadHost) + path;
    p.line("<a title=\"" + linkText + "\" href=\"" + address + "\">" + linkText + "</a></p>");
}

// Reads the whole file into memory, so the caller checks the size first. The flag ok tells a file
// that could not be read from one that gave no lines, as both return an empty vector.
std::vector<std::string> readLogLines(const std::string& fileName, bool& ok)
{
    ok = false;
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return {};
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return {};
    ok = true;
    return SplitTextLines(buffer.str());
}

void serverLogBlock(Page& p, const RAlarm& alarm)
{
    const std::string& file = p.ctx().FirebirdLogFile;
    // With no log file set, the block writes nothing at all, not even a title, and the page has an
    // empty body.
    if (file.empty()) return;
    p.titleBlock(AlarmTitle(6), DisplayNumber(alarm.TimeStamp));
    p.spacer();
    // Prepared up front because two places use it: the size check below and a read that fails
    // after the size was obtained. The file name is escaped here, so neither place escapes it
    // again.
    const std::string noAccess = Loc("Kein Dateizugriff: ") + HtmlEscape(file);
    const int64_t size = ReadOnlyFileSize(file);
    if (size > kLargestLogExcerpt) {
        p.line("<p>" + Loc("Die Logdatei ist grösser wie 1 MB und wird deshalb nicht geladen!") + "</p>");
        return;
    }
    // ReadOnlyFileSize gives -1 when the file cannot be opened or measured; a size of 0 takes this
    // branch as well.
    if (size < 1) {
        p.line("<p>" + noAccess + "</p>");
        return;
    }
    bool ok = false;
    std::vector<std::string> lines = readLogLines(file, ok);
    p.spacer();
    p.line("<p>");
    if (!ok)
        p.line(noAccess + "<br>");
    else
        for (const auto& l : lines) p.line(HtmlEscape(l) + "<br>");
    p.line("</p>");
}

void forcedWriteBlock(Page& p, const RAlarm& alarm)
{
    p.titleBlock(AlarmTitle(7), DisplayNumber(alarm.TimeStamp));
    p.line("<p>" + Loc("Firebird zwischenspeichert die Schreiboperationen in den Speicher.") + "<br>");
    p.line(Loc("Diese Option ist nicht geeignet für produktive Datenbanken.") + "<br>");
    p.line(Loc("Ein Spannungsaufall oder sonstige Serverprobleme kann zu fehlenden Daten oder eine defekten "
               "Datenbank Datei führen.") + "</p>");
    p.spacer();
    p.adviceHeading();
    p.line(Loc("Um die Option zu ändern, führen sie folgendes Kommando aus:") + "<br><br><br>");
    p.line("<BLOCKQUOTE>gfix -write sync \"database\"</BLOCKQUOTE></p>");
    // Passes a break rather than an end tag, since the sentence after it belongs to the same
    // paragraph and closes it.
    gfixLocation(p, "<br>");
    p.line(Loc("Nach der Ausführung ist es wichtig, dass alle Klienten die Verbindung abbauen, damit die Datenbank "
               "die Änderung anwenden kann.") + "</p>");
}

void sweepLimitBlock(Page& p, const RAlarm& alarm)
{
    p.titleBlock(AlarmTitle(8), DisplayNumber(alarm.TimeStamp));
    p.adviceHeading();
    p.line("<p>" + Loc("Um die Bereinigung zu starten, führen sie folgendes Kommando aus:") + "<br>");
    p.line("<BLOCKQUOTE>gfix -s[weep] [-i[gnore]] \"database_name\"</BLOCKQUOTE></p>");
    gfixLocation(p, "</p>");
}

// The explanation and the advice do not depend on the attachment row; if the attachment is not
// listed, only its table is missing.
void invalidCharsetBlock(Page& p, const RAlarm& alarm, const TAlarmPageInputs& in)
{
    p.titleBlock(AlarmTitle(9), DisplayNumber(alarm.TimeStamp));
    p.line("<p>" + Loc("Dieses Attachment benutzt den Character Set NONE.") + "<br>");
    p.line(Loc("Es kann sein, dass Firebird diverse Sonderzeichen in den SQL-Statements nicht anzeigen kann.") +
           "<br>");
    p.line(Loc("Eventuell wird eine Fehlermeldung angezeigt") +
           " <em>\"Cannot transliterate between character sets\"</em><br>");
    p.line(Loc("Varkest wird diesen Fehler ignorieren. Ändern sie die Einstellungen in der Verbindung für ihren "
               "Client.") + "</p>");
    p.spacer();
    attachmentTableIfListed(p, alarm, in);
    p.spacer();
    p.adviceHeading();
    p.line("<p>" + Loc("Benutzen sie einen geeigneten Charater Set für diese Attachments, oder sorgen sie dafür, dass "
                       "die SQL-Statements keine Zeichen ausserhalt des ASCII 7 Bit Bereichs enthalten.") + "</p>");
}

// With a transaction row the page shows its details, statistics and attachment; without one, a
// notice with the time and the object ID. The advice after the branches is written in both cases.
void stuckTransactionBlock(Page& p, const RAlarm& alarm, int64_t objectId, const TAlarmPageInputs& in)
{
    if (!in.Transaction) {
        p.line("<h3>" + Loc("Es ist keine Transaktion-ID vorhanden, somit können keine weiteren Details zum Alarm "
                            "eingetragen werden") + "</h3>");
        p.titleTable(DisplayNumber(alarm.TimeStamp));
        p.spacer();
        p.line("<p>" + Loc("ID: ") + std::to_string(objectId) + "</p>");
    } else {
        const RTransaction& t = *in.Transaction;
        p.titleBlock(AlarmTitle(10), DisplayNumber(alarm.TimeStamp));
        transactionTable(p, alarm, t, 10);
        statisticsTable(p, t, Loc("Transaktion Statistik:"), false);
        attachmentTableIfListed(p, alarm, in);
    }
    p.adviceHeading();
    p.line("<p>" + Loc("Diese Transaktion muss mittels COMMIT oder ROLLBACK geschlossen werden.") + "<br>");
    p.line(Loc("Dies kann verschiedene Gründe haben warum dies passiert:") + "</p>");
    p.line("<ul><li>" + Loc("Ein Benutzer hat vergessen die Transaktion zu schliessen.") + "</li>");
    p.line("<li>" + Loc("Ein Programm ist abgestürzt und hat die Transaktion offen gelassen.") + "</li></ul>");
}

// The rows of the window's lists that the page of an alarm reads, looked up as the page goes: the
// transaction and attachment of a statement alarm only once its statement is found. All are found
// before any is kept, so a find that throws leaves the inputs as they were.
struct PageRows {
    // Each member points at the list's own shared pointer and owns nothing; null means no row was
    // found. Use them before the list can change: keepPageRows turns them into owning pointers.
    const std::shared_ptr<const RStatement>* Statement = nullptr;
    const std::shared_ptr<const RTransaction>* Transaction = nullptr;
    const std::shared_ptr<const RAttachment>* Attachment = nullptr;
};

// A statementIndex of 0 or more is taken as the statement's position in the list and spares the
// search by ID, so it must match the list as it is now. A negative one makes the function search
// for ObjectID.
PageRows findPageRows(int AlarmType, int64_t ObjectID, const RAlarm& alarm, const AlarmPageContext& c,
                      int statementIndex)
{
    PageRows rows;
    // Searches by the alarm's attachment ID, not by ObjectID. A missing list and an attachment
    // that is not found both leave the member null.
    const auto attachment = [&] {
        if (!c.AttachmentsList) return;
        const Variant found = c.AttachmentsList->FindAttachment(alarm.Attachment_ID);
        if (!found.isNull()) rows.Attachment = &c.AttachmentsList->RowAt(found.toInt());
    };
    switch (AlarmType) {
    case 2:
    case 11: {
        if (!c.StatementsList) return rows;
        if (statementIndex < 0) {
            const Variant found = c.StatementsList->FindStatement(Variant::fromInt64(ObjectID));
            if (found.isNull()) return rows;
            statementIndex = found.toInt();
        }
        rows.Statement = &c.StatementsList->RowAt(statementIndex);
        if (c.TransactionsList) {
            const Variant t = c.TransactionsList->FindTransaction(alarm.Transaction_ID);
            if (!t.isNull()) rows.Transaction = &c.TransactionsList->RowAt(t.toInt());
        }
        attachment();
        return rows;
    }
    // The page for type 9 shows only the attachment, so no other list is searched.
    case 9: attachment(); return rows;
    case 10: {
        if (!c.TransactionsList) return rows;
        const Variant found = c.TransactionsList->FindTransaction(Variant::fromInt64(ObjectID));
        if (found.isNull()) return rows;
        rows.Transaction = &c.TransactionsList->RowAt(found.toInt());
        attachment();
        return rows;
    }
    default: return rows;
    }
}

// A row kept again is not copied again: most updates find the transaction and attachment of the
// last one, and a copy of a row pointer is an atomic count on a row nobody else touches.
template <class T>
void keepRow(std::shared_ptr<const T>& kept, const std::shared_ptr<const T>* now)
{
    // No row this time drops the one kept earlier, so the page does not go on showing an object
    // that has left the list. The comparison below is between pointers, not contents, so a new row
    // object replaces the kept one even if its values are equal.
    if (!now)
        kept.reset();
    else if (kept != *now)
        kept = *now;
}

void keepPageRows(TAlarmPageInputs& in, const PageRows& rows)
{
    keepRow(in.Statement, rows.Statement);
    keepRow(in.Transaction, rows.Transaction);
    keepRow(in.Attachment, rows.Attachment);
}

// Type and object ID come from the inputs, times and linked IDs from the alarm, so both must
// describe the same alarm. An unknown type gives a valid page with an empty body.
std::string buildPage(const RAlarm& Alarm, const TAlarmPageInputs& in, const AlarmPageContext& context)
{
    Page p(context);
    p.head();
    switch (in.AlarmType) {
    case 1: automaticSweepBlock(p, Alarm); break;
    case 2:
    case 11: statementBlock(p, Alarm, in.AlarmType, in.ObjectID, in); break;
    case 3: odsBlock(p, Alarm); break;
    case 4:
    case 5:
    case 12:
    case 13:
    case 14: serverReleaseBlock(p, Alarm, in.AlarmType); break;
    case 6: serverLogBlock(p, Alarm); break;
    case 7: forcedWriteBlock(p, Alarm); break;
    case 8: sweepLimitBlock(p, Alarm); break;
    case 9: invalidCharsetBlock(p, Alarm, in); break;
    case 10: stuckTransactionBlock(p, Alarm, in.ObjectID, in); break;
    default: break;
    }
    p.tail();
    return p.text();
}

// What the object alarms' pages read of the facts besides the lists.
bool sameObjectPageFacts(const AlarmPageContext& a, const AlarmPageContext& b)
{
    // Two tables are compared name by name, so a different table object with the same names counts
    // as equal. If either is missing, the pointers are compared, which are equal only when both
    // are null. A fact that the pages of types 2, 9, 10 or 11 newly read must be added here, or a
    // kept context would go on supplying its old value.
    const bool sameStates = a.slState && b.slState ? *a.slState == *b.slState : a.slState == b.slState;
    return sameStates && a.PageSize == b.PageSize && a.Format.decimalSeparator == b.Format.decimalSeparator &&
           a.Format.thousandSeparator == b.Format.thousandSeparator &&
           a.Format.shortDateFormat == b.Format.shortDateFormat && a.Format.longTimeFormat == b.Format.longTimeFormat;
}

// A context copy that owns its state names.
struct OwnedPageContext {
    // The slState pointer of the context below refers to this vector, so the two must live and die
    // together.
    std::vector<std::string> states;
    AlarmPageContext context;
};

}  // namespace

// These are the types for which findPageRows looks up rows. A new alarm type that reads the lists
// has to be added in both places.
bool AlarmPageKept(int AlarmType)
{
    return AlarmType == 2 || AlarmType == 9 || AlarmType == 10 || AlarmType == 11;
}

// Gives back the context in hand while the facts are unchanged, so many alarms can share one
// object, and makes a new one only when a fact differs. A null inHand always leads to a new one.
std::shared_ptr<const AlarmPageContext> KeptPageContext(const AlarmPageContext& facts,
                                                        std::shared_ptr<const AlarmPageContext> inHand)
{
    if (inHand && sameObjectPageFacts(*inHand, facts)) return inHand;
    auto owned = std::make_shared<OwnedPageContext>();
    owned->context = facts;
    // The lists are not owned and may be gone when the page is built, so the kept context does not
    // point at them. The rows a page needs are held in its inputs instead.
    owned->context.StatementsList = nullptr;
    owned->context.TransactionsList = nullptr;
    owned->context.AttachmentsList = nullptr;
    if (facts.slState) {
        owned->states = *facts.slState;
        // The copied pointer still refers to the caller's table and is redirected to the owned
        // copy. When the caller has no table, it simply stays null.
        owned->context.slState = &owned->states;
    }
    // The returned pointer shares ownership of the whole OwnedPageContext but points at its
    // context member, so the state names live as long as anyone holds the context.
    return std::shared_ptr<const AlarmPageContext>(owned, &owned->context);
}

// Starts from empty inputs and fills them by the same path as a later refresh, so the two cannot
// drift apart.
TAlarmPageInputs KeepAlarmPageInputs(const RAlarm& Alarm, int AlarmType, int64_t ObjectID,
                                     const AlarmPageContext& context, std::shared_ptr<const AlarmPageContext> kept)
{
    TAlarmPageInputs in;
    RefreshAlarmPageInputs(in, Alarm, AlarmType, ObjectID, context, kept);
    return in;
}

// Brings existing inputs up to date in place. The context serves only to look up rows; what the
// page later reads its facts from is kept, normally the result of KeptPageContext.
void RefreshAlarmPageInputs(TAlarmPageInputs& in, const RAlarm& Alarm, int AlarmType, int64_t ObjectID,
                            const AlarmPageContext& context, const std::shared_ptr<const AlarmPageContext>& kept,
                            int statementIndex)
{
    const PageRows rows = findPageRows(AlarmType, ObjectID, Alarm, context, statementIndex);
    in.AlarmType = AlarmType;
    in.ObjectID = ObjectID;
    in.TimeStamp = Alarm.TimeStamp;
    in.StartStatement = Alarm.StartStatement;
    in.ExecutionTime = Alarm.ExecutionTime;
    in.Attachment_ID = Alarm.Attachment_ID;
    in.Transaction_ID = Alarm.Transaction_ID;
    keepPageRows(in, rows);
    // KeptPageContext returns the same pointer while nothing has changed, so the assignment, with
    // its reference counting, is usually skipped.
    if (in.Context != kept) in.Context = kept;
}

std::string BuildAlarmPage(const TAlarmPageInputs& in)
{
    // Rebuilds an alarm with just the five fields the page blocks read. A block that needs a
    // further field must have it added to the inputs, to RefreshAlarmPageInputs and here;
    // otherwise a kept page would show it with its default value.
    RAlarm alarm;
    alarm.TimeStamp = in.TimeStamp;
    alarm.StartStatement = in.StartStatement;
    alarm.ExecutionTime = in.ExecutionTime;
    alarm.Attachment_ID = in.Attachment_ID;
    alarm.Transaction_ID = in.Transaction_ID;
    // Stands in when no context was kept. It is static and is created once, on the first call.
    static const AlarmPageContext none;
    return buildPage(alarm, in, in.Context ? *in.Context : none);
}

// Kept inputs take precedence and the page is built at the time of the call; otherwise the stored
// HTML is returned, or an empty string if there is none.
std::string AlarmPageText(const RAlarm& Alarm)
{
    if (Alarm.PageInputs) return BuildAlarmPage(*Alarm.PageInputs);
    return Alarm.DescriptionHtml.isNullOrEmpty() ? std::string() : Alarm.DescriptionHtml.toString();
}

// Gives the heading used on the alarm's page. The five server release types share one title, and
// an unknown type gives an empty string.
std::string AlarmTitle(int AlarmType)
{
    switch (AlarmType) {
    case 1: return Loc("Automatische Bereinigung ist eingeschaltet");
    case 2: return Loc("Exzessiver Tabellenscan");
    case 3: return Loc("Die ODS-Version ist nicht aktuell");
    case 4:
    case 5:
    case 12:
    case 13:
    case 14: return Loc("Die Server-Version ist nicht aktuell");
    case 6: return Loc("Serverlogdatei hat sich geändert");
    case 7: return Loc("Foreced - Write ist ausgeschaltet");
    case 8: return Loc("Bereinigungs - Limite ist erreicht");
    case 9: return Loc("Ungültiger Character Set");
    case 10: return Loc("Hängende Transaktion");
    case 11: return Loc("Langsames Statement");
    default: return {};
    }
}

// Version 30 gives 12.0, for example; each version without a case of its own gets 13.1.
double RecommendedODS(int serverVersion)
{
    switch (serverVersion) {
    case 25: return 11.2;
    case 30: return 12.0;
    case 40: return 13.0;
    default: return 13.1;
    }
}

// Opens the file rather than asking for its size by name, because a file's size can be obtained
// without the right to read it. The result is therefore -1 for a file that exists but cannot be
// read. O_CLOEXEC keeps the descriptor from passing to programs started meanwhile.
int64_t ReadOnlyFileSize(const std::string& fileName)
{
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    // The result is held back so that the descriptor is closed before returning, whether or not
    // fstat succeeded.
    const int rc = ::fstat(fd, &st);
    ::close(fd);
    return rc == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Builds the page at once from the caller's lists. Times, linked IDs and context are not copied
// into the inputs, as buildPage receives the alarm and the context directly. The index of -1 makes
// findPageRows search for the statement by its ID.
std::string BuildAlarmPage(const RAlarm& Alarm, int AlarmType, int64_t ObjectID, const AlarmPageContext& context)
{
    TAlarmPageInputs in;
    in.AlarmType = AlarmType;
    in.ObjectID = ObjectID;
    keepPageRows(in, findPageRows(AlarmType, ObjectID, Alarm, context, -1));
    return buildPage(Alarm, in, context);
}
