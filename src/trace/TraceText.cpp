/*
 * Turns the raw bytes of trace output into the values a line parser needs: digests, trimmed and
 * split text, integers, time stamps, line kinds and UTF-8 for display. The functions keep no state
 * between calls apart from one digest context per thread. Malformed stamps and paths raise
 * TraceFormatError with the text in question, while the line tests just answer false. Text in a
 * foreign character set goes through TraceTextToUtf8, which tries the bytes as UTF-8, then the
 * named set through iconv, then a byte-by-byte fallback.
 */
#include "trace/TraceText.h"

#include <iconv.h>

#include <openssl/evp.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/Variant.h"

namespace {

// The MD5 implementation is fetched once per thread: an implicit fetch at every digest takes the
// provider store's lock, which sixteen workers digesting every event would queue on.
struct DigestContext {
    // Either pointer may be null after a failed fetch or allocation; Md5Digest tests both before
    // use, and the OpenSSL free functions accept null.
    EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~DigestContext()
    {
        EVP_MD_CTX_free(ctx);
        EVP_MD_free(md5);
    }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the two-digit field at offset `at`, for example "07" as 7. The bounds are tested first, so
// a stamp that ends early raises the error instead of being read past its end.
int TwoDigits(std::string_view s, size_t at)
{
    if (at + 2 > s.size() || !IsDigit(s[at]) || !IsDigit(s[at + 1]))
        throw TraceFormatError("not a time stamp: " + std::string(s));
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

}  // namespace

// The init call resets the thread's context, so a digest broken off by an earlier failure does not
// reach the next one. A failure raises a plain runtime_error, which a handler for TraceFormatError
// does not catch.
TDigest Md5Digest(std::string_view bytes)
{
    // One context per thread: sixteen workers digest every event name and statement text.
    thread_local DigestContext context;
    TDigest digest{};
    unsigned int length = 0;
    if (!context.ctx || !context.md5 || EVP_DigestInit_ex2(context.ctx, context.md5, nullptr) != 1 ||
        EVP_DigestUpdate(context.ctx, bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.ctx, digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("MD5 digest failed");
    return digest;
}

std::string Md5Hex(std::string_view bytes)
{
    static const char kHex[] = "0123456789abcdef";
    const TDigest digest = Md5Digest(bytes);
    std::string hex(32, '0');
    // Each byte gives two digits, high half first: 0x3F becomes "3f".
    for (size_t i = 0; i < digest.size(); ++i) {
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 15];
    }
    return hex;
}

std::string_view TrimText(std::string_view text)
{
    // Compared as unsigned, since with a signed char the bytes from 0x80 up would be negative and
    // count as blank. The result is a view into the argument's bytes and must not outlive them.
    size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
    return text.substr(begin, end - begin);
}

std::optional<int64_t> ParseTraceInteger(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Blanks alone or a lone sign leave no digit to read.
    if (i == text.size()) return std::nullopt;
    uint64_t value = 0;
    // The magnitude is collected unsigned, and a negative one may be larger by one:
    // 9223372036854775808 is accepted only with a minus sign.
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i])) return std::nullopt;
        const unsigned digit = unsigned(text[i] - '0');
        // Tested before multiplying, so that value * 10 + digit cannot pass the limit. For a
        // positive number and digit 8 the quotient is 922337203685477579, so 922337203685477580
        // followed by 8 is refused, while followed by 7 it fits.
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // Unsigned subtraction wraps, so the smallest 64-bit integer comes out without a signed
    // overflow.
    return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

int64_t RequireTraceInteger(std::string_view text)
{
    if (auto value = ParseTraceInteger(text)) return *value;
    throw TraceFormatError("not an integer: " + std::string(text));
}

// Walks the text once and adds an item on each pass. With a comma as separator, a,"b,""c""", gives
// three items: a, then b,"c", then an empty one.
std::vector<std::string> SplitTraceText(std::string_view text, char separator)
{
    std::vector<std::string> items;
    size_t i = 0;
    while (i < text.size()) {
        std::string item;
        if (text[i] == '"') {
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    // A quote not followed by another closes the item. If none comes, the item
                    // takes the rest of the text and is still added.
                    ++i;
                    break;
                }
                item += text[i++];
            }
            items.push_back(std::move(item));
            if (i < text.size() && text[i] == separator) {
                ++i;
                // The loop is about to end, so the empty item behind a trailing separator has to
                // be added here.
                if (i == text.size()) items.emplace_back();
            }
            continue;
        }
        const size_t next = text.find(separator, i);
        if (next == text.npos) {
            items.emplace_back(text.substr(i));
            break;
        }
        items.emplace_back(text.substr(i, next - i));
        i = next + 1;
        if (i == text.size()) items.emplace_back();
    }
    return items;
}

