/*
 * Checks that passwords survive encryption under the key of their role, and that damaged texts,
 * foreign keys and bad key files end in CryptError or an empty optional. A stored text is the
 * base64 form of a 16-byte vector followed by AES-256-CBC blocks. PasswordCrypt holds one current
 * key, which must be set before encrypt or decrypt. EncryptWithKey and DecryptWithKey set a
 * working key for one operation and leave the resting key behind. The openssl command line serves
 * as a second implementation for the stored form.
 */
#include "platform/SettingsStore.h"
#include "shell/PasswordCrypt.h"
#include "shell/ProgramSettings.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The directory macro is joined to the path as a string literal at compile time, so the tests find
// the file from any working directory.
const QString ShippedKeys = QStringLiteral(VARKEST_SOURCE_DIR "/config/varkest-keys.conf");

// setKey selects the user's own key for the role; setShippedKey would take the one from the file
// passed to the constructor.
PasswordCrypt cryptWith(CryptKey key)
{
    PasswordCrypt crypt(ShippedKeys);
    crypt.setKey(key);
    return crypt;
}

// The file is closed when the QFile goes out of scope, so the content is on disk once the path is
// returned. EXPECT is used because ASSERT cannot return from a function with a result.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

// Runs "openssl enc -aes-256-cbc" with a raw key and IV; "-d" decrypts.
QByteArray runOpenssl(bool decrypt, const QByteArray& key, const QByteArray& iv, const QByteArray& input)
{
    // The -K and -iv options take hex and bypass password derivation, so the output is bare cipher
    // blocks without a salt header.
    QStringList args = {"enc", "-aes-256-cbc", "-K", QString::fromLatin1(key.toHex()), "-iv",
                        QString::fromLatin1(iv.toHex())};
    if (decrypt)
        args << "-d";
    QProcess openssl;
    openssl.start("openssl", args);
    EXPECT_TRUE(openssl.waitForStarted());
    openssl.write(input);
    // openssl reads until end of input; without closing the channel it would wait for more and
    // waitForFinished would time out.
    openssl.closeWriteChannel();
    EXPECT_TRUE(openssl.waitForFinished());
    EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    return openssl.readAllStandardOutput();
}

}  // namespace

TEST(PasswordCrypt, StoredLengthFollowsTheUtf8Length)
{
    PasswordCrypt crypt = cryptWith(CryptKey::ProfilePassword);
    // Padding adds 1 to 16 bytes, so 0 to 15 text bytes fill one block. With the vector that is 32
    // bytes, or 44 base64 characters. 16 to 31 bytes take two blocks, 48 bytes and 64 characters;
    // 32 bytes take three, 64 bytes and 88 characters.
    const struct {
        QString text;
        int length;
    } cases[] = {
        {"", 44},
        {"pinecrest", 44},
        {QString(15, 'x'), 44},
        {QString(16, 'x'), 64},
        {QString(31, 'x'), 64},
        {QString(8, QChar(0x00E4)), 64},  // eight umlauts are sixteen bytes
        {QString(32, 'x'), 88},
    };
    for (const auto& c : cases) {
        const QString stored = crypt.encrypt(c.text);
        EXPECT_EQ(stored.size(), c.length) << c.text.toStdString();
        EXPECT_EQ(crypt.decrypt(stored), c.text);
    }
}

// The vector travels in front of the cipher text, so both results decrypt although they differ.
// Equal passwords therefore cannot be recognised by equal stored texts.
TEST(PasswordCrypt, EveryEncryptionDrawsAFreshVector)
{
    PasswordCrypt crypt = cryptWith(CryptKey::Mail);
    const QString a = crypt.encrypt("geheim");
    const QString b = crypt.encrypt("geheim");
    EXPECT_NE(a, b);
    EXPECT_EQ(crypt.decrypt(a), "geheim");
    EXPECT_EQ(crypt.decrypt(b), "geheim");
}

