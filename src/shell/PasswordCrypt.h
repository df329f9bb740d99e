#pragma once
// Stored passwords: base64 of a random 16-byte IV followed by AES-256-CBC (PKCS#7) of the UTF-8
// text, the form the Windows program wrote.
// What we write is encrypted with the user's own random keys (UserCryptKeys). The keys shipped
// beside the program ("varkest-keys.conf", or the file the setting "CryptKeyFile" names) are the
// same on every install: they only read what was written with them (older profiles and settings,
// rewritten with the user's key at their next save) and the distributor's support account.
#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

class MessageLayer;
class SettingsStore;

class CryptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The keys by their role. The two resting keys encrypt nothing: a component gets one after each
// use so that no working key stays set between two uses.
enum class CryptKey { ProfilePassword, Mail, Update, Trace, DialogResting, StartupResting };

// The name a key has in the key file ("ProfilePasswordKey", ...).
const char* CryptKeyName(CryptKey key);

// Where the keys are read from: the file named by the setting "CryptKeyFile" under the program
// settings key when that is set, otherwise "varkest-keys.conf" beside the program.
QString CryptKeyFileName(const SettingsStore& store);
QString DefaultCryptKeyFileName();

// Reads one key from a key file ("name=key" lines, "#" starts a comment line). Raises CryptError
// naming the file when it is missing or unreadable, the key is absent or is not 32 single-byte
// characters.
QByteArray ReadCryptKey(const QString& keyFileName, CryptKey key);
// The value of the line "name=value" in a key file's text; nullopt when no line names the key.
std::optional<QByteArray> KeyFileValue(const QByteArray& content, const char* name);

// Stands where the common data module's AES component and base64 converter stood: it holds one
// key at a time, set by each user right before it encrypts or decrypts. Use one object per thread.
class PasswordCrypt {
public:
    // The shipped key file; an empty name means the file that CryptKeyFileName(Settings()) gives at
    // each use.
    explicit PasswordCrypt(QString keyFileName = {});

    // Sets the user's key of a role (SharedUserCryptKeys). A text it cannot read is then tried with
    // the role's shipped key. Any failure leaves no key set and raises CryptError.
    void setKey(CryptKey key);
    // Sets the role's shipped key alone: for what the distributor encrypted (the support account).
    void setShippedKey(CryptKey key);
    // Exactly 32 single-byte characters (counted in bytes); anything else leaves no key set and
    // raises CryptError. No other key is tried with it.
    void setKeyText(const QByteArray& key);
    // Sets a resting key; when it cannot be read the component is left without a key. Never raises.
    void rest(CryptKey restingKey);
    void clearKey();
    bool hasKey() const { return !key_.isEmpty(); }

    // Base64 text of IV + cipher text. Raises CryptError without a key or on a cipher failure.
    QString encrypt(const QString& text) const;
    // The text of a stored form. Raises CryptError without a key, for data that is empty or not a
    // whole number of blocks, for bad padding and for a result that is not valid UTF-8.
    QString decrypt(const QString& stored) const;
    // Whether the last decrypt() read its text with the shipped key.
    bool lastDecryptUsedShippedKey() const { return usedShippedKey_; }

    // Base64 decoding that drops every character outside the alphabet and pads with "=".
    static QByteArray decodeBase64Lenient(const QString& text);

private:
    QString keyFileName_;
    QByteArray key_;
    std::optional<CryptKey> role_;  // set by setKey: its shipped key may read older texts
    mutable bool usedShippedKey_ = false;

    QString keyFile() const;
    void setRawKey(const QByteArray& key);
    static QString decryptWith(const QByteArray& key, const QString& stored);
};

// The component shared by the windows of the main thread (the data module's "AES").
PasswordCrypt& SharedPasswordCrypt();

// The steps every caller follows: set the role's key, encrypt or decrypt, set the resting key.
// Both give nullopt on any failure and leave the message to the caller, whose texts differ.
std::optional<QString> EncryptWithKey(PasswordCrypt& crypt, CryptKey key, CryptKey restingKey, const QString& text);
std::optional<QString> DecryptWithKey(PasswordCrypt& crypt, CryptKey key, CryptKey restingKey, const QString& stored);

// The texts of the password messages.
extern const char* const rsEncryptMailPasswordError;      // "Fehler beim Verschlüsseln des Mail-Passwortes"
extern const char* const rsEncryptDatabasePasswordError;  // "Fehler beim Verschlüsseln des Datenbank-Passwortes"
extern const char* const rsDecryptMailPasswordError;      // "Fehler beim Entschlüsseln des Mail-Passwortes"
extern const char* const rsDecryptDatabasePasswordError;  // "Fehler beim Entschlüsseln des Datenbank-Passwortes"
extern const char* const rsNoMailPassword;                // "Es ist kein Mail-Passwort definiert"
extern const char* const rsNoDatabasePassword;            // "Es ist kein Datenbank-Passwort definiert"
extern const char* const rsReenterPasswords;              // "Auf Grund einer Umstellung ..."

// "<error>", an empty line and the request to enter both passwords again.
QString DecryptErrorWithReenterHint(const char* error);
