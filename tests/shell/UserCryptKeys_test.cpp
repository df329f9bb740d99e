// The users' own password keys: where they are kept, that they are made once, and that what we
// write cannot be read with the keys shipped with the program. The secret-service case runs this
// test program once more inside a D-Bus session of its own with an unlocked keyring.
#include "common/GuiTestMain.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "shell/PasswordCrypt.h"
#include "shell/UserCryptKeys.h"

namespace {

const QString ShippedKeys = QStringLiteral(VARKEST_SOURCE_DIR "/config/varkest-keys.conf");
constexpr CryptKey Roles[] = {CryptKey::ProfilePassword, CryptKey::Mail,          CryptKey::Update,
                              CryptKey::Trace,           CryptKey::DialogResting, CryptKey::StartupResting};

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A secret service in memory: answers as told and counts what it is asked.
struct FakeSecrets : SecretStore {
    Outcome answer = Outcome::NotFound;
    bool writable = true;
    QByteArray stored;
    int writes = 0;

    Outcome read(QByteArray& text) override
    {
        if (answer == Outcome::Found) text = stored;
        return answer;
    }
    bool write(const QByteArray& text) override
    {
        ++writes;
        if (writable) {
            stored = text;
            answer = Outcome::Found;
        }
        return writable;
    }
};

std::unique_ptr<FakeSecrets> fake(FakeSecrets*& view, SecretStore::Outcome answer, bool writable = true)
{
    auto f = std::make_unique<FakeSecrets>();
    f->answer = answer;
    f->writable = writable;
    view = f.get();
    return f;
}

}  // namespace

TEST(UserCryptKeys, KeyFileIsPrivateMadeOnceAndHoldsSixHexKeys)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("config/dunmoor/varkest.keys");  // folders made as needed
    std::array<QByteArray, 6> first;
    {
        UserCryptKeys keys(file, nullptr);
        for (CryptKey role : Roles) first[static_cast<size_t>(role)] = keys.key(role);
        EXPECT_EQ(keys.source(), UserKeySource::KeyFile);
    }
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(file).absolutePath()), 0700u);
    const QByteArray text = readFile(file);
    for (CryptKey role : Roles) {
        const auto hex = KeyFileValue(text, CryptKeyName(role));
        ASSERT_TRUE(hex) << CryptKeyName(role);
        EXPECT_EQ(QByteArray::fromHex(*hex), first[static_cast<size_t>(role)]);
        EXPECT_EQ(first[static_cast<size_t>(role)].size(), 32);
        EXPECT_NE(first[static_cast<size_t>(role)], ReadCryptKey(ShippedKeys, role));
    }
    EXPECT_NE(first[0], first[1]) << "every role has a key of its own";

    // A later start reads the same keys and leaves the file as it is.
    UserCryptKeys again(file, nullptr);
    for (CryptKey role : Roles) EXPECT_EQ(again.key(role), first[static_cast<size_t>(role)]);
    EXPECT_EQ(readFile(file), text);
    EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"varkest.keys"});
}

TEST(UserCryptKeys, AKeyThatIsNotSixtyFourHexDigitsCountsAsMissing)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("varkest.keys");
    const QByteArray good(64, 'a');
    const QByteArray broken[] = {QByteArray(63, 'a'), QByteArray(65, 'a'), QByteArray(63, 'a') + "g", ""};
    for (const QByteArray& bad : broken) {
        writeFile(file, "ProfilePasswordKey=" + bad + "\nMailKey=" + good + "\n");
        ::chmod(QFile::encodeName(file).constData(), 0600);
        UserCryptKeys keys(file, nullptr);
        const QByteArray profile = keys.key(CryptKey::ProfilePassword);
        EXPECT_EQ(profile.size(), 32);
        EXPECT_NE(profile.toHex(), bad);
        EXPECT_EQ(keys.key(CryptKey::Mail), QByteArray::fromHex(good)) << "the sound key stays";
        // The damaged key was replaced in a new private file.
        EXPECT_EQ(KeyFileValue(readFile(file), "ProfilePasswordKey"), profile.toHex());
        EXPECT_EQ(modeOf(file), 0600u);
    }
}

