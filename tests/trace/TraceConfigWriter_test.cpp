/*
 * Pins down the text of a trace configuration in both server syntaxes: the 3.0 form with braces
 * and equal signs, and the 2.5 form with angle-bracket tags. The tests fill a TTraceConfigOptions,
 * pick the syntax with SetFB25 and examine the lines that CreateTraceConfig returns; a value the
 * syntax cannot hold has to raise ETraceConfigValue instead. SaveTraceConfig is judged by the
 * bytes and files it leaves on disk. TraceConfigPatterns goes the opposite way and recovers the
 * filter patterns from generated lines.
 */
#include "trace/TraceConfigWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace {

// A file that cannot be opened gives an empty list, so a wrong path shows up as a mismatch with
// the generated lines. Only the line feed is stripped: a golden file saved with CR LF would keep
// the CR and no longer match.
std::vector<std::string> GoldenLines(const std::string& name)
{
    std::ifstream in(std::string(VARKEST_SOURCE_DIR) + "/tests/trace/data/" + name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool HasKey(const std::vector<std::string>& lines, const std::string& key)
{
    // The match is tied to the start of the line by the tab and to the end of the key by the
    // blank. That fits both "key = value" and "key value", while a longer key with the same
    // beginning, or a line that starts with something else, does not count.
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind("\t" + key + " ", 0) == 0; });
}

}  // namespace

TEST(TraceConfigWriter, DefaultsMatchTheGoldenFiles)
{
    TTraceConfigOptions o;
    // The whole list is compared, order and blank lines included, so a changed default or a new
    // setting needs its golden file changed as well.
    EXPECT_EQ(CreateTraceConfig(o), GoldenLines("trace30_default.conf"));
    o.SetFB25(true);
    EXPECT_EQ(CreateTraceConfig(o), GoldenLines("trace25_default.conf"));
    o.SetFB25(false);  // the function items come back, still ticked
    EXPECT_EQ(CreateTraceConfig(o), GoldenLines("trace30_default.conf"));
}

TEST(TraceConfigWriter, DatabaseSectionLine)
{
    // The line holds a pattern, not the path: folder and host are cut off and replaced by %[\\/],
    // which accepts either slash before the file name (the C++ literals double each backslash). In
    // the name, pattern characters get a backslash, and the 3.0 form also doubles braces, so {1}
    // ends up as \{{1\}}. A blank makes the 3.0 value quoted, and an empty name leaves the bare
    // section word.
    struct Case {
        const char* name;
        bool fb25;
        bool caseSensitive;
        const char* line;
    } cases[] = {
        {"/var/db/employee.fdb", false, true, "database = %[\\\\/]employee.fdb"},
        {"/var/db/My_DB%1.fdb", false, true, "database = %[\\\\/]My\\_DB\\%1.fdb"},  // wildcards escaped
        {"C:\\Data\\mydb.fdb", false, false, "database = %[\\\\/]MYDB.FDB"},        // a server that ignores case
        {"srv:employee.fdb", true, true, "<database %[\\\\/]employee.fdb>"},
        {"plain.fdb", true, true, "<database %[\\\\/]plain.fdb>"},
        {"/db/my db.fdb", false, true, "database = \"%[\\\\/]my db.fdb\""},
        {"/db/a(b){1}.fdb", false, true, "database = %[\\\\/]a\\(b\\)\\{{1\\}}.fdb"},
        {"", false, true, "database"},
        {"", true, true, "<database>"},
    };
    for (const Case& c : cases) {
        TTraceConfigOptions o;
        o.SetFB25(c.fb25);
        o.CaseSensitiveNames = c.caseSensitive;
        o.DatabaseName = c.name;
        // front() also fixes the position: the database section has to open the file, with nothing
        // written ahead of it.
        EXPECT_EQ(CreateTraceConfig(o).front(), c.line) << c.name;
    }
}

TEST(TraceConfigWriter, TextValuesAreQuotedOrEscapedWhereTheSyntaxNeedsIt)
{
    // Blanks, # and single quotes bring double quotes around the value. Braces are doubled only in
    // the 3.0 form, where they also delimit sections; the 2.5 form keeps %a{2}% as it is and has
    // no equal sign.
    struct Case {
        const char* value;
        bool fb25;
        const char* line;
    } cases[] = {
        {"%update%", false, "\tinclude_filter = %update%"},
        {"%select * from t%", false, "\tinclude_filter = \"%select * from t%\""},
        {"%select * from t%", true, "\tinclude_filter \"%select * from t%\""},
        {"%#temp%", false, "\tinclude_filter = \"%#temp%\""},
        {"%a{2}%", false, "\tinclude_filter = %a{{2}}%"},
        {"%a{2}%", true, "\tinclude_filter %a{2}%"},
        {"'quoted'", false, "\tinclude_filter = \"'quoted'\""},
    };
    for (const Case& c : cases) {
        TTraceConfigOptions o;
        o.SetFB25(c.fb25);
        o.IncludeFilter = c.value;
        EXPECT_TRUE(Contains(CreateTraceConfig(o), c.line)) << c.value;
    }
}

