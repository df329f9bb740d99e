#pragma once
// The program's own mails: the alarm mail through the user's SMTP server, and the error report,
// the feature request and the crash reports to the support mailbox.
#include <QString>

#include <atomic>
#include <functional>

// The support mailbox and the product's addresses: configuration values shipped beside the
// program in "varkest-support.conf" (server, account and password enciphered with the mail key).
// All empty by default; a support mail then fails with the usual message.
struct SupportConfiguration {
    QString supportAddress;
    QString smtpServer;      // enciphered in the file
    QString smtpUser;        // enciphered in the file; also the sender address
    QString smtpPassword;    // enciphered in the file
    int smtpPort = 465;      // implicit TLS
    QString caFile;          // empty: the system's trusted certificates
    QString homepageAddress;
    QString eulaAddress;
};

QString DefaultSupportConfigurationFile();
void SetSupportConfigurationFile(const QString& fileName);  // tests; empty → the default
// The values as they stand in the file (enciphered ones still enciphered); missing → empty.
SupportConfiguration ReadSupportConfiguration();

// The program settings of the alarm mail that live in globals of the main thread. A mail carries a
// copy of them taken when it was raised, so the mail worker never reads a global that the main
// thread rewrites (after the settings dialog, say).
struct TAlarmMailSettings {
    bool Send = false;  // MailSend
    QString Password;   // MailPassword, decrypted
};
// The current values; main thread only.
TAlarmMailSettings CurrentAlarmMailSettings();

// Sends one alarm mail when alarm mails are on. Every failure is raised to the caller. The rest of
// the mail settings comes from the settings store, which any thread may read.
void SendAlarmMail(const TAlarmMailSettings& settings, const QString& Title, const QString& alarmTyp,
                   const QString& descriptionHtml);
// The same with the current values; main thread only.
void SendAlarmMail(const QString& Title, const QString& alarmTyp, const QString& descriptionHtml);
// Sends a support mail and reports the outcome itself.
void SendSupportMail(const QString& EMailAddress, const QString& Subject, const QString& Description);
// Mails the crash-report files; true exactly when the mail was sent.
bool SendExceptionFilesMail();

// The program's version text, "%d.%d.%d Build %d".
QString ProgramVersionText();

// Runs a blocking send on a worker thread while the calling thread keeps handling its events;
// rethrows what the send threw. When the program ends meanwhile (the calling thread's event loop
// is told to quit, or the application's loop has ended), `cancel` is set: the send must then give
// up promptly, for the call still waits for it, so that no thread outlives the program.
void RunOffMainThread(const std::function<void(const std::atomic<bool>& cancel)>& work);

extern const char* const rsMailSent;        // "Die E-Mail wurde versendet."
extern const char* const rsMailSendFailed;  // "Senden der E-Mail ist fehlgeschlagen!"
