/*
 * Turns the text lines of a database trace into event records and feeds them to the statistics in
 * the order the events came in. The main thread takes waiting lines from LineQueue, cuts them into
 * blocks at each event header, gives every dispatched block a sequence number and hands batches of
 * blocks to the workers in turn. A worker parses each block into a record, or notes a gap for its
 * number, and appends the results to ParsedList under ParsedLock. Workers finish in no fixed
 * order, so the statistics thread puts records and gaps back in line by sequence number before
 * folding them. A number that neither a record nor a gap accounts for would hold up the fold.
 */
#include "trace/Parsing.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/Clock.h"
#include "platform/LogSink.h"
#include "trace/TraceStatistics.h"

// ---------------------------------------------------------------------------------------------
// Event kinds

bool BytesEqual(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength)
{
    // The length test before memcmp matters: an empty span may carry a null pointer, which memcmp
    // must not be given even for zero bytes.
    return aLength == bLength && (aLength == 0 || std::memcmp(a, b, aLength) == 0);
}

bool BytesEqual(std::span<const uint8_t> a, const TDigest& b)
{
    return BytesEqual(a.data(), a.size(), b.data(), b.size());
}

// Searches EventNameDigests in order and takes the index found as the enum value, so the table and
// TraceEventKind have to keep the same order. A name without an entry gives evUnknown, for which
// no line parser runs.
TraceEventKind EventKindOfDigest(std::span<const uint8_t> digest)
{
    for (int i = 0; i < kTraceEventNameCount; ++i)
        if (BytesEqual(digest, EventNameDigests[size_t(i)])) return static_cast<TraceEventKind>(i);
    return evUnknown;
}

// ---------------------------------------------------------------------------------------------
// Event parser

namespace {

// Gives a view into the caller's text, which has to outlive it. A start equal to the length is
// allowed and gives an empty view; one beyond it throws, which ends the parsing of the event's
// lines.
std::string_view CheckedSubstr(std::string_view text, size_t from, size_t length = std::string_view::npos)
{
    if (from > text.size()) throw TraceFormatError("item too short: " + std::string(text));
    return text.substr(from, length);
}

// The reference points into the vector, so use it while that vector lives.
const std::string& ItemAt(const std::vector<std::string>& items, size_t index)
{
    if (index >= items.size()) throw TraceFormatError("item missing");
    return items[index];
}

// Copies the stretches between the matches. The part must not be empty, since the search position
// would then stay where it is and the loop would not end.
std::string RemoveAll(std::string_view text, std::string_view part)
{
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(part); at != text.npos; at = text.find(part, from)) {
        out.append(text.substr(from, at - from));
        from = at + part.size();
    }
    out.append(text.substr(from));
    return out;
}

std::string RemoveChars(std::string text, std::string_view chars)
{
    text.erase(std::remove_if(text.begin(), text.end(), [&](char c) { return chars.find(c) != chars.npos; }),
               text.end());
    return text;
}

template <class Lines>
std::string JoinedText(const Lines& lines)
{
    // The last line gets its CR LF as well; a caller that does not want it trims the result.
    std::string text;
    for (const auto& line : lines) {
        text.append(line);
        text.append("\r\n");
    }
    return text;
}

// Eight bytes at a time: a trace is ASCII as a rule, so the whole block is read.
bool IsAsciiText(std::string_view text)
{
    // One bit per byte, the one that is set for every value from 0x80 up, so a single test covers
    // eight characters.
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        // Copied rather than read through a cast pointer, because the text may start at any
        // address and an unaligned read is not allowed.
        std::memcpy(&word, text.data() + i, sizeof word);
        if (word & kHighBits) return false;
    }
    // The up to seven bytes that do not fill a word.
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

// Parses one block into one record. position_ is a cursor over the block's lines: a line parser
// that recognises the line at the cursor stores its cells and steps on, and one that does not
// leaves the line for the parser after it. What the cursor has not passed at the end goes into
// NotParsed. The block is held by reference and has to outlive the parser, and Parse moves the
// record out, so an object serves for one call.
class EventParser {
public:
    EventParser(const TTraceBlockView& block, bool withCRLF) : block_(block), withCRLF_(withCRLF) {}

    std::optional<RParsed> Parse(int eventId)
    {
        // No record comes from an empty block, from one that does not begin with an event header,
        // or from a header of fewer than three words. Past these tests a record is returned even
        // if the lines below the header fail to parse.
        if (block_.Empty() || !IsEventHeaderLine(block_.Line(0))) return std::nullopt;
        const std::vector<std::string> header = SplitTraceText(TrimText(block_.Line(0)), ' ');
        if (header.size() < 3) return std::nullopt;

        r_.SQL_Hash = Variant::null();
        // Outside the try block below: an exception from the time stamp leaves Parse, and
        // ParseBatch then reports it and enters a gap for the block.
        r_.TimeStamp = Variant::fromDateTime(ParseTraceTimeStamp(header[0]));
        r_.TraceID = header[1];
        std::string name = header[2];
        // The header is split at blanks, so this two-word name arrives in two pieces. It has to be
        // joined before the digest is taken, or the event would be looked up as plain "FAILED".
        if (header.size() >= 4 && header[2] == "FAILED" && header[3] == "EXECUTE_STATEMENT_FINISH")
            name = "FAILED EXECUTE_STATEMENT_FINISH";
        r_.EventName = name;
        const TDigest digest = Md5Digest(name);
        r_.EventNameHash.assign(digest.begin(), digest.end());
        position_ = 1;

        try {
            RunLineParsers(EventKindOfDigest(r_.EventNameHash), header);
        } catch (const std::exception&) {
            // A line that does not have the expected form ends this event's parsing; what was set
            // stays and the remaining lines are kept below.
        }

        // Lines set aside while parsing come first, then whatever the cursor did not reach.
        std::vector<std::string_view> rest(notParsedExtra_);
        for (size_t i = position_; i < block_.Count(); ++i) rest.push_back(block_.Line(i));
        Variant text = TrimmedJoin(rest, true);
        if (!text.textView().empty()) r_.NotParsed = std::move(text);
        r_.ID = eventId;
        // Comes last because it needs the attachment's character set and must see NotParsed
        // filled. Pure ASCII text is valid UTF-8 already, so such a block skips the check of each
        // cell.
        if (!BlockIsAscii()) DecodeNonUtf8Texts();
        return std::move(r_);
    }

private:
    bool BlockIsAscii() const
    {
        if (!IsAsciiText(block_.Text())) return false;
        // Held lines are kept apart from the block's own text, so they need a check of their own.
        for (const TTraceHeldLine& line : block_.HeldLines())
            if (!IsAsciiText(line.Text)) return false;
        return true;
    }

    // Texts that are not UTF-8 (an older server, a log from elsewhere) are read in the character
    // set of the event's attachment.
    void DecodeNonUtf8Texts()
    {
        // Pointers to members let one loop treat all these cells alike; a new text cell is
        // converted only if it is added here.
        Variant RParsed::*const texts[] = {&RParsed::NotParsed,        &RParsed::DatabaseName, &RParsed::UserName,
                                           &RParsed::RoleName,         &RParsed::ProcessName,  &RParsed::SQL,
                                           &RParsed::ExecutionPlan,    &RParsed::ProcedureName, &RParsed::TriggerName,
                                           &RParsed::Parameters,       &RParsed::TriggerTableName,
                                           &RParsed::TableStatistic};
        const std::string charset = r_.Charset.isText() ? r_.Charset.toString() : std::string();
        for (Variant RParsed::*field : texts) {
            Variant& value = r_.*field;
            if (!value.isText()) continue;
            const std::string_view text = value.textView();
            // The view looks into the cell itself, so the conversion has to be finished before the
            // cell is overwritten, as it is here.
            if (!IsValidUtf8(text)) value = TraceTextToUtf8(text, charset);
        }
    }

    bool HasLine() const { return position_ < block_.Count(); }
    std::string_view Front() const { return block_.Line(position_); }
    // Gives an empty view past the end, which looks like a blank line; HasNext tells the two
    // apart.
    std::string_view Next() const { return position_ + 1 < block_.Count() ? block_.Line(position_ + 1) : std::string_view(); }
    bool HasNext() const { return position_ + 1 < block_.Count(); }
    // Moves the cursor only. The block's lines are not changed, so views taken of them earlier
    // stay good.
    void Remove() { ++position_; }
    std::string CrLfRule(std::string text) const { return withCRLF_ ? text : ReplaceCRLFWithBlank(std::move(text)); }

