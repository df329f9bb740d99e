/*
 * Tests the thin layers between the program and its platform: clock, free memory, user messages,
 * debug log and translations. Most tests swap in a recording or fixed implementation through a
 * process-wide setter, call the free functions that the program uses, and then inspect what
 * arrived. Because those setters and the Localizer instance are shared by the whole process, each
 * test puts them back at its end, and the Localizer fixture resets before and after.
 */
#include "platform/Clock.h"
#include "platform/Localizer.h"
#include "platform/LogSink.h"
#include "platform/MemoryStatus.h"
#include "platform/MessageLayer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(Clock, TickDifferencesSurviveTheWrapAround)
{
    // Starts 0x100 ticks before the 32-bit counter wraps. Advancing by 0x200 gives 0x100, and the
    // unsigned difference 0x100 - 0xFFFFFF00 is again 0x200. The date value does not wrap: it
    // grows by 512 milliseconds as a fraction of a day.
    ManualClock clock(45000.5, 0xFFFFFF00u);
    uint32_t start = clock.tickCount();
    clock.advance(0x200);
    EXPECT_EQ(clock.tickCount(), 0x100u);
    EXPECT_EQ(TicksBetween(start, clock.tickCount()), 0x200u);
    EXPECT_DOUBLE_EQ(clock.now(), 45000.5 + 0x200 / 86400000.0);

    SystemClock system;
    EXPECT_GT(system.now(), 45000.0);  // after 2023
}

TEST(MemoryStatus, ReadsMemAvailableWithFallbackForOldKernels)
{
    const std::string modern = "MemTotal:       16314444 kB\nMemFree:          500000 kB\n"
                               "MemAvailable:    8000000 kB\nBuffers:           10 kB\n";
    EXPECT_EQ(ParseMeminfoAvailable(modern), 8000000ull * 1024);
    EXPECT_EQ(ParseMeminfoField(modern, "MemTotal"), 16314444ull * 1024);
    // Without MemAvailable the estimate is the sum of free, buffers and cached memory: 100 + 20 +
    // 30 = 150 kB, returned in bytes.
    const std::string old = "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 20 kB\nCached: 30 kB\n";
    EXPECT_EQ(ParseMeminfoAvailable(old), 150ull * 1024);
    EXPECT_EQ(ParseMeminfoAvailable("nonsense"), std::nullopt);
    EXPECT_EQ(ParseMeminfoField("MemAvailable: lots\n", "MemAvailable"), std::nullopt);

    // An unreadable source counts as 0 bytes available and raises nothing, whereas the parser
    // reports unusable text as no value.
    EXPECT_EQ(ProcMemoryStatus("/nonexistent/meminfo").availablePhysical(), 0u);
    EXPECT_GT(ProcMemoryStatus().availablePhysical(), 0u);

    SetMemoryStatus(std::make_shared<FixedMemoryStatus>(200ull << 20));
    EXPECT_EQ(CurrentMemoryStatus().availablePhysical(), 200ull << 20);
    // The source is shared by the whole process, so the fixed 200 MiB must not stay in force for
    // later tests.
    SetMemoryStatus(nullptr);
}

TEST(MessageLayer, RecordsInOrderAndAnswersFromTheScript)
{
    auto layer = std::make_shared<RecordingMessageLayer>();
    SetMessageLayer(layer);
    // One queued answer serves one question. The first question takes it, the second falls back to
    // the default of false, and the third sees the default changed to true.
    layer->queueAnswer(true);
    Beep();
    ShowError("Fehler");
    EXPECT_TRUE(AskYesNo("Wirklich?"));
    EXPECT_FALSE(AskYesNo("Nochmal?"));  // script used up: the default answer
    layer->setDefaultAnswer(true);
    EXPECT_TRUE(AskYesNo("Und?"));
    // The beep, the error and the three questions, all in one list in the order they came.
    ASSERT_EQ(layer->entries().size(), 5u);
    EXPECT_EQ(layer->entries()[0].kind, MessageKind::Beep);
    EXPECT_EQ(layer->texts(MessageKind::Error), std::vector<std::string>{"Fehler"});
    EXPECT_EQ(layer->count(MessageKind::Question), 3);
    SetMessageLayer(nullptr);
}

TEST(LogSink, RecordingSinkKeepsLines)
{
    auto sink = std::make_shared<RecordingLogSink>();
    SetLogSink(sink);
    OutputDebugLine("Varkest: a: b");
    EXPECT_EQ(sink->lines(), std::vector<std::string>{"Varkest: a: b"});
    SetLogSink(nullptr);
}

// Gives each test an empty language folder and a freshly reset Localizer. The reset is repeated
// afterwards so that no handler or table pointing at a finished test survives in the single
// instance.
class LocalizerTest : public ::testing::Test {
protected:
    fs::path dir;
    Localizer& loc = Localizer::instance();

    void SetUp() override
    {
        char tmpl[] = "/tmp/varkest-lang-XXXXXX";
        dir = ::mkdtemp(tmpl);
        loc.reset();
    }
    void TearDown() override
    {
        loc.reset();
        fs::remove_all(dir);
    }
    void writeFile(const std::string& ext, const std::string& text)
    {
        // Binary mode keeps line ends and the byte order mark exactly as the test wrote them.
        std::ofstream(dir / Localizer::fileNameFor(ext), std::ios::binary) << text;
    }
};

