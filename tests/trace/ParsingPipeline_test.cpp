/*
 * Drives synthetic trace logs through the parsing pipeline and checks which records come out, how
 * they are numbered and what statistics they add up to. Most tests build text from the helpers
 * below, feed it to a TracePipeline, wait until it settles and then read results from program-wide
 * lists and flags. Because that state is shared, a reference fold has to be finished before a
 * pipeline starts, and handlers or log sinks are put back once the pipeline is gone. The batch
 * test goes without a pipeline and calls the batch and the parser directly.
 */
#include "TraceTestSupport.h"

#include <set>

#include "platform/LogSink.h"
#include "trace/TraceStatistics.h"

namespace {

// These fixture lines carry their leading tab but no line break, so the same constants serve both
// as text joined with "\n" and as single lines added to a block.
const char* kDb = "\t/srv/db/shop.fdb (ATT_11, SYSDBA:NONE, UTF8, TCPv4:127.0.0.1/60850)";
const char* kProcess = "\t/usr/bin/isql-fb:16099";
const char* kSep = "-------------------------------------------------------------------------------";

// Builds a header line without its line break. The number n becomes the time in milliseconds, so
// later events get later stamps: n = 5999 gives 03:00:05.9990.
std::string Header(int n, const char* event)
{
    char stamp[64];
    // The fraction has four digits, hence the factor of ten: n % 1000 is at most 999, which gives
    // 9990 and never spills into a fifth digit.
    std::snprintf(stamp, sizeof stamp, "2026-12-19T03:%02d:%02d.%04d (1:0x7f) ", (n / 60000) % 60, (n / 1000) % 60, n % 1000 * 10);
    return stamp + std::string(event);
}

// A trace of `count` events of every kind the statistics use, with a few dozen statement texts,
// procedures, triggers and tables and some blocks that yield no record.
std::string LoadTrace(int count, int session = 4)
{
    std::string t = "Trace session ID " + std::to_string(session) + " started\n";
    for (int n = 0; n < count; ++n) {
        // 37 and 5 share no factor, so table and key pair up differently from event to event. For
        // n = 38 the text reads from T3 with K = 1, in transaction TRA_102. Statements with equal
        // text recur only when both remainders match, which gives the statistics something to
        // group.
        const int sql = n % 37, table = n % 5;
        const std::string tra = "\t\t(TRA_" + std::to_string(100 + n % 9) + ", CONCURRENCY | WAIT | READ_WRITE)\n";
        switch (n % 6) {
        case 0:
        case 1:
        case 2: {
            const char* kinds[] = {"PREPARE_STATEMENT", "EXECUTE_STATEMENT_START", "EXECUTE_STATEMENT_FINISH"};
            // In these three cases n % 3 equals n % 6, so prepare, start and finish follow each
            // other in that order. They are three consecutive values of n and therefore carry
            // different statement numbers.
            t += Header(n, kinds[n % 3]) + "\n" + kDb + "\n" + kProcess + "\n" + tra + "\nStatement " +
                 std::to_string(sql) + ":\n" + kSep + "\nSELECT * FROM T" + std::to_string(table) + " WHERE K = " +
                 std::to_string(sql) + "\n";
            // Only a finish event gets record counts, counters and a table section, and a prepare
            // gets just its time. A start event has neither, so blocks without performance lines
            // are covered too. For n = 38 the finish line reads 8 ms, 3 read(s), 3 fetch(es).
            if (n % 3 == 2)
                t += "1 records fetched\n" + std::string("      ") + std::to_string(n % 10) + " ms, " +
                     std::to_string(n % 7) + " read(s), 3 fetch(es)\n\n" +
                     "Table                             Natural     Index    Update    Insert    Delete   Backout     Purge   Expunge\n" +
                     std::string(111, '*') + "\nT" + std::to_string(table) + std::string(30, ' ') + "        12         1\n";
            else if (n % 3 == 0) t += "      1 ms\n";
            t += "\n";
            break;
        }
        case 3:
            // The parameter value is n itself, so procedure blocks differ in text even where they
            // name the same procedure.
            t += Header(n, n % 2 ? "EXECUTE_PROCEDURE_FINISH" : "EXECUTE_PROCEDURE_START") + "\n" + kDb + "\n" + kProcess +
                 "\n" + tra + "\nProcedure P" + std::to_string(n % 4) + ":\nparam0 = integer, \"" + std::to_string(n) +
                 "\"\n\n      2 ms, 4 fetch(es)\n\n";
            break;
        case 4:
            t += Header(n, n % 2 ? "EXECUTE_TRIGGER_FINISH" : "EXECUTE_TRIGGER_START") + "\n" + kDb + "\n" + kProcess +
                 "\n" + tra + "\tTRG" + std::to_string(n % 3) + " FOR T1 (AFTER UPDATE)\n      0 ms, 2 fetch(es)\n\n";
            break;
        default:
            // This branch has n % 6 == 5, and together with n % 4 == 1 that means n % 12 == 5. One
            // block in twelve therefore has a stamp line without an event name and yields no
            // record, while the other half of this branch are commits. The tests that count
            // records depend on this share.
            t += n % 4 == 1 ? "2026-12-19T03:00:00.0000 (1:0x7f)\nno record for this block\n\n" : Header(n, "COMMIT_TRANSACTION") + "\n" + kDb + "\n" + kProcess + "\n" + tra + "      0 ms, 1 write(s)\n\n";
        }
    }
    // The stop line also closes the last block. Without it that block would stay open, waiting for
    // a line that ends it, and would be absent from the results.
    return t + "Trace session ID " + std::to_string(session) + " stopped\n";
}

// The same text folded on this thread in event order, as the reference of the pipeline.
std::vector<std::string> SingleThreadStatistics(const std::string& text)
{
    // The rows are collected by the return statement while this scope object still exists. Callers
    // run this function before they create their pipeline, since both work on the same
    // program-wide statistics.
    TraceStateScope state;
    const TTraceLines lines = SplitTraceLines(text);
    TOneThreadTraceFold fold;
    for (size_t i = 0; i < lines.Count(); ++i) fold.Line(lines[i]);
    return TraceStatisticsRows();
}

// A block gets its number when it is handed on, not when its header is read. The suspend line
// arrives while the detach block is open and takes number 3, then the stop line hands on that
// block as 4 and takes 5 itself.
TEST(ParsingMainThread, SessionLinesNumberTheEvents)
{
    TracePipeline pipeline;
    pipeline.FeedAndSettle("Trace session ID 7 started\n" + Header(1, "ATTACH_DATABASE") + "\n" + kDb + "\n" + kProcess +
                           "\n\n" + Header(2, "DETACH_DATABASE") + "\n" + kDb + "\n");
    EXPECT_EQ(TraceSessionID, 7);
    EXPECT_FALSE(TraceStopped);
    EXPECT_EQ(pipeline.main.CurrentEventID(), 3);  // the detach block is still being built
    pipeline.FeedAndSettle("--- Session 7 is suspended as its log is full ---\nTrace session ID 7 stopped\n");
    EXPECT_TRUE(TraceStopped);
    const std::vector<RParsed> events = pipeline.Events();
    ASSERT_EQ(events.size(), 5u);
    const char* names[] = {"Trace started", "ATTACH_DATABASE", "Trace suspended", "DETACH_DATABASE", "Trace Stopped"};
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].ID.toInt(), int(i) + 1);
        EXPECT_EQ(Text(events[i].EventName), names[i]);
    }
    EXPECT_EQ(Text(events[0].TraceID), "7");
    EXPECT_EQ(Text(events[2].TraceID), "7");
    EXPECT_EQ(Text(events[1].DatabaseName), "shop.fdb");
    EXPECT_EQ(events[0].TimeStamp.type(), VarType::DateTime);
    EXPECT_TRUE(events[0].DatabaseName.isEmpty());

    // Session lines whose number can't be read still count as events. They set the session to -1
    // instead of keeping the earlier 7, and add two records to the five already there.
    pipeline.FeedAndSettle("Trace session ID x1 started\n--- Session\n");
    EXPECT_EQ(TraceSessionID, -1);
    std::lock_guard<TCriticalSection> lock(ParsedLock);
    ASSERT_EQ(ParsedList->Count(), 7);
    EXPECT_EQ(Text(ParsedList->GetParsed(5).EventName), "Trace started");
    EXPECT_EQ(Text(ParsedList->GetParsed(5).TraceID), "-1");
    EXPECT_EQ(Text(ParsedList->GetParsed(6).EventName), "Trace suspended");
    EXPECT_EQ(Text(ParsedList->GetParsed(6).TraceID), "-1");
}

