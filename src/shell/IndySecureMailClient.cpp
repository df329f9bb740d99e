/*
 * Sends one mail over SMTP with libcurl and turns each failure it detects into an exception.
 * SendEmail first has buildMime assemble the whole message in memory, then checks recipients,
 * server, port and log-in, and only then opens a connection, so bad input costs no network
 * traffic. The finished text goes to libcurl through readUpload, while abortWhenCancelled lets
 * another thread end the wait. The fields of TSSLEmail must be filled before the call, since they
 * are read during it.
 */
#include "shell/IndySecureMailClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {


// The global set-up of libcurl must not run twice at the same time. The once flag makes concurrent
// senders wait until the first has finished it.
void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Read position in a message that stays owned by SendEmail. The string must outlive the transfer,
// as only its address is kept.
struct Upload {
    const std::string* text;
    size_t offset = 0;
};

// Hands libcurl the next piece of the message, at most size * count bytes. With 100 bytes left and
// room for 64, the calls return 64, 36 and then 0, which tells libcurl that the data has ended.
size_t readUpload(char* buffer, size_t size, size_t count, void* userdata)
{
    auto* up = static_cast<Upload*>(userdata);
    const size_t room = size * count;
    const size_t n = std::min(room, up->text->size() - up->offset);
    std::copy_n(up->text->data() + up->offset, n, buffer);
    up->offset += n;
    return n;
}

// libcurl asks this during every wait and transfer, at least about once a second.
int abortWhenCancelled(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A null flag means the send cannot be cancelled. A non-zero result makes curl_easy_perform
    // return CURLE_ABORTED_BY_CALLBACK, which SendEmail turns into MailCancelled.
    const auto* cancel = static_cast<const std::atomic<bool>*>(clientp);
    return cancel && cancel->load() ? 1 : 0;
}

// Binary mode keeps the bytes as they are on disk. An empty file gives an empty string, not an
// error.
std::string readWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw MailError("Die Datei kann nicht gelesen werden: " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) throw MailError("Die Datei kann nicht gelesen werden: " + path.string());
    return s.str();
}

// Looks only in the folder itself, not below it, and compares the extension case-sensitively. An
// empty or missing folder gives an empty list, so the mail goes out without attachments. The order
// of the files is whatever the file system delivers.
std::vector<std::filesystem::path> crashReportFiles(const std::string& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().extension() == ".el") files.push_back(entry.path());
    return files;
}

// Relies on the order of the enumeration: mpHighest gives 1, mpNormal 3, mpLowest 5.
// MimeMessage::render leaves the priority header out for 3.
int priorityNumber(TIdMessagePriority p)
{
    return static_cast<int>(p) + 1;
}

// Owns the handle and the recipient list, so both are released when SendEmail throws. libcurl does
// not copy the list, which therefore has to live until the transfer is over.
struct CurlHandle {
    CURL* curl = curl_easy_init();
    curl_slist* recipients = nullptr;
    ~CurlHandle()
    {
        curl_slist_free_all(recipients);
        if (curl) curl_easy_cleanup(curl);
    }
};

}  // namespace

std::vector<std::string> filterAlarmPageLines(const std::vector<std::string>& lines)
{
    if (lines.size() < 28)
        throw MailError("Der Text der Alarm-Mail ist zu kurz (" + std::to_string(lines.size()) + " Zeilen)");
    std::vector<std::string> kept(lines.begin(), lines.begin() + 4);
    kept.insert(kept.end(), lines.begin() + 28, lines.end());
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [](const std::string& l) { return l.find("action:") != std::string::npos; }),
               kept.end());
    return kept;
}

TSSLEmail::TSSLEmail()
{
    SetDefaults();
}

TSSLEmail::TSSLEmail(const std::string& ASMTPServer, int ASMTPPort, const std::string& AUserName,
                     const std::string& APassword)
    : TSSLEmail()
{
    edSMTPServer = ASMTPServer;
    edSMTPPort = ASMTPPort;
    edUserName = AUserName;
    edPassword = APassword;
}

