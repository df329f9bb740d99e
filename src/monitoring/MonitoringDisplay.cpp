/*
 * Turns monitoring figures into what the window shows, without touching a widget: percentages,
 * label texts, label colours and the text of an alarm balloon. RebuildShownList goes through one
 * template that works out the percentages of each working row with ComputeAggregatePercentages
 * before the row is copied to the shown list. HeaderLabelTexts, PercentLabelColours and
 * AlarmBalloonText read the state, options or alarm they are given and change none of them.
 * Nothing is kept between calls, so the functions can be called in any order once the state has
 * been filled.
 */
#include "monitoring/MonitoringDisplay.h"

#include <cmath>
#include <cstdio>

#include <QDateTime>

#include "monitoring/AlarmClasses.h"
#include "monitoring/ClientsClasses.h"
#include "monitoring/MonitoringProfile.h"
#include "monitoring/MonitoringState.h"
#include "monitoring/ProcessesClasses.h"
#include "monitoring/RolesClasses.h"
#include "monitoring/UsersClasses.h"
#include "platform/Clock.h"

namespace {

// An unmarked working list returns before the shown list is touched, so its old rows stay on
// display. Row order is kept, which makes index i the same row in both lists after a rebuild.
template <class List>
bool RebuildShown(List& working, List& shown)
{
    if (!working.Modified()) return false;
    shown.ReleaseAllItems();
    for (int i = 0; i < working.Count(); ++i) {
        // The row is worked on as a copy, so it has to be set back into the working list as well
        // as added to the shown one; otherwise the two lists would hold different percentages for
        // the same row.
        auto row = working.Get(i);
        ComputeAggregatePercentages(row);
        working.Set(i, row);
        shown.Add(row);
    }
    return true;
}

std::string Digits(int64_t value) { return std::to_string(value); }

double PagesToUnits(int64_t pages, int64_t pageSize, double unit)
{
    // The product of page counts and page size is a 64-bit integer, divided as a float.
    return static_cast<double>(pages * pageSize) / unit;
}

// The day number is split into calendar parts first and the QDateTime is built from those, so date
// and time of day are shown as they stand in the number.
QDateTime DaysToDateTime(double days)
{
    int y, mo, d, h, mi, sec, ms;
    decodeDateTime(days, y, mo, d, h, mi, sec, ms);
    return QDateTime(QDate(y, mo, d), QTime(h, mi, sec, ms));
}

}  // namespace

// With 30 sequential and 70 indexed reads TableScan becomes 30.0; with 5 page reads for 100
// fetches CacheHitRatio becomes 95.0.
void ComputeAggregatePercentages(RStatisticsBlock& row)
{
    const double seq = DisplayNumber(row.Record_Seq_Reads);
    const double idx = DisplayNumber(row.Record_Idx_Reads);
    const double reads = DisplayNumber(row.Reads);
    const double fetches = DisplayNumber(row.Fetches);
    row.TableScan = Variant(seq + idx == 0.0 ? 0.0 : seq / (seq + idx) * 100.0);
    row.CacheHitRatio = Variant(fetches == 0.0 ? 0.0 : (1.0 - reads / fetches) * 100.0);
}

bool RebuildShownList(TUsersList& working, TUsersList& shown) { return RebuildShown(working, shown); }
bool RebuildShownList(TProcessesList& working, TProcessesList& shown) { return RebuildShown(working, shown); }
bool RebuildShownList(TClientsList& working, TClientsList& shown) { return RebuildShown(working, shown); }
bool RebuildShownList(TRolesList& working, TRolesList& shown) { return RebuildShown(working, shown); }

// The time is the fraction of a day beyond the whole days: 2 and 0.25 give 21600 seconds and the
// text "2d 06:00:00". A fraction of 0.999999 rounds to 86400 seconds and is held at 23:59:59,
// because the day count is printed separately and does not carry over.
std::string MonitoringTimeText(int days, double time)
{
    int64_t seconds = std::llround(time * 86400.0);
    if (seconds < 0) seconds = 0;
    if (seconds >= 86400) seconds = 86399;  // the rest below one day; rounding never makes it a day
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%dd %02d:%02d:%02d", days, static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return buffer;
}