    // TrimText(JoinedText(lines)), after the CR/LF rule when `crLfRule`, as a cell. Its bytes are
    // copied once: a statement of many megabytes would otherwise stand in memory three times over.
    template <class Lines>
    Variant TrimmedJoin(const Lines& lines, bool crLfRule) const
    {
        // From here on first and last bound the half-open range of lines left once blank lines at
        // both ends are dropped.
        size_t first = 0, last = lines.size();
        while (first < last && IsBlankLine(lines[first])) ++first;
        while (last > first && IsBlankLine(lines[last - 1])) --last;
        const bool replace = crLfRule && !withCRLF_;
        // With no line or a single one there is no joint to write, and the copy for the
        // replacement is made only if a CR LF is really there.
        if (last - first <= 1) {
            const std::string_view text = first == last ? std::string_view() : TrimText(lines[first]);
            if (!replace || !Contains(text, "\r\n")) return Variant(text);
            return Variant(ReplaceCRLFWithBlank(std::string(text)));
        }
        // The blanks before the first and after the last line that is not blank are what the trim
        // takes off; the lines between them stay whole.
        const std::string_view firstLine = lines[first], lastLine = lines[last - 1];
        // The trimmed view points into the same memory, so the distance between the two starts is
        // the number of leading blanks. A first line "  a b " gives "a b ": its trailing blank
        // stays, since more text follows.
        const std::string_view head = firstLine.substr(size_t(TrimText(firstLine).data() - firstLine.data()));
        const std::string_view trimmedLast = TrimText(lastLine);
        // The mirror image for the last line: "  x  " gives "  x", with the leading blanks kept
        // and the trailing ones cut.
        const std::string_view tail = lastLine.substr(0, size_t(trimmedLast.data() - lastLine.data()) + trimmedLast.size());
        // Lines as the splitter gives them hold no CR, so the rule turns exactly the joints into
        // blanks and the text is written straight into its cell.
        bool inPlace = true;
        // A CR inside a line rules out the direct way: the text is then joined with CR LF and the
        // replacement runs over the whole of it, so that a line break within a line is treated
        // like one between lines. Without replacement the loop does not run and the joints stay CR
        // LF.
        for (size_t i = first; replace && inPlace && i < last; ++i) inPlace = lines[i].find('\r') == std::string_view::npos;
        const std::string_view joint = replace && inPlace ? " " : "\r\n";
        // Has to be exact, since write fills a buffer of this size. Lines "ab", "cd" and "ef" with
        // a blank as joint give 2 + 2 + 2 for head, tail and two joints, then 2 for the middle
        // line: 8 bytes, "ab cd ef".
        size_t bytes = head.size() + tail.size() + joint.size() * (last - first - 1);
        for (size_t i = first + 1; i + 1 < last; ++i) bytes += lines[i].size();
        const auto write = [&](char* at) {
            // Each call moves the write position on, so the parts must be put in text order.
            const auto put = [&](std::string_view part) { at = std::copy(part.begin(), part.end(), at); };
            put(head);
            for (size_t i = first + 1; i + 1 < last; ++i) {
                put(joint);
                put(lines[i]);
            }
            put(joint);
            put(tail);
        };
        if (inPlace) return Variant::textWrittenBy(bytes, write);
        std::string text(bytes, '\0');
        write(text.data());
        return Variant(ReplaceCRLFWithBlank(std::move(text)));
    }

    // Calls the line parsers in the order in which the lines stand in this kind of event; they
    // share the cursor, so the order of calls is part of the format. An exception in one skips the
    // rest of the sequence, and cells set by then keep their values.
    void RunLineParsers(TraceEventKind kind, const std::vector<std::string>& header)
    {
        switch (kind) {
        case evAttachDatabase:
        case evDetachDatabase:
        case evSweepStart:
            ParseAttachmentLine();
            ParseProcessLine();
            break;
        case evSweepProgress:
            ParseAttachmentLine();
            ParseProcessLine();
            ParsePerformanceLine();
            break;
        case evStartTransaction:
            ParseAttachmentLine();
            ParseProcessLine();
            ParseTransactionLine();
            break;
        case evCommitTransaction:
        case evRollbackTransaction:
            ParseAttachmentLine();
            ParseProcessLine();
            ParseTransactionLine();
            ParsePerformanceLine();
            break;
        case evPrepareStatement:
        case evExecuteStatementStart:
        case evExecuteStatementFinish:
        case evFailedExecuteStatementFinish:
            ParseAttachmentLine();
            ParseProcessLine();
            ParseTransactionLine();
            ParseStatementBlock();
            break;
        case evFreeStatement:
        case evCloseCursor:
            ParseAttachmentLine();
            ParseProcessLine();
            ParseStatementBlock();
            break;
        case evExecuteProcedureStart:
            ParseAttachmentLine();
            ParseProcessLine();
            ParseTransactionLine();
            ParseProcedureLines();
            ParseParameters();
            break;
        case evExecuteProcedureFinish:
            ParseAttachmentLine();
            ParseProcessLine();
            ParseTransactionLine();
            ParseProcedureLines();
            ParseParameters();
            ParseResultLines();
            ParsePerformanceLine();
            // Has to be last, as the table statistic takes every line that is left. Without a line
            // left the cell stays untouched.
            if (HasLine()) ParseTableStatistic();
            break;
        case evExecuteTriggerStart:
            ParseAttachmentLine();
            ParseProcessLine();
            ParseTransactionLine();
            ParseTriggerLine();
            break;
        case evExecuteTriggerFinish:
            ParseAttachmentLine();
            ParseProcessLine();
            ParseTransactionLine();
            ParseTriggerLine();
            ParsePerformanceLine();
            break;
        case evWarning:
        case evError:
            // The name becomes three header words, while EventNameHash keeps the digest of the
            // third word alone, taken before. A header of fewer than five words throws here, and
            // all lines below it end up in NotParsed.
            r_.EventName = ItemAt(header, 2) + " " + ItemAt(header, 3) + " " + ItemAt(header, 4);
            ParseAttachmentLine();
            ParseProcessLine();
            break;
        default: break;
        }
    }

    // database path " (" ATT_n, user[:role], charset, protocol:address ")"
    void ParseAttachmentLine()
    {
        if (!HasLine()) return;
        const std::string_view line = Front();
        const size_t open = line.find(" (");
        // Without " (" there is no database name, and the bracket is taken to be the first
        // character of the line.
        r_.DatabaseName = open == line.npos ? std::string() : FileNamePart(TrimText(line.substr(0, open)));
        const size_t from = open == line.npos ? 1 : open + 2;
        // Leaves off the last character, the closing bracket. The size test keeps the unsigned
        // subtraction from wrapping on a very short line.
        const std::string_view inner =
            line.size() > from ? line.substr(from, line.size() - 1 - from) : std::string_view();
        const std::vector<std::string> items = SplitTraceText(inner, ',');
        // With another number of items only the database name is set. The line is still consumed,
        // because it is recognised by its place after the header and not by its form.
        if (items.size() == 4) {
            // Skips a prefix of four characters: "ATT_7" gives 7. If this throws, Remove is not
            // reached and the line is kept for NotParsed.
            r_.AttachmendID = Variant::fromInt64(RequireTraceInteger(CheckedSubstr(items[0], 4)));
            const std::vector<std::string> user = SplitTraceText(items[1], ':');
            if (user.size() == 1) {
                r_.UserName = user[0];
            } else if (user.size() == 2) {
                r_.UserName = user[0];
                r_.RoleName = user[1];
            }
            r_.Charset = items[2];
            r_.RemoteAddress = items[3];
        }
        Remove();
    }

    // client program path ":" process ID. Split at the last ":" so that a path without a drive
    // letter (Linux clients) reads like a Windows one, and only when the tail is a number, so
    // that "Statement 12:" or an error line "335544569 : ..." stays for the parsers after this.
    void ParseProcessLine()
    {
        if (!HasLine()) return;
        const std::string_view line = Front();
        // For "C:\app\x.exe:4321" the last colon leaves 4321 as the process ID and x.exe as the
        // name. For "C:\app\x.exe" the tail after the colon is no number, so the line stays where
        // it is.
        const size_t colon = line.rfind(':');
        if (colon == line.npos) return;
        const auto id = ParseTraceInteger(line.substr(colon + 1));
        if (!id) return;
        r_.ProcessName = FileNamePart(TrimText(line.substr(0, colon)));
        r_.ProcessID = Variant::fromInt64(*id);
        Remove();
    }

