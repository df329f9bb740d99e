#pragma once
// What the display refresh computes without widgets: the percentages of the shown aggregate rows,
// the copy of a working aggregate list into its shown list, the header label texts, the colour
// rules of the two percentage labels and the text of an alarm balloon.
#include <optional>
#include <string>

#include "monitoring/MonitoringFormat.h"

class TUsersList;
class TProcessesList;
class TClientsList;
class TRolesList;
struct RAlarm;
struct RStatisticsBlock;
struct TMonitoringState;
struct TMonitoringOptions;

// TableScan: sequential share of the record reads in per cent; CacheHitRatio: the fetches served
// without a page read in per cent; each 0 when its divisor is 0 (Null counts as 0).
void ComputeAggregatePercentages(RStatisticsBlock& row);

// When the working list is marked modified: the shown list is emptied and refilled with the
// working rows, whose percentages are computed and written back first. The working list keeps
// its mark. True when the shown list was rebuilt.
bool RebuildShownList(TUsersList& working, TUsersList& shown);
bool RebuildShownList(TProcessesList& working, TProcessesList& shown);
bool RebuildShownList(TClientsList& working, TClientsList& shown);
bool RebuildShownList(TRolesList& working, TRolesList& shown);

// The eighteen header values in the user's locale.
struct THeaderTexts {
    std::string TableScan, CacheHitRatio, FileSize, MonitoringTime, ServerTimestamp, UpdateTime, OpenDatabase,
        AwaitingSweep, AwaitingGC, CurrentTpm, AvarageTpm, CurrentWrites, AvarageWrites, CurrentReads, AvarageReads,
        CurrentFetches, AvarageFetches, TIPSize;
};
// shortTimeFormat: the locale's short time pattern (the server time stamp carries no seconds).
THeaderTexts HeaderLabelTexts(const TMonitoringState& s, const DisplayFormat& fmt, const QString& shortTimeFormat);

// "%dd hh:mm:ss" of the monitoring duration.
std::string MonitoringTimeText(int days, double time);

// The text colours (Windows colour values) of the two percentage labels; none when the databases
// list is empty, so the labels keep the colours they have.
struct TPercentColours {
    int TableScan = 0;
    int CacheHitRatio = 0;
};
constexpr int clBlack = 0;
std::optional<TPercentColours> PercentLabelColours(const TMonitoringState& s, const TMonitoringOptions& o);

// The balloon of a new alarm: the database caption without its file extension, the alarm's time
// stamp as date and time, and its type, on three lines (CR LF).
std::string AlarmBalloonText(const std::string& databaseCaption, const RAlarm& alarm, const DisplayFormat& fmt);
