/*
 * Checks the update client in two stages: first its rules on plain values and on files held in
 * memory, then the whole way against a local sshd. A control text signed by the test key names a
 * version and the SHA-256 of the files that belong to it. NewVersionAvailable() verifies that text
 * and compares versions, DownloadUpdate() fetches the named files into a folder, and Install()
 * copies them to the program folder. The tests call them in that order and damage one link at a
 * time, expecting EUpdateError there.
 */
#include "shell/WebUpdate.h"

#include "SftpTestServer.h"
#include "UpdateSigning.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

// A file that cannot be opened reads as empty, so comparing with non-empty content also fails when
// the file is missing.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

struct MapSource : IUpdateSource {
    std::map<QString, QByteArray> files;
    QByteArray ReadFile(const QString& path, qint64) override
    {
        auto it = files.find(path);
        if (it == files.end())
            throw EUpdateError("missing " + path.toStdString());
        return it->second;
    }
};

}  // namespace

TEST(UpdateCheck, DueRule)
{
    // Times count in days, so one hour is 1/24. Interval 1 falls due after 24 hours and 2 after 7
    // days: 6.9 days is too early, 7.0 is enough. Interval 0 is due even when the last check was
    // just now, and a last check in the future is not due.
    const double now = 45000.5;
    const double hour = 1.0 / 24;
    struct Case { int interval; double last; bool due; } cases[] = {
        {0, now, true},            {1, now - 23 * hour, false}, {1, now - 24 * hour, true},
        {2, now - 6.9, false},     {2, now - 7.0, true},        {5, now - 7.0, true},
        {1, 0.0, true},            {2, now + 1.0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUpdateCheckDue(c.interval, c.last, now), c.due) << c.interval << " " << now - c.last;
}

TEST(UpdateCheck, ServerPathsAndVersions)
{
    EXPECT_EQ(UpdateControlFilePath(true, false), "/data/64bit/Update_64_Bit.INF");
    EXPECT_EQ(UpdateControlFilePath(true, true), "/data/64bit/Update_64_Bit_Test.INF");
    EXPECT_EQ(UpdateControlFilePath(false, false), "/data/32bit/Update_32_Bit.INF");
    // The test flag changes the file name of the control file but not its folder, while the
    // directory of the program files gains a subfolder.
    EXPECT_EQ(UpdateServerDirectory(true, false), "/data/64bit");
    EXPECT_EQ(UpdateServerDirectory(true, true), "/data/64bit/test");
    // Parts compare as numbers: as text, 1.10 would sort before 1.9. Missing parts count as zero.
    EXPECT_GT(CompareVersions("1.10", "1.9"), 0);
    EXPECT_EQ(CompareVersions("1.0", "1.0.0"), 0);
    EXPECT_LT(CompareVersions("0.9.9", "1.0"), 0);
    EXPECT_EQ(NormalizeFingerprint("SHA256:abc="), NormalizeFingerprint(" abc "));
}

TEST(UpdateCheck, ControlFileIsRefusedUnlessSignedAndSafe)
{
    TestSigningKey key, otherKey;
    // Parsing never sees the files themselves, so any 64 hex digits will do as a hash.
    const QByteArray hash(64, 'a');
    const QByteArray good = "Version=2.0\nFile=dunmoor_Varkest;" + hash + "\nScript=update.sh;" + hash + "\n";
    const TUpdateControl control = ParseUpdateControl(key.Sign(good), key.PublicKey());
    EXPECT_EQ(control.Version, "2.0");
    ASSERT_EQ(control.Files.size(), 1);
    EXPECT_EQ(control.Files[0].Name, "dunmoor_Varkest");
    ASSERT_TRUE(control.Script.has_value());

    QByteArray tampered = key.Sign(good);
    tampered.replace("Version=2.0", "Version=9.0");
    // From the fourth entry on the signature is valid, so the refusal has to come from the
    // content: a path that climbs out, an absolute path, a hash of 4 digits, an unknown entry, a
    // version that is no number.
    const QByteArray refused[] = {
        good,                                 // no signature
        tampered,                             // text changed after signing
        otherKey.Sign(good),                  // signed by someone else
        key.Sign("Version=2.0\nFile=../../etc/passwd;" + hash + "\n"),
        key.Sign("Version=2.0\nFile=/usr/bin/x;" + hash + "\n"),
        key.Sign("Version=2.0\nFile=x;1234\n"),
        key.Sign("Version=2.0\nRun=rm -rf /\n"),
        key.Sign("Version=two\n"),
    };
    for (const QByteArray& text : refused)
        EXPECT_THROW(ParseUpdateControl(text, key.PublicKey()), EUpdateError) << text.constData();
    // Without a public key even a properly signed text is refused; verification is not skipped.
    EXPECT_THROW(ParseUpdateControl(key.Sign(good), QString()), EUpdateError);
}

TEST(UpdateCheck, UnconfiguredServerIsAnErrorNotANewVersion)
{
    TWebUpdate update;
    EXPECT_FALSE(update.IsConfigured());
    EXPECT_THROW(update.NewVersionAvailable(), EUpdateError);
}

TEST(UpdateCheck, FileChangedInTheDownloadFolderIsNotInstalled)
{
    TestSigningKey key;
    const QByteArray program = "new program";
    auto source = std::make_shared<MapSource>();
    source->files["/c.INF"] = key.Sign("Version=9.0\nFile=bin/prog;" + Sha256Hex(program) + "\n");
    source->files["/d/bin/prog"] = program;
    TWebUpdate update;
    update.Host = "fake";
    update.PublicKey = key.PublicKey();
    update.URL = "/c.INF";
    update.Directory = "/d";
    // Every call hands over a source of its own, as the caller takes ownership; the shared map
    // stays intact for the next call.
    update.OpenSource = [source](const TWebUpdate&) {
        auto copy = std::make_unique<MapSource>();
        copy->files = source->files;
        return copy;
    };
    ASSERT_TRUE(update.NewVersionAvailable());
    QTemporaryDir temp, programDir;
    const QString folder = update.DownloadUpdate(temp.path());
    // The download matched its hash; the bytes change only afterwards, so Install() has to hash
    // the file again. Closing it first makes sure the new bytes are on disk.
    QFile f(folder + "/bin/prog");
    f.open(QIODevice::WriteOnly);
    f.write("swapped");
    f.close();
    EXPECT_THROW(update.Install(folder, programDir.path()), EUpdateError);
    EXPECT_FALSE(QFileInfo::exists(programDir.filePath("bin/prog")));
}

// ---- against a real sshd ---------------------------------------------------------------------

class UpdateOverSftp : public ::testing::Test {
protected:
    SftpTestServer server;
    TestSigningKey key;
    TWebUpdate update;
    const QByteArray program = "#!/bin/sh\necho new version\n";

    void SetUp() override
    {
        // Start() comes first because the host key fingerprint is empty until it has made the key.
        // Skipping here also skips the test body.
        const QString why = server.Start();
        if (!why.isEmpty())
            GTEST_SKIP() << "SFTP test server not usable: " << why.toStdString();
        update.Host = "127.0.0.1";
        update.Port = server.port;
        update.UserName = server.user;
        update.Password = server.password;
        update.HostKeySha256 = server.HostKeyFingerprint();
        update.PublicKey = key.PublicKey();
        update.URL = UpdateControlFilePath(true, false);
        update.Directory = UpdateServerDirectory(true, false);
        update.CurrentVersion = "1.0.0";
        update.TimeoutMs = 10000;
    }

    // Signs a control file that matches the files put beside it. Calling it again overwrites them,
    // which restores a consistent state after tampering.
    void Publish(const QByteArray& version, const QByteArray& script = {})
    {
        QByteArray body = "Version=" + version + "\nFile=dunmoor_Varkest;" + Sha256Hex(program) + "\n";
        if (!script.isEmpty()) {
            body += "Script=update.sh;" + Sha256Hex(script) + "\n";
            server.Put("/data/64bit/update.sh", script);
        }
        server.Put("/data/64bit/Update_64_Bit.INF", key.Sign(body));
        server.Put("/data/64bit/dunmoor_Varkest", program);
    }
};

TEST_F(UpdateOverSftp, NewerVersionIsFetchedVerifiedAndInstalled)
{
    QTemporaryDir temp, programDir;
    const QString marker = programDir.filePath("script-ran");
    Publish("1.2.0", "touch '" + marker.toLocal8Bit() + "'\n");
    ASSERT_TRUE(update.NewVersionAvailable());
    EXPECT_EQ(update.Control().Version, "1.2.0");

    const QString folder = update.DownloadUpdate(temp.path());
    EXPECT_TRUE(folder.startsWith(temp.path()));
    EXPECT_EQ(ReadAll(folder + "/dunmoor_Varkest"), program);
    const TUpdateInstallResult result = update.Install(folder, programDir.path());
    EXPECT_TRUE(result.Installed);
    EXPECT_EQ(ReadAll(programDir.filePath("dunmoor_Varkest")), program);
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(marker) && t.elapsed() < 10000)
        QThread::msleep(20);  // the script is another process: nothing here to drive
    EXPECT_TRUE(QFileInfo::exists(marker));
}