    // "(" TRA_n [, INIT_n], isolation options ")"; the INIT_ item (3.0.5 and later, after a
    // retaining commit or rollback) names the transaction it was continued from.
    void ParseTransactionLine()
    {
        if (!HasLine()) return;
        const std::string_view line = Front();
        const size_t open = line.find('(');
        const size_t from = open == line.npos ? 0 : open + 1;
        const std::string_view inner =
            line.size() > from ? line.substr(from, line.size() - 1 - from) : std::string_view();
        std::vector<std::string> items = SplitTraceText(inner, ',');
        // "(TRA_15, INIT_12, CONCURRENCY)" has three items; dropping the second leaves the two
        // that the test below expects, and the transaction ID is 15.
        if (items.size() == 3) {
            const std::string_view second = TrimText(items[1]);
            // rfind with position 0 tests for the prefix only. Three items whose second is not
            // INIT_ with a number stay three, and the line is then left alone.
            if (second.rfind("INIT_", 0) == 0 && ParseTraceInteger(second.substr(5))) items.erase(items.begin() + 1);
        }
        // Not a transaction line: the cursor stays, so the next parser gets to see it.
        if (items.size() != 2) return;
        r_.TransactionID = Variant::fromInt64(RequireTraceInteger(CheckedSubstr(items[0], 4)));
        r_.IsolationMode = items[1];
        Remove();
    }

    // Reads a list such as "12 ms, 3 read(s), 40 fetch(es)": ExecTime 12, Reads 3, Fetches 40,
    // with Writes and Marks at 0. A line without " ms" is left in place, so a caller that loops
    // has to check whether the cursor moved.
    void ParsePerformanceLine()
    {
        if (!HasLine()) return;
        const std::string_view line = TrimText(Front());
        if (!Contains(line, " ms")) return;
        const std::vector<std::string> items = SplitTraceText(line, ',');
        // Counters that the line does not mention count as zero, so they are set before the items
        // are read. ExecTime has no such default.
        r_.Reads = r_.Writes = r_.Fetches = r_.Marks = Variant::fromInt64(0);
        for (const std::string& item : items) {
            const std::vector<std::string> parts = SplitTraceText(TrimText(item), ' ');
            // An item without a number and a unit throws; the line is then not consumed. A unit
            // not listed below is passed over.
            const int64_t number = RequireTraceInteger(ItemAt(parts, 0));
            const std::string& unit = ItemAt(parts, 1);
            if (unit == "ms") r_.ExecTime = Variant::fromInt64(number);
            else if (unit == "read(s)") r_.Reads = Variant::fromInt64(number);
            else if (unit == "write(s)") r_.Writes = Variant::fromInt64(number);
            else if (unit == "fetch(es)") r_.Fetches = Variant::fromInt64(number);
            else if (unit == "mark(s)") r_.Marks = Variant::fromInt64(number);
        }
        Remove();
    }

    // Lines of the block that follow one another, gathered without copying their views: a
    // statement of millions of lines needs no list of them. Blank lines before the first line
    // with text are dropped, as the trim of the joined text drops them.
    struct BlockLines {
        // Points to the parser's block without owning it; the range below holds line numbers of
        // that block.
        const TTraceBlockView* block;
        // Half-open: from is the first line gathered and to is one past the last.
        size_t from = 0, to = 0;
        bool hasText = false;
        // size and operator[] are what TrimmedJoin asks of a list of lines, so a range can be
        // passed to it like a vector.
        size_t size() const { return to - from; }
        std::string_view operator[](size_t i) const { return block->Line(from + i); }
    };
    BlockLines NoLines() const { return {&block_}; }
    // Adds the line at the read position, which follows the lines gathered so far unless those
    // are all blank.
    void Gather(BlockLines& lines) const
    {
        if (!lines.hasText) lines.from = position_;
        lines.to = position_ + 1;
        lines.hasText = lines.hasText || !IsBlankLine(Front());
    }

    void StoreSQL(const BlockLines& lines)
    {
        // The line break rule is applied first and the digest is taken of the result, so for a
        // statement of several lines SQL_Hash depends on withCRLF_. It is taken of the bytes as
        // traced, before any conversion to UTF-8.
        Variant sql = TrimmedJoin(lines, true);
        // A statement without text leaves both SQL and SQL_Hash as they are.
        if (sql.textView().empty()) return;
        r_.SQL_Hash = Md5Hex(sql.textView());
        r_.SQL = std::move(sql);
    }

    // Unlike StoreSQL, this sets the cell even when no text was gathered.
    void StorePlan(const BlockLines& lines) { r_.ExecutionPlan = TrimmedJoin(lines, true); }

    void ReadRecordCount(std::string_view line)
    {
        // "5 records fetched" leaves "5" once trimmed. If what remains is no number, the record
        // count keeps its earlier value.
        const std::string count = RemoveAll(line, "records fetched");
        if (auto n = ParseTraceInteger(TrimText(count))) r_.RecordFetched = Variant::fromInt64(*n);
    }

    void ParseStatementBlock()
    {
        // The block is read in stages: the head up to the separator, the statement text, the plan
        // if a caret line introduces it, then parameters, results and table statistics. Each stage
        // ends by leaving the cursor on the line with which the next one begins.
        BlockLines collected = NoLines();
        // Head: "Statement n:" up to the separator line.
        bool inSql = false;
        while (HasLine() && !inSql) {
            const std::string_view line = Front();
            if (!IsBlankLine(line) && Contains(line, "Statement")) {
                // "Statement 12:" loses its colon and splits into two words, the second being the
                // ID.
                const std::vector<std::string> items = SplitTraceText(RemoveAll(line, ":"), ' ');
                if (items.size() >= 2)
                    if (auto id = ParseTraceInteger(items[1])) r_.StatementID = Variant::fromInt64(*id);
            } else if (IsSeparatorLine(line)) {
                inSql = true;
            }
            Remove();
        }
        // Without a separator the loop has run to the end of the block, so nothing is left for the
        // later stages.
        if (!inSql) return;

        // Statement text.
        bool stored = false;
        while (HasLine()) {
            const std::string_view line = Front();
            // Tested before the other endings. The text is stored first, then the performance line
            // under the cursor is read and consumed.
            if (IsPerformanceLine(line)) {
                StoreSQL(collected);
                ParsePerformanceLine();
                stored = true;
                break;
            }
            const bool records = IsRecordsLine(line);
            // A single blank line inside a statement belongs to its text. It ends the text only if
            // another blank line or the end of the block follows, so "select 1", "", "from t"
            // stays one statement.
            if (records || (IsBlankLine(line) && (!HasNext() || IsBlankLine(Next())))) {
                if (records) ReadRecordCount(line);
                Remove();
                if (collected.hasText) {
                    StoreSQL(collected);
                    stored = true;
                    break;
                }
                // Nothing gathered yet: such lines ahead of the text are skipped.
                continue;
            }
            if (IsCaretLine(line) || IsParameterLine(line) || IsRestartedLine(line)) {
                // Parameter lines end the text even without a plan, so that the text (and its
                // digest) does not change with the values.
                if (collected.hasText) {
                    // The line is not consumed: the plan stage below has to find the caret line,
                    // and ParseParameters the parameter line.
                    StoreSQL(collected);
                    stored = true;
                    break;
                }
                if (IsCaretLine(line)) {
                    // A caret line ahead of any text introduces no plan and is skipped.
                    Remove();
                    continue;
                }
                // A parameter or restart line with no text before it: the statement is left empty
                // and the later stages take over.
                break;
            }
            Gather(collected);
            Remove();
        }
        // Reached when the block ended inside the text, or when there was no text; in the second
        // case StoreSQL stores nothing.
        if (!stored) StoreSQL(collected);

        // Plan.
        if (HasLine() && IsCaretLine(Front())) {
            Remove();
            // Starts a fresh range, as the old one still covers the statement.
            collected = NoLines();
            bool done = false;
            while (HasLine()) {
                const std::string_view line = Front();
                if (IsBlankLine(line)) {
                    StorePlan(collected);
                    Remove();
                    done = true;
                    break;
                }
                // The records line is left under the cursor on purpose: ParseResultLines meets it
                // again and appends it to the plan stored here.
                if (IsRecordsLine(line)) {
                    ReadRecordCount(line);
                    StorePlan(collected);
                    done = true;
                    break;
                }
                if (IsPerformanceLine(line) || IsParameterLine(line) || IsRestartedLine(line)) {
                    StorePlan(collected);
                    done = true;
                    break;
                }
                Gather(collected);
                Remove();
            }
            // The plan ran to the end of the block, with no line after it to close it.
            if (!done) StorePlan(collected);
        } else if (HasLine()) {
            // No plan follows: a performance line or one blank line is taken away, so that
            // ParseParameters can start on its own lines.
            if (IsPerformanceLine(Front())) ParsePerformanceLine();
            else if (IsBlankLine(Front())) Remove();
        }

        ParseParameters();
        ParseResultLines();
        // ParseResultLines stops after a records line, so a performance line that follows it is
        // still to be read here.
        ParsePerformanceLine();
        if (HasLine()) ParseTableStatistic();
    }

