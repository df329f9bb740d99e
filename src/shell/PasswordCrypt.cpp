/*
 * Encrypts and decrypts stored texts with AES-256-CBC, holding one key at a time. Callers normally
 * go through EncryptWithKey or DecryptWithKey, which load the key of a role, run the cipher once
 * and then put a resting key in place whether or not that worked. Decryption tries the loaded key
 * first and, when that key was chosen by role, the key file's key of the same role second.
 * CryptError carries failures up to those two functions, which turn them into nullopt.
 */
#include "shell/PasswordCrypt.h"

#include "platform/Localizer.h"
#include "platform/SettingsStore.h"
#include "shell/ProgramSettings.h"
#include "shell/UserCryptKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

const char* const rsEncryptMailPasswordError = "Fehler beim Verschlüsseln des Mail-Passwortes";
const char* const rsEncryptDatabasePasswordError = "Fehler beim Verschlüsseln des Datenbank-Passwortes";
const char* const rsDecryptMailPasswordError = "Fehler beim Entschlüsseln des Mail-Passwortes";
const char* const rsDecryptDatabasePasswordError = "Fehler beim Entschlüsseln des Datenbank-Passwortes";
const char* const rsNoMailPassword = "Es ist kein Mail-Passwort definiert";
const char* const rsNoDatabasePassword = "Es ist kein Datenbank-Passwort definiert";
const char* const rsReenterPasswords =
    "Auf Grund einer Umstellung im Verschlüsselungsverfahrens der Passworte für das Mail und die Datenbank, "
    "müssen sie die beiden Passwörter in den Einstellungen neu eingeben und speichern!";

namespace {

// AES-256 takes exactly 32 bytes of key; OpenSSL reads that many from the pointer without knowing
// the array's length, so each setter checks the size first.
constexpr int KeySize = 32;
// Also the length of the IV that stands in front of the cipher text.
constexpr int BlockSize = 16;
constexpr const char* KeyFileSetting = "CryptKeyFile";
constexpr const char* KeyFileBaseName = "varkest-keys.conf";

// Lets the unique_ptr free the context on the paths that throw as well.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

CipherContext newCipherContext()
{
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw CryptError("cipher context could not be created");
    return ctx;
}

// Counts bytes, not characters: 32 characters with one umlaut are 33 bytes in UTF-8 and fail the
// size test, while in Latin-1 they are 32 bytes and fail the range test.
bool isSingleByteKey(const QByteArray& key)
{
    if (key.size() != KeySize)
        return false;
    // The cast matters where char is signed: there a byte such as 0xE4 is negative and would pass
    // as below 0x80.
    for (char c : key)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool isBase64Char(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/' ||
           u == '=';
}

// With Stateless, a sequence cut off at the end counts as an error instead of being kept for a
// next call. The error state may be asked for only after the result has become a QString, because
// decode() converts at that point.
std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

}  // namespace

const char* CryptKeyName(CryptKey key)
{
    switch (key) {
    case CryptKey::ProfilePassword: return "ProfilePasswordKey";
    case CryptKey::Mail: return "MailKey";
    case CryptKey::Update: return "UpdateKey";
    case CryptKey::Trace: return "TraceKey";
    case CryptKey::DialogResting: return "DialogRestingKey";
    case CryptKey::StartupResting: return "StartupRestingKey";
    }
    return "";
}

QString DefaultCryptKeyFileName()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(KeyFileBaseName));
}

// A setting that is missing, empty or raises on reading gives the default file. A configured name
// is returned without a test that the file exists; ReadCryptKey finds that out.
QString CryptKeyFileName(const SettingsStore& store)
{
    try {
        if (auto configured = store.readString(PropertyKey, KeyFileSetting); configured && !configured->empty())
            return QString::fromStdString(*configured);
    } catch (const std::exception&) {
        // An unreadable setting leaves the file beside the program.
    }
    return DefaultCryptKeyFileName();
}

// The first line with the name wins. Only the name is trimmed: blanks after "=" belong to the
// value and count towards the key's length. The split is at the first "=", so "MailKey=ab=c" gives
// "ab=c".
std::optional<QByteArray> KeyFileValue(const QByteArray& content, const char* name)
{
    for (QByteArray line : content.split('\n')) {
        // In a file with CRLF ends the "\r" would otherwise become a 33rd byte of the key.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        if (line.left(eq).trimmed() == name)
            return line.mid(eq + 1);
    }
    return std::nullopt;
}

