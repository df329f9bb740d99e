#pragma once
// A private sshd on 127.0.0.1 that serves one chroot folder over SFTP to a throwaway local
// account. It needs root (password log-in reads the shadow file, a chroot must be owned by root)
// and the account from the environment:
//   VARKEST_SFTP_USER, VARKEST_SFTP_PASSWORD  the throwaway account (scripts/sftp-account.sh)
//   VARKEST_SFTP_PORT                         port to listen on (default: a free port)
//   VARKEST_SFTP_ROOT                         a root-owned folder, not group or world writable,
//                                             that the chroot is made in (default /run)
// Start() returns an empty text when everything is up, else why the server cannot run.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

class SftpTestServer {
public:
    ~SftpTestServer()
    {
        if (sshd_.state() != QProcess::NotRunning) {
            sshd_.terminate();
            sshd_.waitForFinished(5000);
        }
        if (!root_.isEmpty())
            QDir(root_).removeRecursively();
    }

    QString user = QString::fromLocal8Bit(qgetenv("VARKEST_SFTP_USER"));
    QString password = QString::fromLocal8Bit(qgetenv("VARKEST_SFTP_PASSWORD"));
    // Tests run side by side: each server takes a free port of its own unless one is given.
    int port = qEnvironmentVariableIsSet("VARKEST_SFTP_PORT") ? qEnvironmentVariableIntValue("VARKEST_SFTP_PORT")
                                                              : FreePort();

    const QString& Root() const { return root_; }
    const QString& HostKeyFingerprint() const { return fingerprint_; }

    // Puts a file into the served tree; path is absolute as the client sees it.
    void Put(const QString& path, const QByteArray& data) const
    {
        const QString local = root_ + path;
        QDir().mkpath(QFileInfo(local).absolutePath());
        QFile f(local);
        f.open(QIODevice::WriteOnly);
        f.write(data);
    }

    QString Start()
    {
        if (!QFileInfo::exists("/usr/sbin/sshd") || !QFileInfo::exists("/usr/bin/ssh-keygen"))
            return "sshd or ssh-keygen is not installed";
        if (geteuid() != 0)
            return "sshd needs root for password log-in and the chroot";
        if (user.isEmpty() || password.isEmpty())
            return "VARKEST_SFTP_USER / VARKEST_SFTP_PASSWORD name no test account";
        if (!config_.isValid())
            return "no temporary folder";
        QString base = QString::fromLocal8Bit(qgetenv("VARKEST_SFTP_ROOT"));
        if (base.isEmpty())
            base = "/run";
        if (!IsSafeChrootBase(base))
            return base + " is not a root-owned folder without group or world write access";
        char pattern[256];
        snprintf(pattern, sizeof pattern, "%s/varkest-sftp-XXXXXX", base.toLocal8Bit().constData());
        if (!mkdtemp(pattern))
            return "cannot make the chroot folder";
        root_ = QString::fromLocal8Bit(pattern);
        chmod(pattern, 0755);
        // sshd refuses to start without its privilege separation folder.
        if (!QFileInfo::exists("/run/sshd"))
            mkdir("/run/sshd", 0755);

        const QString key = config_.filePath("hostkey");
        if (QProcess::execute("/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", key}) != 0)
            return "ssh-keygen failed";
        QProcess fp;
        fp.start("/usr/bin/ssh-keygen", {"-l", "-E", "sha256", "-f", key + ".pub"});
        fp.waitForFinished(10000);
        fingerprint_ = QString::fromLatin1(fp.readAllStandardOutput()).section(' ', 1, 1);

        const QString conf = config_.filePath("sshd_config");
        QFile c(conf);
        c.open(QIODevice::WriteOnly);
        c.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile %3\n"
                               "UsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
                               "PubkeyAuthentication no\nPermitRootLogin no\nAllowUsers %4\n"
                               "AuthorizedKeysFile none\nStrictModes no\nSubsystem sftp internal-sftp\n"
                               "ForceCommand internal-sftp\nChrootDirectory %5\nAllowTcpForwarding no\n"
                               "X11Forwarding no\nLogLevel FATAL\n")
                    .arg(port)
                    .arg(key, config_.filePath("sshd.pid"), user, root_)
                    .toLocal8Bit());
        c.close();
        sshd_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sshd_.start("/usr/sbin/sshd", {"-D", "-e", "-f", conf});
        if (!sshd_.waitForStarted(5000))
            return "sshd did not start";
        for (int i = 0; i < 100; ++i) {
            if (sshd_.state() == QProcess::NotRunning)
                return "sshd ended at once (port taken or configuration refused)";
            if (PortAnswers())
                return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "sshd does not answer on its port";
    }

private:
    QTemporaryDir config_;
    QString root_;
    QString fingerprint_;
    QProcess sshd_;

    static bool IsSafeChrootBase(const QString& base)
    {
        QString path = QFileInfo(base).canonicalFilePath();
        if (path.isEmpty())
            return false;
        for (;;) {
            struct stat st {};
            if (stat(path.toLocal8Bit().constData(), &st) != 0 || st.st_uid != 0 || (st.st_mode & 022))
                return false;
            if (path == "/")
                return true;
            path = QFileInfo(path).absolutePath();
        }
    }

    static int FreePort()
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = 0;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        int found = 2203;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            found = ntohs(a.sin_port);
        close(fd);
        return found;
    }

    bool PortAnswers() const
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        return ok;
    }
};