TEST(ParsingMainThread, LinesBeforeTheFirstHeaderAndShortLines)
{
    TracePipeline pipeline;
    // The second line starts like a time stamp but is too short to be a header, so it joins the
    // garbage block. Had it opened a block of its own, one more number would be used up and the
    // attach event would be 4 instead of 3.
    pipeline.FeedAndSettle("garbage\n2024-03-01T1\nTrace session ID 2 started\n" + Header(1, "ATTACH_DATABASE") + "\n" +
                           kDb + "\nTrace session ID 2 stopped\n");
    const std::vector<RParsed> events = pipeline.Events();
    // The leading lines form a block of their own, handed on at the next header with number 2,
    // and yield no record.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].ID.toInt(), 3);
    EXPECT_EQ(Text(events[1].EventName), "ATTACH_DATABASE");
    EXPECT_EQ(events[2].ID.toInt(), 4);
}

TEST(ParsingMainThread, EndOfInputHandsOnTheLastBlockAndEndsTheRun)
{
    TracePipeline pipeline;
    pipeline.FeedAndSettle("Trace session ID 4 started\n" + Header(1, "ATTACH_DATABASE") + "\n" + kDb + "\n" + kProcess + "\n");
    EXPECT_EQ(pipeline.Events().size(), 1u);  // the attach block waits for a line that ends it
    EXPECT_FALSE(TraceStopped);

    // A mark queued with the last lines of one input cuts the block there, whatever follows it.
    pipeline.main.QueueEndOfInput({Header(2, "DETACH_DATABASE"), kDb, "tail of the first input"});
    // The first line here has no header. If the mark did not cut the input, it would be appended
    // to the open detach block and show up in that record's unparsed text, which is checked below
    // to hold the first input's tail alone.
    pipeline.Feed("head of the next input\n" + Header(3, "ATTACH_DATABASE") + "\n" + kDb + "\n");
    ASSERT_TRUE(pipeline.main.WaitUntilIdle(std::chrono::seconds(10)));
    EXPECT_TRUE(TraceStopped);
    EXPECT_EQ(pipeline.main.EndsOfInput(), 1u);
    std::vector<RParsed> events = pipeline.Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(Text(events[1].EventName), "ATTACH_DATABASE");
    EXPECT_EQ(Text(events[2].EventName), "DETACH_DATABASE");
    EXPECT_EQ(Text(events[2].NotParsed), "tail of the first input");

    // A mark alone, with nothing queued before it, still ends the input and hands on its block.
    TraceStopped = false;
    pipeline.main.QueueEndOfInput();
    ASSERT_TRUE(pipeline.main.WaitUntilIdle(std::chrono::seconds(10)));
    EXPECT_TRUE(TraceStopped);
    EXPECT_EQ(pipeline.main.EndsOfInput(), 2u);
    events = pipeline.Events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].ID.toInt(), 5);  // the headerless block took number 4 and yielded nothing
    EXPECT_EQ(Text(events[3].EventName), "ATTACH_DATABASE");
}