// Opens the file anew on each call and keeps no copy, so an edited key file counts from the next
// use. The error texts name the file and the key but not the value found.
QByteArray ReadCryptKey(const QString& keyFileName, CryptKey key)
{
    QFile file(keyFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw CryptError("key file " + keyFileName.toStdString() + " cannot be read: " +
                         file.errorString().toStdString());
    const QByteArray content = file.readAll();
    const auto value = KeyFileValue(content, CryptKeyName(key));
    if (!value)
        throw CryptError("key file " + keyFileName.toStdString() + " holds no " + CryptKeyName(key));
    if (!isSingleByteKey(*value))
        throw CryptError("key " + std::string(CryptKeyName(key)) + " in " + keyFileName.toStdString() +
                         " is not 32 single-byte characters");
    return *value;
}

PasswordCrypt::PasswordCrypt(QString keyFileName) : keyFileName_(std::move(keyFileName)) {}

// Resolved at each use, so with an empty name a changed setting takes effect without a new object.
QString PasswordCrypt::keyFile() const
{
    return keyFileName_.isEmpty() ? CryptKeyFileName(Settings()) : keyFileName_;
}

// The old key goes first, so a raise from the key lookup or the size check leaves none set. The
// role is recorded last and therefore stands only beside an accepted key; it is what permits the
// second attempt in decrypt().
void PasswordCrypt::setKey(CryptKey key)
{
    clearKey();
    setRawKey(SharedUserCryptKeys().key(key));
    role_ = key;
}

// Leaves role_ empty, so decrypt() has no other key to try.
void PasswordCrypt::setShippedKey(CryptKey key)
{
    clearKey();
    setKeyText(ReadCryptKey(keyFile(), key));
}

void PasswordCrypt::setKeyText(const QByteArray& key)
{
    clearKey();
    if (!isSingleByteKey(key))
        throw CryptError("a key must be exactly 32 single-byte characters, got " + std::to_string(key.size()) +
                         " bytes");
    key_ = key;
}

// Checks the length alone, since a user's key may hold any byte values. It does not clear the old
// key or role; setKey has done that before the call.
void PasswordCrypt::setRawKey(const QByteArray& key)
{
    if (key.size() != KeySize)
        throw CryptError("a key must be exactly 32 bytes, got " + std::to_string(key.size()));
    key_ = key;
}

void PasswordCrypt::rest(CryptKey restingKey)
{
    try {
        setKey(restingKey);
    } catch (const std::exception&) {
        clearKey();
    }
}

// Overwrites the bytes before dropping them. If the array shares its data with another QByteArray,
// fill() detaches first, so the other one keeps its content.
void PasswordCrypt::clearKey()
{
    key_.fill('\0');
    key_.clear();
    role_.reset();
}

// The result is the IV, then the cipher text, in base64. For "secret" (6 bytes) the buffer has 16
// + 6 + 16 = 38 bytes; padding makes one block of 16, so 32 bytes remain and become 44 characters.
QString PasswordCrypt::encrypt(const QString& text) const
{
    if (!hasKey())
        throw CryptError("no key set");
    const QByteArray plain = text.toUtf8();
    QByteArray out(BlockSize + plain.size() + BlockSize, '\0');
    auto* iv = reinterpret_cast<unsigned char*>(out.data());
    // A fresh IV for each call makes equal texts encrypt to different results, so stored forms
    // cannot be compared to see whether a password changed.
    if (RAND_bytes(iv, BlockSize) != 1)
        throw CryptError("no random initialisation vector");

    CipherContext ctx = newCipherContext();
    auto* cipher = reinterpret_cast<unsigned char*>(out.data()) + BlockSize;
    int written = 0;
    int final = 0;
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(key_.constData()), iv) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher, &written, reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher + written, &final) != 1)
        throw CryptError("encryption failed");
    // Padding adds 1 to 16 bytes, so the size is known only now; the unused rest must go, or
    // decryption would see extra bytes.
    out.resize(BlockSize + written + final);
    return QString::fromLatin1(out.toBase64());
}

