/*
 * Finds or makes the six random keys that encrypt stored passwords and hands them out by role. The
 * first key() call runs load(), which takes each role from the secret service text or else from
 * the key file, draws what is still missing, and keeps the merged set in the secret service or,
 * failing that, in the key file. The results sit in members under one mutex, and a second mutex
 * guards the process-wide instance. The first call belongs on the application object's thread,
 * because elsewhere the secret service counts as unavailable.
 */
#include "shell/UserCryptKeys.h"

#include "platform/LogSink.h"
#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <openssl/rand.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int KeyBytes = 32;
// load() and keyText() walk this list, so a role left out of it would be neither looked up nor
// saved.
constexpr CryptKey AllRoles[] = {CryptKey::ProfilePassword, CryptKey::Mail,          CryptKey::Update,
                                 CryptKey::Trace,           CryptKey::DialogResting, CryptKey::StartupResting};
const QString KeychainService = QStringLiteral("dunmoor Varkest");
const QString KeychainEntry = QStringLiteral("crypt keys");

// The enumerator's value is the slot in the six-entry key arrays, so it has to stay below 6. A
// further role needs a larger array as well as an entry in AllRoles.
size_t indexOf(CryptKey role) { return static_cast<size_t>(role); }

// 32 key bytes from exactly 64 hex digits; empty for anything else.
QByteArray keyFromHex(const std::optional<QByteArray>& value)
{
    if (!value || value->size() != 2 * KeyBytes)
        return {};
    // QByteArray::fromHex skips characters that are not hex digits and would return a shorter key,
    // so each character is checked first.
    for (char c : *value)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
    return QByteArray::fromHex(*value);
}

QByteArray randomKey()
{
    QByteArray key(KeyBytes, '\0');
    // RAND_bytes returns 1 on success. Any other result must not get through, or the zero-filled
    // buffer could be used as a key.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), KeyBytes) != 1)
        throw CryptError("no random key could be drawn");
    return key;
}

// Writes the whole set, including keys that were found and not drawn, because a store replaces its
// earlier text as a unit. Leaving out a found key would lose it.
QByteArray keyText(const std::array<QByteArray, 6>& keys)
{
    QByteArray text = "# Keys of this user's stored passwords. Without them those passwords must be entered again.\n";
    for (CryptKey role : AllRoles)
        text += QByteArray(CryptKeyName(role)) + '=' + keys[indexOf(role)].toHex() + '\n';
    return text;
}

// A file that is not there reads as empty text, so load() sees its keys as missing and needs no
// separate case.
QByteArray readWholeFile(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(int fd, const QByteArray& text, const std::string& fileName)
{
    const char* p = text.constData();
    qsizetype left = text.size();
    // write() may take only part of the text, so the loop moves on by what was accepted. An
    // interrupting signal is simply retried.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw CryptError("key file " + fileName + " cannot be written: " + std::strerror(errno));
        p += n;
        left -= n;
    }
    // The bytes must reach the disk before the file gets its final name, otherwise a crash could
    // leave that name on an empty or partial file.
    if (::fsync(fd) != 0)
        throw CryptError("key file " + fileName + " cannot be written: " + std::strerror(errno));
}

struct KeyFileTaken {};  // another process made the key file first

class KeychainStore : public SecretStore {
public:
    explicit KeychainStore(int timeoutMs) : timeoutMs_(timeoutMs) {}

    Outcome read(QByteArray& text) override
    {
        if (!canAsk())
            return Outcome::Unavailable;
        auto* job = new QKeychain::ReadPasswordJob(KeychainService);
        job->setKey(KeychainEntry);
        // Starts as an error, so an answer counts as found or not found only when the job itself
        // says so.
        QKeychain::Error error = QKeychain::OtherError;
        if (!run(job, [&] {
                error = job->error();
                text = job->textData().toUtf8();
            }))
            return Outcome::Unavailable;
        if (error == QKeychain::NoError)
            return Outcome::Found;
        return error == QKeychain::EntryNotFound ? Outcome::NotFound : Outcome::Unavailable;
    }