    void ParseParameters()
    {
        if (!HasLine()) return;
        std::vector<std::string_view> collected;
        while (HasLine()) {
            const std::string_view line = TrimText(Front());
            // The first line that is neither kind ends the list and stays for the next parser.
            if (!Contains(line, "param") && !IsParameterLine(line)) break;
            collected.push_back(line);
            Remove();
            // A string value with line breaks goes on up to the line that closes its quote.
            if (OpensMultiLineValue(line)) {
                while (HasLine()) {
                    const std::string_view more = Front();
                    // Continuation lines are kept untrimmed, because their blanks are part of the
                    // value; the line that opens a parameter is stored trimmed.
                    collected.push_back(more);
                    Remove();
                    const std::string_view t = TrimText(more);
                    // The value ends at the first line whose last character other than blanks is a
                    // quote. If no such line comes, the value takes the rest of the block.
                    if (!t.empty() && t.back() == '"') break;
                }
            }
        }
        // Set even when no parameter line was found, provided the block had a line left on entry.
        r_.Parameters = JoinedText(collected);
    }

    // Records count, performance lines and "Restarted" lines between the parameters and the
    // table statistics.
    void ParseResultLines()
    {
        while (HasLine()) {
            const std::string_view line = Front();
            if (IsBlankLine(line)) {
                Remove();
                continue;
            }
            if (IsRestartedLine(line)) {
                // Set aside instead of left under the cursor, where it would stop the lines after
                // it from being parsed. Parse puts these lines at the head of NotParsed.
                notParsedExtra_.push_back(line);
                Remove();
                continue;
            }
            if (IsRecordsLine(line)) {
                ReadRecordCount(line);
                // A named string is needed, since parts holds views and this one looks into it
                // until the text is joined.
                const std::string plan = r_.ExecutionPlan.isNullOrEmpty() ? std::string() : r_.ExecutionPlan.toString();
                const std::vector<std::string_view> parts = {plan, line};
                // The records line becomes the last line of the plan text, or the whole of it if
                // there was no plan.
                r_.ExecutionPlan = CrLfRule(std::string(TrimText(JoinedText(parts))));
                Remove();
                break;
            }
            if (IsPerformanceLine(line)) {
                // ParsePerformanceLine may decline a line that passed the test above. Without this
                // comparison the loop would then go round on the same line for ever.
                const size_t before = position_;
                ParsePerformanceLine();
                if (position_ == before) break;
                continue;
            }
            break;
        }
    }

    void ParseProcedureLines()
    {
        while (HasLine()) {
            const std::string_view line = Front();
            if (IsBlankLine(line)) {
                Remove();
                continue;
            }
            const size_t at = line.find("Procedure");
            if (at != line.npos) {
                // Ten is the length of "Procedure" plus one blank. "Procedure MY_PROC:" has 18
                // characters, so 7 are taken from position 10, and the last character, the colon,
                // is left off.
                const size_t from = at + 10;
                // Guards the unsigned subtraction in the next line, which would wrap for a line
                // that ends right after the word.
                if (line.size() < from + 1) throw TraceFormatError("procedure line too short");
                r_.ProcedureName = std::string(line.substr(from, line.size() - 1 - from));
                Remove();
                continue;
            }
            // A procedure without parameters goes on with its records, performance and table lines.
            if (Contains(line, "param") || IsParameterLine(line) || IsRecordsLine(line) || IsPerformanceLine(line) ||
                IsTableHeaderLine(line) || IsRestartedLine(line))
                break;
            Remove();
        }
    }

    void ParseTriggerLine()
    {
        while (HasLine() && IsBlankLine(Front())) Remove();
        if (!HasLine()) return;
        const std::vector<std::string> items = SplitTraceText(TrimText(Front()), ' ');
        // Too few words for a trigger line; it stays for the next parser.
        if (items.size() <= 2) return;
        // Makes the leading word optional. In "Trigger TR FOR T (BEFORE INSERT):" it is there, so
        // k is 1 and the name is word 1, the table word 3 and the type words 4 and 5, with
        // brackets and colon removed.
        const size_t k = items[0] == "Trigger" ? 1 : 0;
        r_.TriggerName = RemoveChars(ItemAt(items, k), "():");
        r_.TriggerTableName = RemoveChars(ItemAt(items, 2 + k), "():");
        // If a word is missing, ItemAt throws; name and table keep what was set, and the line
        // itself goes into NotParsed.
        r_.TriggerType = RemoveChars(ItemAt(items, 3 + k) + " " + ItemAt(items, 4 + k), "():");
        Remove();
    }

    void ParseTableStatistic()
    {
        BlockLines rest = NoLines();
        // Takes everything up to the end of the block, so after this NotParsed can hold nothing
        // but the lines set aside.
        for (; HasLine(); Remove()) Gather(rest);
        // Line breaks are kept whatever withCRLF_ says, so the rows of the table stay on lines of
        // their own.
        r_.TableStatistic = TrimmedJoin(rest, false);
    }

    const TTraceBlockView& block_;
    const bool withCRLF_;
    size_t position_ = 0;
    RParsed r_;
    // Views into the block, good for as long as the block is.
    std::vector<std::string_view> notParsedExtra_;
};

}  // namespace

std::optional<RParsed> ParseTraceEvent(const TTraceBlockView& block, int eventId, bool withCRLF)
{
    return EventParser(block, withCRLF).Parse(eventId);
}

// Stores a block in one of two ways. A small one is copied into the text shared by the batch, with
// its line ends shifted to match; a large one, or one that holds lines outside its text, is moved
// in whole to spare the copy. Whole is the index of a moved block, or -1 for a copied one.
void TBlockBatch::Add(TTraceBlock& block, int id, uint64_t sequence)
{
    if (blocks_.empty()) {
        // Room for a full batch in one step.
        text_.reserve(TParsingMainThread::kBatchBytes + (16 << 10));
        ends_.reserve(4096);
        blocks_.reserve(TParsingMainThread::kBatchBlocks);
    }
    // Counted before the block may be moved from, when its own count is still there to read.
    lineCount_ += block.Count();
    if (block.Bytes() >= kWholeBlockBytes || block.HoldsLines()) {
        // The current size of wholeBlocks_ is the index the block gets two lines below, so the
        // entry has to be made before the push.
        blocks_.push_back({id, sequence, 0, uint32_t(block.Count()), int(wholeBlocks_.size())});
        wholeBytes_ += block.Bytes();
        wholeBlocks_.push_back(std::move(block));
        // Puts the moved-from block into a known empty state, as the caller goes on using the same
        // object.
        block.Clear();
        return;
    }
    // Line ends are stored as 32-bit offsets into text_, so the shared text may not grow past what
    // they can express.
    if (text_.size() + block.Bytes() > UINT32_MAX) throw std::length_error("event batch too large");
    blocks_.push_back({id, sequence, uint32_t(ends_.size()), uint32_t(block.Count()), -1});
    // Has to be read before the append. With 100 bytes in text_, a block whose lines end at 10 and
    // 25 gets the ends 110 and 125.
    const uint32_t base = uint32_t(text_.size());
    text_.append(block.View().Text());
    for (const uint32_t end : block.Ends()) ends_.push_back(base + end);
}

// Gives a view into the batch, so the batch has to stay alive and unchanged while the lines are
// read.
TTraceBlockView TBlockBatch::Lines(size_t index) const
{
    const Block& block = blocks_[index];
    if (block.Whole >= 0) return wholeBlocks_[size_t(block.Whole)].View();
    // Only ends are stored, so a block begins where the copied block before it ended. With ends
    // 10, 25 and 40, a block whose first line is number 2 begins at 25. Whole blocks add no ends
    // and do not disturb this.
    const uint32_t begin = block.FirstLine == 0 ? 0 : ends_[block.FirstLine - 1];
    return {text_.data(), ends_.data() + block.FirstLine, block.LineCount, begin};
}

// ---------------------------------------------------------------------------------------------
// Thread base

void TTraceThreadBase::Start()
{
    {
        std::lock_guard<std::mutex> lock(signalMutex_);
        // Set under the mutex, so that a thread which has just found the signal off cannot miss
        // the notification before it starts to wait.
        signal_ = true;
    }
    signalChanged_.notify_all();
}

// Pauses the thread and does not end it: the current pass runs on, and the thread parks at its
// next WaitForSignal.
void TTraceThreadBase::Stop()
{
    std::lock_guard<std::mutex> lock(signalMutex_);
    signal_ = false;
}

bool TTraceThreadBase::Active() const
{
    std::lock_guard<std::mutex> lock(signalMutex_);
    return signal_;
}

// Sleeps until the thread is started or asked to end. False means it is to end, so the callers go
// back to their loop condition, which then fails.
bool TTraceThreadBase::WaitForSignal()
{
    std::unique_lock<std::mutex> lock(signalMutex_);
    signalChanged_.wait(lock, [&] { return signal_ || terminated_; });
    return signal_ && !terminated_;
}