// A batch carries ordinary blocks copied into its buffer and, moved in whole, a large block and a
// block holding a line it did not copy; each must read as the block it came from, and the held
// line's bytes must still count when the parser decides whether the block is ASCII.
TEST(BlockBatch, EveryBlockReadsAsItCameWhetherCopiedHoldingALineOrMovedInWhole)
{
    // The parser is called directly in this test with no pipeline around it, so the event name
    // digests are prepared by hand.
    ComputeEventNameDigests();
    const std::vector<std::string> ordinary = {Header(1, "COMMIT_TRANSACTION"), kDb, kProcess, "      0 ms"};
    // The byte E9 is an accented letter in ISO 8859-1, the character set named in the attachment
    // line below, and is the only non-ASCII byte of the block. It sits in the held line, so a
    // parser that looked at copied bytes alone would take the block for ASCII and skip the
    // conversion.
    const auto held = std::make_shared<const std::string>("SELECT 'caf\xe9' FROM T WHERE " + std::string(5000, 'x'));
    const std::vector<std::string> statement = {
        Header(2, "EXECUTE_STATEMENT_FINISH"), "\t/db/shop.fdb (ATT_12, SYSDBA:NONE, ISO88591, TCPv4:127.0.0.1/60850)",
        kProcess, "", "Statement 3:", kSep, *held, "1 records fetched", "      4 ms, 2 fetch(es)", ""};
    // The payload alone is as long as the whole-block limit, so the block is over it whatever its
    // other lines add.
    const std::vector<std::string> large = {Header(3, "PREPARE_STATEMENT"), kDb, kProcess, "", "Statement 4:", kSep,
                                            "SELECT " + std::string(TBlockBatch::kWholeBlockBytes, 'y'), "      1 ms"};
    // The held line is recognised by its address, not its text, so the lambda must be given the
    // vectors themselves and loop by reference. A copy of the vector would make every line an
    // ordinary one.
    const auto blockOf = [&](const std::vector<std::string>& lines) {
        TTraceBlock block;
        for (const std::string& line : lines) {
            if (&line == &statement[6]) block.AddHeld(*held, held);
            else block.Add(line);
        }
        return block;
    };
    TBlockBatch batch;
    // The ordinary block comes first and last, so a copied block is also read back after two that
    // were moved in.
    const std::vector<const std::vector<std::string>*> sources = {&ordinary, &statement, &large, &ordinary};
    for (size_t i = 0; i < sources.size(); ++i) {
        TTraceBlock block = blockOf(*sources[i]);
        batch.Add(block, int(i), i + 1);
        EXPECT_EQ(block.Empty(), sources[i] != &ordinary) << i;  // moved in, not copied
    }
    EXPECT_EQ(batch.LineCount(), 2 * ordinary.size() + statement.size() + large.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        const TTraceBlockView lines = batch.Lines(i);
        ASSERT_EQ(lines.Count(), sources[i]->size()) << i;
        for (size_t k = 0; k < lines.Count(); ++k) EXPECT_EQ(lines.Line(k), (*sources[i])[k]) << i << "/" << k;
    }
    // Equal addresses prove that the batch still points into the shared string; equal text alone
    // would not tell it from a copy.
    EXPECT_EQ(batch.Lines(1).Line(6).data(), held->data());

    // The same statement is built with every line copied, and all fields of both parses must
    // match. How a line is stored must not change the record.
    TTraceBlock copied;
    for (const std::string& line : statement) copied.Add(line);
    const std::optional<RParsed> fromBatch = ParseTraceEvent(batch.Lines(1), 2, true);
    const std::optional<RParsed> fromCopy = ParseTraceEvent(copied, 2, true);
    ASSERT_TRUE(fromBatch && fromCopy);
    EXPECT_EQ(Text(fromBatch->SQL), "SELECT 'caf\xc3\xa9' FROM T WHERE " + std::string(5000, 'x'));
    for (const auto& field : ParsedFields())
        EXPECT_TRUE(fromBatch.value().*field.Member == fromCopy.value().*field.Member) << field.Name;
}

