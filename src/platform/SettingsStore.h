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

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The operations every reader and writer uses. Reads give nullopt when the value is missing or has
// another type; writes create the key (and its parents) first. All operations are thread-safe.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    virtual bool keyExists(const std::string& key) const = 0;
    // Open-with-create: makes the key and every missing parent.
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

    // Keeps the writes between begin and end in memory and stores them once at the end.
    virtual void beginUpdate() {}
    virtual void endUpdate() {}
};

// Batches the writes of one scope (a dialog writing a whole key, for instance).
class SettingsUpdate {
public:
    explicit SettingsUpdate(SettingsStore& store) : store_(store) { store_.beginUpdate(); }
    ~SettingsUpdate() { store_.endUpdate(); }
    SettingsUpdate(const SettingsUpdate&) = delete;
    SettingsUpdate& operator=(const SettingsUpdate&) = delete;

private:
    SettingsStore& store_;
};

// The store kept in one file per user. With an empty file name it lives in memory only (tests).
// Every change is written at once (or at the end of an update batch): to a new file of mode 0600
// in the same folder, then renamed over the old one, so a crash never leaves half a file.
// Failures to write raise SettingsError; the values stay changed in memory.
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
    void endUpdate() override;

private:
    struct Data;
    std::unique_ptr<Data> data_;
    std::string fileName_;
    mutable std::recursive_mutex mutex_;
    int updateDepth_ = 0;
    bool dirty_ = false;

    void changed();
    void save();
    void load();
};

// The process-wide store (the file store under the default file name until replaced).
SettingsStore& Settings();
// Replaces the process-wide store (tests put an in-memory one here); nullptr goes back to the default.
void SetSettingsStore(std::shared_ptr<SettingsStore> store);
