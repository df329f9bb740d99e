/*
 * Turns a mail held as fields and parts into the text that goes over SMTP. MimeMessage::render
 * writes the headers, then the parts between boundary lines, and leaves each part to renderPart.
 * Header values pass through checkAddress, encodeHeaderText or quotedParameter so that their
 * content cannot break the header lines. Callers prepare their input with splitAddressList and
 * joinCrlf, as part data that is not base64 is written almost unchanged.
 */
#include "shell/MimeMessage.h"

#include <openssl/rand.h>

#include <cstdio>
#include <ctime>

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encodes without line breaks. Three bytes become four characters; a rest of one or two bytes is
// padded with "=", so "M" gives "TQ==" and "Ma" gives "TWE=". The casts to unsigned char keep
// bytes above 0x7f from being sign-extended into the neighbouring bits.
std::string base64(const std::string& in)
{
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                           static_cast<unsigned char>(in[i + 2]);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < in.size() ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// True when the text can stand in a header as it is. Control characters, line breaks included, and
// non-ASCII bytes need encoding. So does a literal "=?", which a mail reader could take for the
// start of an encoded word.
bool isPlainHeaderText(const std::string& s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c >= 0x7f) return false;
    return s.find("=?") == std::string::npos;
}

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// The prefix contains "_", which is not in the base64 alphabet, so a base64 part cannot contain
// the boundary. The hex digits make it differ from mail to mail.
std::string boundary()
{
    unsigned char bytes[12];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        for (auto& b : bytes) b = static_cast<unsigned char>(std::rand());
    char buf[40];
    std::string hex;
    for (unsigned char b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        hex += buf;
    }
    return "=_varkest_" + hex;
}

std::string rfc5322Date()
{
    char buf[64];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // The names are fixed English ones because the mail format demands them, whatever the locale
    // of the program.
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The offset is held in minutes, with the sign printed apart: -12600 seconds become -210
    // minutes and then "-0330".
    const long offset = tm.tm_gmtoff / 60;
    std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+',
                  std::labs(offset) / 60, std::labs(offset) % 60);
    return buf;
}

std::string addressList(const std::vector<std::string>& addresses)
{
    std::string out;
    for (const auto& a : addresses) {
        checkAddress(a);
        // Puts one address on a line; the leading space marks the next line as a continuation of
        // the same header.
        if (!out.empty()) out += ",\r\n ";
        out += a;
    }
    return out;
}

// Escapes quotes and backslashes and drops control characters, so the value cannot end the quoted
// string or the header line early. Non-ASCII bytes pass unchanged.
std::string quotedParameter(const std::string& value)
{
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
    return out + "\"";
}

std::string renderPart(const MimePart& p)
{
    std::string out = "Content-Type: " + p.contentType;
    if (!p.charset.empty()) out += "; charset=\"" + p.charset + "\"";
    if (!p.fileName.empty()) out += ";\r\n\tname=" + quotedParameter(p.fileName);
    out += "\r\n";
    if (!p.transferEncoding.empty()) out += "Content-Transfer-Encoding: " + p.transferEncoding + "\r\n";
    if (!p.contentId.empty()) out += "Content-ID: <" + p.contentId + ">\r\n";
    if (!p.disposition.empty()) {
        out += "Content-Disposition: " + p.disposition;
        if (!p.fileName.empty()) out += ";\r\n\tfilename=" + quotedParameter(p.fileName);
        out += "\r\n";
    }
    // The empty line ends the part's headers and must be there even when the data is empty.
    out += "\r\n";
    if (p.transferEncoding == "base64")
        out += base64Lines(p.data);
    else {
        out += p.data;
        // Closes an unfinished last line. With empty data the test sees the line end of the
        // headers and adds nothing.
        if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
    }
    return out;
}

}  // namespace

// Splits at semicolons and commas, trims blanks and skips empty entries: "a@x; ,b@y" gives "a@x"
// and "b@y". Quotes have no special meaning, so a comma within a quoted name splits too.
std::vector<std::string> splitAddressList(const std::string& list)
{
    std::vector<std::string> out;
    std::string current;
    for (char c : list) {
        if (c == ';' || c == ',') {
            if (!trim(current).empty()) out.push_back(trim(current));
            current.clear();
        } else
            current += c;
    }
    if (!trim(current).empty()) out.push_back(trim(current));
    return out;
}

