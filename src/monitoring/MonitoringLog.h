#pragma once
// The timing log of a monitoring window (one line per set-up, refresh and display step on the
// log sink, when the profile's LogEvent is on) and the watch of the local server's log file.
#include <atomic>
#include <cstdint>
#include <string>

class TTimingLog {
public:
    // The caption is a plain copy taken when the window gets its caption, so a worker thread
    // never asks the window for it.
    void setCaption(const std::string& caption) { caption_ = caption; }
    const std::string& caption() const { return caption_; }

    bool OptLogEvent = false;
    // Running total of the counted steps of the set-up's first load or of one cycle; added to
    // whether or not the log is written. Only the running cycle changes it.
    std::atomic<int> TotalMs{0};

    // "Varkest: %s: %s" with the caption and the text.
    void LogEvent(const std::string& Text) const;
    // A timed step: "..., 12 ms" or, counted, "..., 12 ms, Total: 57 ms". Ticks wrap at 2^32.
    void LogEventTime(const std::string& Text, uint32_t StartTicks, uint32_t EndTicks, bool AddToTotal);

private:
    std::string caption_;
};

// The last-write time of a file as local date and time (days since 1899-12-30); NoFileTimeStamp
// when the file cannot be found or examined. Raises nothing. errorNumber (when given) receives
// the reason of a failure (errno), 0 on success.
extern const double NoFileTimeStamp;
double GetFileTimeStamp(const std::string& FileName, int* errorNumber = nullptr);

// The server-log check of each data refresh: alarm 6 at every change of the log's time stamp.
class TServerLogWatch {
public:
    std::string FirebirdLogFile;  // empty: remote connection or no log known, no watch
    bool ShowAlarmServerLogStart = false;
    double SaveServerLogStart = 0;
    double SaveServerLog = 0;

    // True when alarm 6 must be raised now. now is the local date and time. A log the program may
    // not examine (Debian's system server keeps its log in a folder of the group firebird) is
    // reported once on the log sink and in Problem, and never raises the alarm.
    bool Check(bool AlmServerLog, int AlmServerLogRefresh, double now, const std::string& caption = {});
    std::string Problem;

private:
    double stamp(const std::string& caption);
};
