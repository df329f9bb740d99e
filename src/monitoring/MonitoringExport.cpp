/*
 * Turns the record lists of a monitoring window into xlsx files and decides when the scheduled
 * export is due. A table of list descriptions ties the enum, the view names and the file names
 * together. Rows travel as a count plus a function that reads a snapshot, so the writer needs to
 * know nothing of the record types behind them. For the scheduled export, the timer first records
 * a request and a file mask in its state; the directory is then joined to the mask, and
 * AutomaticExport puts each list's name into it and writes the file. The timer function itself
 * writes no file.
 */
#include "monitoring/MonitoringExport.h"

#include <QFile>
#include <QString>

#include <cmath>
#include <stdexcept>

#include "monitoring/MonitoringProfile.h"
#include "monitoring/MonitoringState.h"
#include "platform/LogSink.h"
#include "shell/ExportFile.h"
#include "shell/GridExport.h"

const std::array<TExportListInfo, 11>& ExportLists()
{
    // The entries must stand in the order of TExportList, because ExportListInfo uses the enum
    // value as the index: SQLs is 6 and must stay the seventh entry. A new list needs its entry at
    // the same position and a larger array size.
    static const std::array<TExportListInfo, 11> lists{{
        {TExportList::Alarms, "lvAlarms", "Alarme", "tvAlarms", "qecsAlarms", "Alarms"},
        {TExportList::Databases, "lvDatabases", "Datenbank", "tvDatabases", "qecsDatabases", "Databases"},
        {TExportList::Transactions, "lvTransactions", "Transaktionen", "tvTransactions", "qecsTransactions",
         "Transactions"},
        {TExportList::Attachments, "lvAttachments", "Attachments", "tvAttachments", "qecsAttachments", "Attachments"},
        {TExportList::Statements, "lvStatements", "Statements", "tvStatements", "qecsStatements", "Statements"},
        {TExportList::CompiledStatements, "lvCompiled_Statements", "Compiled Statements", "tvCompiled_Statements",
         "qecsCompiled_Statements", "CompiledStatements"},
        {TExportList::SQLs, "lvSQL", "SQL", "tvSQL", "qecsSQL", "SQLs"},
        {TExportList::Users, "lvUsers", "Benutzer", "tvUsers", "qecsUsers", "Users"},
        {TExportList::Processes, "lvProcesses", "Prozesse", "tvProcesses", "qecsProcesses", "Processes"},
        {TExportList::Clients, "lvClients", "Klienten", "tvClients", "qecsClients", "Clients"},
        {TExportList::Roles, "lvRoles", "Rollen", "tvRoles", "qecsRoles", "Roles"},
    }};
    return lists;
}

// Does no range check, so the argument must be one of the declared enum values.
const TExportListInfo& ExportListInfo(TExportList list) { return ExportLists()[static_cast<size_t>(list)]; }

// The pointer leads into the static table, so it stays valid after the call and must not be
// deleted.
const TExportListInfo* ExportListOfLevel(const std::string& level)
{
    for (const auto& info : ExportLists())
        if (level == info.level) return &info;
    return nullptr;
}

bool IsMasterExportView(const std::string& viewName)
{
    for (const auto& info : ExportLists())
        if (viewName == info.view) return true;
    return false;
}

// --- Rows ---------------------------------------------------------------------------------------

namespace {

template <class R>
TRawExportRows rowsOfSnapshot(const RecordSnapshot<R>& snapshot)
{
    // The closure captures its own copy of the snapshot, so the count and the values belong to the
    // same state of the list even after the caller's snapshot is gone.
    return {snapshot.Count(), [snapshot](int index, int columnId) {
                return RecordTraits<R>::layout().value(snapshot.At(index), columnId);
            }};
}

// The lists hold different record types, so f must be generic; the common return type
// TRawExportRows hides the difference from the callers.
template <class F>
TRawExportRows withList(F&& f, const TMonitoringState& s, TExportList list)
{
    switch (list) {
    case TExportList::Alarms: return f(s.AlarmsList);
    case TExportList::Databases: return f(s.DatabasesList);
    case TExportList::Transactions: return f(s.TransactionsList);
    case TExportList::Attachments: return f(s.AttachmentsList);
    case TExportList::Statements: return f(s.StatementsList);
    case TExportList::CompiledStatements: return f(s.CompiledStatementsList);
    case TExportList::SQLs: return f(s.SQLList);
    case TExportList::Users: return f(s.UsersList);
    case TExportList::Processes: return f(s.ProcessesList);
    case TExportList::Clients: return f(s.ClientsList);
    case TExportList::Roles: return f(s.RolesList);
    }
    // Reached only by a value outside the enum. The result has count 0 and an empty Value
    // function, which must not be called; the writer's row loop then runs zero times.
    return {};
}

}  // namespace

TRawExportRows ListRows(const TMonitoringState& state, TExportList list)
{
    return withList([](const auto& l) { return rowsOfSnapshot(l.Snapshot()); }, state, list);
}

