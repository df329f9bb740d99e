/*
 * Checks how a trace log gets from a file into the parser's queue. ReadTraceLog only decodes and
 * splits; ImportTraceLog also checks the first line, copies the text to RawOutputList and feeds
 * LineQueue, and TTraceImportThread does this in the background. The two shared lists have their
 * own locks, and LineQueueChanged signals changes to the queue. The import stops at a bound until
 * a consumer clears the queue and notifies, so tests with large logs play the parser themselves or
 * cancel.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "TraceTestSupport.h"
#include "platform/MemoryStatus.h"
#include "trace/Declaration.h"
#include "trace/TraceImport.h"

namespace fs = std::filesystem;

namespace {

// A folder that lives as long as the object. Its name joins the process id and the name of the
// running test, so it can only be created inside a test, and other processes do not share it. The
// destructor deletes it with its contents, so a thread that reads from it must be joined first.
struct TempDir {
    fs::path path = fs::temp_directory_path() /
                    ("traceio-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        // The unnamed stream is closed at the end of the statement, so the bytes are complete on
        // disk before the path is returned. Binary mode keeps CR LF and zero bytes untouched.
        std::ofstream(path / name, std::ios::binary) << bytes;
        return (path / name).string();
    }
};

// Copies the text into strings of its own, so the result stays valid after the list is cleared or
// its lock released.
std::vector<std::string> Lines(const TTraceLines& lines)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < lines.Count(); ++i) out.emplace_back(lines[i]);
    return out;
}

std::vector<std::string> RawOutput()
{
    std::lock_guard<TCriticalSection> lock(RawOutputLock);
    // The copy is finished before the lock is released, so an import that is still adding lines
    // cannot disturb it.
    return Lines(*RawOutputList);
}

size_t QueuedLines()
{
    std::lock_guard<TCriticalSection> lock(LineQueueLock);
    return LineQueue->Count();
}

// The attempt has to come from another thread. On the thread that already owns a mutex, try_lock
// proves nothing: a recursive one would grant it, and for a plain one the call is undefined.
bool RawOutputLockIsFree()
{
    bool free = false;
    std::thread probe([&] {
        free = RawOutputLock.try_lock();
        if (free) RawOutputLock.unlock();
    });
    probe.join();
    return free;
}

std::string NumberedLog(int lines)
{
    std::string text = "Trace session ID 4 started\n";
    for (int i = 1; i < lines; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

}  // namespace

TEST(TraceLogReading, EncodingsAndLineEnds)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // Cases with zero bytes pass an explicit length, since a plain literal would end at the first
    // zero. The literal is split after \xFE because the following "a" would be read as another hex
    // digit. The last four bytes of the UTF-16 LE case are the surrogates D83D DE00, one character
    // that becomes four bytes of UTF-8.
    const Case cases[] = {
        {"plain LF", "Trace session ID 1 started\nb\n", {"Trace session ID 1 started", "b"}},
        {"CR LF, blank line kept, last line without end", "a\r\n\r\nb", {"a", "", "b"}},
        {"UTF-8 mark dropped", "\xEF\xBB\xBFTrace session\n", {"Trace session"}},
        // Bytes of a one-byte character set stay as the trace tool wrote them.
        {"other bytes kept", "M\xFCller\n", {"M\xFCller"}},
        {"UTF-16 LE", std::string("\xFF\xFE" "a\0\xE4\0\r\0\n\0" "=\xD8\x00\xDE", 14), {"a\xC3\xA4", "\xF0\x9F\x98\x80"}},
        {"UTF-16 BE", std::string("\xFE\xFF\0T\0\xE4\0\n", 8), {"T\xC3\xA4"}},
        {"empty", "", {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string file = dir.Write("log", c.bytes);
        EXPECT_EQ(Lines(ReadTraceLog(file)), c.lines) << c.name;
    }
}

TEST(TraceLogReading, MissingFileOrFolderRaisesWithTheName)
{
    TempDir dir;
    // A folder is a case of its own: on POSIX systems it can be opened for reading, and only the
    // read itself fails.
    for (const fs::path& bad : {dir.path / "missing.log", dir.path}) {
        try {
            ReadTraceLog(bad.string());
            ADD_FAILURE() << bad;
        } catch (const TraceImportError& e) {
            EXPECT_NE(std::string(e.what()).find(bad.string()), std::string::npos) << e.what();
        }
    }
}

TEST(TraceImport, RefusedFilesQueueNothingAndReleaseTheRawLock)
{
    TraceStateScope state;
    TempDir dir;
    const std::atomic<bool> never{false};
    struct Case {
        const char* name;
        std::string file;
        TTraceImportOutcome outcome;
        std::vector<std::string> raw;  // the raw output afterwards, which held "earlier" before
    };
    // An empty or unreadable file leaves the earlier raw output alone, while a foreign one has
    // already cleared it. In the long case the first line runs over the piece border, so the
    // marker in the second line arrives with a later piece and still must not count.
    const Case cases[] = {
        {"empty", dir.Write("empty.log", ""), TTraceImportOutcome::Empty, {"earlier"}},
        // The marker must stand in the first line, in this letter case.
        {"foreign", dir.Write("foreign.log", "hello\nTrace session ID 1 started\n"),
         TTraceImportOutcome::NotATraceLog, {}},
        {"wrong case", dir.Write("case.log", "TRACE SESSION ID 1 started\n"), TTraceImportOutcome::NotATraceLog, {}},
        {"foreign, its first line longer than a piece",
         dir.Write("long.log", std::string(kTraceLogPieceBytes + 5, 'x') + "\nTrace session ID 1 started\n"),
         TTraceImportOutcome::NotATraceLog, {}},
        {"unreadable", (dir.path / "missing.log").string(), TTraceImportOutcome::Unreadable, {"earlier"}},
    };
    for (const Case& c : cases) {
        {
            // The lock is held only in this block; the import takes the same lock and would
            // otherwise wait for its own caller.
            std::lock_guard<TCriticalSection> lock(RawOutputLock);
            RawOutputList->Clear();
            RawOutputList->Add("earlier");
        }
        const TTraceImportResult result = ImportTraceLog(c.file, never);
        EXPECT_EQ(result.Outcome, c.outcome) << c.name;
        EXPECT_EQ(result.LinesFed, 0u) << c.name;
        EXPECT_EQ(result.Error.empty(), c.outcome != TTraceImportOutcome::Unreadable) << c.name;
        EXPECT_EQ(RawOutput(), c.raw) << c.name;
        EXPECT_EQ(QueuedLines(), 0u) << c.name;
        // A lock left behind on one of the early exits would block the next user of the raw
        // output.
        EXPECT_TRUE(RawOutputLockIsFree()) << c.name;
    }
}

TEST(TraceImport, AFileThatWouldNotFitIntoFreeMemoryIsRefusedBeforeItIsRead)
{
    TraceStateScope state;
    TempDir dir;
    const std::atomic<bool> never{false};
    const std::string file = dir.Write("big.log", "Trace session ID 1 started\n" + std::string(1 << 20, 'x') + "\n");
    const uint64_t size = std::filesystem::file_size(file);
    // The import needs three times the file size on top of 200 MiB. The file here has 1,048,604
    // bytes, so 212,861,012 free bytes are just enough and one fewer is refused.
    const uint64_t kept = 200ull << 20;
    struct Case {
        uint64_t available;
        TTraceImportOutcome outcome;
    } const cases[] = {
        {kept + 3 * size - 1, TTraceImportOutcome::Unreadable},
        {kept + 3 * size, TTraceImportOutcome::Fed},
        {0, TTraceImportOutcome::Fed},  // unknown: not refused
    };
    for (const Case& c : cases) {
        SetMemoryStatus(std::make_shared<FixedMemoryStatus>(c.available));
        {
            std::lock_guard<TCriticalSection> lock(RawOutputLock);
            RawOutputList->Clear();
            RawOutputList->Add("earlier");
        }
        const TTraceImportResult result = ImportTraceLog(file, never);
        EXPECT_EQ(result.Outcome, c.outcome) << c.available;
        if (c.outcome == TTraceImportOutcome::Unreadable) {
            EXPECT_NE(result.Error.find(file), std::string::npos) << result.Error;
            // The message is in German, so rewording it means changing this check too.
            EXPECT_NE(result.Error.find("Arbeitsspeicher"), std::string::npos) << result.Error;
            EXPECT_EQ(RawOutput(), std::vector<std::string>{"earlier"}) << "nothing was read";
        }
        // No parser runs here, so the lines of an accepted file would stay queued into the next
        // case.
        std::lock_guard<TCriticalSection> lock(LineQueueLock);
        LineQueue->Clear();
    }
    // The status is set globally; the fixed figure must not outlast this test.
    SetMemoryStatus(nullptr);
}

TEST(TraceImport, QueueIsBoundWhileALargeLogIsFedInOrder)
{
    TraceStateScope state;
    TempDir dir;
    // More than twice the bound of 50,000, so the import has to stop at least twice before it can
    // finish.
    constexpr int kLines = 120000;
    const std::string file = dir.Write("big.log", NumberedLog(kLines));
    const std::atomic<bool> never{false};
    TTraceImportResult result;
    std::atomic<bool> done{false};
    std::thread importer([&] {
        result = ImportTraceLog(file, never);
        done = true;
        LineQueueChanged.notify_all();
    });

    // A slow parser: it takes the queue's lines only once the import has had to stop at the bound.
    std::vector<std::string> taken;
    size_t largest = 0;
    int fullTurns = 0;
    while (taken.size() < size_t(kLines)) {
        std::unique_lock<TCriticalSection> lock(LineQueueLock);
        // The importer sets done without holding the lock, so its notification can fall between
        // the test of the condition and the wait. The timeout makes up for such a lost wake-up.
        LineQueueChanged.wait_for(lock, std::chrono::milliseconds(50),
                                  [&] { return LineQueue->Count() >= 50000 || done; });
        largest = std::max(largest, LineQueue->Count());
        if (LineQueue->Count() < 50000 && !done) continue;
        fullTurns += LineQueue->Count() >= 50000;
        for (size_t i = 0; i < LineQueue->Count(); ++i) taken.emplace_back((*LineQueue)[i]);
        LineQueue->Clear();
        lock.unlock();
        // The import may be waiting for room; clearing the queue does not wake it by itself.
        LineQueueChanged.notify_all();
        // If the import ends early, the loop stops here and the checks below report the shortfall
        // instead of waiting forever.
        if (done && QueuedLines() == 0 && taken.size() < size_t(kLines)) break;
    }
    importer.join();

    EXPECT_EQ(result.Outcome, TTraceImportOutcome::Fed);
    EXPECT_EQ(result.LinesFed, size_t(kLines));
    EXPECT_GE(largest, 50000u);
    // The bound may be passed by part of a batch, but by fewer than 10,000 lines.
    EXPECT_LT(largest, 60000u);
    // For example, 50,000 and 50,000 lines taken at the bound, then the remaining 20,000 after
    // done is set.
    EXPECT_GE(fullTurns, 2);
    ASSERT_EQ(taken.size(), size_t(kLines));
    EXPECT_EQ(taken[0], "Trace session ID 4 started");
    EXPECT_EQ(taken[kLines - 1], "line " + std::to_string(kLines - 1));
    EXPECT_EQ(RawOutput().size(), size_t(kLines));  // the whole file is the raw output
}

TEST(TraceImport, CancelStopsTheFeedingAtOnce)
{
    TraceStateScope state;
    TempDir dir;
    const std::string file = dir.Write("big.log", NumberedLog(120000));
    {
        // Cancelled before the first batch: the file is checked and the old raw text replaced,
        // but no line reaches the raw output or the queue (the cancel has emptied both).
        const std::atomic<bool> cancelled{true};
        const TTraceImportResult result = ImportTraceLog(file, cancelled);
        EXPECT_EQ(result.Outcome, TTraceImportOutcome::Aborted);
        EXPECT_EQ(result.LinesFed, 0u);
        EXPECT_EQ(QueuedLines(), 0u);
        EXPECT_EQ(RawOutput().size(), 0u);
    }
    std::atomic<bool> abort{false};
    TTraceImportResult result;
    std::thread importer([&] { result = ImportTraceLog(file, abort); });
    size_t queuedAtCancel = 0;
    {
        // Set under the queue's lock, so the import is between two lines: it must add none after.
        std::unique_lock<TCriticalSection> lock(LineQueueLock);
        // 10,000 lies below the bound of 50,000, so the import gets there without anyone emptying
        // the queue.
        LineQueueChanged.wait(lock, [] { return LineQueue->Count() >= 10000; });
        abort = true;
        queuedAtCancel = LineQueue->Count();
    }
    importer.join();
    EXPECT_EQ(result.Outcome, TTraceImportOutcome::Aborted);
    EXPECT_EQ(result.LinesFed, queuedAtCancel);
    // Lines queued before the cancel stay queued; the import does not take them back.
    EXPECT_EQ(QueuedLines(), queuedAtCancel);
    EXPECT_LT(RawOutput().size(), 120000u) << "reading stops with the feeding";
}

TEST(TraceImport, TheFileIsReadOnlyAsFarAsTheParserHasTakenItsLines)
{
    TraceStateScope state;
    TempDir dir;
    constexpr size_t kLines = 600000;  // several pieces
    const std::string file = dir.Write("big.log", NumberedLog(int(kLines)));
    const std::atomic<bool> never{false};
    TTraceImportResult result;
    std::thread importer([&] { result = ImportTraceLog(file, never); });
    size_t rawWhileFull = 0;
    {
        // Nobody takes the queue's lines: the import must stop reading at the queue's bound,
        // holding no more of the file than the pieces it has fed.
        std::unique_lock<TCriticalSection> lock(LineQueueLock);
        LineQueueChanged.wait(lock, [] { return LineQueue->Count() >= 50000; });
    }
    // Read after the queue's lock is released, so the two locks are never held together here. With
    // nobody emptying the queue, the import cannot get past its bound in the meantime.
    rawWhileFull = RawOutput().size();
    std::vector<std::string> taken;
    while (taken.size() < kLines) {
        std::unique_lock<TCriticalSection> lock(LineQueueLock);
        LineQueueChanged.wait_for(lock, std::chrono::milliseconds(50), [] { return LineQueue->Count() > 0; });
        for (size_t i = 0; i < LineQueue->Count(); ++i) taken.emplace_back((*LineQueue)[i]);
        LineQueue->Clear();
        lock.unlock();
        LineQueueChanged.notify_all();
    }
    importer.join();
    EXPECT_EQ(result.Outcome, TTraceImportOutcome::Fed);
    // The limit is 200,000 of the 600,000 lines: room for what was read in whole pieces, but far
    // from the entire file.
    EXPECT_LT(rawWhileFull, kLines / 3) << "the import read ahead of the parser";
    // Lines reach the raw output no later than the queue, so at least the 50,000 queued ones must
    // be there.
    EXPECT_GE(rawWhileFull, 50000u);
    ASSERT_EQ(taken.size(), kLines);
    EXPECT_EQ(taken[kLines - 1], "line " + std::to_string(kLines - 1));
    EXPECT_EQ(RawOutput().size(), kLines);
}

TEST(TraceLogReading, LineEndsAndCharactersCutByAPieceBorderStayWhole)
{
    // The text up to a piece border, padded with a line of x so that `atBorder` begins exactly
    // `before` bytes ahead of it.
    const auto around = [](size_t prefix, const std::string& atBorder, size_t before) {
        std::string text = "Trace session ID 1 started\n";
        // The last 1 taken off is the line feed after the x run. The text then has piece size -
        // prefix - before bytes; with before = 2, "a" and CR are the last two bytes of the first
        // piece and LF is the first of the second. The prefix stands for bytes the caller puts in
        // front, such as the three of the UTF-8 mark.
        text += std::string(kTraceLogPieceBytes - prefix - text.size() - before - 1, 'x') + "\n";
        return text + atBorder;
    };
    const auto utf16 = [](const std::string& ascii) {
        std::string out;
        for (const char c : ascii) out += std::string{c, '\0'};
        return out;
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> tail;  // the lines after the first two
    };
    const std::string pair("=\xD8\x00\xDE", 4);  // U+1F600 in UTF-16 LE
    // Longer than two pieces, so whole pieces go by without a line end and the unfinished line
    // must be carried on more than once.
    const std::string twoPieces(2 * kTraceLogPieceBytes + 7, 'y');
    // In the UTF-16 case, the mark (2 bytes), the header (54), the x line (piece size - 60) and
    // "a" (2) add up to two bytes short of the border. Exactly the high surrogate fits there. This
    // relies on an even piece size.
    const Case cases[] = {
        {"CR | LF", around(0, "a\r\nb\n", 2), {"a", "b"}},
        {"CR CR | LF", around(0, "a\r\r\nb\n", 3), {"a", "", "b"}},
        {"CR | CR", around(0, "a\r\rb", 2), {"a", "", "b"}},
        {"LF | LF", around(0, "a\n\nb", 2), {"a", "", "b"}},
        {"a line over two borders", around(0, "a" + twoPieces + "\r\nb", 1), {"a" + twoPieces, "b"}},
        {"UTF-8 mark, CR | LF", "\xEF\xBB\xBF" + around(3, "a\r\nb", 2), {"a", "b"}},
        // The pair's high half ends the first piece.
        {"UTF-16 pair | cut", "\xFF\xFE" + utf16("Trace session ID 1 started\n") +
                                 utf16(std::string((kTraceLogPieceBytes - 60) / 2 - 1, 'x') + "\n") + utf16("a") +
                                 pair + utf16("\r\nb"),
         {"a\xF0\x9F\x98\x80", "b"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::vector<std::string> lines = Lines(ReadTraceLog(dir.Write("log", c.bytes)));
        // Guards the begin() + 2 below, which skips the header and the x line.
        ASSERT_GE(lines.size(), 2u) << c.name;
        EXPECT_EQ(lines[0], "Trace session ID 1 started") << c.name;
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), c.tail) << c.name;
    }
}

TEST(TraceImport, ThreadImportsARealCaptureThroughTheParser)
{
    TempDir dir;
    const std::string capture = ReadTraceFixture("fb30_linux_capture.log");
    const std::string file = dir.Write("capture.log", capture);
    TracePipeline pipeline;
    // The flag, the counter and the result are declared outside the block because the import
    // thread uses them and must be gone before they are.
    std::atomic<bool> abort{false};
    std::atomic<int> calls{0};
    TTraceImportResult seen;
    {
        TTraceImportThread import;
        import.Start(file, abort, [&](const TTraceImportResult& r) {
            seen = r;
            ++calls;
        });
        import.WaitFor();
        EXPECT_FALSE(import.Running());
    }
    // The end of the import only means that the lines are queued; the events exist once the
    // pipeline has worked through them.
    ASSERT_TRUE(pipeline.main.WaitUntilIdle(std::chrono::seconds(60)));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen.Outcome, TTraceImportOutcome::Fed);
    EXPECT_EQ(RawOutput(), Lines(SplitTraceLines(capture)));
    EXPECT_TRUE(TraceStopped);  // the log's own stop line ends the analysis
    EXPECT_GT(pipeline.Events().size(), 5u);
    EXPECT_GT(EventCount("EXECUTE_STATEMENT_FINISH"), 0);
}