TEST(TraceConfigWriter, RefusesValuesThatCannotBeWritten)
{
    // Each case pairs a change to fresh options with the key that the error text must name. The
    // line break would let one value add a second setting, here "enabled = false", and a > inside
    // the 2.5 database tag would end the tag early.
    const std::vector<std::pair<std::function<void(TTraceConfigOptions&)>, const char*>> cases{
        {[](TTraceConfigOptions& o) { o.IncludeFilter = "%a%\nenabled = false"; }, "include_filter"},
        {[](TTraceConfigOptions& o) { o.LogFilename = "$(root)/x.log"; }, "log_filename"},
        {[](TTraceConfigOptions& o) { o.ExcludeUserFilter = "a \"b\""; }, "exclude_user_filter"},
        {[](TTraceConfigOptions& o) { o.DatabaseName = "/db/x\r.fdb"; }, "database"},
        {[](TTraceConfigOptions& o) { o.SetFB25(true); o.DatabaseName = "/db/x>y.fdb"; }, "database"},
    };
    for (const auto& [mutate, key] : cases) {
        TTraceConfigOptions o;
        mutate(o);
        try {
            CreateTraceConfig(o);
            // Reached only if nothing was thrown; an exception of another type is not caught here
            // and fails the test by itself.
            ADD_FAILURE() << key;
        } catch (const ETraceConfigValue& e) {
            EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
        }
    }
}

TEST(TraceConfigWriter, TextKeysOnlyWhenSetNumbersAlways)
{
    TTraceConfigOptions o;
    // The default exclude filter is not empty (%RDB$%, as the test of the order below shows), so
    // it has to be cleared before its key can be expected to be absent.
    o.ExcludeFilter.clear();
    const auto lines = CreateTraceConfig(o);
    for (const char* key : {"include_user_filter", "exclude_user_filter", "include_process_filter",
                            "exclude_process_filter", "include_filter", "exclude_filter", "log_filename"})
        EXPECT_FALSE(HasKey(lines, key)) << key;
    // Numbers have no unset state to leave out, so these keys must appear even with untouched
    // options.
    for (const char* key : {"connection_id", "max_log_size", "time_threshold", "max_sql_length", "max_blr_length",
                            "max_dyn_length", "max_arg_length", "max_arg_count"})
        EXPECT_TRUE(HasKey(lines, key)) << key;
}

TEST(TraceConfigWriter, SettingsInTheirOrderAndDisabledItemsNeverWritten)
{
    TTraceConfigOptions o;
    o.IncludeUserFilter = "A";
    o.ExcludeUserFilter = "B";
    o.IncludeProcessFilter = "C";
    o.ExcludeProcessFilter = "D";
    o.IncludeFilter = "E";
    o.LogFilename = "F";
    o.ConnectionId = 12;
    o.DatabaseItem("print_blr")->Checked = true;  // ticked but disabled: still left out
    o.DatabaseItem("log_context")->Checked = false;
    const auto lines = CreateTraceConfig(o);
    // The exclude filter is not set above, so its line carries the default. The values are single
    // letters to make a swapped pair of keys visible at once.
    const std::vector<std::string> expected{
        "\tinclude_user_filter = A", "\texclude_user_filter = B", "\tinclude_process_filter = C",
        "\texclude_process_filter = D", "\tinclude_filter = E", "\texclude_filter = %RDB$%",
        "\tlog_filename = F", "\tconnection_id = 12"};
    auto at = std::find(lines.begin(), lines.end(), expected.front());
    // Has to stop the test, because the next check builds a range from this position and must not
    // start at end().
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(std::vector<std::string>(at, at + 8), expected);
    // An item that is not written leaves no line at all, not even one with the value false.
    EXPECT_FALSE(HasKey(lines, "print_blr"));
    EXPECT_FALSE(HasKey(lines, "log_context"));
}

