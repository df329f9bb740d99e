/*
 * Looks for a newer program version, downloads it and installs it. NewVersionAvailable() reads a
 * control file over SFTP, checks its Ed25519 signature and keeps the parsed version, file list and
 * optional script in control_. DownloadUpdate() fetches the listed files into a new temporary
 * folder, and Install() checks them again and copies them into the program folder. Both later
 * steps work from control_, so trust runs from the configured public key through the signed list
 * to each file's SHA-256. Failures are raised as EUpdateError through Fail().
 */
#include "shell/WebUpdate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

#include <libssh2.h>
#include <libssh2_sftp.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Upper limits for ReadFile(), which collects a file in memory: 65,536 bytes for the control file
// and 1 GiB for each update file. They stop a server from filling memory without end.
constexpr qint64 kMaxControlFileBytes = 64 * 1024;
constexpr qint64 kMaxUpdateFileBytes = 1024LL * 1024 * 1024;

QString BitText(bool is64Bit) { return is64Bit ? QStringLiteral("64") : QStringLiteral("32"); }

[[noreturn]] void Fail(const QString& text) { throw EUpdateError(text.toStdString()); }

bool VerifyEd25519(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    // Raw Ed25519 keys have 32 bytes and signatures 64. Base64 text that decodes to another length
    // ends here as an invalid signature.
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char*>(publicKey.constData()),
                                                publicKey.size());
    if (!key)
        return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The digest argument is null because Ed25519 does its own hashing, and OpenSSL requires that
    // for this key type. Only a result of 1 means a match; 0 and negative values both count as
    // failure.
    bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1
              && EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.constData()),
                                  signature.size(),
                                  reinterpret_cast<const unsigned char*>(message.constData()),
                                  message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

// A listed name must stay inside the folder it is put in.
bool IsSafeRelativeName(const QString& name)
{
    if (name.isEmpty() || name.startsWith('/') || name.contains('\\') || name.contains(QChar(0)))
        return false;
    // Checks the name piece by piece: "lib/a.so" passes, while "lib/../../a", "lib//a" and "./a"
    // are refused.
    const QStringList parts = name.split('/');
    for (const QString& part : parts)
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    return true;
}

TUpdateFile ParseFileEntry(const QString& value)
{
    // Splits at the last semicolon, since a checksum contains none. The name itself may have some:
    // "a;b.so;<checksum>" gives the name "a;b.so".
    const int sep = value.lastIndexOf(';');
    if (sep < 0)
        Fail(QStringLiteral("Eintrag ohne Prüfsumme: %1").arg(value));
    // Lower case matters, because the checksum is later compared as text with toHex(), which
    // writes lower-case digits.
    TUpdateFile file{value.left(sep), value.mid(sep + 1).trimmed().toLower().toLatin1()};
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    if (!hex.match(QString::fromLatin1(file.Sha256)).hasMatch())
        Fail(QStringLiteral("Ungültige Prüfsumme für %1").arg(file.Name));
    // The name becomes part of the remote path, the download path and the install path, so this
    // one check covers all three.
    if (!IsSafeRelativeName(file.Name))
        Fail(QStringLiteral("Ungültiger Dateiname: %1").arg(file.Name));
    return file;
}

// Reads through the device piece by piece, so a large file need not be held in memory to be
// hashed.
QByteArray Sha256Hex(QIODevice& device)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&device);
    return hash.result().toHex();
}

// ---- SFTP over libssh2 ---------------------------------------------------------------------

void InitLibssh2Once()
{
    static std::once_flag once;
    // libssh2_init is not thread-safe, so simultaneous first connections must not both run it.
    std::call_once(once, [] { libssh2_init(0); });
}

