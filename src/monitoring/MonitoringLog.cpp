/*
 * Writes timed steps of a monitoring window to the debug output and detects changes of the
 * server's log file by comparing time stamps. The watch keeps two values between calls: the last
 * stamp seen and the time of the last check. Both stamps and times are day counts, so differences
 * are scaled to milliseconds before they are compared.
 */
#include "monitoring/MonitoringLog.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/LogSink.h"
#include "platform/Variant.h"

const double NoFileTimeStamp = -700000.0;  // long before any file

void TTimingLog::LogEvent(const std::string& Text) const
{
    if (OptLogEvent)
        OutputDebugLine("Varkest: " + caption_ + ": " + Text);
}

void TTimingLog::LogEventTime(const std::string& Text, uint32_t StartTicks, uint32_t EndTicks, bool AddToTotal)
{
    // Unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 gives 32
    // ms.
    int ms = static_cast<int>(EndTicks - StartTicks);
    if (AddToTotal)
        TotalMs += ms;
    if (!OptLogEvent)
        return;
    std::string line = "Varkest: " + caption_ + ": " + Text + ", " + std::to_string(ms) + " ms";
    if (AddToTotal)
        line += ", Total: " + std::to_string(TotalMs.load()) + " ms";
    OutputDebugLine(line);
}

double GetFileTimeStamp(const std::string& FileName, int* errorNumber)
{
    struct stat st {};
    if (FileName.empty() || ::stat(FileName.c_str(), &st) != 0) {
        // An empty name never reaches stat, so errno would be stale there and ENOENT stands in.
        if (errorNumber)
            *errorNumber = FileName.empty() ? ENOENT : errno;
        return NoFileTimeStamp;
    }
    if (errorNumber)
        *errorNumber = 0;
    struct tm local {};
    time_t seconds = st.st_mtim.tv_sec;
    localtime_r(&seconds, &local);
    return encodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, static_cast<int>(st.st_mtim.tv_nsec / 1000000));
}

double TServerLogWatch::stamp(const std::string& caption)
{
    int error = 0;
    double s = GetFileTimeStamp(FirebirdLogFile, &error);
    if (error == EACCES && Problem.empty()) {
        Problem = "The server log " + FirebirdLogFile +
                  " cannot be examined (permission denied; the log of the system server belongs to the group "
                  "firebird): no server-log alarm";
        OutputDebugLine("Varkest: " + caption + ": " + Problem);
    }
    return s;
}

bool TServerLogWatch::Check(bool AlmServerLog, int AlmServerLogRefresh, double now, const std::string& caption)
{
    if (FirebirdLogFile.empty())
        return false;
    // The first call takes the baseline even with the alarm switched off, so a log that already
    // exists does not count as a change.
    if (!ShowAlarmServerLogStart) {
        ShowAlarmServerLogStart = true;
        SaveServerLogStart = stamp(caption);
    }
    if (!AlmServerLog)
        return false;
    double elapsedMs = (now - SaveServerLog) * 86400000.0;
    // The interval is in minutes: with 5, more than 300000 ms must have passed.
    if (elapsedMs <= static_cast<double>(AlmServerLogRefresh) * 60000.0)
        return false;
    double s = stamp(caption);
    // Stamps are fractions of a day in a double, so one millisecond is compared with a small
    // tolerance. A log that appears or vanishes also counts, through NoFileTimeStamp.
    bool changed = std::fabs(s - SaveServerLogStart) * 86400000.0 >= 1.0 - 1e-6;
    if (changed)
        SaveServerLogStart = s;
    SaveServerLog = now;
    return changed;
}
