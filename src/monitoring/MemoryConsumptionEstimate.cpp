/*
 * Estimates how much memory the lists, grids and charts of a monitoring window take. The table
 * kSlots describes the counted objects; MemoryConsumptionRows picks those the server version has
 * and stores the table index in the row. FillMemoryConsumption later goes through the rows, gets a
 * value for each from MemoryRowValue and writes the running sum into the total row. Sums are kept
 * in 64 bits and cut to the 32-bit range when stored.
 */
#include "monitoring/MemoryConsumptionEstimate.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "monitoring/MonitoringAlarmPages.h"
#include "monitoring/MonitoringState.h"
#include "monitoring/RecordLayout.h"

namespace {

// The lowest server version that has the counted object; Present checks it against the version
// flags.
enum class Presence { Always, From30, From50 };

using ListCounter = int64_t (*)(const TMonitoringState&);

// One entry of kSlots. A List entry sets only list and a Grid entry only view; a chart is
// recognised by its name and the total needs neither. The order of the table is the order of the
// rows, and the total has to stay last because it receives the sum of the rows before it.
struct Slot {
    TMemoryGroup group;
    const char* name;
    Presence presence;
    ListCounter list;  // list rows
    const char* view;  // grid rows
};

// Characters as the original program counted them: UTF-16 code units of the text.
int64_t Utf16Length(const std::string& utf8)
{
    int64_t units = 0;
    for (unsigned char c : utf8) {
        // For example, the euro sign (E2 82 AC) counts 1, as its two continuation bytes are passed
        // over. A character of four bytes starting with F0 is counted here and again in the next
        // line, which gives 2.
        if ((c & 0xC0) != 0x80) ++units;  // a lead or single byte starts a character
        if ((c & 0xF8) == 0xF0) ++units;  // beyond the basic plane: a surrogate pair
    }
    return units;
}

// Tries the ways a field can hold its content in turn: shared text, a Variant cell, then a value
// the field has to produce. A Null cell counts 0 and is not converted to text.
template <class R>
int64_t FieldChars(const RecordField<R>& field, const R& record)
{
    if (const SharedText* text = field.text(record)) return Utf16Length(text->str());
    if (const Variant* cell = field.cell(record)) return cell->isNull() ? 0 : Utf16Length(cell->toString());
    return Utf16Length(field.value(record).toString());
}

// Looks the names up once, so that counting many records needs no search by name. The pointers
// lead into the layout of the record type, which must therefore outlive them.
template <class R>
std::vector<const RecordField<R>*> ResolveFields(std::initializer_list<const char*> names)
{
    std::vector<const RecordField<R>*> fields;
    for (const char* name : names) {
        const auto* f = RecordTraits<R>::layout().field(name);
        // A misspelt or renamed field shows up at the first count of that record type. The callers
        // keep the result in a static, and a static whose initialisation throws is tried again on
        // the next call.
        if (!f) throw std::logic_error(std::string("no field ") + name + " in the record's column table");
        fields.push_back(f);
    }
    return fields;
}

// Adds the fixed record size and the length of the counted texts. Three records of 400 bytes with
// 50 counted characters between them give 3 × 400 + 50 = 1250. A text that several records share
// is counted once for each of them.
template <class List>
int64_t ListBytes(const List& list, const std::vector<const RecordField<typename List::Record>*>& texts)
{
    using R = typename List::Record;
    // Both factors are widened before the multiplication, so a long list cannot overflow an int
    // here.
    int64_t bytes = static_cast<int64_t>(list.Count()) * static_cast<int64_t>(sizeof(R));
    for (int i = 0; i < list.Count(); ++i) {
        const R& record = list.At(i);
        for (const auto* field : texts) bytes += FieldChars(*field, record);
    }
    return bytes;
}

// The counted text fields of each record type.
const auto& AlarmTexts()
{
    static const auto f = ResolveFields<RAlarm>(
        {"Typ", "User", "Process", "ClientIP", "Details", "Description", "DescriptionHtml"});
    return f;
}
// The pages of the alarms that follow an object are built when shown: what they cost is their kept
// inputs, whose rows the lists share.
int64_t AlarmListBytes(const TMonitoringState& s)
{
    // The fixed size and the texts come first; the loop then adds the size of one TAlarmPageInputs
    // for each alarm that has PageInputs set.
    int64_t bytes = ListBytes(s.AlarmsList, AlarmTexts());
    for (int i = 0; i < s.AlarmsList.Count(); ++i)
        if (s.AlarmsList.At(i).PageInputs) bytes += static_cast<int64_t>(sizeof(TAlarmPageInputs));
    return bytes;
}
const auto& DatabaseTexts()
{
    static const auto f = ResolveFields<RDatabase>({"Database_Name", "Shutdown_Mode_Desc", "Backup_State_Desc"});
    return f;
}
const auto& TransactionTexts()
{
    static const auto f = ResolveFields<RTransaction>({"State_Desc", "Isolation_Mode_Desc"});
    return f;
}
const auto& AttachmentTexts()
{
    static const auto f = ResolveFields<RAttachment>(
        {"State_Desc", "Attachment_Name", "User", "Role", "Remote_Protocol", "Remote_Address", "Remote_PID",
         "Character_Set_Name", "Remote_Process_Desc", "Remote_Host", "Remote_OS_User", "Auth_Method",
         "System_Flag_Desc"});
    return f;
}
const auto& StatementTexts()
{
    static const auto f = ResolveFields<RStatement>({"State_Desc", "SQL_Text", "Execution_Plan", "Explained_Plan",
                                                     "SQL_Text2", "Execution_Plan2", "Explained_Plan2"});
    return f;
}
const auto& CompiledStatementTexts()
{
    static const auto f = ResolveFields<RCompiledStatement>(
        {"SQL_Text", "SQL_Text2", "Explained_Plan", "Explained_Plan2", "Object_Name", "Package_Name"});
    return f;
}
const auto& SQLTexts()
{
    static const auto f = ResolveFields<RSQL>({"SQL_Text", "SQL_Text2", "Execution_Plan", "Execution_Plan2",
                                               "Explained_Plan", "Explained_Plan2", "RemoteHost"});
    return f;
}
const auto& UserTexts()
{
    static const auto f = ResolveFields<RUser>({"User"});
    return f;
}
const auto& ProcessTexts()
{
    static const auto f = ResolveFields<RProcesse>({"Processe", "Processe2"});
    return f;
}
const auto& ClientTexts()
{
    static const auto f = ResolveFields<RClient>({"Client"});
    return f;
}
const auto& RoleTexts()
{
    static const auto f = ResolveFields<RRole>({"Role"});
    return f;
}
const auto& TableStatsTexts()
{
    static const auto f = ResolveFields<RTableStats>({"Table_Name"});
    return f;
}

// clang-format off
const Slot kSlots[] = {
    {TMemoryGroup::List, "Alarms", Presence::Always, AlarmListBytes, nullptr},
    {TMemoryGroup::List, "Databases", Presence::Always, [](const TMonitoringState& s) { return ListBytes(s.DatabasesList, DatabaseTexts()); }, nullptr},
    {TMemoryGroup::List, "Transactions", Presence::Always, [](const TMonitoringState& s) { return ListBytes(s.TransactionsList, TransactionTexts()); }, nullptr},
    {TMemoryGroup::List, "Attachments", Presence::Always, [](const TMonitoringState& s) { return ListBytes(s.AttachmentsList, AttachmentTexts()); }, nullptr},
    {TMemoryGroup::List, "Attachments Detail", Presence::Always, [](const TMonitoringState& s) { return ListBytes(s.AttachmentsList2, AttachmentTexts()); }, nullptr},
    {TMemoryGroup::List, "Statements", Presence::Always, [](const TMonitoringState& s) { return ListBytes(s.StatementsList, StatementTexts()); }, nullptr},
    {TMemoryGroup::List, "Statements Detail", Presence::Always, [](const TMonitoringState& s) { return ListBytes(s.StatementsList2, StatementTexts()); }, nullptr},
    {TMemoryGroup::List, "Compiled Statements", Presence::From50, [](const TMonitoringState& s) { return ListBytes(s.CompiledStatementsList, CompiledStatementTexts()); }, nullptr},
    {TMemoryGroup::List, "Compiled Statements Detail", Presence::From50, [](const TMonitoringState& s) { return ListBytes(s.CompiledStatementsList2, CompiledStatementTexts()); }, nullptr},
    {TMemoryGroup::List, "SQLs", Presence::Always, [](const TMonitoringState& s) { return ListBytes(s.SQLList, SQLTexts()); }, nullptr},
    {TMemoryGroup::List, "Users", Presence::Always, [](const TMonitoringState& s) { return ListBytes(s.UsersList, UserTexts()); }, nullptr},
    {TMemoryGroup::List, "Processes", Presence::Always, [](const TMonitoringState& s) { return ListBytes(s.ProcessesList, ProcessTexts()); }, nullptr},
    {TMemoryGroup::List, "Clients", Presence::Always, [](const TMonitoringState& s) { return ListBytes(s.ClientsList, ClientTexts()); }, nullptr},
    {TMemoryGroup::List, "Roles", Presence::Always, [](const TMonitoringState& s) { return ListBytes(s.RolesList, RoleTexts()); }, nullptr},
    {TMemoryGroup::List, "Table Statistic", Presence::From30, [](const TMonitoringState& s) { return ListBytes(s.TableStatsList, TableStatsTexts()); }, nullptr},
    {TMemoryGroup::Grid, "Alarms", Presence::Always, nullptr, "tvAlarms"},
    {TMemoryGroup::Grid, "Databases", Presence::Always, nullptr, "tvDatabases"},
    {TMemoryGroup::Grid, "Transactions", Presence::Always, nullptr, "tvTransactions"},
    {TMemoryGroup::Grid, "Attachments", Presence::Always, nullptr, "tvAttachments"},
    {TMemoryGroup::Grid, "Attachments Detail", Presence::Always, nullptr, "tvAttachments2"},
    {TMemoryGroup::Grid, "Statements", Presence::Always, nullptr, "tvStatements"},
    {TMemoryGroup::Grid, "Statements Detail", Presence::Always, nullptr, "tvStatements2"},
    {TMemoryGroup::Grid, "Compiled Statements", Presence::From50, nullptr, "tvCompiled_Statements"},
    {TMemoryGroup::Grid, "Compiled Statements Detail", Presence::From50, nullptr, "tvCompiled_Statements2"},
    {TMemoryGroup::Grid, "SQLs", Presence::Always, nullptr, "tvSQL"},
    {TMemoryGroup::Grid, "Users", Presence::Always, nullptr, "tvUsers"},
    {TMemoryGroup::Grid, "Processes", Presence::Always, nullptr, "tvProcesses"},
    {TMemoryGroup::Grid, "Clients", Presence::Always, nullptr, "tvClients"},
    {TMemoryGroup::Grid, "Roles", Presence::Always, nullptr, "tvRoles"},
    {TMemoryGroup::Grid, "Table Statistic", Presence::From30, nullptr, "tvTableStats"},
    {TMemoryGroup::Chart, "Transactions activity", Presence::Always, nullptr, nullptr},
    {TMemoryGroup::Chart, "Pending transactions", Presence::Always, nullptr, nullptr},
    {TMemoryGroup::Chart, "Memory", Presence::Always, nullptr, nullptr},
    {TMemoryGroup::Chart, "Objects", Presence::Always, nullptr, nullptr},
    {TMemoryGroup::Chart, "I/O activity", Presence::Always, nullptr, nullptr},
    {TMemoryGroup::Chart, "Leading I/O", Presence::Always, nullptr, nullptr},
    {TMemoryGroup::Chart, "Largest tablescan", Presence::Always, nullptr, nullptr},
    {TMemoryGroup::Total, "Total Memory", Presence::Always, nullptr, nullptr},
};
// clang-format on

constexpr int kSlotCount = static_cast<int>(sizeof(kSlots) / sizeof(kSlots[0]));

// The two flags are tested independently, so a 5.0 server must set both. With Grt_50 alone, the
// list row and the grid row of Table Statistic would be left out.
bool Present(Presence p, bool Grt_30, bool Grt_50)
{
    switch (p) {
    case Presence::Always: return true;
    case Presence::From30: return Grt_30;
    case Presence::From50: return Grt_50;
    }
    return false;
}

// Lists, grids and charts share names such as "Alarms", so the prefix tells their rows apart. The
// total keeps its bare name without quotes.
std::string RemarkOf(const Slot& slot)
{
    const std::string quoted = std::string("\"") + slot.name + "\"";
    switch (slot.group) {
    case TMemoryGroup::List: return "Generic TList " + quoted;
    case TMemoryGroup::Grid: return "Datagrid " + quoted;
    case TMemoryGroup::Chart: return "Chart " + quoted;
    case TMemoryGroup::Total: return slot.name;
    }
    return slot.name;
}

// Clamps instead of wrapping: 3,000,000,000 becomes 2,147,483,647, where a plain cast would
// typically turn negative.
int32_t Saturated(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

const Slot& SlotOf(const TMemoryRow& row)
{
    // Slot is an open field of a row that callers hold and can change, so the index is checked
    // before it reaches the table.
    if (row.Slot < 0 || row.Slot >= kSlotCount) throw std::out_of_range("memory row without a counted object");
    return kSlots[row.Slot];
}

}  // namespace

std::vector<TMemoryRow> MemoryConsumptionRows(bool Grt_30, bool Grt_50)
{
    std::vector<TMemoryRow> rows;
    for (int i = 0; i < kSlotCount; ++i) {
        const Slot& slot = kSlots[i];
        if (!Present(slot.presence, Grt_30, Grt_50)) continue;
        TMemoryRow row;
        // IDs follow the rows present, while Slot keeps the position in the table. Below 5.0 the
        // two compiled statement lists drop out, so "SQLs" gets ID 8 with Slot 9.
        row.ID = static_cast<int>(rows.size()) + 1;
        row.Slot = i;
        row.Group = slot.group;
        row.Remark = RemarkOf(slot);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Chooses by name alone, so these texts must match the chart names in kSlots exactly. A renamed
// chart would fall through to the empty list and count 0, as list, grid and total rows do.
std::vector<std::string> MemoryChartSeries(const TMemoryRow& row, const TMemoryConsumptionSources& sources)
{
    const std::string name = SlotOf(row).name;
    if (name == "Transactions activity") return {"Series1", "Series2", "Series3", "Series4", "Series18", "Series19"};
    // The thin-line options switch to another set of series, and only the chosen set is counted.
    // The I/O activity chart below follows the same pattern.
    if (name == "Pending transactions")
        return sources.OptPendingTransactionThinLines ? std::vector<std::string>{"Series13", "Series14"}
                                                      : std::vector<std::string>{"Series5", "Series6"};
    if (name == "Memory") return {"LineSeries3", "LineSeries4"};
    if (name == "Objects") return {"LineSeries5", "LineSeries6", "LineSeries7", "Series12"};
    if (name == "I/O activity")
        return sources.OptEIOActivityThinLines ? std::vector<std::string>{"Series15", "Series16", "Series17"}
                                               : std::vector<std::string>{"Series8", "Series9", "Series10"};
    if (name == "Leading I/O") return {"Series7"};
    if (name == "Largest tablescan") return {"Series11"};
    return {};
}

int32_t MemoryRowValue(const TMemoryRow& row, const TMemoryConsumptionSources& sources)
{
    // The group is taken from the table entry and not from row.Group, so Slot alone decides how
    // the row is counted.
    const Slot& slot = SlotOf(row);
    switch (slot.group) {
    case TMemoryGroup::List:
        return sources.State ? Saturated(slot.list(*sources.State)) : 0;
    case TMemoryGroup::Grid: {
        // With 200 records and a view object of 96 bytes the row gets 19,200. Without a counter
        // the record count is 0, and so is the row.
        const int records = sources.GridRecordCount ? sources.GridRecordCount(slot.view) : 0;
        return Saturated(static_cast<int64_t>(records) * sources.GridViewObjectSize);
    }
    case TMemoryGroup::Chart: {
        // Sums over the series of the chart: two series of 500 points each with 8 bytes per value
        // give 8,000.
        int64_t bytes = 0;
        if (sources.SeriesPointCount)
            for (const auto& series : MemoryChartSeries(row, sources))
                bytes += static_cast<int64_t>(sources.SeriesPointCount(series)) * sources.SeriesValuesObjectSize;
        return Saturated(bytes);
    }
    case TMemoryGroup::Total: return 0;
    }
    return 0;
}

// Rows are changed in place and in order. An exception from a counter or from stored passes
// straight to the caller and leaves later rows as they were.
int32_t FillMemoryConsumption(std::vector<TMemoryRow>& rows, const TMemoryConsumptionSources& sources,
                              const std::function<void(int index)>& stored)
{
    int64_t total = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        TMemoryRow& row = rows[i];
        if (row.Group == TMemoryGroup::Total) {
            // Takes what has been added up so far, so a row placed after the total would be
            // missing from it.
            row.Consumption = Saturated(total);
        } else {
            row.Consumption = MemoryRowValue(row, sources);
            // Adds the value already cut to 32 bits, so the total matches the figures in the rows.
            // Two rows at 2,147,483,647 make 4,294,967,294 here, which is then clamped for the
            // total.
            total += row.Consumption;
        }
        if (stored) stored(static_cast<int>(i));
    }
    return Saturated(total);
}

bool MemoryConsumptionRefreshDue(bool ShowMemoryConsumption, bool windowOpen, double LastUpdate, double now)
{
    constexpr double kMsPerDay = 86400000.0;
    // The times are in days, so the difference is converted to milliseconds. A gap of 0.0001 days
    // is 8,640 ms and not yet due; 0.0002 days is 17,280 ms and due. Exactly 10,000 ms is not
    // enough, and a clock set back gives a negative gap that is not due either.
    return ShowMemoryConsumption && windowOpen && (now - LastUpdate) * kMsPerDay > 10000.0;
}