// Accepts a bare address only: a form with a name and angle brackets is refused, as are blanks,
// line breaks and the list separators. Bytes above 0x7f are let through, and beyond the "@" the
// structure is not examined.
void checkAddress(const std::string& address)
{
    if (address.empty()) throw MailError("Leere E-Mail-Adresse");
    for (unsigned char c : address)
        if (c < 0x21 || c == 0x7f || c == '<' || c == '>' || c == '"' || c == ',' || c == ';')
            throw MailError("Ungültige E-Mail-Adresse: " + address);
    if (address.find('@') == std::string::npos) throw MailError("Ungültige E-Mail-Adresse: " + address);
}

std::string encodeHeaderText(const std::string& text)
{
    if (isPlainHeaderText(text)) return text;
    // Encoded words of at most 75 characters, cut at UTF-8 character boundaries.
    const size_t maxRaw = 45;
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = std::min(text.size(), i + maxRaw);
        while (end < text.size() && end > i && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        // Only continuation bytes in the whole window means the text is not valid UTF-8. Cutting
        // at the full length then keeps the loop moving forward.
        if (end == i) end = std::min(text.size(), i + maxRaw);
        // Words go on folded lines; readers drop the white space between adjacent encoded words,
        // so no blank appears in the text.
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + base64(text.substr(i, end - i)) + "?=";
        i = end;
    }
    return out;
}

// An encoded word is not recognised inside quotes, so only plain names are quoted.
std::string encodeDisplayName(const std::string& name)
{
    if (isPlainHeaderText(name)) return quotedParameter(name);
    return encodeHeaderText(name);
}

// Lines hold at most 76 characters, the MIME limit: 100 bytes encode to 136 characters, giving
// lines of 76 and 60. Empty data gives no line at all.
std::string base64Lines(const std::string& data)
{
    const std::string encoded = base64(data);
    std::string out;
    for (size_t i = 0; i < encoded.size(); i += 76) out += encoded.substr(i, 76) + "\r\n";
    return out;
}

// Ends each entry with CR LF and adds the CR to a bare line feed inside an entry: "a\nb" becomes
// "a\r\nb\r\n". Existing CR LF pairs stay as they are.
std::string joinCrlf(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& line : lines) {
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\n' && (i == 0 || line[i - 1] != '\r')) out += '\r';
            out += line[i];
        }
        out += "\r\n";
    }
    return out;
}

// Throws MailError for an invalid sender, reply or listed address, so no partial text is returned.
// The Date header and the boundary are made anew on each call, so two calls give different texts.
std::string MimeMessage::render() const
{
    checkAddress(fromAddress);
    std::string out;
    out += "From: " + (fromName.empty() ? std::string() : encodeDisplayName(fromName) + " ") + "<" + fromAddress +
           ">\r\n";
    if (!replyTo.empty()) {
        checkAddress(replyTo);
        out += "Reply-To: " + replyTo + "\r\n";
    }
    if (!to.empty()) out += "To: " + addressList(to) + "\r\n";
    if (!cc.empty()) out += "Cc: " + addressList(cc) + "\r\n";
    out += "Subject: " + encodeHeaderText(subject) + "\r\n";
    out += "Date: " + rfc5322Date() + "\r\n";
    if (priority != 3) out += "X-Priority: " + std::to_string(priority) + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    // The same boundary must appear in the header, before each part and, with two more dashes, at
    // the end.
    const std::string b = boundary();
    out += "Content-Type: " + contentType + contentTypeParameters + "; charset=\"UTF-8\";\r\n\tboundary=\"" + b +
           "\"\r\n";
    if (!transferEncoding.empty()) out += "Content-Transfer-Encoding: " + transferEncoding + "\r\n";
    // Text before the first boundary is ignored by MIME readers and seen only in programs that do
    // not know multipart mails.
    out += "\r\nThis is a multi-part message in MIME format\r\n";
    for (const auto& part : parts) out += "\r\n--" + b + "\r\n" + renderPart(part);
    out += "\r\n--" + b + "--\r\n";
    return out;
}