// Only asks the thread to end. This wakes a thread parked in WaitForSignal; one that waits on
// another condition has to be woken by the derived class, as the destructors here do.
void TTraceThreadBase::Terminate()
{
    {
        std::lock_guard<std::mutex> lock(signalMutex_);
        terminated_ = true;
    }
    signalChanged_.notify_all();
}

// The test makes the call harmless if no thread was launched or if it was joined before.
void TTraceThreadBase::WaitFor()
{
    if (thread_.joinable()) thread_.join();
}

// Called at the end of a derived constructor, because the new thread runs that class's Execute at
// once and uses its members. The name is kept as a pointer and must live as long as the thread;
// the callers pass literals.
void TTraceThreadBase::Launch(const char* name)
{
    thread_ = std::thread([this, name] {
        // Linux takes thread names of at most 15 characters plus the closing zero and refuses
        // longer ones, so "TParsingMainThread" is shown as "TParsingMainThr".
        char shortName[16] = {};
        std::strncpy(shortName, name, sizeof shortName - 1);
        pthread_setname_np(pthread_self(), shortName);
        // Nothing leaves the thread's top: a failure outside a pass is reported and the thread
        // runs on until it is asked to end.
        while (!Terminated()) {
            try {
                Execute();
            } catch (const std::exception& e) {
                ReportException(name, e.what());
            } catch (...) {
                ReportException(name, "unknown exception");
            }
        }
    });
}

void TTraceThreadBase::ReportException(const char* name, const std::string& message) const
{
    OutputDebugLine(std::string(name) + ": " + message);
    // The handler is optional and runs on the thread that failed, not on the one that set it.
    if (TraceThreadExceptionHandler) TraceThreadExceptionHandler(name, message);
}

// ---------------------------------------------------------------------------------------------
// Statistics thread

TParsingStatisticThread::TParsingStatisticThread(int shards) : shards_(std::make_unique<TStatisticShards>(shards))
{
    Launch("TParsingStatisticThread");
}

TParsingStatisticThread::~TParsingStatisticThread()
{
    Terminate();
    // The thread may be asleep on its own condition, which Terminate does not notify. It has to be
    // joined here, while the members it uses still exist.
    Wake();
    WaitFor();
}

void TParsingStatisticThread::Wake()
{
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        // Remembers a wake-up that arrives while the thread is busy, when nobody is waiting for
        // the notification.
        work_ = true;
    }
    wakeChanged_.notify_one();
}

void TParsingStatisticThread::ClearData(uint64_t sequence)
{
    {
        std::lock_guard<TCriticalSection> lock(ParsedLock);
        // The request is tied to a sequence number and carried out when the fold reaches it, so
        // events numbered before it are dealt with first, however late they arrive.
        clearRequests_.insert(sequence);
        // A session start also lifts an abort that still stands.
        bAbortAnalyise = false;
    }
    Wake();
}

// Sets the flag and returns; the reading and folding loops look at it between steps and stop
// there.
void TParsingStatisticThread::AbortAnalysis() { bAbortAnalyise = true; }

void TParsingStatisticThread::ResetAborting()
{
    bAbortAnalyise = false;
    Wake();
}

void TParsingStatisticThread::ResetSequence(uint64_t nextSequence)
{
    {
        std::lock_guard<TCriticalSection> lock(ParsedLock);
        // Only leaves a request. pending_ and nextSequence_ belong to the statistics thread, which
        // carries the reset out at its next read.
        resetTo_ = nextSequence;
        clearRequests_.clear();
    }
    Wake();
}

bool TParsingStatisticThread::ThreadIsIdle()
{
    // While aborted the fold stands still, so waiting for it to catch up would not end.
    if (bAbortAnalyise) return true;
    std::lock_guard<TCriticalSection> lock(ParsedLock);
    // Idle means that no pass is running, no request is open, no event waits for a missing number,
    // and every record and gap of the current list generation has been read.
    return !busy_ && !resetTo_ && clearRequests_.empty() && pendingCount_ == 0 &&
           generation_ == ParsedList->Generation() && readPosition_ == ParsedList->Count() &&
           gapPosition_ == ParsedList->GapCount();
}

void TParsingStatisticThread::Execute()
{
    while (!Terminated()) {
        if (!WaitForSignal()) continue;
        {
            std::unique_lock<std::mutex> lock(wakeMutex_);
            // The time limit is a fallback; work_ is what normally ends the wait.
            wakeChanged_.wait_for(lock, std::chrono::seconds(1), [&] { return work_ || Terminated(); });
            // Reset before the reading starts, so that a wake-up during the pass leads to another
            // one.
            work_ = false;
        }
        if (Terminated()) break;
        try {
            ReadAndFold();
        } catch (const std::exception& e) {
            ReportException("TParsingStatisticThread", e.what());
        }
        {
            std::lock_guard<TCriticalSection> lock(ParsedLock);
            busy_ = false;
            // What remains counted are events that have arrived but wait for an earlier number.
            // This runs after a failed pass too, so that busy_ does not stay set.
            pendingCount_ = pendingArrived_;
        }
    }
}

// Alternates reading a bounded batch and folding what is in order, until a read brings nothing new
// or an abort or the end of the thread is asked for.
void TParsingStatisticThread::ReadAndFold()
{
    while (!Terminated() && !bAbortAnalyise && ReadBatch()) FoldReady();
}

// Copies the next records (and the numbers of blocks without a record) out of ParsedList.
bool TParsingStatisticThread::ReadBatch()
{
    // Only addresses are copied under the lock; the cells are read while folding.
    constexpr int kBatch = 4096;
    std::vector<TParsedRecord> unordered;
    bool any = false;
    {
        std::lock_guard<TCriticalSection> lock(ParsedLock);
        busy_ = true;
        if (generation_ != ParsedList->Generation()) {
            // The window cleared the list: what was read of it is gone.
            generation_ = ParsedList->Generation();
            readPosition_ = 0;
            gapPosition_ = 0;
            pending_.clear();
            pendingArrived_ = 0;
            // The expected number is unknown once the pending events are gone; it is found again
            // below from the numbers in the list.
            resync_ = true;
        }
        if (resetTo_) {
            // Everything before the new run's first number is stale.
            while (!pending_.empty() && nextSequence_ < *resetTo_) {
                // Slots are dropped from the front until the new start is reached: with 5
                // expected, slots for 5 to 8 and a reset to 7, those for 5 and 6 go and 7 is in
                // front. Empty slots were not counted as arrived, so the count falls only for
                // filled ones.
                if (pending_.front().arrived) --pendingArrived_;
                pending_.pop_front();
                ++nextSequence_;
            }
            // All slots are gone, so the expected number can jump straight to the new start.
            if (pending_.empty()) nextSequence_ = *resetTo_;
            resetTo_.reset();
            resync_ = false;
            // Clears taken over earlier belong to the old run. It has to happen before the next
            // step adds the open requests, which came in after the reset was asked for.
            clearsToApply_.clear();
        }
        clearsToApply_.insert(clearRequests_.begin(), clearRequests_.end());
        clearRequests_.clear();
        // Under the same lock as the reads below, so the pin taken is the one that belongs to the
        // records about to be read.
        KeepReadable(ParsedList->Pin());
        // Bounds how long the lock is held, so that workers can deliver in between.
        const int count = std::min(ParsedList->Count(), readPosition_ + kBatch);
        if (resync_) {
            // After a clear of the list the first number seen starts the order again.
            uint64_t lowest = UINT64_MAX;
            for (int i = readPosition_; i < count; ++i)
                if (const uint64_t s = ParsedList->Sequence(i)) lowest = std::min(lowest, s);
            // The lowest number may belong to a block without a record, so gaps take part in the
            // search.
            for (size_t g = gapPosition_; g < ParsedList->GapCount(); ++g) lowest = std::min(lowest, ParsedList->Gap(g));
            if (lowest != UINT64_MAX) {
                nextSequence_ = lowest;
                resync_ = false;
            }
        }
        for (; readPosition_ < count; ++readPosition_) {
            any = true;
            const uint64_t sequence = ParsedList->Sequence(readPosition_);
            if (sequence == 0) {
                // Added outside the pipeline: no place in the order, folded as read.
                unordered.push_back(ParsedList->Record(readPosition_));
            } else if (Pending* slot = PendingSlot(sequence)) {
                // No slot means that the number is stale or has been seen before, and the record
                // is then not folded.
                slot->record = ParsedList->Record(readPosition_);
            }
        }
        for (; gapPosition_ < ParsedList->GapCount(); ++gapPosition_) {
            any = true;
            // Marks the number as arrived and leaves the record empty, by which FoldReady knows
            // that there is nothing to count.
            PendingSlot(ParsedList->Gap(gapPosition_));
        }
        // Published before the lock is released, so that ThreadIsIdle sees the records just taken
        // as open work.
        pendingCount_ = pendingArrived_ + unordered.size();
    }
    if (!unordered.empty()) {
        for (const TParsedRecord record : unordered) Collect(record);
        FoldCollected();
    }
    if (!any) {
        // Nothing new, but a reset or a clear may have made pending events ready.
        const size_t before = pendingArrived_;
        FoldReady();
        // True only if folding moved on. Otherwise false ends the loop in ReadAndFold, which would
        // spin while an event is still missing.
        return pendingArrived_ != before;
    }
    return true;
}

