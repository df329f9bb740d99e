#pragma once
// Builds a trace configuration for the server's trace tool, in the syntax of server 2.5 or of
// server 3.0 and later. Values that the syntax would read differently from what the user typed are
// quoted or escaped, and a value that cannot be written safely is refused with a message naming it.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class ETraceConfigValue : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TTraceConfigItem {
    std::string Key;
    bool Checked = true;
    bool Enabled = true;
};

struct TTraceConfigOptions {
    bool FB25 = false;  // false: 3.0 and later
    // Whether the server compares database names case-sensitively (it does on Linux); when not,
    // the name is written in upper case.
    bool CaseSensitiveNames = true;
    std::string DatabaseName;
    std::vector<TTraceConfigItem> DatabaseItems = DefaultDatabaseItems();
    std::string IncludeUserFilter, ExcludeUserFilter, IncludeProcessFilter, ExcludeProcessFilter;
    std::string IncludeFilter, ExcludeFilter = "%RDB$%", LogFilename;
    uint32_t ConnectionId = 0, MaxLogSize = 0, TimeThreshold = 0, MaxSqlLength = 2048, MaxBlrLength = 500,
             MaxDynLength = 500, MaxArgLength = 80, MaxArgCount = 30;
    std::vector<TTraceConfigItem> ServiceItems = DefaultServiceItems();
    uint32_t ServicesMaxLogSize = 0;

    static std::vector<TTraceConfigItem> DefaultDatabaseItems();
    static std::vector<TTraceConfigItem> DefaultServiceItems();
    // The item of that key, or nullptr.
    TTraceConfigItem* DatabaseItem(const std::string& key);
    TTraceConfigItem* ServiceItem(const std::string& key);
    // The function items exist from server 3.0 on.
    void SetFB25(bool fb25);
};

// The lines of the file; raises ETraceConfigValue for a value that cannot be written.
std::vector<std::string> CreateTraceConfig(const TTraceConfigOptions& options);
// The file-name part of a path: what follows the last backslash, slash or colon.
std::string DatabaseFileNamePart(const std::string& path);
// The text with the SIMILAR TO metacharacters escaped, so that it matches only itself.
std::string EscapeSimilarTo(const std::string& text);
// Writes the lines, each ended by CR LF; false when the file cannot be written completely.
bool SaveTraceConfig(const std::vector<std::string>& lines, const std::string& fileName, std::string* error);

// A SIMILAR TO pattern of a configuration (the database section's name and the filters), as the
// server compiles it.
struct TTracePattern {
    std::string Key;
    std::string Value;
};
// The patterns of a configuration file's lines, in either syntax.
std::vector<TTracePattern> TraceConfigPatterns(const std::vector<std::string>& lines);
// The refusal of a pattern the server does not compile, naming key and value.
std::string RefusedPatternText(const TTracePattern& pattern, const std::string& serverMessage);