TEST(UserCryptKeys, BothPlacesAreAskedBeforeAKeyIsMade)
{
    QTemporaryDir dir;
    FakeSecrets* secrets = nullptr;

    // The secret service answers: the keys go there, no key file is made.
    const QString noFile = dir.filePath("none.keys");
    UserCryptKeys inKeyring(noFile, fake(secrets, SecretStore::Outcome::NotFound));
    const QByteArray key = inKeyring.key(CryptKey::Trace);
    EXPECT_EQ(inKeyring.source(), UserKeySource::SecretService);
    EXPECT_EQ(secrets->writes, 1);
    EXPECT_EQ(KeyFileValue(secrets->stored, "TraceKey"), key.toHex());
    EXPECT_FALSE(QFileInfo::exists(noFile));

    // A key file from a start without the secret service is used, not replaced by a new key.
    const QString file = dir.filePath("varkest.keys");
    {
        UserCryptKeys withoutKeyring(file, fake(secrets, SecretStore::Outcome::Unavailable));
        withoutKeyring.key(CryptKey::Trace);
        EXPECT_EQ(withoutKeyring.source(), UserKeySource::KeyFile);
        EXPECT_EQ(secrets->writes, 0);
    }
    const QByteArray fileKey = QByteArray::fromHex(*KeyFileValue(readFile(file), "TraceKey"));
    UserCryptKeys later(file, fake(secrets, SecretStore::Outcome::NotFound));
    EXPECT_EQ(later.key(CryptKey::Trace), fileKey);
    EXPECT_EQ(later.source(), UserKeySource::KeyFile);
    EXPECT_EQ(secrets->writes, 0);

    // A secret service that answers but cannot store (a locked keyring nobody opens): the file.
    const QString lockedFile = dir.filePath("locked.keys");
    UserCryptKeys locked(lockedFile, fake(secrets, SecretStore::Outcome::NotFound, false));
    locked.key(CryptKey::Mail);
    EXPECT_EQ(locked.source(), UserKeySource::KeyFile);
    EXPECT_EQ(modeOf(lockedFile), 0600u);
}

TEST(UserCryptKeys, WhatWeWriteDoesNotDecryptWithTheShippedKeyAndOldTextsStillRead)
{
    QTemporaryDir dir;
    SetUserCryptKeys(std::make_shared<UserCryptKeys>(dir.filePath("varkest.keys"), nullptr));
    PasswordCrypt crypt(ShippedKeys);
    const auto ours = EncryptWithKey(crypt, CryptKey::ProfilePassword, CryptKey::DialogResting, "geheim");
    ASSERT_TRUE(ours);
    PasswordCrypt shipped(ShippedKeys);
    shipped.setShippedKey(CryptKey::ProfilePassword);
    for (int i = 0; i < 20; ++i) {
        const QString text = *EncryptWithKey(crypt, CryptKey::ProfilePassword, CryptKey::DialogResting, "geheim");
        EXPECT_THROW(shipped.decrypt(text), CryptError);
    }

    // An old text written with the shipped key still reads, and the caller can tell.
    const QString old = shipped.encrypt("alt");
    crypt.setKey(CryptKey::ProfilePassword);
    EXPECT_EQ(crypt.decrypt(old), "alt");
    EXPECT_TRUE(crypt.lastDecryptUsedShippedKey());
    EXPECT_EQ(crypt.decrypt(*ours), "geheim");
    EXPECT_FALSE(crypt.lastDecryptUsedShippedKey());
    // Only the role's own shipped key is tried.
    crypt.setKey(CryptKey::Mail);
    EXPECT_THROW(crypt.decrypt(old), CryptError);
    SetUserCryptKeys(nullptr);
}

// Runs in a session bus of its own (see the next test); skipped elsewhere.
TEST(UserCryptKeys, InsideAKeyringSession)
{
    if (qEnvironmentVariableIsEmpty("VARKEST_KEYRING_SESSION")) GTEST_SKIP() << "runs inside the keyring session only";
    const QString file = qEnvironmentVariable("VARKEST_KEYRING_SESSION") + "/varkest.keys";
    QByteArray key;
    {
        UserCryptKeys keys(file, NewSecretServiceStore(10000));
        key = keys.key(CryptKey::ProfilePassword);
        EXPECT_EQ(keys.source(), UserKeySource::SecretService);
    }
    EXPECT_FALSE(QFileInfo::exists(file)) << "the keyring answered: no key file";
    UserCryptKeys again(file, NewSecretServiceStore(10000));
    EXPECT_EQ(again.key(CryptKey::ProfilePassword), key);
    EXPECT_EQ(again.source(), UserKeySource::SecretService);
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST(UserCryptKeys, SecretServiceKeepsTheKeysWhenOneAnswers)
{
    if (!qEnvironmentVariableIsEmpty("VARKEST_KEYRING_SESSION")) GTEST_SKIP() << "the outer run";
    QTemporaryDir home;
    QDir(home.path()).mkpath("runtime");
    ::chmod(QFile::encodeName(home.filePath("runtime")).constData(), 0700);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.remove("DISPLAY");
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    env.insert("VARKEST_KEYRING_SESSION", home.path());
    QProcess session;
    session.setProcessEnvironment(env);
    session.setProcessChannelMode(QProcess::MergedChannels);
    // The keyring is made and unlocked with the password on its standard input, then the test runs.
    session.start("dbus-run-session",
                  {"--", "sh", "-c",
                   "printf keyring-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
                   "exec \"$0\" --gtest_filter=UserCryptKeys.InsideAKeyringSession",
                   QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(session.waitForStarted()) << "dbus-run-session is missing (scripts/deps.sh installs it)";
    ASSERT_TRUE(session.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(session.readAll());
    EXPECT_EQ(session.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