std::string FileNamePart(std::string_view path)
{
    // The whole path is checked, not just the part returned. The unsigned value keeps bytes from
    // 0x80 up, as in non-ASCII names, from counting as control characters.
    for (char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || c == '"' || c == '<' || c == '>' || c == '|')
            throw TraceFormatError("not a file path: " + std::string(path));
    }
    // A path that ends in one of these three characters gives an empty name.
    const size_t cut = path.find_last_of("\\/:");
    return std::string(cut == path.npos ? path : path.substr(cut + 1));
}

bool IsEventHeaderLine(std::string_view line)
{
    // The length test comes first and keeps the fixed positions inside the line. Digits are not
    // looked at, so a line that passes here can still make ParseTraceTimeStamp throw.
    return line.size() > 12 && line[4] == '-' && line[7] == '-' && line[10] == 'T';
}

bool IsPerformanceLine(std::string_view line)
{
    return line.size() >= 10 && line[8] == 'm' && line[9] == 's';
}

bool IsRestartedLine(std::string_view line)
{
    const std::string_view t = TrimText(line);
    // With position 0, rfind looks only at the start of the text, which makes it a prefix test.
    return t.rfind("Restarted ", 0) == 0 && Contains(t, "time(s)");
}

bool IsParameterLine(std::string_view line)
{
    const std::string_view t = TrimText(line);
    if (t.rfind("param", 0) == 0) {
        // Counting starts behind the five letters of "param", and i > 5 demands at least one
        // digit: "param12 = x" passes, "param = x" does not.
        size_t i = 5;
        while (i < t.size() && IsDigit(t[i])) ++i;
        return i > 5 && t.substr(i).rfind(" = ", 0) == 0;
    }
    return t.rfind("...", 0) == 0 && Contains(t, "more arguments skipped");
}

bool OpensMultiLineValue(std::string_view line)
{
    if (!IsParameterLine(line)) return false;
    const std::string_view t = TrimText(line);
    const size_t open = t.find(", \"");
    if (open == t.npos) return false;
    const std::string_view value = t.substr(open + 2);
    // The value begins with its opening quote. A value of one character is that quote alone, which
    // must not pass for the closing one.
    return value.size() < 2 || value.back() != '"';
}

bool IsTableHeaderLine(std::string_view line)
{
    return Contains(line, "Table") && Contains(line, "Natural") && Contains(line, "Expunge");
}

double ParseTraceTimeStamp(std::string_view s)
{
    // yyyy-mm-ddThh:nn:ss[.fraction][Z|+hh:mm|-hh:mm]
    if (s.size() < 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
        throw TraceFormatError("not a time stamp: " + std::string(s));
    const int year = TwoDigits(s, 0) * 100 + TwoDigits(s, 2);
    const int month = TwoDigits(s, 5), day = TwoDigits(s, 8);
    const int hour = TwoDigits(s, 11), minute = TwoDigits(s, 14), second = TwoDigits(s, 17);
    size_t i = 19;
    int msec = 0;
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        ++i;
        int digits = 0;
        while (i < s.size() && IsDigit(s[i])) {
            // Digits past the third are dropped, not rounded: .1239 gives 123.
            if (digits < 3) msec = msec * 10 + (s[i] - '0');
            ++digits;
            ++i;
        }
        if (digits == 0) throw TraceFormatError("not a time stamp: " + std::string(s));
        // A short fraction is scaled up to milliseconds: .5 goes from 5 through 50 to 500.
        for (; digits < 3; ++digits) msec *= 10;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        throw TraceFormatError("not a time stamp: " + std::string(s));
    if (i == s.size()) return encodeDateTime(year, month, day, hour, minute, second, msec);

    int offsetMinutes = 0;
    if (s[i] == 'Z' && i + 1 == s.size()) {
        offsetMinutes = 0;
    } else if ((s[i] == '+' || s[i] == '-') && (s.size() == i + 6 || s.size() == i + 5 || s.size() == i + 3)) {
        const int sign = s[i] == '-' ? -1 : 1;
        const int oh = TwoDigits(s, i + 1);
        // The length tells the zone forms apart: minutes start at i + 4 in +hh:mm and at i + 3 in
        // +hhmm, and +hh has none.
        const size_t mAt = s.size() == i + 6 ? i + 4 : i + 3;
        const int om = s.size() == i + 3 ? 0 : TwoDigits(s, mAt);
        offsetMinutes = sign * (oh * 60 + om);
    } else {
        throw TraceFormatError("not a time stamp: " + std::string(s));
    }
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    // timegm reads the fields as UTC although they hold the stamp's own wall time, so the offset
    // is taken away to get the instant: 12:00 at +02:00 is 720 - 120 = 600 minutes, or 10:00 UTC.
    // Offsets are whole minutes, so the milliseconds bypass this step.
    const time_t instant = timegm(&utc) - time_t(offsetMinutes) * 60;
    std::tm local{};
    localtime_r(&instant, &local);
    return encodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, msec);
}

