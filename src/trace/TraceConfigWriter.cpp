/*
 * Turns trace options into configuration lines in one of two syntaxes, saves such lines to disk
 * and picks the patterns out of them again. Building runs from the database section through
 * checked items, text settings and numbers to an optional services section, and a refused value
 * throws, so the caller gets no partial list. Reading undoes the quoting and brace doubling of
 * writing, so the two halves must change together. The functions share no state: the caller hands
 * the lines from one to the next.
 */
#include "trace/TraceConfigWriter.h"

#include "platform/Localizer.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The default items are made in this order, and the settings are written in the order of the
// items.
const char* const kDatabaseKeys[] = {
    "log_initfini", "log_connections", "log_transactions", "log_statement_prepare", "log_statement_free",
    "log_statement_start", "log_statement_finish", "log_procedure_start", "log_procedure_finish",
    "log_function_start", "log_function_finish", "log_trigger_start", "log_trigger_finish", "log_context",
    "log_errors", "log_warnings", "print_plan", "print_perf", "log_blr_requests", "print_blr",
    "log_dyn_requests", "print_dyn", "log_sweep"};

bool IsBlrOrDynItem(const std::string& key)
{
    return key == "log_blr_requests" || key == "print_blr" || key == "log_dyn_requests" || key == "print_dyn";
}

bool IsFunctionItem(const std::string& key)
{
    return key == "log_function_start" || key == "log_function_finish";
}

// Replaces only the first "%s", so nested calls fill a text's placeholders from left to right. A
// text without one comes back unchanged.
std::string FillPlaceholder(std::string text, const std::string& value)
{
    const auto at = text.find("%s");
    return at == std::string::npos ? text : text.replace(at, 2, value);
}

std::string Refused(const std::string& key, const std::string& value, const std::string& why)
{
    // The key goes in first: a value may itself contain "%s", which a later fill would take for
    // the placeholder.
    return FillPlaceholder(
        FillPlaceholder(Loc("Der Wert von \"%s\" kann nicht in die Konfigurationsdatei geschrieben werden: %s"), key),
        why + " (" + value + ")");
}

// "{a}" becomes "{{a}}", which ReadValue turns back into "{a}".
std::string DoubleBraces(const std::string& value)
{
    std::string out;
    for (char c : value) {
        out += c;
        if (c == '{' || c == '}')
            out += c;
    }
    return out;
}

// The value as the configuration reader will read it back: line breaks would end the setting, and
// in the 3.0 syntax "#" outside quotes starts a comment, a lone brace opens or closes a section
// and "$(" names a macro.
std::string WritableValue(const std::string& key, const std::string& value, bool fb25)
{
    if (value.find_first_of("\r\n") != std::string::npos)
        throw ETraceConfigValue(Refused(key, value, Loc("Zeilenumbruch")));
    if (!fb25 && value.find("$(") != std::string::npos)
        throw ETraceConfigValue(Refused(key, value, "\"$(\""));
    // The server's reader takes no double quote inside a value, quoted or not ("illegal line").
    if (value.find('"') != std::string::npos)
        throw ETraceConfigValue(Refused(key, value, Loc("Anführungszeichen")));
    // A blank, a tab, "#" or a leading apostrophe calls for quotes. Braces are doubled inside them
    // as well: in the 3.0 syntax the value a {b is written as "a {{b".
    const bool needsQuotes = value.find_first_of(" \t#") != std::string::npos || (!value.empty() && (value.front() == '"' || value.front() == '\''));
    std::string written = fb25 ? value : DoubleBraces(value);
    if (!needsQuotes)
        return written;
    return "\"" + written + "\"";
}

std::string SettingLine(const std::string& key, const std::string& value, bool fb25)
{
    // The equals sign is also how TraceConfigPatterns tells the two syntaxes apart, line by line.
    return "\t" + key + " " + (fb25 ? "" : "= ") + value;
}

// Changes a to z only and does not depend on the locale, so the bytes of multi-byte UTF-8
// characters stay as they are.
std::string UpperAsciiLetters(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string DatabaseSectionLine(const TTraceConfigOptions& o)
{
    if (o.DatabaseName.empty())
        return o.FB25 ? "<database>" : "database";
    std::string name = DatabaseFileNamePart(o.DatabaseName);
    if (!o.CaseSensitiveNames)
        name = UpperAsciiLetters(name);
    // Any directory may precede the name, but a slash or backslash must stand right before it:
    // /data/my_db.fdb gives %[\\/]my\_db.fdb, which does not match /data/old_my_db.fdb.
    const std::string pattern = "%[\\\\/]" + EscapeSimilarTo(name);
    if (o.FB25) {
        // The pattern stands unquoted inside the tag, so these characters could be read as the
        // tag's own syntax.
        if (pattern.find_first_of("<>\"\r\n") != std::string::npos)
            throw ETraceConfigValue(Refused("database", pattern, "\"<\" \">\" \"\"\""));
        return "<database " + pattern + ">";
    }
    return "database = " + WritableValue("database", pattern, false);
}

// An empty text leaves the setting out altogether, whereas AddNumberSetting writes its line even
// for 0.
void AddTextSetting(std::vector<std::string>& config, const char* key, const std::string& value, bool fb25)
{
    if (!value.empty())
        config.push_back(SettingLine(key, WritableValue(key, value, fb25), fb25));
}

void AddNumberSetting(std::vector<std::string>& config, const char* key, uint32_t value, bool fb25)
{
    config.push_back(SettingLine(key, std::to_string(value), fb25));
}

}  // namespace