TEST_F(UpdateOverSftp, SameVersionIsNoUpdate)
{
    Publish("1.0.0");
    EXPECT_FALSE(update.NewVersionAvailable());
}

TEST_F(UpdateOverSftp, WrongHostKeyIsRefusedBeforeLogIn)
{
    Publish("1.2.0");
    // A SHA-256 digest of 32 bytes is 43 Base64 characters without padding, so this fingerprint is
    // well formed but belongs to another key.
    update.HostKeySha256 = "SHA256:" + QString(43, 'A');
    try {
        update.NewVersionAvailable();
        FAIL() << "a foreign host key was accepted";
    } catch (const EUpdateError& e) {
        // User and password are right here; the message shows that the host key was the reason.
        EXPECT_NE(std::string(e.what()).find("Schlüssel des Update-Servers"), std::string::npos) << e.what();
    }
    update.HostKeySha256.clear();  // nothing pinned is no trust either
    EXPECT_THROW(update.NewVersionAvailable(), EUpdateError);
}

TEST_F(UpdateOverSftp, TamperedControlFileOrFileIsRefused)
{
    Publish("1.2.0");
    QByteArray control = ReadAll(server.Root() + "/data/64bit/Update_64_Bit.INF");
    // The signature line still belongs to the text with 1.2.0.
    server.Put("/data/64bit/Update_64_Bit.INF", control.replace("Version=1.2.0", "Version=1.3.0"));
    EXPECT_THROW(update.NewVersionAvailable(), EUpdateError);

    Publish("1.2.0");
    server.Put("/data/64bit/dunmoor_Varkest", "#!/bin/sh\nrm -rf ~\n");
    // The check reads only the control file, which is valid again; the changed program shows up
    // when its hash is compared during the download, and nothing of it may stay behind.
    ASSERT_TRUE(update.NewVersionAvailable());
    QTemporaryDir temp;
    EXPECT_THROW(update.DownloadUpdate(temp.path()), EUpdateError);
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(UpdateOverSftp, WrongPasswordIsAnError)
{
    Publish("1.2.0");
    // The host key still matches, so the failure comes from the log-in. It must throw, since false
    // would read as being up to date.
    update.Password += "x";
    EXPECT_THROW(update.NewVersionAvailable(), EUpdateError);
}
