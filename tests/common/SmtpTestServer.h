/*
 * Forks a Python child that runs the server script and learns from it only through files in a
 * temporary folder. The constructor waits for ports.json, which maps names to port numbers;
 * messages() and its callers read the numbered message files anew on each call. A start that
 * failed shows as up() being false.
 */
#pragma once
// The loopback SMTP servers of tests/shell/data/smtp_server.py, one set per test program.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

class SmtpTestServer {
public:
    SmtpTestServer()
    {
        pid_ = fork();
        if (pid_ == 0) {
            const std::string script = std::string(VARKEST_SOURCE_DIR) + "/tests/shell/data/smtp_server.py";
            const std::string dir = dir_.path().toStdString();
            execl("/usr/bin/python3", "python3", script.c_str(), dir.c_str(), static_cast<char*>(nullptr));
            // Reached when execl fails; _exit skips the destructors and exit handlers the child
            // copied from the test program.
            _exit(127);
        }
        // At most 300 waits of 50 ms, so 15 seconds.
        for (int i = 0; i < 300 && !QFile::exists(dir_.filePath("ports.json")); ++i) QThread::msleep(50);
        QFile f(dir_.filePath("ports.json"));
        if (f.open(QIODevice::ReadOnly)) ports_ = QJsonDocument::fromJson(f.readAll()).object();
    }
    ~SmtpTestServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            // Reaps the child, so it is gone before dir_ is destroyed after this body.
            waitpid(pid_, nullptr, 0);
        }
    }
    bool up() const { return !ports_.isEmpty(); }
    int port(const char* name) const { return ports_.value(name).toInt(); }
    std::string caFile() const { return dir_.filePath("ca.pem").toStdString(); }
    std::string otherCaFile() const { return dir_.filePath("other.pem").toStdString(); }

    // The description of every message received so far, oldest first.
    QList<QJsonObject> messages() const
    {
        QList<QJsonObject> out;
        // Numbering starts at 1; the first number without a readable file ends the list.
        for (int n = 1;; ++n) {
            QFile f(dir_.filePath(QString("msg-%1.json").arg(n)));
            if (!f.open(QIODevice::ReadOnly)) break;
            out.push_back(QJsonDocument::fromJson(f.readAll()).object());
        }
        return out;
    }
    QJsonObject last() const
    {
        auto all = messages();
        return all.isEmpty() ? QJsonObject() : all.back();
    }
    QString rawLast() const
    {
        QFile f(dir_.filePath(QString("msg-%1.eml").arg(messages().size())));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QTemporaryDir dir_;
    pid_t pid_ = -1;
    QJsonObject ports_;
};
