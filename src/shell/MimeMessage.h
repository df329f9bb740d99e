#pragma once
// Builds the text of one mail (RFC 5322 with MIME, CRLF line ends). Headers are built so that
// no value can add a header of its own: texts go into RFC 2047 encoded words, addresses are
// refused when they hold control characters.
#include <stdexcept>
#include <string>
#include <vector>

class MailError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MimePart {
    std::string contentType;           // e.g. "text/plain"
    std::string charset;               // empty: none
    std::string transferEncoding;      // "base64" or "8bit"
    std::string disposition;           // "inline", "attachment" or empty
    std::string fileName;              // empty: none
    std::string contentId;             // empty: none
    std::string data;                  // the raw (not yet encoded) content
};

struct MimeMessage {
    std::string fromName;
    std::string fromAddress;
    std::string replyTo;
    std::vector<std::string> to;
    std::vector<std::string> cc;
    std::string subject;
    int priority = 3;                  // 1 highest .. 5 lowest; 3 writes no header
    std::string contentType = "multipart/mixed";
    std::string contentTypeParameters; // extra "; name=value" text after the type
    std::string transferEncoding;      // of the message itself; empty: none
    std::vector<MimePart> parts;

    std::string render() const;
};

// "a@b.c; d@e.f" or with "," → the single addresses, trimmed, empty entries dropped.
std::vector<std::string> splitAddressList(const std::string& list);
// Throws MailError when the address is empty or holds a control character, blank or angle bracket.
void checkAddress(const std::string& address);
// RFC 2047 "B" encoded words for a header text; plain ASCII without specials stays as it is.
std::string encodeHeaderText(const std::string& text);
// A display name: quoted string when ASCII, encoded words otherwise.
std::string encodeDisplayName(const std::string& name);
std::string base64Lines(const std::string& data);  // 76-character lines, CRLF ends
// Lines joined with CRLF, LF-only line ends in the text turned into CRLF.
std::string joinCrlf(const std::vector<std::string>& lines);
