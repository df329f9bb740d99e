#include "platform/SettingsStore.h"

#include "platform/LogSink.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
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

namespace {

const char* const kHeaderLine = "# dunmoor Varkest settings";

// A line of the file that could not be read (or a comment), written back as it stood. It keeps
// its place by the value line it followed in its key's section.
struct KeptLine {
    std::string text;      // as in the file, without its line end
    std::string name;      // lower-case value name it gave in its own key; empty when it gave none
    bool endsKey = false;  // a key line that could not be read: what follows is not the key's
};
// By the lower-case name of the value they followed ("": right after the key line), each group in
// the order of the file. A group is written after every value up to its name, so it keeps its
// place when that value is gone.
using KeptLines = std::multimap<std::string, KeptLine>;

void writeKeptLines(std::ostringstream& out, KeptLines::const_iterator& next, KeptLines::const_iterator end,
                    const std::string* beforeValue, bool& keyEnded)
{
    for (; next != end && (!beforeValue || next->first < *beforeValue); ++next) {
        out << next->second.text << '\n';
        keyEnded = keyEnded || next->second.endsKey;
    }
}

// The lines of a deleted key from its first unreadable key line on belong to that other key.
std::vector<KeptLine> linesOfTheKeyAfter(const KeptLines& kept)
{
    std::vector<KeptLine> lines;
    bool after = false;
    for (const auto& [anchor, line] : kept) {
        after = after || line.endsKey;
        if (after)
            lines.push_back(line);
    }
    return lines;
}

} // namespace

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
        KeptLines kept;
    };
    // By lower-case path without outer separators; the root is "".
    std::map<std::string, Key> keys;
    std::vector<KeptLine> top;  // before the first key line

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

    // A value the program writes takes the place of a kept line that named it.
    Value& write(const std::string& key, const std::string& name, SettingsValueType type)
    {
        Value& v = put(key, name, type);
        KeptLines& kept = find(key)->kept;
        const std::string lower = lowerAscii(name);
        std::erase_if(kept, [&](const auto& entry) { return entry.second.name == lower; });
        return v;
    }

    bool putLine(const std::string& key, const std::string& name, char type, const std::string& field);
    // Removes the key with its subkeys; the lines of an unreadable key that stood in their sections
    // stay where they stood, at the end of the section before.
    void removeKeys(const std::string& normal);
    void writeKey(std::ostringstream& out, const Key& key) const;
};

void FileSettingsStore::Data::removeKeys(const std::string& normal)
{
    const std::string prefix = normal + "\\";
    std::vector<std::pair<std::string, std::vector<KeptLine>>> others;  // by the removed key they stood in
    for (auto it = keys.begin(); it != keys.end();) {
        if (it->first != normal && it->first.compare(0, prefix.size(), prefix) != 0) {
            ++it;
            continue;
        }
        if (std::vector<KeptLine> lines = linesOfTheKeyAfter(it->second.kept); !lines.empty())
            others.emplace_back(it->first, std::move(lines));
        it = keys.erase(it);
    }
    for (auto& [removed, lines] : others) {
        Key& before = std::prev(keys.lower_bound(removed))->second;  // the root is never removed
        if (before.path.empty() && before.values.empty() && before.kept.empty()) {
            top.insert(top.end(), lines.begin(), lines.end());
            continue;
        }
        std::string last = before.values.empty() ? std::string() : before.values.rbegin()->first;
        if (!before.kept.empty())
            last = std::max(last, before.kept.rbegin()->first);
        for (KeptLine& line : lines)
            before.kept.emplace(last, std::move(line));
    }
}

// A value written after an unreadable key line gets its key's line again, or a later load would
// not know whose it is.
void FileSettingsStore::Data::writeKey(std::ostringstream& out, const Key& key) const
{
    const std::string keyLine = "K\t" + escape(key.path) + '\n';
    out << keyLine;
    auto next = key.kept.cbegin();
    bool keyEnded = false;
    for (const auto& [lower, v] : key.values) {
        writeKeptLines(out, next, key.kept.cend(), &lower, keyEnded);
        if (keyEnded) {
            out << keyLine;
            keyEnded = false;
        }
        switch (v.type) {
        case SettingsValueType::String: out << "S\t" << escape(v.name) << '\t' << escape(v.text) << '\n'; break;
        case SettingsValueType::DWord: out << "D\t" << escape(v.name) << '\t' << v.number << '\n'; break;
        case SettingsValueType::QWord: out << "Q\t" << escape(v.name) << '\t' << v.number << '\n'; break;
        case SettingsValueType::Binary: out << "B\t" << escape(v.name) << '\t' << toHex(v.bytes) << '\n'; break;
        case SettingsValueType::None: break;
        }
    }
    writeKeptLines(out, next, key.kept.cend(), nullptr, keyEnded);
}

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
    data_->removeKeys(normal);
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
    data_->write(key, name, SettingsValueType::String).text = value;
    changed();
}