// Marks a number as arrived and gives its slot, or null for a stale or repeated number. Slot 0
// stands for nextSequence_: with 10 expected, number 13 takes slot 3, and 10 to 12 stay open until
// they come. Use the pointer before the next call, which may grow or change pending_.
TParsingStatisticThread::Pending* TParsingStatisticThread::PendingSlot(uint64_t sequence)
{
    if (sequence < nextSequence_) return nullptr;  // stale: from before a reset
    const size_t at = size_t(sequence - nextSequence_);
    if (at >= pending_.size()) pending_.resize(at + 1);
    if (pending_[at].arrived) return nullptr;
    pending_[at].arrived = true;
    ++pendingArrived_;
    return &pending_[at];
}

// Works from the front and stops at the first number that has not arrived, which is what keeps the
// order of the events although workers deliver out of turn.
void TParsingStatisticThread::FoldReady()
{
    while (!pending_.empty() && pending_.front().arrived && !bAbortAnalyise && !Terminated()) {
        Pending& next = pending_.front();
        if (clearsToApply_.erase(nextSequence_)) {
            // What was collected so far goes first, so that it is not mixed with the events that
            // Refold collects.
            FoldCollected();
            Refold(nextSequence_);
        }
        if (next.record.Bytes) Collect(next.record);
        pending_.pop_front();
        --pendingArrived_;
        ++nextSequence_;
    }
    // Collect folds full batches by itself; this takes care of the remainder.
    FoldCollected();
}

// A session start within a run: every event already in ParsedList is counted again, in the
// order it was handed out.
void TParsingStatisticThread::Refold(uint64_t beforeSequence)
{
    foldedSinceClear_ = 0;
    // Pairs of sequence number and list position. Sorting them restores the hand-out order, which
    // the list does not have. Records added without a number carry 0 and come first, in list
    // order.
    std::vector<std::pair<uint64_t, int>> order;
    uint64_t generation;
    {
        std::lock_guard<TCriticalSection> lock(ParsedLock);
        generation = ParsedList->Generation();
        for (int i = 0; i < ParsedList->Count(); ++i) {
            const uint64_t sequence = ParsedList->Sequence(i);
            if (sequence < beforeSequence) order.emplace_back(sequence, i);
        }
    }
    std::sort(order.begin(), order.end());
    std::vector<TParsedRecord> records;
    for (size_t from = 0; from < order.size(); from += kFoldBatch) {
        records.clear();
        {
            std::lock_guard<TCriticalSection> lock(ParsedLock);
            // The lock is released between batches. If the list was cleared meanwhile, the
            // positions gathered above mean nothing any more, so the refold ends.
            if (ParsedList->Generation() != generation) return;
            KeepReadable(ParsedList->Pin());
            for (size_t i = from; i < std::min(order.size(), from + kFoldBatch); ++i)
                records.push_back(ParsedList->Record(order[i].second));
        }
        // Done without the lock, so that deliveries are not held up by the folding.
        for (const TParsedRecord record : records) Collect(record);
        FoldCollected();
    }
}

// Call it under ParsedLock before reading records. During a refold the event that asked for it is
// still in pending_, so no pin is dropped there.
void TParsingStatisticThread::KeepReadable(std::shared_ptr<const void> pin)
{
    // A clear of ParsedList replaces its pin; the records read before stay readable through the
    // old one until nothing read is left unfolded.
    if (pending_.empty() && collected_.empty()) pins_.clear();
    // The pin changes only with a clear, so comparing it with the last one keeps the list from
    // growing at every read.
    if (pins_.empty() || pins_.back() != pin) pins_.push_back(std::move(pin));
}

void TParsingStatisticThread::Collect(TParsedRecord record)
{
    // A progress line at the first event after a clear and at every thousandth one after it.
    if (foldedSinceClear_ % 1000 == 0) OutputDebugLine("TA: ID: " + std::to_string(foldedSinceClear_));
    ++foldedSinceClear_;
    collected_.push_back(record);
    if (collected_.size() >= kFoldBatch) FoldCollected();
}

void TParsingStatisticThread::FoldCollected()
{
    if (collected_.empty()) return;
    std::vector<std::string> failures;
    try {
        failures = shards_->Fold(collected_.data(), collected_.size());
    } catch (const std::exception& e) {
        failures.emplace_back(e.what());
    }
    // Cleared after a failure as well, so that a record which cannot be folded is not tried again
    // with every later batch.
    collected_.clear();
    for (const std::string& failure : failures) ReportException("TParsingStatisticThread", failure);
}

// ---------------------------------------------------------------------------------------------
// Event parser worker

TParsingThread::TParsingThread(TParsingStatisticThread* statistics, std::condition_variable_any* dispatchSpace)
    : statistics_(statistics), dispatchSpace_(dispatchSpace)
{
    Launch("TParsingThread");
}

TParsingThread::~TParsingThread()
{
    Terminate();
    {
        // Taken and released with nothing in between: a worker that tested its condition before
        // Terminate is surely waiting by now, so the notification below reaches it.
        std::lock_guard<std::mutex> lock(EventLock);
    }
    eventChanged_.notify_all();
    WaitFor();
}

int TParsingThread::GetCountOfParsingEvents()
{
    std::lock_guard<std::mutex> lock(EventLock);
    // Blocks still in the queue; the batch that is being parsed is not included.
    return int(queuedBlocks_);
}

int TParsingThread::GetCountOfParsingLines()
{
    std::lock_guard<std::mutex> lock(EventLock);
    return int(queuedLines_);
}

// Does not wait: a busy lock or a full queue gives false and leaves the batch with the caller, who
// can offer it to the next worker. Only on true has the batch been moved from.
bool TParsingThread::TryEnqueue(TBlockBatch& batch)
{
    std::unique_lock<std::mutex> lock(EventLock, std::try_to_lock);
    if (!lock.owns_lock() || EventList.size() >= kMaxQueuedBatches) return false;
    // Read before the move takes the batch's contents away.
    queuedBlocks_ += batch.Count();
    queuedLines_ += batch.LineCount();
    EventList.push_back(std::move(batch));
    lock.unlock();
    eventChanged_.notify_one();
    return true;
}

bool TParsingThread::IsIdle()
{
    std::lock_guard<std::mutex> lock(EventLock);
    // inFlight_ counts blocks taken from the queue whose results are not yet in ParsedList. Both
    // are looked at under EventLock, under which Execute moves blocks from one to the other.
    return EventList.empty() && inFlight_ == 0;
}

void TParsingThread::DropBacklog()
{
    std::lock_guard<std::mutex> lock(backlogMutex_);
    // Parsed but undelivered blocks still count as in flight, so the number has to fall before the
    // list forgets how many they were. The mutex makes this wait for a batch that is being parsed.
    inFlight_ -= int(ParsedInternalList.Count());
    ParsedInternalList.DropEvents();
}

void TParsingThread::Execute()
{
    while (!Terminated()) {
        if (!WaitForSignal()) continue;
        TBlockBatch batch;
        {
            std::unique_lock<std::mutex> lock(EventLock);
            if (EventList.empty()) {
                // Delivery may have to wait for ParsedLock, and holding the queue lock meanwhile
                // would make TryEnqueue refuse batches.
                lock.unlock();
                // The queue is empty: now the records that found ParsedLock busy are delivered,
                // waiting for the lock.
                Deliver(true);
                lock.lock();
                // The condition is tested before sleeping, so a batch that came while the lock was
                // open is noticed.
                eventChanged_.wait(lock, [&] { return Terminated() || !EventList.empty(); });
                continue;
            }
            batch = std::move(EventList.front());
            EventList.pop_front();
            queuedBlocks_ -= batch.Count();
            queuedLines_ -= batch.LineCount();
            // In the same locked step as the removal from the queue, so that IsIdle does not find
            // the worker idle in between.
            inFlight_ += int(batch.Count());
        }
        // A place in the queue is free; SendBatch may be waiting for it.
        dispatchSpace_->notify_one();
        ParseBatch(batch);
        // The events own their texts now: the blocks' lines, and the queue chunks they held, go
        // before the events wait for delivery.
        batch = TBlockBatch();
        Deliver(false);
    }
}

