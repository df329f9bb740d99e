#pragma once
// The raw and the automatic export of a monitoring window's record lists to xlsx files: the eleven
// exportable lists with their levels, views and file names, the export columns, the writer, the
// schedule of the automatic export and the export itself. Every record of a list is written in list
// order, whatever the grid filters, sorts or groups, each value as the list's data source gives it
// (page counters stay page counts); the columns are those of the list's grid view, which the views
// turn into TRawExportColumn (monitoring/ui/MonitoringExportMenu.h).
#include <QDateTime>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/Variant.h"

struct TMonitoringState;
struct TMonitoringDataSources;
struct TMonitoringOptions;

enum class TExportColumnType { ectInteger, ectBigint, ectFloat, ectDateTime, ectString, ectBoolean };

// One export column: the grid column's caption, its position in the view's column list (which is
// the column ID the data source answers to) and the writer's type; string columns carry the grid
// column's width as their size and width.
struct TRawExportColumn {
    std::string Caption;
    int Tag = 0;
    TExportColumnType ColumnType = TExportColumnType::ectString;
    int Size = 0;
    int Width = 0;
};

enum class TExportList {
    Alarms, Databases, Transactions, Attachments, Statements, CompiledStatements, SQLs, Users, Processes, Clients, Roles
};

struct TExportListInfo {
    TExportList list;
    const char* level;         // "lvAlarms"
    const char* levelCaption;  // "Alarme"
    const char* view;          // "tvAlarms"
    const char* source;        // "qecsAlarms"
    const char* name;          // "Alarms": put in for the "%s" of the automatic file mask
};

// The eleven lists in the order both exports test them.
const std::array<TExportListInfo, 11>& ExportLists();
const TExportListInfo& ExportListInfo(TExportList list);
// The list shown under a master level; nullptr for any other level.
const TExportListInfo* ExportListOfLevel(const std::string& level);
// The master views whose cells open the export menu with the raw export.
bool IsMasterExportView(const std::string& viewName);

// The records of one list, read through a snapshot: the count and the value at a 0-based index and
// a column ID.
struct TRawExportRows {
    int Count = 0;
    std::function<Variant(int index, int columnId)> Value;
};

// The rows of a list as it stands now: for the main thread while no refresh cycle runs (the
// lists take no locks). Users, processes, clients and roles are the shown copies.
TRawExportRows ListRows(const TMonitoringState& state, TExportList list);
// The rows the last cycle handed to the list's grid data source, its grid shown or not: what the
// main thread may read while a refresh worker rewrites the lists.
TRawExportRows PublishedRows(const TMonitoringDataSources& sources, TExportList list);
// ListRows while no cycle runs (Update clear), PublishedRows while one does.
TRawExportRows RowsForExport(const TMonitoringState& state, const TMonitoringDataSources& sources, TExportList list);

// Sheet "sheet1": a caption row, then one row per record. Integers and large integers as numbers
// "#,###,##0", floats "#,###,##0.00", date-times "dd.mm.yyyy hh:mm:ss", Booleans as the texts
// "true"/"false", strings as text; Null and Empty cells stay blank, a value that does not fit its
// column's type is written as its text. Raises ExportError (an existing file then stays as it was).
void WriteRawExport(const std::string& fileName, const std::vector<TRawExportColumn>& columns,
                    const TRawExportRows& rows);

// --- Automatic export ---------------------------------------------------------------------------

// Whether the minute H:M is a slot of expInterval (1 hourly, 2 every 2 h, 3 every 3 h, 4 every
// 6 h, 5 every 12 h, 6 daily at midnight); never for other values.
bool AutomaticExportSlotDue(int expInterval, int hour, int minute);

struct TAutomaticExportState {
    bool expRequestExport = false;     // an export is due and not yet written
    bool expTimerCall = false;         // the current slot has been requested
    std::string expFilenamePraefixDT;  // the mask of the pending export
};

// One tick of the export timer (every 30 s) at the local time now. A due slot not yet requested
// sets the request and the mask expFilenamePraefix + "_%s_" + yyyyMMdd_hhmm + ".xlsx"; a slot
// passed clears expTimerCall. Path separators in the prefix become "_", so the prefix cannot
// lead out of the export directory.
void tiAutomaticExportTimer(TAutomaticExportState& state, int expInterval, const std::string& expFilenamePraefix,
                            const QDateTime& now);

// The export directory and the pending mask joined with the path separator.
std::string AutomaticExportFileMask(const std::string& expDirectory, const std::string& expFilenamePraefixDT);
// The mask with its first "%s" replaced by the list's name; any other "%" stays as it is.
std::string ExportFileFromMask(const std::string& FileMask, const std::string& name);

// Whether the automatic export writes the list (its setting; compiled statements also only with a
// server 5.0 or later).
bool AutomaticExportEnabled(const TMonitoringOptions& options, bool FB_Version_Greater_or_Equal_50, TExportList list);

// Writes every enabled list that holds records into a file of its own; a file that cannot be
// written is skipped (the failure goes to the debug output) and the next list follows. Returns the
// files written. Main thread, after the display step of a refresh cycle.
std::vector<std::string> AutomaticExport(const std::string& FileMask, const TMonitoringOptions& options,
                                         bool FB_Version_Greater_or_Equal_50,
                                         const std::function<std::vector<TRawExportColumn>(TExportList)>& columnsOf,
                                         const std::function<TRawExportRows(TExportList)>& rowsOf);