TRawExportRows PublishedRows(const TMonitoringDataSources& s, TExportList list)
{
    const auto shown = [](const auto& source) { return rowsOfSnapshot(source.latest()); };
    switch (list) {
    case TExportList::Alarms: return shown(s.AlarmsDataSource);
    case TExportList::Databases: return shown(s.DatabasesDataSource);
    case TExportList::Transactions: return shown(s.TransactionsDataSource);
    case TExportList::Attachments: return shown(s.AttachmentsDataSource);
    case TExportList::Statements: return shown(s.StatementsDataSource);
    case TExportList::CompiledStatements: return shown(s.CompiledStatementsDataSource);
    case TExportList::SQLs: return shown(s.SQLDataSource);
    case TExportList::Users: return shown(s.UsersDataSource);
    case TExportList::Processes: return shown(s.ProcessesDataSource);
    case TExportList::Clients: return shown(s.ClientsDataSource);
    case TExportList::Roles: return shown(s.RolesDataSource);
    }
    return {};
}

TRawExportRows RowsForExport(const TMonitoringState& state, const TMonitoringDataSources& sources, TExportList list)
{
    // Update is read once, at the call. The rows returned keep to the snapshot chosen then, even
    // if a cycle starts or ends while they are being written.
    return state.Update.load() ? PublishedRows(sources, list) : ListRows(state, list);
}

// --- Writer -------------------------------------------------------------------------------------

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

const char* numberFormatOf(TExportColumnType type)
{
    switch (type) {
    case TExportColumnType::ectInteger:
    case TExportColumnType::ectBigint: return "#,###,##0";
    case TExportColumnType::ectFloat: return "#,###,##0.00";
    case TExportColumnType::ectDateTime: return "dd.mm.yyyy hh:mm:ss";
    default: return "";
    }
}

// Excel's width in characters for a grid width in pixels.
double widthInCharacters(int pixels) { return pixels / 7.0; }

// Writes by column type where the value fits; a case that finds no fit breaks out of the switch
// and reaches the text output at the end. A text value in an ectInteger column therefore still
// appears in the sheet.
void writeValue(XlsxSheetWriter& sheet, int row, int col, const Variant& value, TExportColumnType type, int format)
{
    if (value.isNullOrEmpty()) return;
    const bool numeric = value.isNumeric() || value.type() == VarType::DateTime;
    switch (type) {
    case TExportColumnType::ectInteger:
    case TExportColumnType::ectBigint:
    case TExportColumnType::ectFloat:
    case TExportColumnType::ectDateTime:
        // Booleans are kept out of the number branch, so one in a number column is written as its
        // display text and not as 1 or 0.
        if (numeric && value.type() != VarType::Boolean) {
            sheet.writeNumber(row, col, value.toDouble(), format);
            return;
        }
        break;
    case TExportColumnType::ectBoolean:
        if (value.type() == VarType::Boolean || value.isNumeric()) {
            sheet.writeString(row, col, value.toBool() ? QStringLiteral("true") : QStringLiteral("false"), format);
            return;
        }
        break;
    case TExportColumnType::ectString: break;
    }
    sheet.writeString(row, col, qs(value.displayText()), format);
}

}  // namespace

void WriteRawExport(const std::string& fileName, const std::vector<TRawExportColumn>& columns,
                    const TRawExportRows& rows)
{
    // The sheet is built under the temporary name handed to the callback, not under the target
    // name.
    WriteFileReplacing(qs(fileName), [&](const QString& temp) {
        XlsxSheetWriter sheet(temp, QStringLiteral("sheet1"));
        sheet.setMargins(0.6999, 0.6999, 0.75, 0.75);
        const int captionFormat = sheet.format(QString());
        std::vector<int> formats;
        // The format of a column is looked up once and kept at the same index as the column, so
        // the row loop need not ask for it again per cell.
        for (size_t i = 0; i < columns.size(); ++i) {
            const TRawExportColumn& c = columns[i];
            formats.push_back(sheet.format(QString::fromLatin1(numberFormatOf(c.ColumnType))));
            // Only string columns with a positive grid width get a width of their own: 140 pixels
            // become 20 characters.
            if (c.ColumnType == TExportColumnType::ectString && c.Width > 0)
                sheet.setColumnWidth(static_cast<int>(i), widthInCharacters(c.Width));
            sheet.writeString(0, static_cast<int>(i), qs(c.Caption), captionFormat);
        }
        // Row 0 holds the captions, so record 0 goes to row 1. The sheet column is the position i,
        // while the value is asked for by Tag; a view can thus leave out or reorder columns
        // without shifting values under the wrong caption.
        for (int index = 0; index < rows.Count; ++index)
            for (size_t i = 0; i < columns.size(); ++i)
                writeValue(sheet, index + 1, static_cast<int>(i), rows.Value(index, columns[i].Tag),
                           columns[i].ColumnType, formats[i]);
        // Closing belongs inside the callback, so that the sheet is finished before
        // WriteFileReplacing takes control again.
        sheet.close();
    });
}