// Gives each block exactly one outcome, a record or a gap, under its sequence number. Records
// gather in ParsedInternalList until Deliver passes them on.
void TParsingThread::ParseBatch(const TBlockBatch& batch)
{
    std::lock_guard<std::mutex> lock(backlogMutex_);
    ParsedInternalList.BeginFor(*ParsedList);
    // Read once, so that one batch is parsed under one setting even if it is changed meanwhile.
    const bool withCRLF = bWithCR_LF;
    for (size_t i = 0; i < batch.Count(); ++i) {
        const TBlockBatch::Block& block = batch.At(i);
        std::optional<RParsed> parsed;
        try {
            // With raw output only, or after an exception, parsed stays empty and the block is
            // entered as a gap below.
            if (!RawOutputOnly) parsed = ParseTraceEvent(batch.Lines(i), block.ID, withCRLF);
        } catch (const std::exception& e) {
            ReportException("TParsingThread", e.what());
        }
        try {
            // An optional hook; if it throws, the block ends as a gap like one that could not be
            // packed.
            if (BeforeDelivery) BeforeDelivery(block.ID);
            if (parsed) ParsedInternalList.Add(*parsed, block.Sequence);
            else ParsedInternalList.AddGap(block.Sequence);
        } catch (const std::exception& e) {
            // Out of memory while packing, say: reported once, the block goes without a record
            // and the fold is told of the gap, so it does not wait for it.
            ReportException("TParsingThread", e.what());
            ParsedInternalList.AddGap(block.Sequence);
        }
    }
}

// Appends the gathered results to ParsedList. backlogMutex_ is taken before ParsedLock, and code
// that needs both has to keep that order.
void TParsingThread::Deliver(bool wait)
{
    std::lock_guard<std::mutex> lock(backlogMutex_);
    const int count = int(ParsedInternalList.Count());
    if (count == 0) return;
    std::unique_lock<TCriticalSection> parsed(ParsedLock, std::defer_lock);
    if (wait) parsed.lock();
    else if (!parsed.try_lock()) return;  // busy: the records wait for the next delivery
    try {
        ParsedList->AddBatch(ParsedInternalList);
    } catch (const std::exception& e) {
        // The records go as gaps, so the fold does not wait for them; a batch of gaps that
        // cannot be added either is dropped.
        ReportException("TParsingThread", e.what());
        try {
            ParsedInternalList.TurnIntoGaps();
            ParsedList->AddBatch(ParsedInternalList);
        } catch (const std::exception&) {
            ParsedInternalList.DropEvents();
        }
    }
    // Released before the wake-up, so that the statistics thread does not run straight into a held
    // lock.
    parsed.unlock();
    // Lowered after the records are in the list, so that a check for idleness finds them in one
    // stage or the next. The count was taken at the start, before the list was handed over.
    inFlight_ -= count;
    statistics_->Wake();
}

// ---------------------------------------------------------------------------------------------
// Main parsing thread

TParsingMainThread::TParsingMainThread(int workerCount)
{
    // Has to run before a worker parses anything, since events are recognised by these digests.
    ComputeEventNameDigests();
    // Comes before the workers, which keep a plain pointer to it.
    ParsingStatisticThread = std::make_unique<TParsingStatisticThread>();
    ParsingStatisticThread->Start();
    // Counted from 1; SendBatch subtracts one for the index.
    CurrentParsingThread = 1;
    // At least one worker whatever is asked for, because SendBatch takes a remainder by their
    // number.
    for (int i = 0; i < std::max(workerCount, 1); ++i)
        ParsingThread.push_back(std::make_unique<TParsingThread>(ParsingStatisticThread.get(), &dispatchSpace_));
    for (auto& worker : ParsingThread) worker->Start();
    // Launched last, when everything that its Execute uses has been built. It then waits until its
    // own Start is called.
    Launch("TParsingMainThread");
}

TParsingMainThread::~TParsingMainThread()
{
    Terminate();
    LineQueueChanged.notify_all();
    dispatchSpace_.notify_all();
    // The stages are taken down in the direction of the data: this thread feeds the workers, and
    // the workers wake the statistics thread, so each has to be gone before the stage after it.
    WaitFor();
    // All are asked before the first is joined, so that they wind down side by side.
    for (auto& worker : ParsingThread) worker->Terminate();
    ParsingThread.clear();  // each destructor wakes and joins its thread
    ParsingStatisticThread.reset();
}

void TParsingMainThread::SetCountOfAutomaticStopEvents(int events, bool withCRLF)
{
    // A value below 1 means no limit.
    FStopEvents = events;
    // Arms the stop callback again for the coming run.
    TriggerStopTrace = false;
    for (auto& worker : ParsingThread) worker->SetSettings(withCRLF);
}

void TParsingMainThread::ResetAborting()
{
    // Picked up by Execute with the next lines it takes, which is when the unfinished block of the
    // old run is dropped.
    newRun_ = true;
    bAbortAnalyise = false;
    bImpulseAbortAnalyise = false;
    for (auto& worker : ParsingThread) {
        worker->ClearAbort();
        // Results of the old run that were parsed but not delivered are thrown away.
        worker->DropBacklog();
    }
    {
        std::lock_guard<TCriticalSection> lock(LineQueueLock);
        endMarks_.clear();
    }
    // Numbers handed out so far become stale, so the fold does not wait for those whose results
    // were dropped. It comes before the abort is lifted, so that folding resumes with the reset in
    // place.
    ParsingStatisticThread->ResetSequence(nextSequence_);
    ParsingStatisticThread->ResetAborting();
    LineQueueChanged.notify_all();
}

void TParsingMainThread::AbortAnalysis()
{
    bAbortAnalyise = true;
    // The statistics and workers are told directly; clearing the queue and adding the closing
    // event is left to this object's own thread, which the notification wakes.
    ParsingStatisticThread->AbortAnalysis();
    for (auto& worker : ParsingThread) worker->AbortAnalysis();
    LineQueueChanged.notify_all();
}

int TParsingMainThread::GetCountOfParsingEvents()
{
    int sum = 0;
    for (auto& worker : ParsingThread) sum += worker->GetCountOfParsingEvents();
    return sum;
}

int TParsingMainThread::GetCountOfParsingLines()
{
    int sum;
    {
        std::lock_guard<TCriticalSection> lock(LineQueueLock);
        // Lines taken from the queue but not yet processed are included; both are read under the
        // lock under which Execute moves them.
        sum = int(LineQueue->Count() + takenLines_);
    }
    for (auto& worker : ParsingThread) sum += worker->GetCountOfParsingLines();
    return sum;
}

bool TParsingMainThread::ThreadIsIdle()
{
    // In pipeline order, so that work moving on from one stage to the next is never missed.
    {
        std::lock_guard<TCriticalSection> lock(LineQueueLock);
        if (LineQueue->Count() > 0 || takenLines_ > 0 || !endMarks_.empty() || takenMarks_ > 0) return false;
    }
    // Blocks cut but not yet handed to a worker. An unfinished block that still waits for more
    // lines does not count as work.
    if (heldBlocks_ > 0) return false;
    for (auto& worker : ParsingThread)
        if (!worker->IsIdle()) return false;
    return ParsingStatisticThread->ThreadIsIdle();
}