// Tries the host's addresses in turn until one connects. The time-out applies to each address, so
// a host with three silent addresses and 5000 ms can take about 15 seconds.
int ConnectSocket(const QString& host, int port, int timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray portText = QByteArray::number(port);
    if (getaddrinfo(host.toUtf8().constData(), portText.constData(), &hints, &found) != 0 || !found)
        Fail(QStringLiteral("Der Update-Server %1 wurde nicht gefunden").arg(host));
    int result = -1;
    for (addrinfo* ai = found; ai && result < 0; ai = ai->ai_next) {
        int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0)
            continue;
        const int flags = fcntl(fd, F_GETFL, 0);
        // Non-blocking during connect, so that poll() sets the waiting time and not the system's
        // much longer default.
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        int rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, timeoutMs) == 1) {
                // POLLOUT is also reported when a connection attempt has failed, so the real
                // result has to be fetched from SO_ERROR.
                int err = 0;
                socklen_t len = sizeof err;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                rc = err == 0 ? 0 : -1;
            }
        }
        if (rc == 0) {
            // Back to the original flags, since only the connect step needed non-blocking mode.
            fcntl(fd, F_SETFL, flags);
            result = fd;
        } else {
            close(fd);
        }
    }
    freeaddrinfo(found);
    if (result < 0)
        Fail(QStringLiteral("Keine Verbindung zum Update-Server %1:%2").arg(host).arg(port));
    return result;
}

class TSftpSource final : public IUpdateSource {
public:
    // The order is fixed: connect, handshake, host key, login, SFTP. The host key is known only
    // after the handshake and must be checked before the login, or the password would go to a
    // server that is not the expected one.
    TSftpSource(const QString& host, int port, const QString& user, const QString& password,
                const QString& hostKeySha256, int timeoutMs)
    {
        InitLibssh2Once();
        socket_ = ConnectSocket(host, port, timeoutMs);
        session_ = libssh2_session_init();
        if (!session_)
            Fail(QStringLiteral("SSH-Sitzung konnte nicht angelegt werden"));
        libssh2_session_set_blocking(session_, 1);
        libssh2_session_set_timeout(session_, timeoutMs);
        if (libssh2_session_handshake(session_, socket_) != 0)
            Fail(QStringLiteral("SSH-Handshake mit %1 fehlgeschlagen: %2").arg(host, LastError()));
        CheckHostKey(hostKeySha256);
        if (libssh2_userauth_password_ex(session_, user.toUtf8().constData(),
                                         static_cast<unsigned>(user.toUtf8().size()),
                                         password.toUtf8().constData(),
                                         static_cast<unsigned>(password.toUtf8().size()), nullptr)
            != 0)
            Fail(QStringLiteral("Anmeldung am Update-Server fehlgeschlagen: %1").arg(LastError()));
        sftp_ = libssh2_sftp_init(session_);
        if (!sftp_)
            Fail(QStringLiteral("SFTP konnte nicht gestartet werden: %1").arg(LastError()));
    }

    // Releases in reverse order, as the SFTP channel needs the session and the session's goodbye
    // needs the open socket.
    ~TSftpSource() override
    {
        if (sftp_)
            libssh2_sftp_shutdown(sftp_);
        if (session_) {
            libssh2_session_disconnect(session_, "bye");
            libssh2_session_free(session_);
        }
        if (socket_ >= 0)
            close(socket_);
    }

    // Returns the whole file or raises an error; a partly read file is never returned.
    QByteArray ReadFile(const QString& path, qint64 maxBytes) override
    {
        const QByteArray remote = path.toUtf8();
        LIBSSH2_SFTP_HANDLE* handle = libssh2_sftp_open_ex(sftp_, remote.constData(),
                                                           static_cast<unsigned>(remote.size()),
                                                           LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENFILE);
        if (!handle)
            Fail(QStringLiteral("Die Datei %1 konnte nicht geöffnet werden: %2").arg(path, LastError()));
        QByteArray data;
        char buffer[32768];
        for (;;) {
            const ssize_t n = libssh2_sftp_read(handle, buffer, sizeof buffer);
            if (n == 0)
                break;
            if (n < 0) {
                libssh2_sftp_close(handle);
                Fail(QStringLiteral("Lesefehler bei %1: %2").arg(path, LastError()));
            }
            data.append(buffer, n);
            // Checked after each block, not from a size the server reports. At most one buffer of
            // 32,768 bytes is held beyond the limit.
            if (data.size() > maxBytes) {
                libssh2_sftp_close(handle);
                Fail(QStringLiteral("Die Datei %1 ist zu groß").arg(path));
            }
        }
        libssh2_sftp_close(handle);
        return data;
    }

private:
    int socket_ = -1;
    LIBSSH2_SESSION* session_ = nullptr;
    LIBSSH2_SFTP* sftp_ = nullptr;