TEST(ParsingThread, FailedDeliveryIsReportedAndTheFoldGoesOn)
{
    // The handler may run on a worker thread, so it locks while adding. The list is read without
    // the lock further down, after the pipeline's scope has ended.
    std::mutex reportsMutex;
    std::vector<std::string> reports;
    TraceThreadExceptionHandler = [&](const std::string& thread, const std::string&) {
        std::lock_guard lock(reportsMutex);
        reports.push_back(thread);
    };
    // Event 1 is the session start, so number 3 is the second block of the load. Its record is
    // lost, leaving a gap that the fold, which goes by event order, has to step over.
    TParsingThread::BeforeDelivery = [](int eventId) {
        if (eventId == 3) throw std::bad_alloc();
    };
    auto log = std::make_shared<RecordingLogSink>();
    SetLogSink(log);
    {
        TracePipeline pipeline;
        pipeline.FeedAndSettle(LoadTrace(12));  // settles only when the fold does not wait for event 3
        const std::vector<RParsed> events = pipeline.Events();
        EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const RParsed& e) { return e.ID.toInt() == 3; }));
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const RParsed& e) { return e.ID.toInt() == 4; }));
        EXPECT_EQ(EventCount("Trace Stopped"), 1);  // folded after the gap
    }
    TParsingThread::BeforeDelivery = nullptr;
    TraceThreadExceptionHandler = nullptr;
    SetLogSink(nullptr);
    EXPECT_EQ(reports, std::vector<std::string>{"TParsingThread"});
    const std::vector<std::string> logged = log->lines();
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "TParsingThread: std::bad_alloc"), 1);
}

