#pragma once
// The update component: asks the update server over SFTP whether a newer program exists,
// fetches it into a fresh temporary folder and installs it beside the program.
//
// Trust does not come from the transport alone: the server's host key must match a pinned
// SHA-256 fingerprint, and the control file carries an Ed25519 signature over its text that is
// checked against a public key from the settings. Every fetched file must match the SHA-256
// that the signed control file lists before anything is installed or run.
//
// Control file (UTF-8 text, one entry a line, LF or CR LF):
//   Version=1.2.0
//   File=<relative name>;<sha256 hex>          (any number)
//   Script=<relative name>;<sha256 hex>        (at most one; run after the install)
//   Signature=<base64 Ed25519 signature of every byte before this line>
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class EUpdateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TUpdateFile {
    QString Name;        // relative to the server directory and to the program folder
    QByteArray Sha256;   // lower-case hex
};

struct TUpdateControl {
    QString Version;
    QList<TUpdateFile> Files;
    std::optional<TUpdateFile> Script;
};

// "/data/64bit/Update_64_Bit.INF" and its "/Test" sibling.
QString UpdateControlFilePath(bool is64Bit, bool testServer);
QString UpdateServerDirectory(bool is64Bit, bool testServer);

// UpdateInterval 0: every start; 1: a day after the last check; anything else: a week after it.
// Times are days since 1899-12-30.
bool IsUpdateCheckDue(int updateInterval, double lastUpdate, double now);

// Numeric comparison of dotted versions ("1.10" > "1.9"); missing parts count as 0.
int CompareVersions(const QString& a, const QString& b);

// Parses and verifies a control file; raises EUpdateError when the signature, a line or a file
// name is not acceptable. publicKey: base64 of the raw 32-byte Ed25519 key.
TUpdateControl ParseUpdateControl(const QByteArray& text, const QString& publicKey);

// Normalises an OpenSSH style fingerprint ("SHA256:abc…", padding optional) for comparison.
QString NormalizeFingerprint(const QString& fingerprint);

// Where files are read from; the real one is an SFTP session.
class IUpdateSource {
public:
    virtual ~IUpdateSource() = default;
    // Reads a remote file completely; raises EUpdateError when it cannot be read or is larger
    // than maxBytes.
    virtual QByteArray ReadFile(const QString& path, qint64 maxBytes) = 0;
};

// One SFTP session over libssh2: connects, checks the host key against the pinned fingerprint,
// logs in with the password. Raises EUpdateError on every failure.
std::unique_ptr<IUpdateSource> OpenSftpSource(const QString& host, int port, const QString& user,
                                              const QString& password, const QString& hostKeySha256,
                                              int timeoutMs);

struct TUpdateInstallResult {
    bool Installed = false;      // the files now stand in the program folder
    QString DownloadFolder;      // where the verified files are
    QString ScriptRun;           // the script started after the install, if any
};

class TWebUpdate {
public:
    QString Host;
    QString UserName;
    QString Password;
    int Port = 5544;
    QString URL;              // control-file path on the server
    QString Directory;        // server directory of the files
    QString HostKeySha256;    // pinned fingerprint of the server's host key
    QString PublicKey;        // base64 Ed25519 key the control file is signed with
    QString CurrentVersion;   // the running program's version
    int TimeoutMs = 20000;

    // Replaced in tests; defaults to OpenSftpSource.
    std::function<std::unique_ptr<IUpdateSource>(const TWebUpdate&)> OpenSource;

    TWebUpdate();

    bool IsConfigured() const { return !Host.isEmpty(); }
    void ClearCredentials();

    // Reads and verifies the control file; true when it names a newer version. Raises
    // EUpdateError when the server cannot be asked or the answer cannot be trusted.
    bool NewVersionAvailable();

    // Fetches every listed file into a new folder below tempParent and verifies it; raises
    // EUpdateError (and removes the folder) when any file does not verify.
    QString DownloadUpdate(const QString& tempParent);

    // Copies the verified files into programFolder when it is writable and then starts the signed
    // script, if one is listed; otherwise leaves them where they are.
    TUpdateInstallResult Install(const QString& downloadFolder, const QString& programFolder);

    const TUpdateControl& Control() const { return control_; }

private:
    TUpdateControl control_;
    bool haveControl_ = false;

    std::unique_ptr<IUpdateSource> Connect() const;
    QList<TUpdateFile> AllFiles() const;
};