    QString LastError() const
    {
        char* message = nullptr;
        libssh2_session_last_error(session_, &message, nullptr, 0);
        return QString::fromUtf8(message ? message : "");
    }

    void CheckHostKey(const QString& pinned)
    {
        // The hash is 32 raw bytes and not a C string, so its length is given explicitly below. A
        // zero byte inside it would otherwise cut it short.
        const char* hash = libssh2_hostkey_hash(session_, LIBSSH2_HOSTKEY_HASH_SHA256);
        if (!hash)
            Fail(QStringLiteral("Der Schlüssel des Update-Servers konnte nicht gelesen werden"));
        const QString actual = NormalizeFingerprint(
            QString::fromLatin1(QByteArray(hash, 32).toBase64(QByteArray::OmitTrailingEquals)));
        // An empty pin is refused rather than accepted as "any server". The message shows the
        // actual fingerprint in the form that the setting accepts.
        if (pinned.isEmpty() || actual != NormalizeFingerprint(pinned))
            Fail(QStringLiteral("Der Schlüssel des Update-Servers (SHA256:%1) stimmt nicht mit dem "
                                "hinterlegten überein")
                     .arg(actual));
    }
};

}  // namespace

// For 64 bit this gives "/data/64bit/Update_64_Bit.INF", and on the test server
// "/data/64bit/Update_64_Bit_Test.INF".
QString UpdateControlFilePath(bool is64Bit, bool testServer)
{
    const QString b = BitText(is64Bit);
    return testServer ? QStringLiteral("/data/%1bit/Update_%2_Bit_Test.INF").arg(b, b)
                      : QStringLiteral("/data/%1bit/Update_%2_Bit.INF").arg(b, b);
}

QString UpdateServerDirectory(bool is64Bit, bool testServer)
{
    const QString b = BitText(is64Bit);
    return testServer ? QStringLiteral("/data/%1bit/test").arg(b) : QStringLiteral("/data/%1bit").arg(b);
}

// Times are in days. An interval of 0 means at every call, 1 means daily and any other value
// weekly: with a last check at 100.0 and interval 2, 106.5 is not yet due and 107.0 is.
bool IsUpdateCheckDue(int updateInterval, double lastUpdate, double now)
{
    if (updateInterval == 0)
        return true;
    const double days = updateInterval == 1 ? 1.0 : 7.0;
    // A millisecond of slack: "exactly a day ago" must not fail on rounding of the day fraction.
    return now - lastUpdate >= days - 1.0 / 86400.0 / 1000.0;
}

int CompareVersions(const QString& a, const QString& b)
{
    const QStringList pa = a.trimmed().split('.');
    const QStringList pb = b.trimmed().split('.');
    // Parts are compared as numbers, so "1.10" is newer than "1.9". Missing parts count as 0,
    // which makes "1.2" equal to "1.2.0".
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const qlonglong va = i < pa.size() ? pa[i].toLongLong() : 0;
        const qlonglong vb = i < pb.size() ? pb[i].toLongLong() : 0;
        if (va != vb)
            return va < vb ? -1 : 1;
    }
    return 0;
}

// Brings both sides of the host key comparison to one form, without prefix or padding. The case of
// the rest is kept, because it is significant in Base64.
QString NormalizeFingerprint(const QString& fingerprint)
{
    QString f = fingerprint.trimmed();
    if (f.startsWith(QStringLiteral("SHA256:"), Qt::CaseInsensitive))
        f = f.mid(7);
    while (f.endsWith('='))
        f.chop(1);
    return f;
}

