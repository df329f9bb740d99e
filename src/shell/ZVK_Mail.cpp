/*
 * Builds the program's mails and sends them without freezing the caller's windows. A support mail
 * starts from the configuration file, has its account values deciphered, is turned into a
 * TSSLEmail and ends in a message box, whether it worked or not. An alarm mail takes its values
 * from the settings store instead and lets its failures reach the caller. Both routes meet in
 * SendOffMainThread and RunOffMainThread, which do the sending on a worker thread and wait for it.
 * The configuration file override is shared between threads under a mutex, and the shared cipher
 * object is put back to its resting key after use.
 */
#include "shell/ZVK_Mail.h"

#include "platform/CrashReporter.h"
#include "platform/Localizer.h"
#include "platform/LogSink.h"
#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "shell/IndySecureMailClient.h"
#include "shell/PasswordCrypt.h"
#include "shell/ProgramSettings.h"
#include "shell/ZVK_Declaration.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QCursor>
#include <QGuiApplication>
#include <QTimer>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

const char* const rsMailSent = "Die E-Mail wurde versendet.";
const char* const rsMailSendFailed = "Senden der E-Mail ist fehlgeschlagen!";

namespace {

// Touched only while supportFileMutex is held. Empty selects the default file.
QString supportFileOverride;
std::mutex supportFileMutex;

// Keeps empty lines, because a mail body needs them: "a\r\nb\n" gives "a", "b" and "". An empty
// text still gives one empty line.
std::vector<std::string> splitLines(const QString& text)
{
    std::vector<std::string> lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        QString l = line;
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
        lines.push_back(l.toStdString());
    }
    return lines;
}

// Shows the wait cursor for the lifetime of the object, so that it also goes away when a send
// leaves its block by an exception.
class WaitCursor {
public:
    WaitCursor()
    {
        // Cursors exist only under a QGuiApplication. With a plain core application, or none,
        // active_ stays false and the destructor leaves the cursor stack alone, since a restore
        // must match one earlier set.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            active_ = true;
        }
    }
    ~WaitCursor()
    {
        if (active_) QGuiApplication::restoreOverrideCursor();
    }

private:
    bool active_ = false;
};

// The three enciphered support settings in clear, read with the mail key. Raises on any failure.
SupportConfiguration decryptedSupportConfiguration()
{
    SupportConfiguration c = ReadSupportConfiguration();
    PasswordCrypt& crypt = SharedPasswordCrypt();
    // An empty value bypasses the cipher and stays empty, so a setting that was never filled in
    // reaches the check at the end as empty instead of failing here.
    const auto decrypt = [&](const QString& stored) {
        if (stored.isEmpty()) return QString();
        crypt.setShippedKey(CryptKey::Mail);  // the distributor's account, the same on every install
        return crypt.decrypt(stored);
    };
    try {
        c.smtpPassword = decrypt(c.smtpPassword);
        c.smtpServer = decrypt(c.smtpServer);
        c.smtpUser = decrypt(c.smtpUser);
    } catch (...) {
        // The cipher object is shared, so the mail key must not stay in it. The resting key is set
        // here and again on the normal path, each time before anything can leave the function.
        crypt.rest(CryptKey::DialogResting);
        throw;
    }
    crypt.rest(CryptKey::DialogResting);
    // Only the server and the recipient are required here. An empty user or password passes this
    // check.
    if (c.smtpServer.isEmpty() || c.supportAddress.isEmpty())
        throw MailError("Das Support-Postfach ist nicht eingerichtet");
    return c;
}

// Expects values that are already deciphered. It fills in the connection, sender, recipient and
// subject; the body is left to the caller.
TSSLEmail supportMail(const SupportConfiguration& c, const QString& subject)
{
    TSSLEmail m(c.smtpServer.toStdString(), c.smtpPort, c.smtpUser.toStdString(), c.smtpPassword.toStdString());
    m.implicitTlsPort = c.smtpPort;  // the support mailbox is always reached with TLS from the start
    m.caFile = c.caFile.toStdString();
    m.edSenderName = "Varkest V" + ProgramVersionText().toStdString();
    m.edSenderEmail = c.smtpUser.toStdString();
    m.edToEmail = c.supportAddress.toStdString();
    m.edSubject = subject.toStdString();
    return m;
}

