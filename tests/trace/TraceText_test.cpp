/*
 * Checks the text layer below the trace parser: cutting bytes into lines, keeping lines in lists
 * that share storage, and reading the single pieces of a line. SplitInChunks drives the splitter
 * with pieces of a chosen size, because a line end may be divided between two calls. The other
 * tests call plain functions with tables of inputs and results. The time stamp test changes the
 * time zone of the whole process and puts it back at its end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/Variant.h"
#include "trace/TraceLines.h"
#include "trace/TraceText.h"

namespace {

// Copies each line into a string of its own as it is handed over. The chunk must be greater than
// 0, or the loop would not advance. Text without a line end is returned only through pending, not
// among the lines.
std::vector<std::string> SplitInChunks(const std::string& bytes, size_t chunk, std::string* pending = nullptr)
{
    std::vector<std::string> lines;
    TTraceLineSplitter splitter;
    for (size_t at = 0; at < bytes.size(); at += chunk)
        splitter.Feed(std::string_view(bytes).substr(at, chunk), [&](std::string_view l) { lines.emplace_back(l); });
    if (pending) *pending = splitter.TakePending();
    return lines;
}

TEST(TraceLineSplitter, CrLfCrAndLfEachEndOneLineAndKeepBlankLines)
{
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"plan\nmore\r\nnext\r\n", {"plan", "more", "next"}},  // bare LF inside a CR LF text
        {"x\ry\rz", {"x", "y"}},                                // CR alone, "z" pending
        {"\r\ra\r", {"", "", "a"}},
        {"a\r\r\nb\r\n", {"a", "", "b"}},                        // CR CR LF: a line end and an empty line
        {"a\n\rb\n\n", {"a", "", "b", ""}},
        {"K\xf6ln\n", {"K\xf6ln"}},                            // bytes are kept as written
    };
    for (const Case& c : cases) {
        // With chunks of 1 the CR and the LF of a pair arrive in separate calls and must still end
        // one line, not two.
        for (size_t chunk : {size_t(1), size_t(2), size_t(3), c.bytes.size()}) {
            EXPECT_EQ(SplitInChunks(c.bytes, chunk), c.lines) << c.bytes << " in chunks of " << chunk;
        }
    }
}

TEST(TraceLineSplitter, TextAfterTheLastTerminatorStaysPending)
{
    std::string pending;
    const std::string longLine(5000, 'q');
    // The 5000 characters come in pieces of 1024, so the line is put together from five calls
    // before it is handed over.
    EXPECT_EQ(SplitInChunks(longLine + "\r\nrest", 1024, &pending), std::vector<std::string>{longLine});
    EXPECT_EQ(pending, "rest");

    const TTraceLines whole = SplitTraceLines("one\r\ntwo");
    // Unlike the splitter, SplitTraceLines makes a line of the unfinished rest, too.
    ASSERT_EQ(whole.Count(), 2u);
    EXPECT_EQ(whole[1], "two");
}

TEST(TraceLines, CopySharesWrittenLinesAndAppendsApart)
{
    TTraceLines a;
    a.Add("first");
    a.Add("");
    TTraceLines b = a;
    // Both lists now append after the same shared lines; neither may overwrite what the other
    // adds.
    a.Add("only in a");
    b.Add("only in b");
    ASSERT_EQ(a.Count(), 3u);
    ASSERT_EQ(b.Count(), 3u);
    EXPECT_EQ(a[0], "first");
    EXPECT_EQ(b[0], "first");
    EXPECT_EQ(a[1], "");
    EXPECT_EQ(a[2], "only in a");
    EXPECT_EQ(b[2], "only in b");
    // The separator follows each line, the last one included, and the empty line shows as two in a
    // row.
    EXPECT_EQ(a.Text("\n"), "first\n\nonly in a\n");
    a.Clear();
    EXPECT_EQ(a.Count(), 0u);
    // Clearing one list leaves the lines that the other still uses.
    EXPECT_EQ(b[2], "only in b");
}

TEST(TraceLines, LinesTakenFromAnotherListStayApartFromItsLaterLines)
{
    // A line longer than a chunk is shared with the list that takes it; an empty line after it
    // would fit into that chunk, and neither list may write there again.
    const std::string huge(5 << 20, 'h');
    TTraceLines source;
    source.Add("small");
    source.Add(huge);
    source.Add("");
    TTraceLines appended, added;
    appended.Add("before");
    appended.Append(source);
    // Takes the lines one at a time, where appended took them all at once; both ways must share
    // the long line.
    for (size_t i = 0; i < source.Count(); ++i) added.AddFrom(source, i);
    // The source writes on after its lines were taken, and none of this may show in the other two
    // lists.
    source.Add("");
    source.Add("source only");
    appended.Add("");
    appended.Add("appended only");
    added.Add("added only");

    const auto lines = [](const TTraceLines& list) {
        std::vector<std::string> out;
        for (size_t i = 0; i < list.Count(); ++i) out.emplace_back(list[i]);
        return out;
    };
    using Lines = std::vector<std::string>;
    EXPECT_EQ(lines(source), (Lines{"small", huge, "", "", "source only"}));
    EXPECT_EQ(lines(appended), (Lines{"before", "small", huge, "", "", "appended only"}));
    EXPECT_EQ(lines(added), (Lines{"small", huge, "", "added only"}));
    // Only the characters count, not line ends: 6 for before, 5 for small, the long line, and 13
    // for the last; empty lines add nothing.
    EXPECT_EQ(appended.ByteSize(), 6 + 5 + huge.size() + 13);
    EXPECT_EQ(appended[2].data(), source[1].data()) << "the long line is shared, not copied";
    EXPECT_EQ(added[1].data(), source[1].data());
    source.Clear();
    // The long line must live on although the list it was first added to has been cleared.
    EXPECT_EQ(appended[2], huge);
}

// An empty text has no items, while a separator at the end adds an empty one. Inside quotes a
// separator is plain text and a doubled quote stands for one. A closing quote ends its item, so
// text right behind it starts the next.
TEST(TraceText, SplitKeepsBlanksAndReadsQuotedItems)
{
    struct Case {
        std::string text;
        char separator;
        std::vector<std::string> items;
    } cases[] = {
        {"", ',', {}},
        {"a", ',', {"a"}},
        {"ATT_1, SYSDBA:NONE, NONE", ',', {"ATT_1", " SYSDBA:NONE", " NONE"}},
        {"a,", ',', {"a", ""}},
        {"a,,b", ',', {"a", "", "b"}},
        {"\"x,y\",z", ',', {"x,y", "z"}},
        {"\"say \"\"hi\"\"\"", ',', {"say \"hi\""}},
        {"\"q\"tail,z", ',', {"q", "tail", "z"}},
        {"2024-03-01T10:15:00.1230 (1:2) ERROR AT x", ' ', {"2024-03-01T10:15:00.1230", "(1:2)", "ERROR", "AT", "x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitTraceText(c.text, c.separator), c.items) << c.text;
}

TEST(TraceText, IntegersAreSixtyFourBitWithLeadingBlanksOnly)
{
    EXPECT_EQ(ParseTraceInteger("  42"), 42);
    EXPECT_EQ(ParseTraceInteger("-7"), -7);
    EXPECT_EQ(ParseTraceInteger("+7"), 7);
    EXPECT_EQ(ParseTraceInteger("4294967296"), 4294967296LL);
    EXPECT_EQ(ParseTraceInteger("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(ParseTraceInteger("-9223372036854775808"), INT64_MIN);
    // A blank is refused after the number though allowed before it. The last value is one above
    // INT64_MAX and gives no result rather than a wrapped one.
    for (const char* bad : {"", " ", "-", "12 ", "1a", "0x10", "9223372036854775808"})
        EXPECT_FALSE(ParseTraceInteger(bad).has_value()) << '"' << bad << '"';
}

TEST(TraceText, FileNamePartOfWindowsAndLinuxPaths)
{
    EXPECT_EQ(FileNamePart("C:\\Program Files (x86)\\Shop\\shop.exe"), "shop.exe");
    EXPECT_EQ(FileNamePart("/usr/bin/isql-fb"), "isql-fb");
    // The name also starts after a colon, as in a host with an alias.
    EXPECT_EQ(FileNamePart("localhost:employee"), "employee");
    EXPECT_EQ(FileNamePart("test.fdb"), "test.fdb");
    // Characters such as < and | raise the error instead of being returned as part of a name.
    EXPECT_THROW(FileNamePart("<internal>"), TraceFormatError);
    EXPECT_THROW(FileNamePart("a|b"), TraceFormatError);
}

TEST(TraceText, HeaderPerformanceAndParameterLines)
{
    EXPECT_FALSE(IsEventHeaderLine("2024-03-01T1"));  // exactly 12 characters
    EXPECT_TRUE(IsEventHeaderLine("2024-03-01T10"));
    // Long enough, but it does not begin with a date and time.
    EXPECT_FALSE(IsEventHeaderLine("Trace session ID 1 started"));
    EXPECT_TRUE(IsPerformanceLine("      0 ms, 3 fetch(es)"));
    EXPECT_TRUE(IsPerformanceLine("   1234 ms"));
    // The figures must be indented; the same text at the start of the line is no performance line.
    EXPECT_FALSE(IsPerformanceLine("0 ms"));
    EXPECT_TRUE(IsParameterLine("param12 = varchar(93), \"SYSDBA\""));
    EXPECT_TRUE(IsParameterLine("...1 more arguments skipped..."));
    // Starting with param is not enough without a number after it.
    EXPECT_FALSE(IsParameterLine("parameters of the report"));
    // The quote is opened but not closed on this line, so the value goes on in the next.
    EXPECT_TRUE(OpensMultiLineValue("param1 = varchar(200), \"two"));
    EXPECT_FALSE(OpensMultiLineValue("param1 = varchar(200), \"two\""));
    EXPECT_FALSE(OpensMultiLineValue("param1 = integer, <NULL>"));
    EXPECT_TRUE(IsRestartedLine("Restarted 2 time(s)"));
}

TEST(TraceText, TimeStampsWithoutZoneAreLocalFaceValue)
{
    EXPECT_DOUBLE_EQ(ParseTraceTimeStamp("2024-03-01T10:15:00.1230"), encodeDateTime(2024, 3, 1, 10, 15, 0, 123));
    // The fraction is cut to milliseconds, not rounded: .9999 gives 999 and not the next second.
    EXPECT_DOUBLE_EQ(ParseTraceTimeStamp("2024-03-01T10:15:00.9999"), encodeDateTime(2024, 3, 1, 10, 15, 0, 999));
    EXPECT_DOUBLE_EQ(ParseTraceTimeStamp("2024-03-01T10:15:07"), encodeDateTime(2024, 3, 1, 10, 15, 7, 0));
    // In turn a date without a time, a month 13, a point without digits and a letter in the year.
    for (const char* bad : {"2024-03-01", "2024-13-01T10:15:00", "2024-03-01T10:15:00.", "20x4-03-01T10:15:00"})
        EXPECT_THROW(ParseTraceTimeStamp(bad), TraceFormatError) << bad;

    const char* saved = std::getenv("TZ");
    // Copied at once, because setenv may invalidate the pointer from getenv.
    const std::string old = saved ? saved : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // Berlin is one hour ahead of UTC on this date, so 09:15 UTC is 10:15 local time. In the next
    // check 12:15 at +03:00 is the same 09:15 UTC.
    EXPECT_DOUBLE_EQ(ParseTraceTimeStamp("2024-03-01T09:15:00.5Z"), encodeDateTime(2024, 3, 1, 10, 15, 0, 500));
    EXPECT_DOUBLE_EQ(ParseTraceTimeStamp("2024-03-01T12:15:00+03:00"), encodeDateTime(2024, 3, 1, 10, 15, 0, 0));
    // A variable that was not set is removed again, since an empty TZ is not the same as none.
    if (saved) setenv("TZ", old.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST(TraceText, DigestsAndLineBreaks)
{
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
    // Each CR LF becomes one blank, so two in a row leave two; a bare LF stays.
    EXPECT_EQ(ReplaceCRLFWithBlank("a\r\nb\r\n\r\nc\nd"), "a b  c\nd");
}

}  // namespace

TEST(TraceText, TextThatIsNotUtf8IsReadInItsConnectionsCharacterSet)
{
    // Bytes that are valid UTF-8 come back unchanged whatever set is named; only other bytes are
    // converted.
    const struct {
        std::string bytes, charset, utf8;
    } cases[] = {
        {"caf\xc3\xa9", "WIN1252", "caf\xc3\xa9"},       // a 3.0 server writes UTF-8 already
        {"caf\xe9", "ISO88591", "caf\xc3\xa9"},          // as the server prints the name
        {"caf\xe9", "ISO8859_1", "caf\xc3\xa9"},
        {"\x80 5", "WIN1252", "\xe2\x82\xac 5"},
        {"\xc1", "KOI8R", "\xd0\xb0"},
        {"\x8e", "DOS437", "\xc3\x84"},
        {"caf\xe9", "NONE", "caf\xc3\xa9"},              // no set: each byte its own code point
        {"\x81", "WIN1252", "\xc2\x81"},                 // a byte the set lacks is kept the same way
        {"caf\xe9", "", "caf\xc3\xa9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TraceTextToUtf8(c.bytes, c.charset), c.utf8) << c.charset;

    // An overlong form, a surrogate, a code point above U+10FFFF, a sequence cut short and a byte
    // that UTF-8 never uses.
    for (const char* invalid : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "a\xff"})
        EXPECT_FALSE(IsValidUtf8(invalid)) << invalid;
    for (const char* valid : {"", "plain", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"})
        EXPECT_TRUE(IsValidUtf8(valid)) << valid;

    // The set is the third item in the parentheses; a line without them gives an empty name.
    EXPECT_EQ(AttachmentLineCharset("\t/db/x.fdb (ATT_11, SYSDBA:NONE, ISO88591, TCPv4:127.0.0.1/60850)"), "ISO88591");
    EXPECT_EQ(AttachmentLineCharset("\t/usr/bin/isql-fb:16099"), "");
}
