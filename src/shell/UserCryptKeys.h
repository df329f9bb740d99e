#pragma once
// The keys that encrypt what the program stores: drawn at random for each user, never shipped, so
// a copy of a profile or of the settings file is of no use to anyone without the user's key.
// They live in the desktop's secret service (Secret Service over D-Bus) when one answers, otherwise
// in a key file of their own beside the settings file, made with mode 0600 and never rewritten in
// place. Both places are consulted before a key is made, so a start without the secret service
// (under Xvfb, over ssh) finds the key a desktop start made, and the other way round.
//
// Each key is 32 random bytes written as 64 hex characters ("name=hex" lines, the names of the
// shipped key file); a value that is not exactly 64 hex digits counts as missing.
#include "shell/PasswordCrypt.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>
#include <mutex>

// Where the user's keys are kept: the secret service or the key file.
class SecretStore {
public:
    enum class Outcome { Found, NotFound, Unavailable };
    virtual ~SecretStore() = default;
    // The stored text; Unavailable when no secret service answers.
    virtual Outcome read(QByteArray& text) = 0;
    virtual bool write(const QByteArray& text) = 0;
};

// The desktop's secret service through QtKeychain. It is asked only from the thread of the
// application object (its answers arrive through that thread's event loop); elsewhere, and when no
// answer comes within the time-out, it counts as unavailable.
std::unique_ptr<SecretStore> NewSecretServiceStore(int timeoutMs = 20000);

enum class UserKeySource { None, SecretService, KeyFile };

class UserCryptKeys {
public:
    // An empty key file name means the default beside the settings file; secrets may be null
    // (the key file only).
    explicit UserCryptKeys(QString keyFileName = {}, std::unique_ptr<SecretStore> secrets = NewSecretServiceStore());

    // The role's 32 key bytes. The first call looks the keys up and makes those that neither place
    // holds. Raises CryptError when a key can be neither found nor kept.
    QByteArray key(CryptKey role);
    // Where the profile password key was found or put; None before the first key().
    UserKeySource source() const;
    const QString& keyFileName() const { return keyFileName_; }

    static QString defaultKeyFileName();

private:
    QString keyFileName_;
    std::unique_ptr<SecretStore> secrets_;
    mutable std::mutex mutex_;
    bool loaded_ = false;
    std::array<QByteArray, 6> keys_;
    UserKeySource source_ = UserKeySource::None;

    void load();
    void keepInKeyFile(const QByteArray& text);
};

// The process-wide keys (the default key file and the secret service until replaced).
UserCryptKeys& SharedUserCryptKeys();
// Tests put keys of their own here; nullptr goes back to the default.
void SetUserCryptKeys(std::shared_ptr<UserCryptKeys> keys);
// Looks the process-wide keys up at once, on the thread of the application object, where the
// secret service can answer; a failure is logged and met again at the first use.
void LoadUserCryptKeys();
