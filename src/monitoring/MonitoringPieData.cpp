/*
 * Turns rows of the user, client, role and process lists into pie entries and the entries into
 * slices for a sink. AddPieEntries builds the label and copies the measures and the colour;
 * FillPieSeries then ranks the entries by the chosen measure and hands them over one by one. Byte
 * counts stay bytes in the entries and become MiB only when a slice is made. PieValueText expects
 * the value in that converted unit.
 */
#include "monitoring/MonitoringPieData.h"

#include "monitoring/ClientsClasses.h"
#include "monitoring/MonitoringFormat.h"
#include "monitoring/ProcessesClasses.h"
#include "monitoring/RolesClasses.h"
#include "monitoring/UsersClasses.h"
#include "platform/Localizer.h"

namespace {

constexpr double kMiB = 1048576.0;
// With "Top 5" the entries up to this index keep their own slice.
constexpr int kLastOwnSlice = 5;

std::string CountsLabel(const Variant& name, const Variant& transactions, const Variant& attachments,
                        const Variant& statements)
{
    return name.displayText() + " [T: " + std::to_string(transactions.toInt()) +
           ", A: " + std::to_string(attachments.toInt()) + ", S: " + std::to_string(statements.toInt()) + "]";
}

template <class Row>
RPIE EntryOf(const Row& row, std::string label, const Variant& color)
{
    // The colour comes in as an argument because the process rows spell that field differently
    // from the other rows; the remaining fields have the same names in each row type.
    RPIE pie;
    pie.St = Variant(std::move(label));
    pie.Used = row.Used;
    pie.TableScan = row.TableScan;
    pie.PIE_Memory = row.PIE_Memory;
    pie.PIE_Color = color;
    return pie;
}

template <class List, class NameOf>
void AddNamedEntries(const List& list, TPIEList& entries, NameOf nameOf)
{
    // Only the name column differs between users, clients and roles, so nameOf supplies it and the
    // loop is shared.
    for (int i = 0; i < list.Count(); ++i) {
        const auto& row = list.At(i);
        entries.Add(EntryOf(row, CountsLabel(nameOf(row), row.Transaction, row.Attachment, row.Statement),
                            row.PIE_Color));
    }
}

double SliceValue(TPieKind Kind, const RPIE& entry)
{
    return Kind == TPieKind::Memory ? entry.Used.toDouble() / kMiB : entry.TableScan.toDouble();
}

double RestPart(TPieKind Kind, const RPIE& entry)
{
    // Unlike SliceValue this keeps memory in bytes. The rest is rounded to a whole number after
    // each addition, and in MiB three entries of 0.4 would each round away to 0.
    return Kind == TPieKind::Memory ? entry.Used.toDouble() : entry.TableScan.toDouble();
}

// An entry without a colour gets 0, which is black.
int ColorOf(const Variant& color) { return color.isNullOrEmpty() ? 0 : color.toInt(); }

}  // namespace

void AddPieEntries(const TUsersList& list, TPIEList& entries)
{
    AddNamedEntries(list, entries, [](const RUser& r) { return r.User; });
}

void AddPieEntries(const TClientsList& list, TPIEList& entries)
{
    AddNamedEntries(list, entries, [](const RClient& r) { return r.Client; });
}

void AddPieEntries(const TRolesList& list, TPIEList& entries)
{
    AddNamedEntries(list, entries, [](const RRole& r) { return r.Role; });
}

void AddPieEntries(const TProcessesList& list, TPIEList& entries)
{
    for (int i = 0; i < list.Count(); ++i) {
        const RProcesse& row = list.At(i);
        std::string label = row.Processe2.displayText() + " [PID: " + std::to_string(row.PID.toInt()) +
                            ", T: " + std::to_string(row.Transaction.toInt()) +
                            ", A: " + std::to_string(row.Attachment.toInt()) +
                            ", S: " + std::to_string(row.Statement.toInt()) + "]";
        entries.Add(EntryOf(row, std::move(label), row.PIe_Color));
    }
}

void FillPieSeries(TPieKind Kind, TPIEList& entries, TPieGrouping grouping, TPieSink& sink)
{
    // Sorts the caller's entries in place, since the index below serves as the rank. It happens
    // before the sink is cleared, so a failing sort leaves the old slices standing.
    if (Kind == TPieKind::Memory)
        entries.Sort_Used();
    else
        entries.Sort_TableScan();

    sink.Clear();
    // The rest is a whole number; a memory rest is kept in 64 bits, so more than 2 GiB of it
    // still shows in full.
    int64_t rest = 0;
    const bool all = grouping == TPieGrouping::All;
    for (int q = 0; q < entries.Count(); ++q) {
        const RPIE& entry = entries.At(q);
        // The limit is an index, so six entries keep their own slice: of eight entries, 0 to 5 are
        // drawn and 6 and 7 go into the rest.
        if (all || q <= kLastOwnSlice)
            sink.AddSlice(entry.St.displayText(), SliceValue(Kind, entry), ColorOf(entry.PIE_Color));
        else
            rest = roundHalfEven(static_cast<double>(rest) + RestPart(Kind, entry));
    }
    // A rest above 0 means an entry after index 5 was summed, so reading the colour of that entry
    // below stays in range.
    if (!all && rest > 0) {
        const double value = Kind == TPieKind::Memory ? static_cast<double>(rest) / kMiB : static_cast<double>(rest);
        sink.AddSlice(PieRestLabel(), value, ColorOf(entries.At(kLastOwnSlice).PIE_Color));
    }
}

std::string PieValueText(TPieKind Kind, double value)
{
    return Kind == TPieKind::Memory ? FormatNumberN(value, 3) + " MB" : FormatNumberN(value, 1) + " %";
}

std::string PieRestLabel() { return Loc("Andere"); }