// --- Automatic export ---------------------------------------------------------------------------

bool AutomaticExportSlotDue(int expInterval, int hour, int minute)
{
    // A slot lasts for the one minute at the full hour. Interval 4, for example, is due at 0, 6,
    // 12 and 18 o'clock, and interval 5 at 0 and 12.
    if (minute != 0) return false;
    switch (expInterval) {
    case 1: return true;
    case 2: return hour % 2 == 0;
    case 3: return hour % 3 == 0;
    case 4: return hour % 6 == 0;
    case 5: return hour % 12 == 0;
    case 6: return hour == 0;
    default: return false;
    }
}

namespace {

std::string withoutPathSeparators(std::string text)
{
    // A prefix "a/b" becomes "a_b". The null character is replaced too, as it would end the name
    // early where a C string is expected.
    for (char& c : text)
        if (c == '/' || c == '\0') c = '_';
    return text;
}

}  // namespace

void tiAutomaticExportTimer(TAutomaticExportState& state, int expInterval, const std::string& expFilenamePraefix,
                            const QDateTime& now)
{
    // An interval outside 1 to 6 leaves the state untouched, including a request still pending.
    if (expInterval <= 0 || expInterval > 6) return;
    const QTime time = now.time();
    if (!AutomaticExportSlotDue(expInterval, time.hour(), time.minute())) {
        state.expTimerCall = false;
        return;
    }
    // With a tick every 30 seconds a slot is met more than once. Hourly, the tick at 14:00:05
    // makes the request, the one at 14:00:35 stops here, and the one at 14:01:05 clears the flag
    // for 15:00.
    if (state.expTimerCall) return;
    state.expTimerCall = true;
    // Nothing in this function clears the request; that is left to whoever carries out the export.
    // A new slot overwrites the mask of a request still pending.
    state.expRequestExport = true;
    state.expFilenamePraefixDT = withoutPathSeparators(expFilenamePraefix) + "_%s_" +
                                 now.toString(QStringLiteral("yyyyMMdd_hhmm")).toStdString() + ".xlsx";
}

std::string AutomaticExportFileMask(const std::string& expDirectory, const std::string& expFilenamePraefixDT)
{
    // An empty directory gets no separator, since a leading "/" would turn the relative name into
    // one at the file system root.
    if (expDirectory.empty() || expDirectory.back() == '/') return expDirectory + expFilenamePraefixDT;
    return expDirectory + "/" + expFilenamePraefixDT;
}

std::string ExportFileFromMask(const std::string& FileMask, const std::string& name)
{
    std::string file = FileMask;
    const size_t at = file.find("%s");
    // A mask without the placeholder is returned unchanged.
    if (at != std::string::npos) file.replace(at, 2, name);
    return file;
}

bool AutomaticExportEnabled(const TMonitoringOptions& o, bool FB_Version_Greater_or_Equal_50, TExportList list)
{
    switch (list) {
    case TExportList::Alarms: return o.expAlarms;
    case TExportList::Databases: return o.expDatabases;
    case TExportList::Transactions: return o.expTransactions;
    case TExportList::Attachments: return o.expAttachments;
    case TExportList::Statements: return o.expStatements;
    case TExportList::CompiledStatements: return o.expCompiledStatements && FB_Version_Greater_or_Equal_50;
    case TExportList::SQLs: return o.expSQLs;
    case TExportList::Users: return o.expUsers;
    case TExportList::Processes: return o.expProcesses;
    case TExportList::Clients: return o.expClients;
    case TExportList::Roles: return o.expRoles;
    }
    return false;
}

std::vector<std::string> AutomaticExport(const std::string& FileMask, const TMonitoringOptions& options,
                                         bool FB_Version_Greater_or_Equal_50,
                                         const std::function<std::vector<TRawExportColumn>(TExportList)>& columnsOf,
                                         const std::function<TRawExportRows(TExportList)>& rowsOf)
{
    std::vector<std::string> written;
    for (const auto& info : ExportLists()) {
        if (!AutomaticExportEnabled(options, FB_Version_Greater_or_Equal_50, info.list)) continue;
        const std::string file = ExportFileFromMask(FileMask, info.name);
        // The try block sits inside the loop, so a failure while fetching rows, building columns
        // or writing costs only the current list.
        try {
            const TRawExportRows rows = rowsOf(info.list);
            // An empty list is passed over before the writer is called, so no file with captions
            // alone appears.
            if (rows.Count == 0) continue;
            WriteRawExport(file, columnsOf(info.list), rows);
            // Reached only when the writer has returned without an exception, so the result names
            // no failed file.
            written.push_back(file);
        } catch (const std::exception& e) {
            OutputDebugLine(std::string("Varkest: AutomaticExport: ") + e.what());
        } catch (...) {
            // An exception not derived from std::exception carries no readable message, so the
            // file name is logged instead.
            OutputDebugLine("Varkest: AutomaticExport: " + file);
        }
    }
    return written;
}