std::vector<TTraceConfigItem> TTraceConfigOptions::DefaultDatabaseItems()
{
    std::vector<TTraceConfigItem> items;
    for (const char* key : kDatabaseKeys) {
        // The BLR and DYN items start both unchecked and disabled; the others start with both
        // flags set.
        const bool blrOrDyn = IsBlrOrDynItem(key);
        items.push_back({key, !blrOrDyn, !blrOrDyn});
    }
    return items;
}

std::vector<TTraceConfigItem> TTraceConfigOptions::DefaultServiceItems()
{
    // Enabled but unchecked: CreateTraceConfig writes no services section until "enabled" is
    // checked.
    return {{"enabled", false, true}, {"log_services", false, true}, {"log_service_query", false, true}};
}

// The pointer leads into the vector itself, so changes reach the options, and it is valid only
// until the vector is reassigned or reallocated.
TTraceConfigItem* TTraceConfigOptions::DatabaseItem(const std::string& key)
{
    for (TTraceConfigItem& item : DatabaseItems)
        if (item.Key == key)
            return &item;
    return nullptr;
}

TTraceConfigItem* TTraceConfigOptions::ServiceItem(const std::string& key)
{
    for (TTraceConfigItem& item : ServiceItems)
        if (item.Key == key)
            return &item;
    return nullptr;
}

void TTraceConfigOptions::SetFB25(bool fb25)
{
    FB25 = fb25;
    // Checked is left alone, so a choice made for a function item is still there after switching
    // to 2.5 and back.
    for (TTraceConfigItem& item : DatabaseItems)
        if (IsFunctionItem(item.Key))
            item.Enabled = !fb25;
}

