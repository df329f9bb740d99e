#pragma once
// Sends one mail over SMTP, by default over TLS: implicit TLS on port 465, STARTTLS on any other
// port. One object per mail: create, fill, SendEmail once, free. Every failure is a MailError.
#include "shell/MimeMessage.h"

#include <atomic>
#include <string>
#include <vector>

// The send was given up because its cancel flag was set (the program ends).
class MailCancelled : public MailError {
public:
    using MailError::MailError;
};

enum class TIdMessagePriority { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };

class TSSLEmail {
public:
    TSSLEmail();
    TSSLEmail(const std::string& ASMTPServer, int ASMTPPort, const std::string& AUserName,
              const std::string& APassword);

    // Typ 1 rich text, 2 plain text, 3 plain text with the crash-report files, 4 HTML.
    void SendEmail(int Typ);
    // The mail text SendEmail would send (built without connecting).
    std::string BuildMessage(int Typ) const;

    std::vector<std::string> edBody;
    int edSMTPPort = 0;
    std::string edToEmail;
    std::string edSubject;
    std::string edSMTPServer;
    std::string edCCEmail;
    std::string edPassword;
    std::string edBCCEmail;
    std::string edSenderName;
    std::string edUserName;
    TIdMessagePriority edPriority = TIdMessagePriority::mpNormal;
    std::string edSenderEmail;
    bool edSSLConnection = true;

    // Our additions: a CA file to trust in place of the system's store (empty: the system's),
    // the folder whose "*.el" files kind 3 attaches, and the limits of one send.
    std::string caFile;
    std::string exceptionFolder;
    long connectTimeoutMs = 30000;
    int implicitTlsPort = 465;  // the port that means TLS from the first byte
    // When set while SendEmail waits or transfers, the send ends with MailCancelled within about a
    // second, whatever the time-outs still allow: a program that ends does not wait for a server.
    const std::atomic<bool>* cancel = nullptr;

    // The envelope recipients (To, CC and BCC) of this mail.
    std::vector<std::string> recipients() const;

private:
    void SetDefaults();
    MimeMessage buildMime(int Typ) const;
    long totalTimeoutMs(size_t messageSize) const;
};

// Lines 5 to 28 (the alarm page's style rules) and every line with "action:" removed.
std::vector<std::string> filterAlarmPageLines(const std::vector<std::string>& lines);
