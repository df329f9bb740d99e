/*
 * Holds the process-wide log sink and the two sinks that can stand behind it. Log creates the
 * standard error sink when none is set, and SetLogSink swaps in another.
 */
#include "platform/LogSink.h"

#include <cstdio>

void StderrLogSink::write(const std::string& line)
{
    // One call per line, so lines of two threads do not interleave.
    std::string out = line + '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
}

void RecordingLogSink::write(const std::string& line)
{
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
}

// Returns a copy made under the lock, so the caller can walk it while other threads keep writing.
std::vector<std::string> RecordingLogSink::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

void RecordingLogSink::clear()
{
    std::lock_guard lock(mutex_);
    lines_.clear();
}

namespace {
std::mutex sinkMutex;
std::shared_ptr<LogSink> currentSink;
} // namespace

LogSink& Log()
{
    std::lock_guard lock(sinkMutex);
    if (!currentSink)
        currentSink = std::make_shared<StderrLogSink>();
    return *currentSink;
}

void SetLogSink(std::shared_ptr<LogSink> sink)
{
    std::lock_guard lock(sinkMutex);
    currentSink = std::move(sink);
}