TEST(ParsingMainThread, AutomaticStopDropsBlocksFromTheLimitOn)
{
    // With a limit of 5 the start line and three attach blocks take numbers 1 to 4. The fourth
    // attach would be number 5 and is dropped, as are those after it, without using up a number,
    // so the stop event becomes 5. The callback still fires just once for the five dropped blocks.
    TracePipeline pipeline(true, 5);
    std::atomic<int> calls{0};
    StopTraceCallback = [&] { ++calls; };
    std::string text = "Trace session ID 3 started\n";
    for (int i = 0; i < 8; ++i) text += Header(i, "ATTACH_DATABASE") + "\n" + kDb + "\n";
    pipeline.FeedAndSettle(text + "Trace session ID 3 stopped\n");
    EXPECT_EQ(calls, 1);
    const std::vector<RParsed> events = pipeline.Events();
    std::vector<int> ids;
    for (const RParsed& e : events) ids.push_back(e.ID.toInt());
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Text(events.back().EventName), "Trace Stopped");
}

TEST(ParsingMainThread, RawOutputOnlyRecordsNothingButStaysIdle)
{
    TracePipeline pipeline;
    RawOutputOnly = true;
    pipeline.FeedAndSettle(LoadTrace(50));
    EXPECT_EQ(ParsedList->Count(), 0);
    EXPECT_EQ(StatisticList->Count(), 0);
    // Numbering goes on although nothing is recorded: one start, 50 blocks and one stop use 1 to
    // 52, and the counter shows the next free number.
    EXPECT_EQ(pipeline.main.CurrentEventID(), 53);
    EXPECT_TRUE(TraceStopped);
}