TEST_F(LocalizerTest, SwitchesByExtensionAndReportsTheName)
{
    // Covers the file format in one go: a byte order mark, a comment, the name line, a CRLF line
    // end that must not become part of the text, escaped line breaks, and a backslash that lets a
    // text begin with @ without being taken for a name line.
    writeFile("EN", "\xEF\xBB\xBF# English\n@language\tEnglish\n&Datei\t&File\r\n"
                    "Zeile 1\\r\\nZeile 2\tLine 1\\r\\nLine 2\n\\@Start\t@Begin\n");
    writeFile("HUN", "Datei\tFájl\n");  // without a name line
    std::vector<std::string> names;
    loc.setLanguageDirectory(dir.string());
    loc.initialize();
    // Registered after initialize, so the list holds only the three switches below.
    loc.setOnLanguageSwitched([&](const std::string& name) { names.push_back(name); });

    EXPECT_TRUE(loc.switchToExt("en"));
    EXPECT_EQ(loc.currentExt(), "EN");
    EXPECT_EQ(Loc("&Datei"), "&File");
    EXPECT_EQ(Loc("Zeile 1\r\nZeile 2"), "Line 1\r\nLine 2");
    EXPECT_EQ(Loc("@Start"), "@Begin");
    EXPECT_EQ(Loc("Unübersetzt"), "Unübersetzt");

    EXPECT_TRUE(loc.switchToExt("HUN"));
    // The English text must be gone: a switch replaces the whole table, and a text missing from
    // the new one comes back untranslated.
    EXPECT_EQ(Loc("&Datei"), "&Datei");
    EXPECT_TRUE(loc.switchToExt("DE"));  // built in, no file
    EXPECT_EQ(names, (std::vector<std::string>{"English", "Magyar", "Deutsch"}));
}

TEST_F(LocalizerTest, LineWithoutTabIsSkippedAndLoggedTheRestTranslates)
{
    auto sink = std::make_shared<RecordingLogSink>();
    SetLogSink(sink);
    writeFile("PT", "Datei\tArquivo\nno tab on this line\nHilfe\tAjuda\n");
    loc.setLanguageDirectory(dir.string());
    loc.initialize();
    EXPECT_TRUE(loc.switchToExt("PT"));
    EXPECT_EQ(loc.currentExt(), "PT");
    EXPECT_EQ(Loc("Datei"), "Arquivo");
    EXPECT_EQ(Loc("Hilfe"), "Ajuda");
    ASSERT_EQ(sink->lines().size(), 1u);
    EXPECT_NE(sink->lines()[0].find("dunmoor_Varkest.PT"), std::string::npos) << sink->lines()[0];
    EXPECT_NE(sink->lines()[0].find("line 2"), std::string::npos) << sink->lines()[0];
    SetLogSink(nullptr);
}

TEST_F(LocalizerTest, MissingFilesRaiseUnlessErrorsAreIgnored)
{
    loc.setLanguageDirectory(dir.string());
    loc.initialize();
    EXPECT_THROW(loc.switchToExt("EN"), LocalizerError);

    loc.setIgnoreErrors(true);
    int switches = 0;
    loc.setOnLanguageSwitched([&](const std::string&) { ++switches; });
    auto sink = std::make_shared<RecordingLogSink>();
    SetLogSink(sink);
    EXPECT_FALSE(loc.switchToExt("EN"));
    EXPECT_FALSE(loc.switchToExt("PT"));
    SetLogSink(nullptr);
    // A failed switch leaves the current language in force and does not call the handler.
    EXPECT_EQ(loc.currentExt(), "DE");
    EXPECT_EQ(switches, 0);
    // Ignored, not silent: each language that could not be loaded leaves a line naming its file.
    ASSERT_EQ(sink->lines().size(), 2u);
    EXPECT_NE(sink->lines()[0].find("dunmoor_Varkest.EN"), std::string::npos) << sink->lines()[0];
    EXPECT_NE(sink->lines()[1].find("PT"), std::string::npos) << sink->lines()[1];

    loc.setLanguageDirectory((dir / "missing").string());
    EXPECT_NO_THROW(loc.initialize());
    loc.setIgnoreErrors(false);
    EXPECT_THROW(loc.initialize(), LocalizerError);
}

TEST_F(LocalizerTest, EscapedFieldsRoundTrip)
{
    for (std::string text : {"a\tb", "x\\y", "#hash", "@at", "Zeile\r\nZwei", ""}) {
        // Escaping must keep tabs, backslashes, line breaks and a leading # or @ from being read
        // as syntax. An empty text becomes a line that starts with the tab, and it has to be kept
        // as a key of its own.
        auto table = Localizer::parse(Localizer::escapeField(text) + "\tT\n");
        if (text.empty())
            EXPECT_EQ(table.texts.count(""), 1u);
        else
            EXPECT_EQ(table.texts.at(text), "T") << text;
    }
}