TEST(PasswordCrypt, BlanksLineBreaksAndMissingPaddingAreIgnored)
{
    PasswordCrypt crypt = cryptWith(CryptKey::ProfilePassword);
    const QString stored = crypt.encrypt(QString::fromUtf8("Passwört mit Blanks"));
    QString spread = stored;
    // Inserting from the back to the front keeps the smaller positions valid for the next
    // insertion.
    spread.insert(40, "\r\n");
    spread.insert(20, "  ");
    spread.insert(3, '\n');
    EXPECT_EQ(crypt.decrypt(spread), QString::fromUtf8("Passwört mit Blanks"));

    QString unpadded = crypt.encrypt("x");  // 32 bytes: base64 ends in "="
    // Without this check chop could remove a data character instead of padding, and the test would
    // examine something else.
    ASSERT_TRUE(unpadded.endsWith('='));
    unpadded.chop(1);
    EXPECT_EQ(crypt.decrypt(unpadded), "x");
}

TEST(PasswordCrypt, TextsThatAreNoCipherTextFail)
{
    PasswordCrypt crypt = cryptWith(CryptKey::ProfilePassword);
    const QString stored = crypt.encrypt("secret");
    // "secret" gives 32 bytes, the vector and one block, from which the cases below cut 16, 24 and
    // 31 bytes. The nine characters of "pinecrest" decode to at most six bytes, too few even for a
    // vector.
    const QByteArray raw = PasswordCrypt::decodeBase64Lenient(stored);
    const QString cases[] = {
        "",
        "pinecrest",                                        // a plain password where cipher text belongs
        QString::fromLatin1(raw.left(16).toBase64()),       // the vector alone
        QString::fromLatin1(raw.left(24).toBase64()),       // not whole blocks
        QString::fromLatin1(raw.left(31).toBase64()),
        "!!!!",
    };
    for (const QString& text : cases)
        EXPECT_THROW(crypt.decrypt(text), CryptError) << text.toStdString();
}

TEST(PasswordCrypt, AnotherRolesKeyDoesNotDecrypt)
{
    PasswordCrypt mail = cryptWith(CryptKey::Mail);
    PasswordCrypt profile = cryptWith(CryptKey::ProfilePassword);
    // A wrong key yields valid padding by chance about once in 256 attempts, and then the leftover
    // bytes must fail as UTF-8. Fifty fresh vectors make it likelier that a weakness in these
    // checks shows up than a single round would.
    for (int i = 0; i < 50; ++i)
        EXPECT_THROW(profile.decrypt(mail.encrypt("mailpass")), CryptError);
}

TEST(PasswordCrypt, KeysOtherThan32SingleByteCharactersAreRefused)
{
    PasswordCrypt crypt = cryptWith(CryptKey::ProfilePassword);
    const QByteArray cases[] = {
        QByteArray(31, 'k'),
        QByteArray(33, 'k'),
        QByteArray(),
        QByteArray(30, 'k') + "\xC3\xA4",  // 31 characters but 32 bytes
    };
    for (const QByteArray& key : cases) {
        EXPECT_THROW(crypt.setKeyText(key), CryptError) << key.toStdString();
        // The object started with a valid key, so the first round also shows that a refused key
        // discards the one set before. Without a key both directions throw.
        EXPECT_FALSE(crypt.hasKey());
        EXPECT_THROW(crypt.encrypt("x"), CryptError);
        EXPECT_THROW(crypt.decrypt("AAAA"), CryptError);
    }
    EXPECT_NO_THROW(crypt.setKeyText(QByteArray(32, 'k')));
}

TEST(PasswordCrypt, ShippedKeyFileProblemsNameTheFileAndLeaveNoKey)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.conf");
    const QString shortKey = writeFile(dir, "short.conf", "ProfilePasswordKey=tooShort\n");
    // Well formed, but it lacks the ProfilePasswordKey entry, unlike the two other cases where the
    // file is absent or its key is too short.
    const QString otherKeys = writeFile(dir, "other.conf", "# only mail\nMailKey=" + QByteArray(32, 'm') + "\n");
    for (const QString& file : {missing, shortKey, otherKeys}) {
        PasswordCrypt crypt(file);
        try {
            crypt.setShippedKey(CryptKey::ProfilePassword);
            ADD_FAILURE() << "no error for " << file.toStdString();
        } catch (const CryptError& e) {
            // The message has to carry the path, because the key file's location can be changed in
            // the settings.
            EXPECT_NE(std::string(e.what()).find(file.toStdString()), std::string::npos) << e.what();
        }
        EXPECT_FALSE(crypt.hasKey());
        // The user's own keys do not depend on the shipped file; only old texts cannot be read.
        EXPECT_EQ(DecryptWithKey(crypt, CryptKey::ProfilePassword, CryptKey::DialogResting, "AAAA"), std::nullopt);
        const auto stored = EncryptWithKey(crypt, CryptKey::ProfilePassword, CryptKey::DialogResting, "x");
        ASSERT_TRUE(stored);
        EXPECT_EQ(DecryptWithKey(crypt, CryptKey::ProfilePassword, CryptKey::DialogResting, *stored), "x");
    }
}