void TSSLEmail::SetDefaults()
{
    edSSLConnection = true;
    edPriority = TIdMessagePriority::mpNormal;
}

// Addresses are trimmed but not checked here, and one that stands in two lists comes back twice.
std::vector<std::string> TSSLEmail::recipients() const
{
    std::vector<std::string> all;
    for (const auto* list : {&edToEmail, &edCCEmail, &edBCCEmail})
        for (auto& a : splitAddressList(*list)) all.push_back(a);
    return all;
}

MimeMessage TSSLEmail::buildMime(int Typ) const
{
    MimeMessage m;
    m.fromName = edSenderName;
    m.fromAddress = edSenderEmail;
    m.replyTo = edSenderEmail;
    m.to = splitAddressList(edToEmail);
    m.cc = splitAddressList(edCCEmail);
    // BCC addresses are checked but not stored in the message, so the other recipients do not see
    // them. They reach the server only through recipients().
    for (const auto& a : splitAddressList(edBCCEmail)) checkAddress(a);
    m.subject = edSubject;
    m.priority = priorityNumber(edPriority);
    switch (Typ) {
    case 1:
        m.parts.push_back({"text/richtext", "UTF-8", "base64", "inline", "Alarmmessage.rtf", "", joinCrlf(edBody)});
        break;
    case 2:
        m.parts.push_back({"text/plain", "UTF-8", "base64", "inline", "", "", joinCrlf(edBody)});
        break;
    case 3: {
        // The body comes first, as a part of its own, so the message is a well-formed multipart
        // also when there are no crash-report files to attach.
        m.parts.push_back({"text/plain", "UTF-8", "8bit", "inline", "", "", joinCrlf(edBody)});
        for (const auto& file : crashReportFiles(exceptionFolder)) {
            const std::string name = file.filename().string();
            m.parts.push_back({"text/plain", "UTF-8", "base64", "inline", name, name, readWholeFile(file)});
        }
        m.contentType = "multipart/related; type=\"multipart/alternative\"";
        m.transferEncoding = "8bit";
        break;
    }
    case 4:
        m.parts.push_back({"text/html", "UTF-8", "base64", "inline", "", "", joinCrlf(filterAlarmPageLines(edBody))});
        break;
    default: throw MailError("Unbekannte Mail-Art " + std::to_string(Typ));
    }
    return m;
}

std::string TSSLEmail::BuildMessage(int Typ) const
{
    return buildMime(Typ).render();
}

// A message of 1 MiB with the default connect time-out gets 30000 + 60000 + 16 * 1000 = 106000 ms.
// Sizes below 64 KiB add nothing.
long TSSLEmail::totalTimeoutMs(size_t messageSize) const
{
    // The connect time-out, the dialogue with the server, and one second for every 64 KiB.
    return connectTimeoutMs + 60000 + static_cast<long>(messageSize / 65536) * 1000;
}