    bool write(const QByteArray& text) override
    {
        if (!canAsk())
            return false;
        auto* job = new QKeychain::WritePasswordJob(KeychainService);
        job->setKey(KeychainEntry);
        job->setTextData(QString::fromUtf8(text));
        bool written = false;
        return run(job, [&] { written = job->error() == QKeychain::NoError; }) && written;
    }

private:
    int timeoutMs_;

    static bool canAsk()
    {
        // The wait in run() needs the event loop of the application's thread. Without an
        // application object, or on another thread, no job is created at all.
        const QCoreApplication* app = QCoreApplication::instance();
        return app && QThread::currentThread() == app->thread();
    }

    // Starts the job and waits for its answer in a local event loop, at most the time-out. The job
    // deletes itself once it has finished, also when that is after we gave up on it.
    template <class Done>
    bool run(QKeychain::Job* job, Done done)
    {
        job->setAutoDelete(true);
        // QtKeychain must not fall back to its own plain-text storage. Such a failure shows up as
        // an error instead, and load() turns to the key file.
        job->setInsecureFallback(false);
        bool finished = false;
        QEventLoop loop;
        // The loop is the context object of this connection. When run() returns after a time-out,
        // the loop is destroyed and the connection goes with it, so a late answer cannot touch the
        // caller's locals through `done`.
        QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
            finished = true;
            done();
            loop.quit();
        });
        QTimer::singleShot(timeoutMs_, &loop, &QEventLoop::quit);
        job->start();
        // User input is held back during the wait, so no click or key press is handled in the
        // middle of a key lookup.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        return finished;
    }
};

std::shared_ptr<UserCryptKeys>& sharedKeys()
{
    static std::shared_ptr<UserCryptKeys> keys;
    return keys;
}
std::mutex sharedKeysMutex;

}  // namespace

std::unique_ptr<SecretStore> NewSecretServiceStore(int timeoutMs)
{
    return std::make_unique<KeychainStore>(timeoutMs);
}

UserCryptKeys::UserCryptKeys(QString keyFileName, std::unique_ptr<SecretStore> secrets)
    : keyFileName_(keyFileName.isEmpty() ? defaultKeyFileName() : std::move(keyFileName)), secrets_(std::move(secrets))
{
}

QString UserCryptKeys::defaultKeyFileName()
{
    const QFileInfo settings(QString::fromStdString(FileSettingsStore::defaultFileName()));
    return settings.dir().filePath(QStringLiteral("varkest.keys"));
}

// The lock is held through load(), so threads that ask at the same time wait for one lookup and
// get the same keys. If load() throws, loaded_ stays false and the next call tries again.
QByteArray UserCryptKeys::key(CryptKey role)
{
    std::lock_guard lock(mutex_);
    if (!loaded_)
        load();
    return keys_[indexOf(role)];
}

UserKeySource UserCryptKeys::source() const
{
    std::lock_guard lock(mutex_);
    return source_;
}