TEST(PasswordCrypt, KeyFileLinesWithCarriageReturnsAndCommentsRead)
{
    QTemporaryDir dir;
    // The parser must split at the first "=" and treat "#" as a comment just at the start of a
    // line.
    const QByteArray key = "#ab=cdefghijklmnopqrstuvwxyz0123";  // "#" and "=" inside a key are key bytes
    ASSERT_EQ(key.size(), 32);
    // If the carriage return stayed on the line, the key would be 33 bytes long and unusable.
    const QString file = writeFile(dir, "keys.conf", "# comment\r\n\r\nTraceKey=" + key + "\r\n");
    EXPECT_EQ(ReadCryptKey(file, CryptKey::Trace), key);
}

TEST(PasswordCrypt, EachShippedKeyIsUsable)
{
    for (CryptKey key : {CryptKey::ProfilePassword, CryptKey::Mail, CryptKey::Update, CryptKey::Trace,
                         CryptKey::DialogResting, CryptKey::StartupResting})
        EXPECT_EQ(ReadCryptKey(ShippedKeys, key).size(), 32) << CryptKeyName(key);
}

TEST(PasswordCrypt, ResultAfterUseIsTheRestingKey)
{
    PasswordCrypt crypt(ShippedKeys);
    const auto stored = EncryptWithKey(crypt, CryptKey::ProfilePassword, CryptKey::DialogResting, "pw");
    ASSERT_TRUE(stored);
    // The component now holds the resting key, which cannot read what the working key wrote.
    EXPECT_THROW(crypt.decrypt(*stored), CryptError);
    // Setting the working key again makes the same text readable, so the failure above came from
    // the resting key and not from damaged text.
    EXPECT_EQ(DecryptWithKey(crypt, CryptKey::ProfilePassword, CryptKey::DialogResting, *stored), "pw");
}

TEST(PasswordCrypt, SettingNamesAnotherKeyFile)
{
    // An empty store yields the default file name; a stored CryptKeyFile value replaces the whole
    // path.
    FileSettingsStore store;
    EXPECT_TRUE(CryptKeyFileName(store).endsWith("varkest-keys.conf"));
    store.writeString(PropertyKey, "CryptKeyFile", "/etc/varkest/keys.conf");
    EXPECT_EQ(CryptKeyFileName(store), "/etc/varkest/keys.conf");
}

// The stored form checked by an independent implementation of AES-256-CBC in both directions.
TEST(PasswordCrypt, StoredFormMatchesOpensslCommandLine)
{
    const QByteArray key = ReadCryptKey(ShippedKeys, CryptKey::ProfilePassword);
    // No key file is needed here, since the key bytes are passed in directly.
    PasswordCrypt crypt;
    crypt.setKeyText(key);
    // Mixes one-byte, two-byte and four-byte UTF-8 characters, so both sides must agree on bytes
    // and not on character counts.
    const QString text = QString::fromUtf8("Grüße & 🔑 pinecrest 0123456789");

    // The first 16 bytes are handed to openssl as the vector and the rest as cipher text; the
    // opposite direction below joins them in the same order.
    const QByteArray ours = PasswordCrypt::decodeBase64Lenient(crypt.encrypt(text));
    EXPECT_EQ(runOpenssl(true, key, ours.left(16), ours.mid(16)), text.toUtf8());

    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray theirs = runOpenssl(false, key, iv, text.toUtf8());
    EXPECT_EQ(crypt.decrypt(QString::fromLatin1((iv + theirs).toBase64())), text);

    // Valid padding around bytes that are no UTF-8 counts as a failed decryption.
    const QByteArray garbage = runOpenssl(false, key, iv, QByteArray("\xFF\xFE\xC3", 3));
    EXPECT_THROW(crypt.decrypt(QString::fromLatin1((iv + garbage).toBase64())), CryptError);
}