void TSSLEmail::SendEmail(int Typ)
{
    // Building first also checks the sender, To, CC and BCC addresses, so the envelope below is
    // made of addresses that have passed checkAddress.
    const std::string text = BuildMessage(Typ);
    const auto rcpts = recipients();
    if (rcpts.empty()) throw MailError("Keine Empfänger angegeben");
    if (edSMTPServer.empty()) throw MailError("Kein SMTP-Server angegeben");
    // The server name is pasted into a URL. These characters would end the host part or split it
    // differently, so they are refused.
    for (char c : edSMTPServer)
        if (static_cast<unsigned char>(c) <= 0x20 || c == '/' || c == '@' || c == '?' || c == '#')
            throw MailError("Ungültiger SMTP-Server: " + edSMTPServer);
    if (edSMTPPort <= 0 || edSMTPPort > 65535) throw MailError("Ungültiger SMTP-Port: " + std::to_string(edSMTPPort));

    // One filled credential is enough to count as a log-in, which then requires encryption.
    const bool wantsLogin = !edUserName.empty() || !edPassword.empty();
    if (wantsLogin && !edSSLConnection)
        throw MailError("Die Anmeldung am SMTP-Server ist nur über eine verschlüsselte Verbindung möglich");

    initialiseCurlOnce();
    CurlHandle h;
    if (!h.curl) throw MailError("Der Mail-Versand kann nicht gestartet werden");
    const bool implicitTls = edSSLConnection && edSMTPPort == implicitTlsPort;
    const std::string host = edSMTPServer.find(':') != std::string::npos ? "[" + edSMTPServer + "]" : edSMTPServer;
    const std::string url = std::string(implicitTls ? "smtps://" : "smtp://") + host + ":" + std::to_string(edSMTPPort);
    curl_easy_setopt(h.curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    if (edSSLConnection) {
        // Without a log-in the mail may go in clear when the server offers no STARTTLS;
        // credentials never do.
        curl_easy_setopt(h.curl, CURLOPT_USE_SSL, static_cast<long>(wantsLogin || implicitTls ? CURLUSESSL_ALL
                                                                                                : CURLUSESSL_TRY));
        curl_easy_setopt(h.curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h.curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(h.curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        if (!caFile.empty()) curl_easy_setopt(h.curl, CURLOPT_CAINFO, caFile.c_str());
    } else
        curl_easy_setopt(h.curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
    if (wantsLogin) {
        curl_easy_setopt(h.curl, CURLOPT_USERNAME, edUserName.c_str());
        curl_easy_setopt(h.curl, CURLOPT_PASSWORD, edPassword.c_str());
    }
    const std::string from = "<" + edSenderEmail + ">";
    curl_easy_setopt(h.curl, CURLOPT_MAIL_FROM, from.c_str());
    // The envelope wants addresses in angle brackets. The list is kept in the handle's owner from
    // the first entry on.
    for (const auto& r : rcpts) h.recipients = curl_slist_append(h.recipients, ("<" + r + ">").c_str());
    curl_easy_setopt(h.curl, CURLOPT_MAIL_RCPT, h.recipients);
    Upload upload{&text};
    curl_easy_setopt(h.curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(h.curl, CURLOPT_READDATA, &upload);
    // Upload mode makes libcurl send a mail; without it the SMTP handler would issue a different
    // command.
    curl_easy_setopt(h.curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h.curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(text.size()));
    curl_easy_setopt(h.curl, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
    curl_easy_setopt(h.curl, CURLOPT_TIMEOUT_MS, totalTimeoutMs(text.size()));
    // Keeps libcurl from using signals for its time-outs, which would affect the whole process
    // when sending from a thread.
    curl_easy_setopt(h.curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.curl, CURLOPT_XFERINFOFUNCTION, abortWhenCancelled);
    curl_easy_setopt(h.curl, CURLOPT_XFERINFODATA, cancel);
    // The progress callback is off by default, and cancelling depends on it.
    curl_easy_setopt(h.curl, CURLOPT_NOPROGRESS, 0L);
    if (getenv("VARKEST_MAIL_TRACE")) curl_easy_setopt(h.curl, CURLOPT_VERBOSE, 1L);
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h.curl, CURLOPT_ERRORBUFFER, error);

    const CURLcode rc = curl_easy_perform(h.curl);
    // Tested before the general failure so that callers can tell a cancelled send from a failed
    // one.
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        throw MailCancelled("Mail an " + edSMTPServer + ":" + std::to_string(edSMTPPort) + " nicht gesendet: abgebrochen");
    if (rc != CURLE_OK) {
        // The error buffer holds the more exact text but may stay empty; then the general text of
        // the code is used.
        std::string what = *error ? error : curl_easy_strerror(rc);
        throw MailError("Mail an " + edSMTPServer + ":" + std::to_string(edSMTPPort) + " nicht gesendet: " + what);
    }
}