TUpdateControl ParseUpdateControl(const QByteArray& text, const QString& publicKey)
{
    // The signature line is found by its last occurrence at the start of a line. Everything before
    // it is the signed text.
    const qsizetype sigAt = text.startsWith("Signature=") ? 0 : text.lastIndexOf("\nSignature=");
    if (sigAt < 0)
        Fail(QStringLiteral("Die Steuerdatei ist nicht signiert"));
    // The line break before "Signature=" belongs to the signed bytes. In
    // "Version=1.2\nSignature=..." the break is byte 11, so 12 bytes are signed and the signature
    // starts 10 characters further on, at byte 22.
    const qsizetype signedEnd = sigAt == 0 ? 0 : sigAt + 1;
    const QByteArray signedPart = text.left(signedEnd);
    const QByteArray sigLine = text.mid(signedEnd + 10).trimmed();
    const QByteArray signature = QByteArray::fromBase64(sigLine);
    const QByteArray key = QByteArray::fromBase64(publicKey.trimmed().toLatin1());
    // Nothing is parsed until the signature holds, and the parsing below uses signedPart alone, so
    // unsigned text cannot reach the result.
    if (!VerifyEd25519(key, signedPart, signature))
        Fail(QStringLiteral("Die Signatur der Steuerdatei ist ungültig"));

    TUpdateControl control;
    const QList<QByteArray> lines = signedPart.split('\n');
    for (QByteArray raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty())
            continue;
        const int eq = line.indexOf('=');
        if (eq <= 0)
            Fail(QStringLiteral("Unbekannte Zeile in der Steuerdatei: %1").arg(line));
        const QString name = line.left(eq);
        const QString value = line.mid(eq + 1);
        // File may occur many times, Script once: a second Script line falls through to the error,
        // as does an unknown name. A control file with a new kind of line is therefore refused by
        // programs that do not know it.
        if (name == QLatin1String("Version"))
            control.Version = value.trimmed();
        else if (name == QLatin1String("File"))
            control.Files.append(ParseFileEntry(value));
        else if (name == QLatin1String("Script") && !control.Script)
            control.Script = ParseFileEntry(value);
        else
            Fail(QStringLiteral("Unbekannte Zeile in der Steuerdatei: %1").arg(line));
    }
    static const QRegularExpression version(QStringLiteral("^\\d+(\\.\\d+)*$"));
    // Also catches a control file without a Version line, since the pattern needs at least one
    // digit.
    if (!version.match(control.Version).hasMatch())
        Fail(QStringLiteral("Die Steuerdatei nennt keine gültige Version"));
    return control;
}

std::unique_ptr<IUpdateSource> OpenSftpSource(const QString& host, int port, const QString& user,
                                              const QString& password, const QString& hostKeySha256,
                                              int timeoutMs)
{
    return std::make_unique<TSftpSource>(host, port, user, password, hostKeySha256, timeoutMs);
}

TWebUpdate::TWebUpdate()
    : CurrentVersion(QStringLiteral(VARKEST_VERSION))
{
    // The opener is a replaceable function, so the update steps can run against another
    // IUpdateSource. The settings are read when it is called, so values assigned after
    // construction count.
    OpenSource = [](const TWebUpdate& u) {
        return OpenSftpSource(u.Host, u.Port, u.UserName, u.Password, u.HostKeySha256, u.TimeoutMs);
    };
}

void TWebUpdate::ClearCredentials()
{
    Password.clear();
    Host.clear();
    UserName.clear();
}

std::unique_ptr<IUpdateSource> TWebUpdate::Connect() const
{
    // Missing settings are reported before a connection is opened. Without a public key no control
    // file could pass, so there is no point in connecting.
    if (!IsConfigured())
        Fail(QStringLiteral("Es ist kein Update-Server eingerichtet"));
    if (PublicKey.isEmpty())
        Fail(QStringLiteral("Es ist kein Schlüssel für die Signatur der Updates eingerichtet"));
    return OpenSource(*this);
}

bool TWebUpdate::NewVersionAvailable()
{
    // Cleared first, so that after a failed check the result of an earlier one no longer counts
    // and DownloadUpdate() asks the server again.
    haveControl_ = false;
    auto source = Connect();
    control_ = ParseUpdateControl(source->ReadFile(URL, kMaxControlFileBytes), PublicKey);
    haveControl_ = true;
    return CompareVersions(control_.Version, CurrentVersion) > 0;
}

// The script is listed with the files so that it is downloaded and verified in the same way.
QList<TUpdateFile> TWebUpdate::AllFiles() const
{
    QList<TUpdateFile> files = control_.Files;
    if (control_.Script)
        files.append(*control_.Script);
    return files;
}