bool TParsingMainThread::WaitUntilIdle(std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    // Polls, and looks at the state before the clock, so a pipeline that is already idle gives
    // true even with a timeout of zero.
    while (!ThreadIsIdle()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void TParsingMainThread::QueueEndOfInput(const std::vector<std::string>& lastLines)
{
    {
        std::lock_guard<TCriticalSection> lock(LineQueueLock);
        for (const std::string& line : lastLines) LineQueue->Add(line);
        // A mark is the number of lines ahead of it in the queue: 5 waiting lines and 2 last ones
        // give 7. Lines and marks are added and taken under the same lock, so the numbers stay
        // right.
        endMarks_.push_back(LineQueue->Count());
    }
    LineQueueChanged.notify_all();
}

void TParsingMainThread::EndOfInput()
{
    // A block is normally closed by the header of the next event; the last one has none and is
    // closed here.
    if (!ExtractedTextList.Empty()) AddToEventList();
    SendBatch();
    TraceStopped = true;
    ++endsOfInput_;
}

void TParsingMainThread::Execute()
{
    TTraceLines batch;
    std::vector<size_t> marks;
    while (!Terminated()) {
        if (!WaitForSignal()) continue;
        try {
            {
                std::unique_lock<TCriticalSection> lock(LineQueueLock);
                LineQueueChanged.wait_for(lock, std::chrono::milliseconds(50), [&] {
                    return Terminated() || LineQueue->Count() > 0 || !endMarks_.empty() ||
                           (bAbortAnalyise && !bImpulseAbortAnalyise);
                });
                if (Terminated()) break;
                if (bAbortAnalyise) {
                    // Lines that arrive while an abort stands (a trace tool still writing) are
                    // dropped, so nothing piles up until the next run.
                    if (bImpulseAbortAnalyise) {
                        LineQueue->Clear();
                        endMarks_.clear();
                    }
                } else {
                    // Take every waiting line in one step; the queue is never shortened from
                    // the front.
                    batch.Clear();
                    LineQueue->Swap(batch);
                    // Set while the lock is held, so the lines are counted either in the queue or
                    // as taken.
                    takenLines_ = batch.Count();
                    marks.clear();
                    marks.swap(endMarks_);
                    takenMarks_ = marks.size();
                    // A block left over from an earlier run (aborted, or a log without its stop
                    // line) is no part of this one.
                    if (newRun_.exchange(false)) ExtractedTextList.Clear();
                }
            }
            LineQueueChanged.notify_all();
            size_t mark = 0;
            const auto reachMarks = [&](size_t position) {
                for (; mark < marks.size() && marks[mark] <= position; ++mark, --takenMarks_) {
                    if (bAbortAnalyise) continue;
                    try {
                        EndOfInput();
                    } catch (const std::exception& e) {
                        ReportException("TParsingMainThread", e.what());
                    }
                }
            };
            for (size_t i = 0; i < batch.Count() && !Terminated(); ++i) {
                reachMarks(i);
                if (!bAbortAnalyise) {
                    try {
                        ProcessLine(batch, i);
                    } catch (const std::exception& e) {
                        ReportException("TParsingMainThread", e.what());
                    }
                }
                // Also for a line that was skipped or that failed, so the count comes down to zero
                // in any case.
                --takenLines_;
            }
            // For marks behind the last line, and for a pass that brought marks but no lines.
            reachMarks(batch.Count());
            // The blocks copied or hold what they need of the taken lines.
            batch.Clear();
            // Sends a batch that is not full, so that events do not lie here while the input
            // pauses.
            SendBatch();
            takenLines_ = 0;
            marks.clear();
            takenMarks_ = 0;
            if (bAbortAnalyise && !bImpulseAbortAnalyise) CarryOutAbort();
        } catch (const std::exception& e) {
            ReportException("TParsingMainThread", e.what());
        }
    }
}

namespace {
// Gives -1 for text that is no number or does not fit into 32 bits.
int SessionNumber(std::string_view text)
{
    const auto n = ParseTraceInteger(text);
    return n && *n >= INT32_MIN && *n <= INT32_MAX ? int(*n) : -1;
}

// Builds a record for an event that has no block of its own. Its time is that of the local clock,
// and the caller sets the ID.
RParsed SessionEvent(int traceId, const char* name)
{
    RParsed parsed;
    parsed.TimeStamp = Variant::fromDateTime(CurrentClock().now());
    parsed.TraceID = std::to_string(traceId);
    parsed.EventName = name;
    return parsed;
}
}  // namespace

void TParsingMainThread::ProcessLine(const TTraceLines& lines, size_t index)
{
    const std::string_view line = lines[index];
    if (Contains(line, "Trace session ID")) {
        // "Trace session ID " is 17 characters long. From "Trace session ID 5 started" remains "5
        // started", and the part up to the blank gives 5.
        const std::string_view rest = line.size() > 17 ? line.substr(17) : std::string_view();
        const int id = SessionNumber(rest.substr(0, rest.find(' ')));
        TraceSessionID = id;
        if (Contains(line, "started")) {
            // Event IDs start again with each session, and the start event itself takes 1.
            // Sequence numbers run on.
            currentEventId_ = 1;
            AddSessionEvent(SessionEvent(id, "Trace started"), true);
        } else {
            // Closes the last block first, so that it gets its sequence number before the stop
            // event does.
            if (!ExtractedTextList.Empty()) AddToEventList();
            SendBatch();
            TraceStopped = true;
            AddSessionEvent(SessionEvent(id, "Trace Stopped"), false);
        }
        return;
    }
    if (Contains(line, "--- Session")) {
        const std::vector<std::string> items = SplitTraceText(line, ' ');
        // The number is the third word, as in "--- Session 5".
        const int id = items.size() >= 3 ? SessionNumber(items[2]) : -1;
        AddSessionEvent(SessionEvent(id, "Trace suspended"), false);
        return;
    }
    // The header belongs to the block it opens: the finished block is passed on first, and the
    // line is added to the emptied one below.
    if (IsEventHeaderLine(line) && !ExtractedTextList.Empty()) AddToEventList();
    // Passing the block on may wait for a free worker, and an abort can come in during that time.
    if (bAbortAnalyise) return;
    // A line of a chunk of its own stays there, shared with the raw output: a statement line of
    // many megabytes is not copied once more into the block.
    if (line.size() > TTraceLines::kChunkBytes)
        ExtractedTextList.AddHeld(line, lines.LineHolder(index));
    else
        ExtractedTextList.Add(line);
}

void TParsingMainThread::AddSessionEvent(RParsed parsed, bool sessionStart)
{
    const uint64_t sequence = nextSequence_++;
    // Has to precede the adding of the event. Otherwise the statistics thread could fold past this
    // number before it knows of the clear.
    if (sessionStart) ParsingStatisticThread->ClearData(sequence);
    {
        std::lock_guard<TCriticalSection> lock(ParsedLock);
        parsed.ID = currentEventId_++;
        // The number is used up in either case, so without a record it has to be entered as a gap.
        if (RawOutputOnly) ParsedList->AddGap(sequence);
        else ParsedList->AddSequenced(parsed, sequence);
    }
    ParsingStatisticThread->Wake();
}

// With a limit of 10, blocks with IDs below 10 are dispatched. Later ones are dropped without
// taking a sequence number, so they leave no hole in the order.
void TParsingMainThread::AddToEventList()
{
    const int id = currentEventId_;
    if (FStopEvents < 1 || id < FStopEvents) DispatchEvent(ExtractedTextList, id);
    else if (!TriggerStopTrace.exchange(true) && StopTraceCallback) StopTraceCallback();
    ExtractedTextList.Clear();
}

void TParsingMainThread::DispatchEvent(TTraceBlock& block, int id)
{
    ++currentEventId_;
    // May move the block's contents out; the caller clears the block afterwards in either case.
    batch_.Add(block, id, nextSequence_++);
    ++heldBlocks_;
    if (batch_.Count() >= kBatchBlocks || batch_.Bytes() >= kBatchBytes) SendBatch();
}

// Offers the batch to the workers in turn and waits for as long as none takes it, which slows the
// reading down to the speed of the parsing. If the thread is asked to end, the batch stays unsent.
void TParsingMainThread::SendBatch()
{
    if (batch_.Empty()) return;
    // Shared with no other thread; it is there because the wait needs a lock. A notification can
    // therefore slip by, and the time limit of the wait makes up for that.
    std::mutex waitMutex;
    while (!Terminated()) {
        const int workers = int(ParsingThread.size());
        for (int tried = 0; tried < workers; ++tried) {
            TParsingThread& worker = *ParsingThread[size_t(CurrentParsingThread - 1)];
            const bool taken = worker.TryEnqueue(batch_);
            // Moves on after a refusal as well as after a success. With three workers the turn
            // goes 1, 2, 3 and back to 1.
            CurrentParsingThread = CurrentParsingThread % workers + 1;
            if (taken) {
                batch_ = TBlockBatch();
                // Set back after the worker has counted the blocks as queued, so a check for
                // idleness finds them in one place or the other.
                heldBlocks_ = 0;
                return;
            }
        }
        // Every queue full or every lock busy: wait until a worker has taken a batch.
        std::unique_lock<std::mutex> lock(waitMutex);
        dispatchSpace_.wait_for(lock, std::chrono::milliseconds(1));
    }
}

// Runs on the main parsing thread, once for each abort: it empties the raw output and the waiting
// lines and adds a closing event.
void TParsingMainThread::CarryOutAbort()
{
    std::lock_guard<TCriticalSection> raw(RawOutputLock);
    // Marks the abort as carried out. From now on Execute drops arriving lines instead of coming
    // here again.
    bImpulseAbortAnalyise = true;
    RawOutputList->Clear();
    TraceStopped = true;
    RParsed parsed = SessionEvent(TraceSessionID, "Trace Aborted");
    {
        std::lock_guard<TCriticalSection> lines(LineQueueLock);
        LineQueue->Clear();
        endMarks_.clear();
    }
    const uint64_t sequence = nextSequence_++;
    {
        std::lock_guard<TCriticalSection> events(ParsedLock);
        // The ID follows from the length of the list and not from currentEventId_, which is left
        // as it is.
        parsed.ID = ParsedList->Count() + 1;
        if (RawOutputOnly) ParsedList->AddGap(sequence);
        else ParsedList->AddSequenced(parsed, sequence);
    }
    ParsingStatisticThread->Wake();
}