QString PasswordCrypt::decrypt(const QString& stored) const
{
    // Reset before anything can throw, so the flag does not report an earlier call.
    usedShippedKey_ = false;
    if (!hasKey())
        throw CryptError("no key set");
    try {
        return decryptWith(key_, stored);
    } catch (const CryptError&) {
        // Without a role the first error is final. With one, any CryptError leads to the second
        // attempt, malformed text included, which then fails again in the same way.
        if (!role_)
            throw;
    }
    // Written before the user had keys of their own: the shipped key of the role may read it.
    QByteArray shipped;
    try {
        shipped = ReadCryptKey(keyFile(), *role_);
    } catch (const CryptError&) {
        // A missing key file is not the cause the caller needs to hear about, so the error speaks
        // of the decryption instead.
        throw CryptError("decryption failed (wrong key or damaged text)");
    }
    QString text = decryptWith(shipped, stored);
    shipped.fill('\0');
    // Reached only when the second key gave valid text.
    usedShippedKey_ = true;
    return text;
}

QString PasswordCrypt::decryptWith(const QByteArray& key, const QString& stored)
{
    // Undecodable base64 comes back empty and fails the size check below. Even an empty text
    // encrypts to a full block of padding, so 32 bytes is the least that can be valid.
    const QByteArray data = decodeBase64Lenient(stored);
    // The IV and at least one block of cipher text.
    if (data.size() < 2 * BlockSize || data.size() % BlockSize != 0)
        throw CryptError("stored text is not cipher text");

    const auto* iv = reinterpret_cast<const unsigned char*>(data.constData());
    const auto* cipher = iv + BlockSize;
    const int cipherSize = static_cast<int>(data.size() - BlockSize);
    // OpenSSL may need up to one block more than the input while it decrypts.
    QByteArray plain(cipherSize + BlockSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());

    CipherContext ctx = newCipherContext();
    int written = 0;
    int final = 0;
    // The final step checks the padding. A wrong key can pass it by chance, roughly once in 256
    // tries, which is why the UTF-8 check follows.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()), iv) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &written, cipher, cipherSize) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + written, &final) != 1)
        throw CryptError("decryption failed (wrong key or damaged text)");
    plain.resize(written + final);
    auto text = strictUtf8(plain);
    plain.fill('\0');
    if (!text)
        throw CryptError("decrypted text is not UTF-8 (wrong key)");
    return *text;
}

// Line breaks and blanks inside the text do no harm: "QUJ", a line break and "D" decode to "ABC",
// and "QUI" is padded to "QUI=" and gives "AB". A single left-over character would need three "=",
// which is not valid base64, so the result is empty.
QByteArray PasswordCrypt::decodeBase64Lenient(const QString& text)
{
    QByteArray clean;
    clean.reserve(text.size() + 3);
    for (QChar c : text)
        if (isBase64Char(c))
            clean.append(static_cast<char>(c.unicode()));
    while (clean.size() % 4 != 0)
        clean.append('=');
    auto decoded = QByteArray::fromBase64Encoding(clean, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

// Built at the first call with no file name, so the key file is looked up at each use.
PasswordCrypt& SharedPasswordCrypt()
{
    static PasswordCrypt crypt;
    return crypt;
}

std::optional<QString> EncryptWithKey(PasswordCrypt& crypt, CryptKey key, CryptKey restingKey, const QString& text)
{
    std::optional<QString> result;
    try {
        crypt.setKey(key);
        result = crypt.encrypt(text);
    } catch (const std::exception&) {
        result.reset();
    }
    // Stands after the catch so that the working key is replaced on failure too; rest() does not
    // raise, so the result always reaches the caller.
    crypt.rest(restingKey);
    return result;
}

// An empty optional means failure, while an empty string is a text that was decrypted and is
// empty. Callers must test the optional, not the text.
std::optional<QString> DecryptWithKey(PasswordCrypt& crypt, CryptKey key, CryptKey restingKey, const QString& stored)
{
    std::optional<QString> result;
    try {
        crypt.setKey(key);
        result = crypt.decrypt(stored);
    } catch (const std::exception&) {
        result.reset();
    }
    crypt.rest(restingKey);
    return result;
}

QString DecryptErrorWithReenterHint(const char* error)
{
    return QString::fromStdString(Loc(error) + "\n\n" + Loc(rsReenterPasswords));
}
