/*
 * Lets the first start of a program take a lock file and listen on a local socket, while later
 * starts fail to get the lock, send a fixed message and give up. The lock alone decides who is
 * first; the socket only carries the wish to come to the front. On the receiving side each
 * connection is checked for its user, its bytes are collected until they equal the message, and
 * then activationRequested is emitted. Receiving needs a running event loop.
 */
#include "platform/qt/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The instance name in UTF-8 plus its newline must fit in here, which leaves 255 bytes for the
// name.
constexpr int kMaxMessageBytes = 256;
constexpr int kPeerTimeoutMs = 3000;

// File names may not hold braces everywhere comfortably; the name keeps its letters and digits.
QString fileStem(const QString& instanceName)
{
    QString stem;
    // "{ab-1}" becomes "ab-1". Names that differ only in dropped characters therefore share one
    // lock and one socket.
    for (QChar c : instanceName)
        if (c.isLetterOrNumber() || c == QLatin1Char('-'))
            stem += c;
    return QStringLiteral("dunmoor_Varkest-") + stem;
}

bool peerIsSameUser(QLocalSocket* socket)
{
    // The kernel supplies these credentials, so they don't depend on anything the peer sends. If
    // they cannot be read, the peer counts as a stranger.
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

SingleInstance::SingleInstance(QString instanceName, QString runtimeFolder, QObject* parent)
    : QObject(parent), name_(std::move(instanceName)),
      folder_(runtimeFolder.isEmpty() ? defaultRuntimeFolder() : std::move(runtimeFolder))
{
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
}

SingleInstance::~SingleInstance()
{
    // The socket goes before the lock. The other way round, a new instance could take the lock and
    // create its socket file, which this close would then remove.
    server_.close();
    if (lock_)
        lock_->unlock();
}

QString SingleInstance::defaultRuntimeFolder()
{
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QDir(QString::fromLocal8Bit(xdg)).exists())
        return QString::fromLocal8Bit(xdg);
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString SingleInstance::lockFileName() const
{
    return QDir(folder_).filePath(fileStem(name_) + QStringLiteral(".lock"));
}

QString SingleInstance::socketName() const
{
    return QDir(folder_).filePath(fileStem(name_) + QStringLiteral(".socket"));
}

QByteArray SingleInstance::message() const
{
    return name_.toUtf8() + '\n';
}

bool SingleInstance::acquire()
{
    if (primary_)
        return true;
    QDir().mkpath(folder_);
    lock_ = std::make_unique<QLockFile>(lockFileName());
    // Only a dead owner makes a lock stale, never its age: a long-running instance keeps its lock.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        // The owner may be starting this very moment and not listen yet; the socket tells.
        notifyRunningInstance();
        // Leaves the destructor nothing to unlock, and a later acquire starts with a fresh lock
        // object.
        lock_.reset();
        return false;
    }
    // We hold the lock: a socket file still there was left by a crashed instance.
    QLocalServer::removeServer(socketName());
    // Must be set before listen, which applies it when it creates the socket.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.setMaxPendingConnections(4);
    if (!server_.listen(socketName())) {
        // Without the socket the program still runs; later starts will then start too.
        qWarning("Single-instance socket %s: %s", qPrintable(socketName()), qPrintable(server_.errorString()));
    }
    primary_ = true;
    return true;
}

bool SingleInstance::notifyRunningInstance(int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    // Tries at least once, even with a timeout of 0. Each failed try costs 50 ms or more, so the
    // default 2000 ms allows about 40. Waiting for the write has its own timeoutMs on top.
    do {
        QLocalSocket socket;
        socket.connectToServer(socketName());
        if (socket.waitForConnected(200)) {
            socket.write(message());
            bool sent = socket.waitForBytesWritten(timeoutMs);
            socket.disconnectFromServer();
            return sent;
        }
        QThread::msleep(50);
    } while (clock.elapsed() < timeoutMs);
    return false;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        // A peer that sends nothing useful does not keep its connection.
        QTimer::singleShot(kPeerTimeoutMs, socket, [socket] { socket->abort(); });
        // Bytes that arrived before readyRead was connected might raise no further signal, so they
        // are read here.
        if (socket->bytesAvailable() > 0)
            readMessage(socket);
    }
}

void SingleInstance::readMessage(QLocalSocket* socket)
{
    // The message may come in pieces. With "abc" and a newline expected, "ab" is a matching start
    // and is kept on the socket until the rest follows, while "abd" ends the connection at once.
    QByteArray received = socket->property("received").toByteArray() + socket->readAll();
    const QByteArray expected = message();
    if (received.size() > kMaxMessageBytes || !expected.startsWith(received)) {
        socket->abort();
        return;
    }
    if (received == expected) {
        socket->setProperty("received", QByteArray());
        socket->disconnectFromServer();
        emit activationRequested();
        return;
    }
    socket->setProperty("received", received);
}

bool ForceForegroundWindow(QWidget* window)
{
    if (!window || window->isHidden())
        return false;
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (window->isActiveWindow())
        return true;
    window->raise();
    window->activateWindow();
    // Activation is a request to the window system, so this can still be false although the window
    // becomes active a moment later.
    return window->isActiveWindow();
}

void HandleInstanceMessage(QWidget* mainWindow)
{
    if (!mainWindow)
        return;
    ForceForegroundWindow(mainWindow);
}
