/*
 * Looks up translations for German texts in a table that is replaced as a whole on each language
 * switch. switchToExt reads the file, parse turns it into a table, and translate searches that
 * table, falling back to the German text. One mutex guards the settings, the table and the
 * callbacks, and it is not recursive, so no method may call another locking method while holding
 * it. The language folder has to be set before switching to a language other than German.
 */
#include "platform/Localizer.h"
#include "platform/LogSink.h"

#include "platform/LogSink.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// Changes only the bytes a to z, whatever the locale, so the bytes of UTF-8 letters pass through
// untouched.
std::string upperAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string unescapeField(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A lone backslash at the end of the field has nothing to escape and is kept as it is.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        switch (c) {
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        // An unknown escape also loses its backslash: "\x" becomes "x".
        default: out += c; break;  // "\\", "\@", "\#"
        }
    }
    return out;
}

bool isDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

Localizer& Localizer::instance()
{
    static Localizer localizer;
    return localizer;
}

void Localizer::setIgnoreErrors(bool ignore)
{
    std::lock_guard lock(mutex_);
    ignoreErrors_ = ignore;
}

bool Localizer::ignoreErrors() const
{
    std::lock_guard lock(mutex_);
    return ignoreErrors_;
}

void Localizer::setLanguageDirectory(const std::string& directory)
{
    std::lock_guard lock(mutex_);
    directory_ = directory;
    // fileNameFor is appended directly to the folder, so "lang" has to become "lang/". An empty
    // folder stays empty, which makes the file path relative to the working directory.
    if (!directory_.empty() && directory_.back() != '/')
        directory_ += '/';
}

std::string Localizer::languageDirectory() const
{
    std::lock_guard lock(mutex_);
    return directory_;
}

void Localizer::initialize()
{
    std::lock_guard lock(mutex_);
    // With errors ignored, a missing folder still counts as initialised; the failure then shows up
    // when a switch cannot open its file.
    if (!isDirectory(directory_) && !ignoreErrors_)
        throw LocalizerError("Language folder not found: " + directory_);
    initialized_ = true;
}

bool Localizer::initialized() const
{
    std::lock_guard lock(mutex_);
    return initialized_;
}

bool Localizer::switchToExt(const std::string& extension)
{
    const std::string ext = upperAscii(extension);
    // The new table is built in a local variable, so a failed load leaves the current language
    // intact. For "DE" it stays without texts, and translate then returns every German original
    // unchanged.
    Table table{defaultLanguageName(ext), {}};
    SwitchHandler handler;
    std::vector<std::function<void()>> listeners;
    {
        std::unique_lock lock(mutex_);
        if (ext != "DE") {
            std::string path = directory_ + fileNameFor(ext);
            std::ifstream in(path, std::ios::binary);
            try {
                if (!in)
                    throw LocalizerError("Language file not found: " + path);
                std::ostringstream text;
                text << in.rdbuf();
                table = parse(text.str(), path);
                // The file had no @language line, or an empty one, so the name is derived from the
                // extension.
                if (table.languageName.empty())
                    table.languageName = defaultLanguageName(ext);
            } catch (const LocalizerError& e) {
                if (ignoreErrors_) {
                    // No box by design, but the user who finds the interface still German needs a trace.
                    OutputDebugLine(std::string("Varkest: language ") + ext + " not loaded: " + e.what());
                    return false;
                }
                throw;
            }
        }
        ext_ = ext;
        table_ = std::move(table);
        // The callbacks are copied under the lock, so one that registers another listener does not
        // disturb the loop below; the new listener is first called at the next switch.
        handler = handler_;
        listeners = listeners_;
    }
    // Outside the lock: the handlers translate texts themselves.
    for (auto& listener : listeners)
        listener();
    // The handler runs after the listeners. currentLanguageName takes the mutex again, which would
    // deadlock inside the block above.
    if (handler)
        handler(currentLanguageName());
    return true;
}

std::string Localizer::currentExt() const
{
    std::lock_guard lock(mutex_);
    return ext_;
}

std::string Localizer::currentLanguageName() const
{
    std::lock_guard lock(mutex_);
    return table_.languageName;
}

void Localizer::setOnLanguageSwitched(SwitchHandler handler)
{
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void Localizer::addSwitchListener(std::function<void()> listener)
{
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

std::string Localizer::translate(const std::string& german) const
{
    std::lock_guard lock(mutex_);
    auto it = table_.texts.find(german);
    // An entry with an empty translation counts as found and gives an empty text, not the German
    // one.
    return it == table_.texts.end() ? german : it->second;
}

bool Localizer::hasTranslation(const std::string& german) const
{
    std::lock_guard lock(mutex_);
    return table_.texts.count(german) != 0;
}

std::string Localizer::defaultLanguageName(const std::string& ext)
{
    const std::string e = upperAscii(ext);
    if (e == "DE")
        return "Deutsch";
    if (e == "EN")
        return "English";
    if (e == "PT")
        return "português";
    if (e == "HUN")
        return "Magyar";
    // Any other extension serves as its own name, in capitals: "fr" gives "FR".
    return e;
}

std::string Localizer::fileNameFor(const std::string& ext)
{
    return "dunmoor_Varkest." + upperAscii(ext);
}

Localizer::Table Localizer::parse(const std::string& text, const std::string& source)
{
    Table table;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Files with Windows line ends leave a carriage return behind getline; it would otherwise
        // end up in every translation.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The UTF-8 byte order mark has to go before the tests for "#" and "@language", or a first
        // line of either kind would not be recognised.
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        if (line.empty() || line[0] == '#')
            continue;
        // Only the first tab separates the columns; later ones stay in the translation.
        size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            OutputDebugLine("Language file " + source + " line " + std::to_string(number) +
                            " has no tab and is skipped");
            continue;
        }
        std::string key = line.substr(0, tab);
        std::string value = unescapeField(line.substr(tab + 1));
        // Compared before unescaping, so a German text "@language", written as "\@language",
        // remains an ordinary entry.
        if (key == "@language") {
            table.languageName = value;
            continue;
        }
        // When a German text occurs twice, the later line wins.
        table.texts[unescapeField(key)] = value;
    }
    return table;
}

// The inverse of unescapeField: "#1", a tab and "A" become "\#1\tA", which reads back as the same
// text.
std::string Localizer::escapeField(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += c; break;
        }
    }
    // Only the first character matters here, because parse looks for the "#" and "@" markers at
    // the start of a line.
    if (!out.empty() && (out[0] == '@' || out[0] == '#'))
        out.insert(0, "\\");
    return out;
}

void Localizer::reset()
{
    std::lock_guard lock(mutex_);
    ignoreErrors_ = false;
    initialized_ = false;
    directory_.clear();
    ext_ = "DE";
    table_ = Table{defaultLanguageName("DE"), {}};
    handler_ = nullptr;
    listeners_.clear();
}
