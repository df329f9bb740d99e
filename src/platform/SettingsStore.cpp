#include "platform/SettingsStore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string lowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Splits a path into its names: leading, trailing and doubled separators carry no meaning.
// Only the backslash separates: a database caption in a grid-layout key may hold slashes.
std::vector<std::string> splitKey(const std::string& key)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : key) {
        if (c == '\\') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

std::string joinKey(const std::vector<std::string>& parts, size_t count)
{
    std::string s;
    for (size_t i = 0; i < count; ++i) {
        if (i)
            s += '\\';
        s += parts[i];
    }
    return s;
}

// The file holds one entry per line; these bytes would break a line and are written as %XX.
std::string escape(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r' || c < 0x20 || c == 0x7f) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool unescape(const std::string& s, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size())
            return false;
        int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

std::string toHex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

bool fromHex(const std::string& s, std::vector<uint8_t>& out)
{
    if (s.size() % 2)
        return false;
    out.clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        int hi = hexDigit(s[i]), lo = hexDigit(s[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

bool parseUnsigned(const std::string& s, uint64_t max, uint64_t& out)
{
    if (s.empty() || s.size() > 20)
        return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        uint64_t d = static_cast<uint64_t>(c - '0');
        if (v > (max - d) / 10)
            return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

// The folders of the settings file; a failure names the file, since that is what cannot be written.
void makeDirectories(const std::string& dir, const std::string& fileName)
{
    std::string path;
    for (size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || (dir[i] == '/' && i > 0)) {
            path = dir.substr(0, i);
            if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
                throw SettingsError(SettingsError::Cause::Write, fileName, std::strerror(errno));
        }
    }
}

// Writes all of text to fd; false with errno set when it cannot.
bool writeAll(int fd, const std::string& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// The whole file. A file that is not there reads as empty; one that is there but cannot be read
// gives the reason in `error`.
std::string readWholeFile(const std::string& fileName, std::string& error)
{
    std::string text;
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            error = std::strerror(errno);
        return text;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            text.clear();
            break;
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

} // namespace

SettingsError::SettingsError(Cause cause, std::string fileName, std::string reason)
    : std::runtime_error((cause == Cause::Write ? "Cannot write the settings file " : "Cannot read the settings file ") +
                         fileName + ": " + reason),
      cause_(cause), fileName_(std::move(fileName)), reason_(std::move(reason))
{
}

struct FileSettingsStore::Data {
    struct Value {
        std::string name;  // spelling of the first write
        SettingsValueType type = SettingsValueType::None;
        std::string text;
        uint64_t number = 0;
        std::vector<uint8_t> bytes;
    };
    struct Key {
        std::string path;  // spelling of the creation
        std::map<std::string, Value> values;  // by lower-case name
    };
    // By lower-case path without outer separators; the root is "".
    std::map<std::string, Key> keys;

    static std::string normal(const std::string& key)
    {
        std::vector<std::string> parts = splitKey(key);
        return lowerAscii(joinKey(parts, parts.size()));
    }

    Key* find(const std::string& key)
    {
        auto it = keys.find(normal(key));
        return it == keys.end() ? nullptr : &it->second;
    }
    const Key* find(const std::string& key) const
    {
        auto it = keys.find(normal(key));
        return it == keys.end() ? nullptr : &it->second;
    }
    const Value* findValue(const std::string& key, const std::string& name) const
    {
        const Key* k = find(key);
        if (!k)
            return nullptr;
        auto it = k->values.find(lowerAscii(name));
        return it == k->values.end() ? nullptr : &it->second;
    }

    Key& create(const std::string& key)
    {
        std::vector<std::string> parts = splitKey(key);
        Key* last = nullptr;
        for (size_t n = 0; n <= parts.size(); ++n) {
            std::string path = joinKey(parts, n);
            auto [it, inserted] = keys.try_emplace(lowerAscii(path));
            if (inserted)
                it->second.path = path;
            last = &it->second;
        }
        return *last;
    }

    Value& put(const std::string& key, const std::string& name, SettingsValueType type)
    {
        Key& k = create(key);
        auto [it, inserted] = k.values.try_emplace(lowerAscii(name));
        if (inserted)
            it->second.name = name;
        Value& v = it->second;
        v.type = type;
        v.text.clear();
        v.number = 0;
        v.bytes.clear();
        return v;
    }
};

FileSettingsStore::FileSettingsStore(std::string fileName) : data_(std::make_unique<Data>()), fileName_(std::move(fileName))
{
    data_->create("");
    if (!fileName_.empty())
        load();
}

FileSettingsStore::~FileSettingsStore() = default;

std::string FileSettingsStore::defaultFileName()
{
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        base = "/tmp";
    return base + "/dunmoor/varkest.settings";
}

bool FileSettingsStore::keyExists(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    return data_->find(key) != nullptr;
}

void FileSettingsStore::createKey(const std::string& key)
{
    std::lock_guard lock(mutex_);
    if (!data_->find(key))
        data_->create(key);
}

bool FileSettingsStore::deleteKey(const std::string& key)
{
    std::lock_guard lock(mutex_);
    std::string normal = Data::normal(key);
    if (normal.empty() || !data_->keys.count(normal))
        return false;
    std::string prefix = normal + "\\";
    for (auto it = data_->keys.begin(); it != data_->keys.end();) {
        if (it->first == normal || it->first.compare(0, prefix.size(), prefix) == 0)
            it = data_->keys.erase(it);
        else
            ++it;
    }
    changed();
    return true;
}

std::vector<std::string> FileSettingsStore::subKeyNames(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    std::string normal = Data::normal(key);
    if (!data_->keys.count(normal))
        return names;
    std::string prefix = normal.empty() ? std::string() : normal + "\\";
    for (auto it = data_->keys.lower_bound(prefix); it != data_->keys.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0)
            break;
        std::string rest = it->first.substr(prefix.size());
        if (rest.empty() || rest.find('\\') != std::string::npos)
            continue;
        std::vector<std::string> parts = splitKey(it->second.path);
        names.push_back(parts.back());
    }
    return names;
}

bool FileSettingsStore::valueExists(const std::string& key, const std::string& name) const
{
    std::lock_guard lock(mutex_);
    return data_->findValue(key, name) != nullptr;
}

SettingsValueType FileSettingsStore::valueType(const std::string& key, const std::string& name) const
{
    std::lock_guard lock(mutex_);
    const Data::Value* v = data_->findValue(key, name);
    return v ? v->type : SettingsValueType::None;
}

std::vector<std::string> FileSettingsStore::valueNames(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    if (const Data::Key* k = data_->find(key))
        for (const auto& [lower, value] : k->values)
            names.push_back(value.name);
    return names;
}

bool FileSettingsStore::deleteValue(const std::string& key, const std::string& name)
{
    std::lock_guard lock(mutex_);
    Data::Key* k = data_->find(key);
    if (!k || !k->values.erase(lowerAscii(name)))
        return false;
    changed();
    return true;
}

std::optional<std::string> FileSettingsStore::readString(const std::string& key, const std::string& name) const
{
    std::lock_guard lock(mutex_);
    const Data::Value* v = data_->findValue(key, name);
    if (!v || v->type != SettingsValueType::String)
        return std::nullopt;
    return v->text;
}

std::optional<uint32_t> FileSettingsStore::readDWord(const std::string& key, const std::string& name) const
{
    std::lock_guard lock(mutex_);
    const Data::Value* v = data_->findValue(key, name);
    if (!v || v->type != SettingsValueType::DWord)
        return std::nullopt;
    return static_cast<uint32_t>(v->number);
}

std::optional<uint64_t> FileSettingsStore::readQWord(const std::string& key, const std::string& name) const
{
    std::lock_guard lock(mutex_);
    const Data::Value* v = data_->findValue(key, name);
    if (!v || v->type != SettingsValueType::QWord)
        return std::nullopt;
    return v->number;
}

std::optional<std::vector<uint8_t>> FileSettingsStore::readBinary(const std::string& key, const std::string& name) const
{
    std::lock_guard lock(mutex_);
    const Data::Value* v = data_->findValue(key, name);
    if (!v || v->type != SettingsValueType::Binary)
        return std::nullopt;
    return v->bytes;
}

void FileSettingsStore::writeString(const std::string& key, const std::string& name, const std::string& value)
{
    std::lock_guard lock(mutex_);
    data_->put(key, name, SettingsValueType::String).text = value;
    changed();
}

void FileSettingsStore::writeDWord(const std::string& key, const std::string& name, uint32_t value)
{
    std::lock_guard lock(mutex_);
    data_->put(key, name, SettingsValueType::DWord).number = value;
    changed();
}

void FileSettingsStore::writeQWord(const std::string& key, const std::string& name, uint64_t value)
{
    std::lock_guard lock(mutex_);
    data_->put(key, name, SettingsValueType::QWord).number = value;
    changed();
}

void FileSettingsStore::writeBinary(const std::string& key, const std::string& name, const std::vector<uint8_t>& value)
{
    std::lock_guard lock(mutex_);
    data_->put(key, name, SettingsValueType::Binary).bytes = value;
    changed();
}

void FileSettingsStore::beginUpdate()
{
    std::lock_guard lock(mutex_);
    ++updateDepth_;
}

void FileSettingsStore::commitUpdate()
{
    std::lock_guard lock(mutex_);
    if (updateDepth_ > 0 && --updateDepth_ == 0 && dirty_)
        save();
}

void FileSettingsStore::abandonUpdate() noexcept
{
    std::lock_guard lock(mutex_);
    if (updateDepth_ > 0)
        --updateDepth_;
}

void FileSettingsStore::changed()
{
    dirty_ = true;
    if (updateDepth_ == 0)
        save();
}

// File layout: a header line, then per key a line "K<TAB>path" followed by its values as
// "S|D|Q|B<TAB>name<TAB>value" (text escaped, numbers decimal, bytes hex).
void FileSettingsStore::save()
{
    if (fileName_.empty()) {
        dirty_ = false;
        return;
    }
    if (!unreadable_.empty())
        throw SettingsError(SettingsError::Cause::UnreadableFile, fileName_, unreadable_);
    std::ostringstream out;
    out << "# dunmoor Varkest settings\n";
    for (const auto& [normal, key] : data_->keys) {
        if (normal.empty() && key.values.empty())
            continue;
        out << "K\t" << escape(key.path) << '\n';
        for (const auto& [lower, v] : key.values) {
            switch (v.type) {
            case SettingsValueType::String: out << "S\t" << escape(v.name) << '\t' << escape(v.text) << '\n'; break;
            case SettingsValueType::DWord: out << "D\t" << escape(v.name) << '\t' << v.number << '\n'; break;
            case SettingsValueType::QWord: out << "Q\t" << escape(v.name) << '\t' << v.number << '\n'; break;
            case SettingsValueType::Binary: out << "B\t" << escape(v.name) << '\t' << toHex(v.bytes) << '\n'; break;
            case SettingsValueType::None: break;
            }
        }
    }
    std::string text = out.str();

    std::string dir = fileName_.substr(0, fileName_.rfind('/'));
    if (!dir.empty())
        makeDirectories(dir, fileName_);
    // A new file of a name nobody could have guessed: a link planted beside the target is never
    // followed, and two processes never share a temporary.
    std::string temp = fileName_ + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw SettingsError(SettingsError::Cause::Write, fileName_, std::strerror(errno));
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.c_str(), fileName_.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        throw SettingsError(SettingsError::Cause::Write, fileName_, std::strerror(err));
    }
    dirty_ = false;
}

// Lines that cannot be read are skipped; the file itself is only written by a later change.
void FileSettingsStore::load()
{
    std::istringstream in(readWholeFile(fileName_, unreadable_));
    std::string line;
    std::string currentKey;
    bool haveKey = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        size_t start = 0;
        for (;;) {
            size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        std::string name;
        if (fields[0] == "K" && fields.size() == 2) {
            haveKey = unescape(fields[1], currentKey);
            if (haveKey)
                data_->create(currentKey);
            continue;
        }
        if (!haveKey || fields.size() != 3 || fields[0].size() != 1 || !unescape(fields[1], name) || name.empty())
            continue;
        uint64_t number = 0;
        switch (fields[0][0]) {
        case 'S': {
            std::string text;
            if (unescape(fields[2], text))
                data_->put(currentKey, name, SettingsValueType::String).text = text;
            break;
        }
        case 'D':
            if (parseUnsigned(fields[2], UINT32_MAX, number))
                data_->put(currentKey, name, SettingsValueType::DWord).number = number;
            break;
        case 'Q':
            if (parseUnsigned(fields[2], UINT64_MAX, number))
                data_->put(currentKey, name, SettingsValueType::QWord).number = number;
            break;
        case 'B': {
            std::vector<uint8_t> bytes;
            if (fromHex(fields[2], bytes))
                data_->put(currentKey, name, SettingsValueType::Binary).bytes = bytes;
            break;
        }
        default: break;
        }
    }
}

std::optional<int32_t> SettingsStore::readInteger(const std::string& key, const std::string& name) const
{
    std::optional<uint32_t> v = readDWord(key, name);
    if (!v)
        return std::nullopt;
    return static_cast<int32_t>(*v);
}

std::optional<bool> SettingsStore::readBool(const std::string& key, const std::string& name) const
{
    std::optional<uint32_t> v = readDWord(key, name);
    if (!v)
        return std::nullopt;
    return *v != 0;
}

void SettingsStore::writeInteger(const std::string& key, const std::string& name, int32_t value)
{
    writeDWord(key, name, static_cast<uint32_t>(value));
}

void SettingsStore::writeBool(const std::string& key, const std::string& name, bool value)
{
    writeDWord(key, name, value ? 1u : 0u);
}

namespace {
std::mutex storeMutex;
std::shared_ptr<SettingsStore> currentStore;
} // namespace

SettingsStore& Settings()
{
    std::lock_guard lock(storeMutex);
    if (!currentStore)
        currentStore = std::make_shared<FileSettingsStore>(FileSettingsStore::defaultFileName());
    return *currentStore;
}

void SetSettingsStore(std::shared_ptr<SettingsStore> store)
{
    std::lock_guard lock(storeMutex);
    currentStore = std::move(store);
}