void FileSettingsStore::writeDWord(const std::string& key, const std::string& name, uint32_t value)
{
    std::lock_guard lock(mutex_);
    data_->write(key, name, SettingsValueType::DWord).number = value;
    changed();
}

void FileSettingsStore::writeQWord(const std::string& key, const std::string& name, uint64_t value)
{
    std::lock_guard lock(mutex_);
    data_->write(key, name, SettingsValueType::QWord).number = value;
    changed();
}

void FileSettingsStore::writeBinary(const std::string& key, const std::string& name, const std::vector<uint8_t>& value)
{
    std::lock_guard lock(mutex_);
    data_->write(key, name, SettingsValueType::Binary).bytes = value;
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
// "S|D|Q|B<TAB>name<TAB>value" (text escaped, numbers decimal, bytes hex). The lines a load could
// not read, comments and blank lines stand among them where they stood.
void FileSettingsStore::save()
{
    if (fileName_.empty()) {
        dirty_ = false;
        return;
    }
    if (!unreadable_.empty())
        throw SettingsError(SettingsError::Cause::UnreadableFile, fileName_, unreadable_);
    std::ostringstream out;
    out << kHeaderLine << '\n';
    for (const KeptLine& line : data_->top)
        out << line.text << '\n';
    for (const auto& [normal, key] : data_->keys)
        if (!normal.empty() || !key.values.empty() || !key.kept.empty())
            data_->writeKey(out, key);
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

namespace {

std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

std::string joinNumbers(const std::vector<size_t>& numbers)
{
    std::string s;
    for (size_t n : numbers)
        s += (s.empty() ? "" : ", ") + std::to_string(n);
    return s;
}

} // namespace

// Stores the value of a line "type<TAB>name<TAB>value"; false when the type or the value cannot be read.
bool FileSettingsStore::Data::putLine(const std::string& key, const std::string& name, char type,
                                      const std::string& field)
{
    uint64_t number = 0;
    switch (type) {
    case 'S': {
        std::string text;
        if (!unescape(field, text))
            return false;
        put(key, name, SettingsValueType::String).text = text;
        return true;
    }
    case 'D':
        if (!parseUnsigned(field, UINT32_MAX, number))
            return false;
        put(key, name, SettingsValueType::DWord).number = number;
        return true;
    case 'Q':
        if (!parseUnsigned(field, UINT64_MAX, number))
            return false;
        put(key, name, SettingsValueType::QWord).number = number;
        return true;
    case 'B': {
        std::vector<uint8_t> bytes;
        if (!fromHex(field, bytes))
            return false;
        put(key, name, SettingsValueType::Binary).bytes = bytes;
        return true;
    }
    default: return false;
    }
}

// A line that cannot be read is kept as it stands, to be written back at its place; the file
// itself is only written by a later change.
void FileSettingsStore::load()
{
    std::istringstream in(readWholeFile(fileName_, unreadable_));
    std::string raw;
    Data::Key* section = nullptr;  // of the last key line read; before the first: the top
    bool inKey = false;            // the last key line could be read
    std::string lastValue;         // lower-case name of the section's last value
    std::vector<size_t> unread;
    const auto keep = [&](KeptLine line) {
        if (section)
            section->kept.emplace(lastValue, std::move(line));
        else
            data_->top.push_back(std::move(line));
    };
    for (size_t number = 1; std::getline(in, raw); ++number) {
        std::string line = raw;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (number == 1 && line == kHeaderLine)
            continue;  // written anew at each save
        if (line.empty() || line[0] == '#') {
            keep({raw, {}, false});
            continue;
        }
        std::vector<std::string> fields = splitFields(line);
        if (fields[0] == "K") {
            std::string path;
            inKey = fields.size() == 2 && unescape(fields[1], path);
            if (inKey) {
                section = &data_->create(path);
                lastValue.clear();
            } else {
                unread.push_back(number);
                keep({raw, {}, true});
            }
            continue;
        }
        std::string name;
        const bool named =
            inKey && fields.size() == 3 && fields[0].size() == 1 && unescape(fields[1], name) && !name.empty();
        if (named && data_->putLine(section->path, name, fields[0][0], fields[2])) {
            lastValue = lowerAscii(name);
            continue;
        }
        unread.push_back(number);
        keep({raw, named ? lowerAscii(name) : std::string(), false});
    }
    if (!unread.empty())
        OutputDebugLine("Settings file " + fileName_ + ": lines " + joinNumbers(unread) +
                        " could not be read; they are kept as they stand");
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