// The program's end gives the send up.
void SendOffMainThread(TSSLEmail& mail, int Typ)
{
    // Capturing the mail by reference works because RunOffMainThread joins its worker before it
    // returns. The cancel flag belongs to that call, so the pointer stored in the mail is
    // meaningful only while the call runs.
    RunOffMainThread([&](const std::atomic<bool>& cancel) {
        mail.cancel = &cancel;
        mail.SendEmail(Typ);
    });
}

void reportSendFailure(const std::exception& e)
{
    // The log line is written before the cancel test, so a send that was given up leaves a trace
    // even though no box appears.
    OutputDebugLine(std::string("Mail: ") + e.what());
    // A send given up at the program's end: no box would stay up, and the user asked for the end.
    if (dynamic_cast<const MailCancelled*>(&e)) return;
    Beep();
    ShowError(Loc(rsMailSendFailed));
}

}  // namespace

QString DefaultSupportConfigurationFile()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("varkest-support.conf"));
}

void SetSupportConfigurationFile(const QString& fileName)
{
    std::lock_guard<std::mutex> lock(supportFileMutex);
    supportFileOverride = fileName;
}

SupportConfiguration ReadSupportConfiguration()
{
    QString fileName;
    {
        // The lock covers only the choice of the name; the file is read after it is released.
        std::lock_guard<std::mutex> lock(supportFileMutex);
        fileName = supportFileOverride.isEmpty() ? DefaultSupportConfigurationFile() : supportFileOverride;
    }
    SupportConfiguration c;
    QFile f(fileName);
    // A file that can't be opened is no error here: the caller gets the defaults, with empty texts
    // and port 465.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return c;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        // The first "=" separates name and value, so later ones belong to the value:
        // "HomepageAddress = a?b=c" gives "a?b=c". A line without "=" is skipped.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString name = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // Names are compared with exact case and unknown ones are ignored. When a name occurs
        // twice, the later line wins. A port text that is not a number becomes 0, not the default.
        if (name == QLatin1String("SupportAddress")) c.supportAddress = value;
        else if (name == QLatin1String("SupportSMTPServer")) c.smtpServer = value;
        else if (name == QLatin1String("SupportSMTPUser")) c.smtpUser = value;
        else if (name == QLatin1String("SupportSMTPPassword")) c.smtpPassword = value;
        else if (name == QLatin1String("SupportSMTPPort")) c.smtpPort = value.toInt();
        else if (name == QLatin1String("SupportCAFile")) c.caFile = value;
        else if (name == QLatin1String("HomepageAddress")) c.homepageAddress = value;
        else if (name == QLatin1String("EulaAddress")) c.eulaAddress = value;
    }
    return c;
}

QString ProgramVersionText()
{
    const QStringList parts = QStringLiteral(VARKEST_VERSION).split(QLatin1Char('.'));
    const auto part = [&](int i) { return i < parts.size() ? parts[i].toInt() : 0; };
    return QString::asprintf("%d.%d.%d Build %d", part(0), part(1), part(2), part(3));
}

// The worker runs the job while the caller turns a local event loop that looks at the done flag
// every 20 ms. Without an application object there is no loop, and the call simply blocks in join.
void RunOffMainThread(const std::function<void(const std::atomic<bool>& cancel)>& work)
{
    // Shared with the hook on the application's end, which runs on the main thread also when a mail
    // worker thread is the caller.
    struct Progress {
        std::atomic<bool> done{false};
        std::atomic<bool> cancel{false};
    };
    const auto progress = std::make_shared<Progress>();
    std::exception_ptr failure;
    // An exception that left the thread function would terminate the program, so it is stored
    // instead. It is written before done is set and read only after the join, which is why it
    // needs no lock of its own.
    std::thread worker([&] {
        try {
            work(progress->cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        progress->done = true;
    });
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // The direct connection sets the flag during the signal itself, without waiting for an
        // event loop that is about to stop. The lambda holds its own shared pointer, so the flag
        // stays alive even if this call returns while the hook is running.
        const QMetaObject::Connection ending = QObject::connect(
            app, &QCoreApplication::aboutToQuit, app, [progress] { progress->cancel = true; }, Qt::DirectConnection);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (progress->done) loop.quit();
        });
        poll.start(20);
        // A job that is already finished skips the loop. One that finishes just after this test is
        // noticed at the next tick, because the timer is already running. Excluding user input
        // keeps clicks and keys from starting something else, such as a second send, in the middle
        // of this one.
        if (!progress->done) loop.exec(QEventLoop::ExcludeUserInputEvents);
        QObject::disconnect(ending);
        // Only the program's end (quit, the last window closed) ends the loop before the send.
        if (!progress->done) progress->cancel = true;
    }
    // Needed on each path: destroying a thread that is still joinable terminates the program, and
    // the job may use references into the caller's stack.
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