TEST(ParsingMainThread, AbortClearsWaitingOutputOnceAndDropsLaterLines)
{
    TracePipeline pipeline;
    pipeline.FeedAndSettle("Trace session ID 9 started\n");
    {
        std::lock_guard<TCriticalSection> lock(RawOutputLock);
        RawOutputList->Add("raw line");
    }
    pipeline.main.AbortAnalysis();
    ASSERT_TRUE(pipeline.main.WaitUntilIdle(std::chrono::seconds(10)));
    // An idle pipeline does not yet mean that the abort has been carried out, so the flag is
    // polled for up to about a second.
    for (int i = 0; i < 200 && !TraceStopped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(TraceStopped);
    pipeline.Feed(Header(1, "ATTACH_DATABASE") + "\n" + kDb + "\n" + Header(2, "ATTACH_DATABASE") + "\n");
    ASSERT_TRUE(pipeline.main.WaitUntilIdle(std::chrono::seconds(10)));
    for (int i = 0; i < 100; ++i) {
        std::lock_guard<TCriticalSection> lock(LineQueueLock);
        if (LineQueue->Count() == 0) break;
    }
    std::vector<RParsed> events = pipeline.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(Text(events[1].EventName), "Trace Aborted");
    EXPECT_EQ(events[1].ID.toInt(), 2);  // numbered by the list's count
    EXPECT_EQ(Text(events[1].TraceID), "9");
    {
        std::lock_guard<TCriticalSection> lock(RawOutputLock);
        EXPECT_EQ(RawOutputList->Count(), 0u);
    }

    // The next run goes on normally.
    {
        std::lock_guard<TCriticalSection> lock(ParsedLock);
        ParsedList->Clear();
    }
    // Until this call the pipeline keeps discarding lines, as the attach blocks fed above showed,
    // so it has to come before the next feed.
    pipeline.main.ResetAborting();
    pipeline.FeedAndSettle("Trace session ID 10 started\n" + Header(1, "ATTACH_DATABASE") + "\n" + kDb +
                           "\nTrace session ID 10 stopped\n");
    events = pipeline.Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(Text(events[1].EventName), "ATTACH_DATABASE");
}

TEST(ParsingPipeline, StatisticsEqualThoseOfOneThreadAndEveryBlockArrivesOnce)
{
    const std::string text = LoadTrace(6000);
    // The reference is computed before the sink is installed, so nothing this fold logs can add to
    // the debug lines counted at the end.
    const std::vector<std::string> expected = SingleThreadStatistics(text);
    auto sink = std::make_shared<RecordingLogSink>();
    SetLogSink(sink);
    std::vector<std::string> rows;
    {
        TracePipeline pipeline;
        pipeline.FeedAndSettle(text);
        rows = TraceStatisticsRows();
        const std::vector<RParsed> events = pipeline.Events();
        std::set<int> ids;
        // Workers may deliver out of order, so the IDs go into a set: a failed insert reveals a
        // block that arrived twice, and the last element is the highest number.
        for (const RParsed& e : events) EXPECT_TRUE(ids.insert(e.ID.toInt()).second) << "twice: " << Text(e.ID);
        // 6000 blocks and two session events; the blocks without a header leave gaps in the IDs.
        EXPECT_EQ(events.size(), 6002u - 500u);
        EXPECT_EQ(*ids.rbegin(), 6002);
        EXPECT_EQ(pipeline.main.GetCountOfParsingEvents(), 0);
        EXPECT_EQ(pipeline.main.GetCountOfParsingLines(), 0);
    }
    SetLogSink(nullptr);
    EXPECT_EQ(rows, expected);
    const std::vector<std::string> debug = sink->lines();
    EXPECT_EQ(std::count(debug.begin(), debug.end(), "TA: ID: 0"), 1);
    EXPECT_EQ(std::count(debug.begin(), debug.end(), "TA: ID: 5000"), 1);
}

TEST(ParsingPipeline, SecondSessionStartCountsEveryEventAgain)
{
    const std::string first = LoadTrace(60, 1);
    TracePipeline pipeline;
    pipeline.FeedAndSettle(first);
    EXPECT_EQ(EventCount("Trace started"), 1);
    const int prepares = EventCount("PREPARE_STATEMENT");
    pipeline.FeedAndSettle(LoadTrace(30, 2));
    EXPECT_EQ(EventCount("Trace started"), 3);  // the first start counted twice, then the second
    EXPECT_EQ(EventCount("Trace Stopped"), 3);
    // The first log has 60 / 6 = 10 prepares and the second 30 / 6 = 5. The second session start
    // counts the recorded events again, so the total is 10 + 10 + 5 = 25.
    EXPECT_EQ(EventCount("PREPARE_STATEMENT"), 2 * prepares + 5);
}

TEST(ParsingPipeline, AbortMidFeedUnderLoadSettlesAndTheNextRunWorks)
{
    const std::string small = LoadTrace(300, 5);
    const std::vector<std::string> expectedSmall = SingleThreadStatistics(small);
    TracePipeline pipeline;
    const std::string text = LoadTrace(20000);
    const TTraceLines lines = SplitTraceLines(text);
    std::atomic<bool> abort{false};
    // The feeder uses the lines and the flag by reference, so both must outlive it. Waiting for
    // event 2000 below makes the abort land while lines are still moving.
    std::thread feeder([&] { FeedLinesToQueue(lines, abort); });
    while (pipeline.main.CurrentEventID() < 2000) std::this_thread::yield();
    abort = true;
    // The flag stops the feeder and this call stops the pipeline; both are needed before the join,
    // or the feeder would go on pushing the rest of the log.
    pipeline.main.AbortAnalysis();
    feeder.join();
    ASSERT_TRUE(pipeline.main.WaitUntilIdle(std::chrono::seconds(60)));
    for (int i = 0; i < 400 && !TraceStopped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(TraceStopped);
    {
        std::lock_guard<TCriticalSection> lock(ParsedLock);
        EXPECT_LT(ParsedList->Count(), 20002);
    }
    {
        std::lock_guard<TCriticalSection> lock(ParsedLock);
        ParsedList->Clear();
    }
    // Everything the aborted run left behind is cleared before the next feed. Leftover statistics
    // would spoil the comparison with the reference, and a stop flag still set would satisfy the
    // check below without the new run having stopped.
    ClearTraceStatisticLists();
    TraceStopped = false;
    pipeline.main.ResetAborting();
    pipeline.FeedAndSettle(small);
    EXPECT_TRUE(TraceStopped);
    EXPECT_EQ(TraceStatisticsRows(), expectedSmall);
}

}  // namespace