std::string DatabaseFileNamePart(const std::string& path)
{
    // The colon covers a host or drive prefix: srv:employee.fdb gives employee.fdb. A path that
    // ends in a separator gives an empty name.
    const auto cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string EscapeSimilarTo(const std::string& text)
{
    // The backslash is in the set because it is the escape character itself, the one
    // CheckTracePatterns declares in its query.
    static const std::string meta = "\\[]()|^-+*%_?{}";
    std::string out;
    for (char c : text) {
        if (meta.find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out;
}

std::vector<std::string> CreateTraceConfig(const TTraceConfigOptions& o)
{
    const bool fb25 = o.FB25;
    std::vector<std::string> config;
    config.push_back(DatabaseSectionLine(o));
    if (!fb25)
        config.push_back("{");
    config.push_back(SettingLine("enabled", "true", fb25));
    // Function items are tested again here because FB25 is a public field and may have been set
    // without SetFB25.
    for (const TTraceConfigItem& item : o.DatabaseItems)
        if (item.Checked && item.Enabled && !(fb25 && IsFunctionItem(item.Key)))
            config.push_back(SettingLine(item.Key, "true", fb25));

    AddTextSetting(config, "include_user_filter", o.IncludeUserFilter, fb25);
    AddTextSetting(config, "exclude_user_filter", o.ExcludeUserFilter, fb25);
    AddTextSetting(config, "include_process_filter", o.IncludeProcessFilter, fb25);
    AddTextSetting(config, "exclude_process_filter", o.ExcludeProcessFilter, fb25);
    AddTextSetting(config, "include_filter", o.IncludeFilter, fb25);
    AddTextSetting(config, "exclude_filter", o.ExcludeFilter, fb25);
    AddTextSetting(config, "log_filename", o.LogFilename, fb25);

    AddNumberSetting(config, "connection_id", o.ConnectionId, fb25);
    AddNumberSetting(config, "max_log_size", o.MaxLogSize, fb25);
    AddNumberSetting(config, "time_threshold", o.TimeThreshold, fb25);
    AddNumberSetting(config, "max_sql_length", o.MaxSqlLength, fb25);
    AddNumberSetting(config, "max_blr_length", o.MaxBlrLength, fb25);
    AddNumberSetting(config, "max_dyn_length", o.MaxDynLength, fb25);
    AddNumberSetting(config, "max_arg_length", o.MaxArgLength, fb25);
    AddNumberSetting(config, "max_arg_count", o.MaxArgCount, fb25);
    config.push_back(fb25 ? "</database>" : "}");

    // The "enabled" item decides on the whole section, so other checked service items have no
    // effect without it.
    bool servicesEnabled = false;
    for (const TTraceConfigItem& item : o.ServiceItems)
        if (item.Key == "enabled" && item.Checked)
            servicesEnabled = true;
    if (!servicesEnabled)
        return config;
    config.push_back("");
    if (fb25) {
        config.push_back("<services>");
    } else {
        config.push_back("services");
        config.push_back("{");
    }
    // "enabled" is one of these items, so its line comes from this loop, while the database
    // section writes its own as a fixed line.
    for (const TTraceConfigItem& item : o.ServiceItems)
        if (item.Checked && item.Enabled)
            config.push_back(SettingLine(item.Key, "true", fb25));
    AddNumberSetting(config, "max_log_size", o.ServicesMaxLogSize, fb25);
    config.push_back(fb25 ? "</services>" : "}");
    return config;
}

namespace {

bool WriteAll(int fd, const std::string& bytes)
{
    // write may take fewer bytes than offered, so the loop goes on from what is done. An
    // interrupted call is repeated; a result of 0 counts as failure, as it could otherwise repeat
    // forever.
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

bool SaveTraceConfig(const std::vector<std::string>& lines, const std::string& fileName, std::string* error)
{
    // Written to a new file of a name nobody can have chosen before (created with O_EXCL, so no
    // link there is followed) beside the target and renamed over it, so a failed write never
    // leaves half a file under the name the trace window takes.
    std::string temporary = fileName + ".XXXXXX";
    // mkostemp puts the real name into the string in place, and the rename and unlink below use
    // that name.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    bool written = false;
    if (fd >= 0) {
        std::string bytes;
        for (const std::string& line : lines)
            bytes.append(line).append("\r\n");
        // The trace tool runs as the user, the server reads the file through it: an ordinary file.
        written = ::fchmod(fd, 0644) == 0 && WriteAll(fd, bytes);
        // close stands first in the condition so that it runs even after a failed write. Its own
        // error counts too, since some file systems report a failed write only then.
        written = ::close(fd) == 0 && written;
        if (written && std::rename(temporary.c_str(), fileName.c_str()) == 0)
            return true;
        ::unlink(temporary.c_str());
    }
    if (error) {
        *error = FillPlaceholder(Loc("Die Datei %s konnte nicht geschrieben werden."), fileName);
    }
    return false;
}

namespace {

// log_filename is missing here because this module does not treat its value as a pattern, although
// it is written like the filters.
bool IsPatternKey(const std::string& key)
{
    return key == "database" || key == "include_filter" || key == "exclude_filter" || key == "include_user_filter" ||
           key == "exclude_user_filter" || key == "include_process_filter" || key == "exclude_process_filter";
}

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The value as the server's reader gives it on: quotes taken off, doubled braces single (3.0).
std::string ReadValue(std::string value, bool fb25)
{
    value = Trimmed(value);
    // The length check keeps a single quote character from counting as both the opening and the
    // closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    if (fb25)
        return value;
    std::string out;
    // Pairs are taken from the left: "{{{" gives "{{", the first two braces becoming one and the
    // last standing alone.
    for (size_t i = 0; i < value.size(); ++i) {
        out += value[i];
        if ((value[i] == '{' || value[i] == '}') && i + 1 < value.size() && value[i + 1] == value[i])
            ++i;
    }
    return out;
}

}  // namespace

std::vector<TTracePattern> TraceConfigPatterns(const std::vector<std::string>& lines)
{
    std::vector<TTracePattern> patterns;
    for (const std::string& raw : lines) {
        const std::string line = Trimmed(raw);
        if (line.empty() || line[0] == '#')
            continue;
        // The prefix has 10 characters and the closing bracket one more, hence size minus 11:
        // <database %a> has 13 characters and gives the 2 of "%a".
        if (line.rfind("<database ", 0) == 0 && line.back() == '>') {
            patterns.push_back({"database", ReadValue(line.substr(10, line.size() - 11), true)});
            continue;
        }
        // Lines without a separator, such as a brace or a bare "database", carry no value and are
        // passed over.
        const auto keyEnd = line.find_first_of(" \t=");
        if (keyEnd == std::string::npos)
            continue;
        const std::string key = line.substr(0, keyEnd);
        if (!IsPatternKey(key))
            continue;
        std::string rest = Trimmed(line.substr(keyEnd));
        // The syntax is judged for each line, so no version is needed from the caller:
        // "include_filter = a{{b" gives a{b, while without the equals sign both braces stay.
        const bool fb30 = !rest.empty() && rest[0] == '=';
        if (fb30)
            rest = rest.substr(1);
        if (!Trimmed(rest).empty())
            patterns.push_back({key, ReadValue(rest, !fb30)});
    }
    return patterns;
}

// Uses the wording of the refusals raised while writing, with the server's message in the place of
// the reason.
std::string RefusedPatternText(const TTracePattern& pattern, const std::string& serverMessage)
{
    return Refused(pattern.Key, pattern.Value, serverMessage);
}