TAlarmMailSettings CurrentAlarmMailSettings()
{
    return {MailSend, MailPassword};
}

void SendAlarmMail(const QString& Title, const QString& alarmTyp, const QString& descriptionHtml)
{
    SendAlarmMail(CurrentAlarmMailSettings(), Title, alarmTyp, descriptionHtml);
}

void SendAlarmMail(const TAlarmMailSettings& settings, const QString& Title, const QString& alarmTyp,
                   const QString& descriptionHtml)
{
    // With alarm mails off, the call returns before it touches the store, so incomplete settings
    // raise nothing.
    if (!settings.Send) return;
    SettingsStore& store = Settings();
    store.createKey(PropertyKey);
    if (!store.keyExists(PropertyKey)) return;
    const auto needAuth = store.readBool(PropertyKey, "MailNeedAuth");
    const auto port = store.readInteger(PropertyKey, "MailPort");
    // These test whether the values are present, not what they hold. A stored false for
    // MailNeedAuth is valid and leads to a login with empty user and password; only a missing
    // value raises. The texts read below fall back to empty instead.
    if (!needAuth) throw MailError("Der Wert MailNeedAuth fehlt in den Einstellungen");
    if (!port) throw MailError("Der Wert MailPort fehlt in den Einstellungen");
    const std::string server = store.readString(PropertyKey, "MailSMTP").value_or("");
    TSSLEmail mail = *needAuth ? TSSLEmail(server, *port, store.readString(PropertyKey, "MailUser").value_or(""),
                                           settings.Password.toStdString())
                               : TSSLEmail(server, *port, "", "");
    mail.caFile = store.readString(PropertyKey, "MailCAFile").value_or("");
    const std::string sender = store.readString(PropertyKey, "MailSender").value_or("");
    mail.edSenderName = sender;
    mail.edSenderEmail = sender;
    mail.edToEmail = store.readString(PropertyKey, "MailRecipients").value_or("");
    // The "%s" of asprintf expects UTF-8, hence toUtf8 for both parts.
    mail.edSubject = QString::asprintf("Alarm Varkest: %s: %s", Title.toUtf8().constData(),
                                       alarmTyp.toUtf8().constData())
                         .toStdString();
    mail.edBody = splitLines(descriptionHtml);
    SendOffMainThread(mail, 4);
}

void SendSupportMail(const QString& EMailAddress, const QString& Subject, const QString& Description)
{
    WaitCursor cursor;
    // Reading, deciphering and sending share one try block, so an unconfigured mailbox is reported
    // to the user in the same way as a failed connection.
    try {
        const SupportConfiguration c = decryptedSupportConfiguration();
        TSSLEmail mail = supportMail(c, Subject);
        // The mail is sent from the support account itself, so the address the user typed appears
        // only here in the body. The description follows line by line.
        mail.edBody = {"", "E-Mailadresse: " + EMailAddress.toStdString(), "", "Beschreibung", ""};
        for (auto& line : splitLines(Description)) mail.edBody.push_back(line);
        SendOffMainThread(mail, 2);
        ShowInformation(Loc(rsMailSent));
    } catch (const std::exception& e) {
        reportSendFailure(e);
    }
}

// Works like SendSupportMail, but also returns the outcome. A send given up at the program's end
// gives false without a message.
bool SendExceptionFilesMail()
{
    WaitCursor cursor;
    try {
        const SupportConfiguration c = decryptedSupportConfiguration();
        TSSLEmail mail = supportMail(c, QStringLiteral("Exception-Dateien"));
        mail.exceptionFolder = exceptionFolder();
        mail.edBody = {"", "Im Anhang die Exception-Dateien."};
        SendOffMainThread(mail, 3);
        ShowInformation(Loc(rsMailSent));
        return true;
    } catch (const std::exception& e) {
        reportSendFailure(e);
        return false;
    }
}
