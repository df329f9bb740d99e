#pragma once
// Where debug lines go (the Windows program wrote them to the debug output): standard error by
// default, a recording sink in tests.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const std::string& line) = 0;
};

class StderrLogSink : public LogSink {
public:
    void write(const std::string& line) override;
};

class RecordingLogSink : public LogSink {
public:
    void write(const std::string& line) override;
    std::vector<std::string> lines() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

LogSink& Log();
// nullptr goes back to standard error.
void SetLogSink(std::shared_ptr<LogSink> sink);
// One debug line on the process-wide sink.
inline void OutputDebugLine(const std::string& line) { Log().write(line); }