std::string ReplaceCRLFWithBlank(std::string text)
{
    // In place: the text only shrinks, and a statement of many megabytes is not built twice.
    size_t at = text.find("\r\n");
    if (at == text.npos) return text;
    // The write position never passes the read position, so no unread byte is overwritten. A CR or
    // LF standing alone is copied as it is.
    size_t to = at;
    while (at < text.size()) {
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
            text[to++] = ' ';
            at += 2;
        } else {
            text[to++] = text[at++];
        }
    }
    text.resize(to);
    return text;
}

size_t TraceViewCutEnd(std::string_view text)
{
    // The cut lies at 65536 - 3 = 65533 bytes at most. While the byte at the cut is a continuation
    // byte (10xxxxxx), it moves back, so that it falls before a lead byte and splits no character.
    size_t end = std::min(text.size(), kTraceViewTextBytes - 3);
    while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}

std::string_view TraceViewText(std::string_view text, std::string& cutStorage)
{
    if (text.size() <= kTraceViewTextBytes) return text;
    // A cut text is returned as a view into cutStorage, which must then outlive the view and stay
    // unchanged; an uncut one still points into the argument's bytes.
    cutStorage.assign(text.substr(0, TraceViewCutEnd(text))).append("\xE2\x80\xA6");
    return cutStorage;
}

bool IsValidUtf8(std::string_view bytes)
{
    char32_t code;
    for (size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t length = Utf8CharacterAt(bytes.substr(i), code);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

namespace {

// The server's name of a character set, without "_" or "-" and in upper case, to glibc's.
std::string IconvName(std::string_view charset)
{
    // WIN1252 becomes CP1252, DOS437 becomes CP437, and both ISO88591 and ISO_8859_1 become
    // ISO-8859-1. A name that fits no rule gives an empty string, on which TraceTextToUtf8 skips
    // iconv.
    std::string key;
    for (char c : charset)
        if (c != '_' && c != '-' && c != ' ')
            key += c >= 'a' && c <= 'z' ? char(c - 32) : c;
    if (key.rfind("ISO8859", 0) == 0 && key.size() > 7)
        return "ISO-8859-" + key.substr(7);
    if (key.rfind("WIN", 0) == 0 && key.size() == 7)
        return "CP" + key.substr(3);
    if ((key.rfind("DOS", 0) == 0 && key.size() == 6) )
        return "CP" + key.substr(3);
    static const struct {
        const char* server;
        const char* iconv;
    } names[] = {{"KOI8R", "KOI8-R"}, {"KOI8U", "KOI8-U"},     {"SJIS0208", "SHIFT_JIS"}, {"EUCJ0208", "EUC-JP"},
                 {"BIG5", "BIG5"},    {"GB2312", "GB2312"},    {"KSC5601", "EUC-KR"},     {"GBK", "GBK"},
                 {"GB18030", "GB18030"}, {"CP943C", "CP943C"}, {"TIS620", "TIS-620"},     {"CYRL", "CP1251"}};
    for (const auto& name : names)
        if (key == name.server)
            return name.iconv;
    return {};
}

std::string BytesAsCodePoints(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const unsigned char c : bytes) {
        if (c < 0x80) {
            out += char(c);
        } else {
            // Values 0x80 to 0xFF take two bytes in UTF-8: 0xE9 becomes C3 A9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::optional<std::string> Converted(std::string_view bytes, const std::string& from)
{
    iconv_t cd = ::iconv_open("UTF-8", from.c_str());
    if (cd == iconv_t(-1))
        return std::nullopt;
    std::string out(bytes.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* to = out.data();
    size_t toLeft = out.size();
    // iconv advances both pointers and counts down what is left, so the size of the buffer less
    // toLeft is the length written.
    const size_t result = ::iconv(cd, &in, &inLeft, &to, &toLeft);
    ::iconv_close(cd);
    // An invalid or incomplete sequence fails the whole conversion, so no partly converted text is
    // returned.
    if (result == size_t(-1) || inLeft != 0)
        return std::nullopt;
    out.resize(out.size() - toLeft);
    return out;
}

}  // namespace

std::string TraceTextToUtf8(std::string_view bytes, std::string_view charset)
{
    // Tested before the character set is looked at, so text that is UTF-8 already is not converted
    // a second time.
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    const std::string from = IconvName(charset);
    if (!from.empty())
        if (auto text = Converted(bytes, from))
            return *text;
    return BytesAsCodePoints(bytes);
}

std::string AttachmentLineCharset(std::string_view line)
{
    const size_t open = line.find(" (ATT_");
    if (open == line.npos)
        return {};
    // Skipping the blank and the bracket starts the split at ATT_. "(ATT_7, BOB, WIN1252, TCPv4)"
    // gives four items, the third with a leading blank that the trim removes; another number of
    // items gives an empty string.
    const std::vector<std::string> items = SplitTraceText(line.substr(open + 2), ',');
    return items.size() == 4 ? std::string(TrimText(items[2])) : std::string();
}
