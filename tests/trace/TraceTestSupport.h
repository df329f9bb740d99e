/*
 * Gives the trace tests their input and the global state they run on. TraceStateScope creates and
 * frees the shared lists, and TracePipeline runs the parsing thread on top of them. A test feeds
 * bytes, waits until the thread is idle and then reads copies of the parsed events.
 */
#pragma once
// Fixtures and a headless pipeline for the trace tests.
#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "trace/Declaration.h"
#include "trace/Parsing.h"
#include "trace/TraceReport.h"

// Reads in binary mode so that CR LF stays as stored. A file that cannot be opened fails the test
// but still returns an empty string.
inline std::string ReadTraceFixture(const std::string& name)
{
    std::ifstream in(std::string(VARKEST_SOURCE_DIR) + "/tests/trace/data/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline TTraceBlock MakeBlock(std::initializer_list<std::string_view> lines)
{
    TTraceBlock block;
    for (std::string_view line : lines) block.Add(line);
    return block;
}

// Null and empty both give an empty string, so tests that must tell them apart check the Variant
// itself.
inline std::string Text(const Variant& v) { return v.isNullOrEmpty() ? std::string() : v.displayText(); }

// The count of one event name; the statistics keep their rows in first-seen order.
inline int EventCount(const std::string& name)
{
    std::lock_guard<TCriticalSection> lock(StatisticLock);
    for (int i = 0; i < StatisticList->Count(); ++i)
        if (Text(StatisticList->GetStatistic(i).EventName) == name) return StatisticList->GetStatistic(i).Count.toInt();
    return 0;
}

// The shared state for one test.
struct TraceStateScope {
    TraceStateScope()
    {
        CreateTraceAnalysisState();
        ComputeEventNameDigests();
    }
    ~TraceStateScope() { FreeTraceAnalysisState(); }
};

// The whole pipeline, fed as the import feeds it.
struct TracePipeline {
    // Declared before main, so the lists are freed after the thread object.
    TraceStateScope state;
    TParsingMainThread main;

    TracePipeline(bool withCRLF = true, int stopEvents = 0)
    {
        main.Start();
        main.SetCountOfAutomaticStopEvents(stopEvents, withCRLF);
        main.ResetAborting();
    }
    ~TracePipeline()
    {
        // The thread must have ended before the members go, as it works on the shared state.
        main.Terminate();
        main.WaitFor();
    }
    void Feed(std::string_view bytes)
    {
        const TTraceLines lines = SplitTraceLines(bytes);
        const std::atomic<bool> never{false};
        FeedLinesToQueue(lines, never);
    }
    void FeedAndSettle(std::string_view bytes)
    {
        Feed(bytes);
        // A timeout fails the test but returns only from this function, so the caller runs on.
        ASSERT_TRUE(main.WaitUntilIdle(std::chrono::seconds(60)));
    }
    std::vector<RParsed> Events()
    {
        std::lock_guard<TCriticalSection> lock(ParsedLock);
        std::vector<RParsed> events;
        for (int i = 0; i < ParsedList->Count(); ++i) events.push_back(ParsedList->GetParsed(i));
        // Sorts the copies by ID; the shared list keeps its order.
        std::sort(events.begin(), events.end(),
                  [](const RParsed& a, const RParsed& b) { return a.ID.toInt() < b.ID.toInt(); });
        return events;
    }
};