// Rates arrive as pages per second and are scaled by the page size: 256 pages of 8192 bytes are
// 2097152 bytes, shown as 2.00 MB/s. Fetches are divided by the larger unit. A page size of 0
// gives zero rates.
THeaderTexts HeaderLabelTexts(const TMonitoringState& s, const DisplayFormat& fmt, const QString& shortTimeFormat)
{
    constexpr double MiB = 1048576.0, GiB = 1073741824.0;
    THeaderTexts t;
    t.TableScan = FormatFixed(s.DisplayTableScan, 1, fmt) + " %";
    t.CacheHitRatio = FormatFixed(s.DisplayCacheHitRatio, 1, fmt) + " %";
    t.FileSize = FormatByteSize(static_cast<double>(s.DisplayFileSize), fmt);
    t.MonitoringTime = MonitoringTimeText(s.DisplayDays, s.DisplayTime);
    const QDateTime server = DaysToDateTime(s.DisplaylbServerTimestamp);
    t.ServerTimestamp = (server.date().toString(fmt.shortDateFormat) + QLatin1Char(' ') +
                         server.time().toString(shortTimeFormat))
                            .toStdString();
    t.UpdateTime = Digits(s.DisplayUpdateTime) + " ms";
    t.OpenDatabase = Digits(s.DisplayOpenDatabase);
    t.AwaitingSweep = Digits(s.DisplaySweep);
    t.AwaitingGC = Digits(s.DisplayGC);
    t.CurrentTpm = Digits(s.DisplayCurrentTpm) + " tpm";
    t.AvarageTpm = Digits(s.AvarageTpm) + " tpm";
    t.CurrentWrites = FormatNumberN(PagesToUnits(s.DisplayCurrentWrites, s.PageSize, MiB), 2, fmt) + " MB/s";
    t.AvarageWrites = FormatNumberN(PagesToUnits(s.AvarageWrites, s.PageSize, MiB), 2, fmt) + " MB/s";
    t.CurrentReads = FormatNumberN(PagesToUnits(s.DisplayCurrentReads, s.PageSize, MiB), 2, fmt) + " MB/s";
    t.AvarageReads = FormatNumberN(PagesToUnits(s.AvarageReads, s.PageSize, MiB), 2, fmt) + " MB/s";
    t.CurrentFetches = FormatNumberN(PagesToUnits(s.DisplayCurrentFetches, s.PageSize, GiB), 2, fmt) + " GB/s";
    t.AvarageFetches = FormatNumberN(PagesToUnits(s.AvarageFetches, s.PageSize, GiB), 2, fmt) + " GB/s";
    t.TIPSize = Digits(s.DisplayTIPSize) + " KB";
    return t;
}

std::optional<TPercentColours> PercentLabelColours(const TMonitoringState& s, const TMonitoringOptions& o)
{
    if (s.DatabasesList.Count() == 0) return std::nullopt;
    const double seqReads = DisplayNumber(s.DatabasesList.GetDatabase(0).Record_Seq_Reads);
    // Both colour rules also need this many sequential reads, so a poor percentage on a barely
    // used database stays black. The comparisons are strict: a value equal to its limit raises no
    // colour.
    const bool manyReads = seqReads > o.AlmExcessTableScanReads;
    TPercentColours c;
    c.TableScan = o.AlmExcessTableScans && s.DisplayTableScan > o.AlmExcessTableScanPercent && manyReads
                      ? o.clExcessTableScan
                      : clBlack;
    c.CacheHitRatio = o.AlmExcessCacheHitRatio && s.DisplayCacheHitRatio < o.AlmExcessCacheHitRatioPercent && manyReads
                          ? o.clExcessTableScan
                          : clBlack;
    return c;
}

std::string AlarmBalloonText(const std::string& databaseCaption, const RAlarm& alarm, const DisplayFormat& fmt)
{
    // The extension is what follows the last dot after the last path or drive delimiter.
    std::string caption = databaseCaption;
    // The dot counts only behind the last delimiter: "C:\db\main.fdb" becomes "C:\db\main", while
    // "C:\data.v2\main" keeps its dot because that belongs to the folder.
    const size_t dot = caption.find_last_of('.');
    const size_t delimiter = caption.find_last_of("\\/:");
    if (dot != std::string::npos && (delimiter == std::string::npos || dot > delimiter)) caption.erase(dot);
    const double stamp = alarm.TimeStamp.isNullOrEmpty() ? 0.0 : alarm.TimeStamp.toDouble();
    return caption + "\r\n" + FormatDateTimeText(stamp, fmt) + "\r\n" + alarm.Typ.displayText();
}
