#pragma once
// The small text rules the trace parser is built from. Trace text is kept as the bytes the trace
// tool wrote (statement texts come in the connection's character set), so every rule here works on
// bytes and nothing is decoded on the way.
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using TDigest = std::array<uint8_t, 16>;

// MD5 (RFC 1321) of the bytes, and the same as 32 lower-case hexadecimal digits.
TDigest Md5Digest(std::string_view bytes);
std::string Md5Hex(std::string_view bytes);

// A line-parser failure: it ends the parsing of one event, the event is still recorded.
class TraceFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Leading and trailing characters of code 32 or less removed.
std::string_view TrimText(std::string_view text);
inline bool IsBlankLine(std::string_view line) { return TrimText(line).empty(); }
inline bool Contains(std::string_view text, std::string_view part) { return text.find(part) != text.npos; }

// Optional leading blanks, an optional sign and decimal digits, within 64 bits; nothing else.
std::optional<int64_t> ParseTraceInteger(std::string_view text);
// As ParseTraceInteger, raising TraceFormatError when the text is no integer.
int64_t RequireTraceInteger(std::string_view text);

// Cut at every occurrence of the separator. Items keep their blanks; an empty text gives no item,
// a trailing separator a last empty item; an item that begins with a double quote runs to the next
// single double quote (a doubled one stands for one) and loses its quotes.
std::vector<std::string> SplitTraceText(std::string_view text, char separator);

// The text after the last "\", "/" or ":" of a path; raises TraceFormatError for a path holding
// characters no file path may hold.
std::string FileNamePart(std::string_view path);

// More than 12 characters, "-" at the 5th and 8th, "T" at the 11th: an ISO-8601 time stamp opens it.
bool IsEventHeaderLine(std::string_view line);
// At least 10 characters with "ms" at the 9th and 10th (untrimmed): the tool's "%7d ms" column.
bool IsPerformanceLine(std::string_view line);
inline bool IsCaretLine(std::string_view line) { return Contains(line, "^^^^^^^^^^^^^^^^^^^^"); }
inline bool IsSeparatorLine(std::string_view line) { return Contains(line, "-------------------"); }
inline bool IsRecordsLine(std::string_view line) { return Contains(line, "records fetched"); }
// "Restarted N time(s)", written by 4.0 and later servers after an update conflict.
bool IsRestartedLine(std::string_view line);
// A parameter line: "paramN = ...", or the "...N more arguments skipped..." tail of the list.
bool IsParameterLine(std::string_view line);
// A parameter line whose quoted string value goes on in the following lines.
bool OpensMultiLineValue(std::string_view line);
// The header of a table-statistics block ("Table ... Natural Index ...").
bool IsTableHeaderLine(std::string_view line);

// The time stamp of a header line as a day count (days since 1899-12-30). A stamp without a zone
// is the server's local time and is taken at face value; one with a zone is moved to local time.
// Raises TraceFormatError when the text is no ISO-8601 date-time.
double ParseTraceTimeStamp(std::string_view text);

// Every CR LF pair replaced by one blank.
std::string ReplaceCRLFWithBlank(std::string text);

// A view shows at most this much of one text (a line of the raw view, a grid cell); the lists and
// their exports keep it whole. One 50 MB statement would otherwise hold the window for seconds.
inline constexpr size_t kTraceViewTextBytes = 64 * 1024;
// How much of a UTF-8 text a view shows before its "…" when the text is longer than
// kTraceViewTextBytes (or is known to be cut already): the most that leaves room for the mark's
// three bytes, ending at a character boundary.
size_t TraceViewCutEnd(std::string_view text);
// The text as a view shows it: whole, or cut at TraceViewCutEnd and marked with "…".
std::string_view TraceViewText(std::string_view text, std::string& cutStorage);
// The start of a text that TraceViewText needs to show it exactly as it shows the whole text: all
// of a text shown whole, else one byte more than a view shows, so that it still counts as cut.
// A list that keeps its texts packed hands only this much to a view.
inline constexpr size_t kTraceViewPrefixBytes = kTraceViewTextBytes + 1;

// The well-formed UTF-8 character at the start of `bytes` (no overlong form, no surrogate,
// nothing past U+10FFFF): its length, with its code point in `code`; 0 when none starts there.
inline size_t Utf8CharacterAt(std::string_view bytes, char32_t& code)
{
    if (bytes.empty()) return 0;
    const unsigned char lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                         : 0;
    if (length == 0 || bytes.size() < length) return 0;
    char32_t c = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80) return 0;
        c = c << 6 | (next & 0x3F);
    }
    static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
    code = c;
    return length;
}
// Whether the bytes are well-formed UTF-8, character by character as Utf8CharacterAt reads them.
bool IsValidUtf8(std::string_view bytes);
// Text in a connection's character set (as the server names it in an attachment line, e.g.
// "ISO88591", "WIN1252") as UTF-8. Valid UTF-8 stays as it is; a set without an iconv counterpart,
// or bytes it cannot read, give each byte as the code point of its value, so no byte is lost.
std::string TraceTextToUtf8(std::string_view bytes, std::string_view charset);
// The character set of an attachment line ("... (ATT_n, user, CHARSET, protocol)"), or "".
std::string AttachmentLineCharset(std::string_view line);
