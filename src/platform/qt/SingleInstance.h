#pragma once
// One running instance per user: a lock file and a local socket in the user's runtime folder,
// both named after the instance name. The first start holds the lock and listens; a later start
// sends the one "come to the front" message and ends. A lock left by a crashed instance (its
// process is gone) is taken over. The socket accepts only peers of the same user and only the one
// message; anything else sent to it is dropped.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalSocket;
class QWidget;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // An empty folder means $XDG_RUNTIME_DIR (or Qt's per-user runtime folder without it).
    explicit SingleInstance(QString instanceName, QString runtimeFolder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the running instance now (lock taken, socket listening); false
    // when another one runs, after that one was sent the message.
    bool acquire();
    bool isPrimary() const { return primary_; }

    QString lockFileName() const;
    QString socketName() const;
    // The message's bytes.
    QByteArray message() const;
    // Sends the message to the running instance; false when none answered.
    bool notifyRunningInstance(int timeoutMs = 2000) const;

    static QString defaultRuntimeFolder();

signals:
    // The running instance was asked to come to the front.
    void activationRequested();

private:
    QString name_;
    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
    bool primary_ = false;

    void acceptConnections();
    void readMessage(QLocalSocket* socket);
};

// The running instance's answer to the message: a minimised window is restored and brought to the
// front; a window hidden in the notification area stays hidden.
void HandleInstanceMessage(QWidget* mainWindow);
// Brings a top-level window to the front (restoring it when minimised); true when it is the active
// window afterwards. A hidden window is left hidden.
bool ForceForegroundWindow(QWidget* window);
