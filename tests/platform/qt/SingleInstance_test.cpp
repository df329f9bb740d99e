/*
 * Plays several program starts inside one process by creating SingleInstance objects on the same
 * name and folder. The one that acquires becomes primary and listens on a socket; a later one is
 * refused and sends it a message, which comes out as activationRequested. Sender and receiver
 * share a thread, so the event loop has to run before a message is seen.
 */
#include "common/GuiTestMain.h"
#include "platform/qt/SingleInstance.h"

#include <QFile>
#include <QHostInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QWidget>

namespace {

const QString kName = QStringLiteral("{00C9C365-7FA4-46F3-B583-CCCBF3B06D98}");

qint64 deadPid()
{
    QProcess p;
    p.start(QStringLiteral("/bin/true"));
    p.waitForFinished();
    return p.processId() ? p.processId() : 999999;  // processId() is 0 once it ended
}

// Writes each chunk and runs the event loop before the next, so the receiver can meet a message in
// pieces. It returns void because ASSERT_TRUE leaves the function with a bare return.
void sendRaw(const QString& socketName, const QList<QByteArray>& chunks)
{
    QLocalSocket socket;
    socket.connectToServer(socketName);
    ASSERT_TRUE(socket.waitForConnected(1000));
    for (const QByteArray& chunk : chunks) {
        socket.write(chunk);
        socket.waitForBytesWritten(1000);
        QCoreApplication::processEvents();
    }
    socket.disconnectFromServer();
}

// The signal may already have come while the sender pumped events.
bool activated(QSignalSpy& spy, int times = 1)
{
    return spy.count() >= times || spy.wait(2000);
}

} // namespace

TEST(SingleInstance, SecondStartNotifiesTheFirstAndDoesNotRun)
{
    QTemporaryDir dir;
    SingleInstance first(kName, dir.path());
    ASSERT_TRUE(first.acquire());
    QSignalSpy activations(&first, &SingleInstance::activationRequested);

    SingleInstance second(kName, dir.path());
    EXPECT_FALSE(second.acquire());
    EXPECT_FALSE(second.isPrimary());
    EXPECT_TRUE(activated(activations));
    EXPECT_EQ(activations.count(), 1);

    // Another instance name is another program.
    SingleInstance other(QStringLiteral("{other}"), dir.path());
    // The folder is the same, so lock and socket must differ by instance name for this to succeed.
    EXPECT_TRUE(other.acquire());
}

TEST(SingleInstance, LockAndSocketLeftByACrashDoNotStopTheNextStart)
{
    QTemporaryDir dir;
    // Never acquires; it only supplies the file names a start would use.
    SingleInstance probe(kName, dir.path());
    {
        QFile lock(probe.lockFileName());
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        // Process id, program and host, one per line. The host is this machine's, since a process
        // id can be checked only there.
        lock.write(QByteArray::number(deadPid()) + "\ndunmoor_Varkest\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        // A plain file at the socket's path is enough to block listening there until it is
        // removed.
        QFile socket(probe.socketName());
        ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    }
    SingleInstance next(kName, dir.path());
    ASSERT_TRUE(next.acquire());
    QSignalSpy activations(&next, &SingleInstance::activationRequested);
    SingleInstance third(kName, dir.path());
    EXPECT_FALSE(third.acquire());
    EXPECT_TRUE(activated(activations));
}

TEST(SingleInstance, AcceptsOnlyTheOneMessage)
{
    QTemporaryDir dir;
    SingleInstance running(kName, dir.path());
    ASSERT_TRUE(running.acquire());
    QSignalSpy activations(&running, &SingleInstance::activationRequested);

    const QByteArray message = running.message();
    sendRaw(running.socketName(), {"open /tmp/evil.zvk\n"});
    sendRaw(running.socketName(), {message + "trailing"});
    sendRaw(running.socketName(), {QByteArray(10000, 'x')});
    sendRaw(running.socketName(), {message.left(5)});  // never completed
    // The wait covers late signals, and the count below those that came while sendRaw ran the
    // event loop.
    EXPECT_FALSE(activations.wait(300));

    EXPECT_EQ(activations.count(), 0);

    sendRaw(running.socketName(), {message.left(10), message.mid(10)});  // split in two writes
    EXPECT_TRUE(activated(activations));
    EXPECT_EQ(activations.count(), 1);
}

TEST(SingleInstance, HandlerRestoresMinimisedAndLeavesHiddenHidden)
{
    QWidget minimised;
    minimised.showMinimized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(minimised.isMinimized());
    HandleInstanceMessage(&minimised);
    EXPECT_FALSE(minimised.isMinimized());
    EXPECT_TRUE(minimised.isVisible());

    QWidget tray;
    tray.show();
    tray.hide();  // hidden in the notification area
    HandleInstanceMessage(&tray);
    EXPECT_FALSE(tray.isVisible());
    // A hidden window is not brought forward, and the call reports that by returning false.
    EXPECT_FALSE(ForceForegroundWindow(&tray));
    // Nothing is expected here beyond the call returning when there is no window.
    HandleInstanceMessage(nullptr);
}
