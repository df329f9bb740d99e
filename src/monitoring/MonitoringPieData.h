#pragma once
// The pie charts of the leading consumers without their widgets: one slice entry per row of a
// shown aggregate list, sorted largest first, and the slices a pie gets for the grouping "Alle"
// (a slice per entry) or "Top 5" (the leading entries and one slice "Andere" for the rest).
#include <cstdint>
#include <string>

#include "monitoring/BaseClasses.h"

class TUsersList;
class TProcessesList;
class TClientsList;
class TRolesList;

enum class TPieKind { Memory = 1, TableScan = 2 };
enum class TPieGrouping { All, Top5 };
// Which shown aggregate list the pies are drawn from (the four radio buttons).
enum class TPieSource { Process, Clients, Users, Roles };

// Where a pie's slices go: the chart series in the window, a recorder in tests.
class TPieSink {
public:
    virtual ~TPieSink() = default;
    virtual void Clear() = 0;
    // Colour: a Windows colour value 0x00BBGGRR.
    virtual void AddSlice(const std::string& label, double value, int color) = 0;
};

// One entry per row, in list order, labelled "%s [T: %d, A: %d, S: %d]" (processes:
// "%s [PID: %d, T: %d, A: %d, S: %d]" with the process name and its ID). A count that is no
// number raises the value cell's error.
void AddPieEntries(const TUsersList& list, TPIEList& entries);
void AddPieEntries(const TProcessesList& list, TPIEList& entries);
void AddPieEntries(const TClientsList& list, TPIEList& entries);
void AddPieEntries(const TRolesList& list, TPIEList& entries);

// Sorts the entries for the pie (memory by Used, table scan by TableScan, largest first), clears
// the sink and adds the slices: memory in MiB, table scans in per cent. With Top5 the entries
// 0 to 5 get slices of their own and the rest is summed, rounded half to even after each
// addition, into a slice "Andere" in the colour of entry 5 when the sum is above 0.
// A failure after the sink was cleared leaves the slices added so far, as the chart shows them.
void FillPieSeries(TPieKind Kind, TPIEList& entries, TPieGrouping grouping, TPieSink& sink);

// The text a slice's value shows: "#,##0.000 MB" for memory, "#,##0.0 %" for table scans, with
// the user's separators.
std::string PieValueText(TPieKind Kind, double value);

// The label of the rest slice, translated.
std::string PieRestLabel();
