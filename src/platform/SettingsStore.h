#pragma once
// The per-user settings store that stands where the Windows registry stood.
// It keeps registry semantics: key paths like "Software\dunmoor\varkest\property\", key and value
// names that ignore letter case, a trailing "\" that makes no difference, keys that create their
// parents, and typed values (a DWORD is not a text: a read of the wrong type finds nothing).
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

enum class SettingsValueType { None, String, DWord, QWord, Binary };

// A change that could not be stored. It names the file and why, so that the one message a person
// gets can say both.
class SettingsError : public std::runtime_error {
public:
    enum class Cause {
        Write,          // the file (or its folder) cannot be written
        UnreadableFile  // the file exists but could not be read at start; it is never replaced
    };
    SettingsError(Cause cause, std::string fileName, std::string reason);

    Cause cause() const { return cause_; }
    const std::string& fileName() const { return fileName_; }
    const std::string& reason() const { return reason_; }

private:
    Cause cause_;
    std::string fileName_;
    std::string reason_;
};

// The operations every reader and writer uses. Reads give nullopt when the value is missing or has
// another type; writes create the key (and its parents) first. All operations are thread-safe.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    virtual bool keyExists(const std::string& key) const = 0;
    // Open-with-create: makes the key and every missing parent. Readers open keys this way, so a
    // created key is not a change of its own: it is stored with the next real write.
    virtual void createKey(const std::string& key) = 0;
    // Removes the key with its values and subkeys; false when it did not exist.
    virtual bool deleteKey(const std::string& key) = 0;
    // Names of the direct subkeys, in the spelling they were created with.
    virtual std::vector<std::string> subKeyNames(const std::string& key) const = 0;

    virtual bool valueExists(const std::string& key, const std::string& name) const = 0;
    virtual SettingsValueType valueType(const std::string& key, const std::string& name) const = 0;
    virtual std::vector<std::string> valueNames(const std::string& key) const = 0;
    // False when the value did not exist.
    virtual bool deleteValue(const std::string& key, const std::string& name) = 0;

    virtual std::optional<std::string> readString(const std::string& key, const std::string& name) const = 0;
    virtual std::optional<uint32_t> readDWord(const std::string& key, const std::string& name) const = 0;
    virtual std::optional<uint64_t> readQWord(const std::string& key, const std::string& name) const = 0;
    virtual std::optional<std::vector<uint8_t>> readBinary(const std::string& key, const std::string& name) const = 0;

    virtual void writeString(const std::string& key, const std::string& name, const std::string& value) = 0;
    virtual void writeDWord(const std::string& key, const std::string& name, uint32_t value) = 0;
    virtual void writeQWord(const std::string& key, const std::string& name, uint64_t value) = 0;
    virtual void writeBinary(const std::string& key, const std::string& name, const std::vector<uint8_t>& value) = 0;

    // Integers and Booleans are DWORDs, as the registry held them: a Boolean is true for any value
    // other than 0 and is written as 0 or 1.
    std::optional<int32_t> readInteger(const std::string& key, const std::string& name) const;
    std::optional<bool> readBool(const std::string& key, const std::string& name) const;
    void writeInteger(const std::string& key, const std::string& name, int32_t value);
    void writeBool(const std::string& key, const std::string& name, bool value);

    // Keeps the writes from begin on in memory. The outermost commit stores them at once and raises
    // SettingsError when that fails; an abandoned batch stores nothing, its changes stay in memory
    // and go out with the next write.
    virtual void beginUpdate() {}
    virtual void commitUpdate() {}
    virtual void abandonUpdate() noexcept {}
};

// Batches the writes of one scope (a dialog's OK, one window's layouts) into one replace of the
// file. Only commit() stores them; leaving the scope without it (an exception on the way) does not.
class SettingsUpdate {
public:
    explicit SettingsUpdate(SettingsStore& store) : store_(store) { store_.beginUpdate(); }
    ~SettingsUpdate()
    {
        if (open_)
            store_.abandonUpdate();
    }
    SettingsUpdate(const SettingsUpdate&) = delete;
    SettingsUpdate& operator=(const SettingsUpdate&) = delete;

    // Raises SettingsError when the batch cannot be stored; the old file then stays whole.
    void commit()
    {
        open_ = false;
        store_.commitUpdate();
    }

private:
    SettingsStore& store_;
    bool open_ = true;
};

// The store kept in one file per user. With an empty file name it lives in memory only (tests).
// Every change is written at once (or at the commit of an update batch): to a new, uniquely named
// file of mode 0600 in the same folder, then renamed over the old one, so a crash never leaves half
// a file. Failures to write raise SettingsError; the values stay changed in memory. A file that
// exists but cannot be read is kept as it is: every write then raises instead of replacing it.
// Lines of the file that cannot be read (and comments) are logged once at the load and written
// back where they stood; a value the program writes replaces only a line that named that value.
class FileSettingsStore : public SettingsStore {
public:
    explicit FileSettingsStore(std::string fileName = {});
    ~FileSettingsStore() override;

    // $XDG_CONFIG_HOME/dunmoor/varkest.settings, or ~/.config/... when the variable is not set.
    static std::string defaultFileName();

    const std::string& fileName() const { return fileName_; }

    bool keyExists(const std::string& key) const override;
    void createKey(const std::string& key) override;
    bool deleteKey(const std::string& key) override;
    std::vector<std::string> subKeyNames(const std::string& key) const override;
    bool valueExists(const std::string& key, const std::string& name) const override;
    SettingsValueType valueType(const std::string& key, const std::string& name) const override;
    std::vector<std::string> valueNames(const std::string& key) const override;
    bool deleteValue(const std::string& key, const std::string& name) override;
    std::optional<std::string> readString(const std::string& key, const std::string& name) const override;
    std::optional<uint32_t> readDWord(const std::string& key, const std::string& name) const override;
    std::optional<uint64_t> readQWord(const std::string& key, const std::string& name) const override;
    std::optional<std::vector<uint8_t>> readBinary(const std::string& key, const std::string& name) const override;
    void writeString(const std::string& key, const std::string& name, const std::string& value) override;
    void writeDWord(const std::string& key, const std::string& name, uint32_t value) override;
    void writeQWord(const std::string& key, const std::string& name, uint64_t value) override;
    void writeBinary(const std::string& key, const std::string& name, const std::vector<uint8_t>& value) override;
    void beginUpdate() override;
    void commitUpdate() override;
    void abandonUpdate() noexcept override;

private:
    struct Data;
    std::unique_ptr<Data> data_;
    std::string fileName_;
    mutable std::recursive_mutex mutex_;
    int updateDepth_ = 0;
    bool dirty_ = false;
    std::string unreadable_;  // why the existing file could not be read; empty when it could

    void changed();
    void save();
    void load();
};

// The process-wide store (the file store under the default file name until replaced).
SettingsStore& Settings();
// Replaces the process-wide store (tests put an in-memory one here); nullptr goes back to the default.
void SetSettingsStore(std::shared_ptr<SettingsStore> store);