TEST(TraceConfigWriter, ServicesSection)
{
    TTraceConfigOptions o;
    o.ServiceItem("enabled")->Checked = true;
    o.ServicesMaxLogSize = 5;
    auto lines = CreateTraceConfig(o);
    // Seven lines from the end cover the closing brace of the database section, the blank line
    // between the sections and the complete services section.
    const std::vector<std::string> tail30{"}", "", "services", "{", "\tenabled = true", "\tmax_log_size = 5", "}"};
    EXPECT_EQ(std::vector<std::string>(lines.end() - 7, lines.end()), tail30);

    // Neither "enabled" nor the size is set again: the tick and the value 5 must survive the
    // change of syntax.
    o.SetFB25(true);
    o.ServiceItem("log_service_query")->Checked = true;
    lines = CreateTraceConfig(o);
    const std::vector<std::string> tail25{"</database>", "", "<services>", "\tenabled true",
                                          "\tlog_service_query true", "\tmax_log_size 5", "</services>"};
    EXPECT_EQ(std::vector<std::string>(lines.end() - 7, lines.end()), tail25);

    o.ServiceItem("enabled")->Checked = false;  // the other ticks alone write no section
    EXPECT_EQ(CreateTraceConfig(o).back(), "</database>");
}

TEST(TraceConfigWriter, SavedWithCrLfAndNeverHalfWritten)
{
    // The process id keeps test runs that go on at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("tracecfg-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "t.conf").string();
    std::string error;
    ASSERT_TRUE(SaveTraceConfig({"database", "{", "}"}, file, &error)) << error;
    // Binary mode, so that the CR bytes are compared as they stand in the file.
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), "database\r\n{\r\n}\r\n");

    // A link waiting under a name the writer might use is never followed.
    const auto victim = dir / "victim";
    // The unnamed stream closes at the end of this statement, so "keep" is on disk before the link
    // to it is made.
    std::ofstream(victim) << "keep";
    std::filesystem::create_symlink(victim, dir / "t.conf.tmp");
    ASSERT_TRUE(SaveTraceConfig({"database"}, file, &error)) << error;
    std::ifstream kept(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
    std::filesystem::remove(dir / "t.conf.tmp");
    // With the planted link removed, a count above two would mean that a save left a temporary
    // file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);  // t.conf and victim

    // A failed save reports through its result and the error text, which must contain the path; it
    // does not throw.
    EXPECT_FALSE(SaveTraceConfig({"x"}, (dir / "missing" / "t.conf").string(), &error));
    EXPECT_NE(error.find("missing"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(TraceConfigWriter, DoubleQuotesAreRefusedNamingKeyAndValue)
{
    for (const bool fb25 : {false, true}) {
        TTraceConfigOptions o;
        o.SetFB25(fb25);
        o.IncludeFilter = "%a\"b%";
        try {
            CreateTraceConfig(o);
            ADD_FAILURE() << "written: " << o.IncludeFilter;
        } catch (const ETraceConfigValue& e) {
            EXPECT_NE(std::string(e.what()).find("include_filter"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("%a\"b%"), std::string::npos) << e.what();
        }
        // Without this the filter would still be refused, and the check below would pass whatever
        // happened to the database name.
        o.IncludeFilter.clear();
        o.DatabaseName = "/db/my\"base.fdb";
        EXPECT_THROW(CreateTraceConfig(o), ETraceConfigValue);
    }
}

// What the server compiles is what the user typed: the patterns read back from the written lines.
TEST(TraceConfigPatterns, ReadBackAsTheServerReadsThem)
{
    // These values need quoting, brace doubling or neither, depending on the syntax; reading back
    // must undo exactly what writing added.
    const std::vector<std::string> values = {"%a b%", "%{x}%", "%a#b%", "%a\\b%", "%caf\xc3\xa9%", "%RDB$%"};
    for (const bool fb25 : {false, true}) {
        for (const std::string& value : values) {
            TTraceConfigOptions o;
            o.SetFB25(fb25);
            o.DatabaseName = "/srv/db/Shop_1.fdb";
            o.ExcludeFilter = value;
            o.IncludeUserFilter = "SYS%";
            const std::vector<TTracePattern> patterns = TraceConfigPatterns(CreateTraceConfig(o));
            ASSERT_EQ(patterns.size(), 3u) << value;
            EXPECT_EQ(patterns[0].Key, "database");
            // The backslash before the underscore stays, since it belongs to the pattern itself
            // and not to the quoting of the configuration file.
            EXPECT_EQ(patterns[0].Value, "%[\\\\/]Shop\\_1.fdb");
            EXPECT_EQ(patterns[1].Key, "include_user_filter");
            EXPECT_EQ(patterns[2].Key, "exclude_filter");
            EXPECT_EQ(patterns[2].Value, value) << (fb25 ? "2.5" : "3.0");
        }
    }
    // A section without a name and with no filter yields no pattern, rather than one with an empty
    // value.
    EXPECT_TRUE(TraceConfigPatterns({"database", "{", "\tenabled = true", "}"}).empty());
}