void UserCryptKeys::load()
{
    QByteArray secretText;
    const SecretStore::Outcome secret = secrets_ ? secrets_->read(secretText) : SecretStore::Outcome::Unavailable;
    // The second round is for losing the race to create the key file: it reads the winner's keys
    // in place of those drawn here.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QByteArray fileText = readWholeFile(keyFileName_);
        std::array<QByteArray, 6> keys;
        bool complete = true;
        UserKeySource source = UserKeySource::None;
        for (CryptKey role : AllRoles) {
            QByteArray& key = keys[indexOf(role)];
            UserKeySource from = UserKeySource::SecretService;
            // The choice is made per role, so one damaged entry does not discard the others. With
            // five good entries in the secret service and the sixth only in the file, all six are
            // found and nothing is written.
            key = keyFromHex(KeyFileValue(secretText, CryptKeyName(role)));
            if (key.isEmpty()) {
                from = UserKeySource::KeyFile;
                key = keyFromHex(KeyFileValue(fileText, CryptKeyName(role)));
            }
            if (key.isEmpty()) {
                from = UserKeySource::None;
                key = randomKey();
                complete = false;
            }
            if (role == CryptKey::ProfilePassword)
                source = from;
        }
        if (!complete) {
            const QByteArray text = keyText(keys);
            // An outcome other than Unavailable also means that secrets_ is not null. A refused
            // write falls through to the key file.
            if (secret != SecretStore::Outcome::Unavailable && secrets_->write(text)) {
                if (source == UserKeySource::None)
                    source = UserKeySource::SecretService;
            } else {
                try {
                    keepInKeyFile(text);
                } catch (const KeyFileTaken&) {
                    continue;  // read what the other process wrote
                }
                if (source == UserKeySource::None)
                    source = UserKeySource::KeyFile;
            }
        }
        // The members change only after new keys have been kept, so nothing is encrypted with a
        // key that would be gone at the next start.
        keys_ = keys;
        source_ = source;
        loaded_ = true;
        return;
    }
    throw CryptError("key file " + keyFileName_.toStdString() + " holds no usable keys");
}

// A new file of mode 0600 from the start (mkstemp opens with O_EXCL), filled and synced, then put
// in place: by link() when there was no key file, so that of two processes starting at once only
// one makes the keys; by rename() over a file whose keys were damaged.
void UserCryptKeys::keepInKeyFile(const QByteArray& text)
{
    const std::string target = QFile::encodeName(keyFileName_).toStdString();
    const QFileInfo info(keyFileName_);
    const std::string dir = QFile::encodeName(info.absolutePath()).toStdString();
    // Makes the parent folders one by one: for "/home/u/.config" it tries "/", "/home" and
    // "/home/u", and the call after the loop makes the last. Results are ignored because existing
    // folders fail too; a folder that is really missing shows up at mkstemp.
    for (size_t slash = 1; slash != std::string::npos; slash = dir.find('/', slash + 1))
        ::mkdir(dir.substr(0, slash).c_str(), 0700);
    ::mkdir(dir.c_str(), 0700);

    // The temporary file lies beside the target because link() and rename() work only within one
    // file system.
    std::string temp = target + ".new.XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw CryptError("key file " + target + " cannot be made: " + std::strerror(errno));
    try {
        writeAll(fd, text, target);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    ::close(fd);
    // exists() follows links and is false for a dangling one, yet link() would still fail with
    // EEXIST. Such a name therefore takes the rename() path, which replaces the link itself.
    const bool existed = info.exists() || info.isSymLink();
    const int rc = existed ? ::rename(temp.c_str(), target.c_str()) : ::link(temp.c_str(), target.c_str());
    // Saved at once, because the unlink below may overwrite errno.
    const int err = errno;
    // After link() the file has two names and the temporary one must go. After a successful
    // rename() it is already gone.
    if (!existed || rc != 0)
        ::unlink(temp.c_str());
    if (rc != 0 && err == EEXIST && !existed)
        throw KeyFileTaken{};
    if (rc != 0)
        throw CryptError("key file " + target + " cannot be made: " + std::strerror(err));
    OutputDebugLine("Varkest: new password keys kept in " + target);
}

// The default instance is made on first use and again after SetUserCryptKeys(nullptr). Making it
// does no lookup; that waits for key().
UserCryptKeys& SharedUserCryptKeys()
{
    std::lock_guard lock(sharedKeysMutex);
    auto& keys = sharedKeys();
    if (!keys)
        keys = std::make_shared<UserCryptKeys>();
    return *keys;
}

void LoadUserCryptKeys()
{
    try {
        // The returned key is dropped; asking for one role loads all six.
        SharedUserCryptKeys().key(CryptKey::ProfilePassword);
    } catch (const std::exception& e) {
        OutputDebugLine(std::string("Varkest: password keys: ") + e.what());
    }
}

void SetUserCryptKeys(std::shared_ptr<UserCryptKeys> keys)
{
    std::lock_guard lock(sharedKeysMutex);
    sharedKeys() = std::move(keys);
}