QString TWebUpdate::DownloadUpdate(const QString& tempParent)
{
    // Called to fill control_; its answer is not used, so whether the version is newer is for the
    // caller to decide.
    if (!haveControl_)
        NewVersionAvailable();
    auto source = Connect();
    QDir(tempParent).mkpath(QStringLiteral("."));
    // The folder deletes itself when it goes out of scope, so any failure below removes a partial
    // download.
    QTemporaryDir folder(QDir(tempParent).filePath(QStringLiteral("VarkestUpdate-XXXXXX")));
    if (!folder.isValid())
        Fail(QStringLiteral("Der temporäre Ordner konnte nicht angelegt werden"));
    for (const TUpdateFile& file : AllFiles()) {
        const QByteArray data = source->ReadFile(Directory + '/' + file.Name, kMaxUpdateFileBytes);
        // Compared while the data is still in memory, so content that does not match is not
        // written to disk.
        if (QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex() != file.Sha256)
            Fail(QStringLiteral("Die Prüfsumme der Datei %1 stimmt nicht").arg(file.Name));
        const QString local = folder.filePath(file.Name);
        QDir().mkpath(QFileInfo(local).absolutePath());
        QFile out(local);
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size())
            Fail(QStringLiteral("Die Datei %1 konnte nicht geschrieben werden").arg(local));
    }
    // Every file is complete at this point. From here the folder outlives this call and belongs to
    // the caller, as Install() still reads from it.
    folder.setAutoRemove(false);
    return folder.path();
}

// Expects control_ to describe the files in downloadFolder. All checks come before the first copy;
// if the program folder or an existing target is not writable, it changes nothing and returns with
// Installed false and the download folder filled in.
TUpdateInstallResult TWebUpdate::Install(const QString& downloadFolder, const QString& programFolder)
{
    TUpdateInstallResult result;
    result.DownloadFolder = downloadFolder;
    const QList<TUpdateFile> files = AllFiles();

    // Check again what lies in the folder: it may have been touched since the download.
    for (const TUpdateFile& file : files) {
        QFile in(QDir(downloadFolder).filePath(file.Name));
        if (!in.open(QIODevice::ReadOnly) || Sha256Hex(in) != file.Sha256)
            Fail(QStringLiteral("Die Prüfsumme der Datei %1 stimmt nicht").arg(file.Name));
    }

    const QFileInfo programDir(programFolder);
    bool writable = programDir.isDir() && programDir.isWritable();
    for (const TUpdateFile& file : files) {
        const QFileInfo target(QDir(programFolder).filePath(file.Name));
        if (target.exists() && !target.isWritable())
            writable = false;
    }
    if (!writable)
        return result;

    for (const TUpdateFile& file : control_.Files) {
        const QString source = QDir(downloadFolder).filePath(file.Name);
        const QString target = QDir(programFolder).filePath(file.Name);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile in(source);
        // QSaveFile writes to a temporary file and renames it on commit(), so each target is
        // either the old or the new file, never half of one. That also lets it replace a program
        // file that is in use.
        QSaveFile out(target);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            Fail(QStringLiteral("Die Datei %1 konnte nicht installiert werden").arg(target));
        out.write(in.readAll());
        // Read before commit() replaces the target. An existing file keeps its permissions, such
        // as the executable bit, and a new one takes those of the downloaded file.
        const QFile::Permissions keep =
            QFileInfo::exists(target) ? QFile::permissions(target) : QFile::permissions(source);
        // commit() also fails when an earlier write did, so this covers the write above.
        if (!out.commit())
            Fail(QStringLiteral("Die Datei %1 konnte nicht installiert werden").arg(target));
        QFile::setPermissions(target, keep);
    }
    result.Installed = true;

    if (control_.Script) {
        const QString script = QDir(downloadFolder).filePath(control_.Script->Name);
        // Runs after all files are in place, from the download folder, with the program folder as
        // working directory; the argument "." therefore means the program folder. Started through
        // /bin/sh, the script needs no executable bit, and being detached it can outlive this
        // program.
        QProcess::startDetached(QStringLiteral("/bin/sh"), {script, QStringLiteral(".")}, programFolder);
        result.ScriptRun = script;
    }
    return result;
}
