/*
 * Ties a record type, its comparison and its columns together: the comparison is a template
 * argument of the list, so the list's order is fixed at compile time.
 */
#pragma once
// Executions and page counters per database and procedure.
#include <vector>

#include "trace/TraceRecords.h"

// Every field is a Variant, so a record can carry only its two keys, as the one built for a search
// does.
struct RHotspotProcedure {
    Variant ID;
    Variant ProcedureName;
    Variant DatabaseName;
    Variant ExecCount;
    Variant ExecTotal;
    Variant FirstExecution;
    Variant LastExecution;
    Variant ExecAvg;
    Variant Reads;
    Variant Writes;
    Variant Fetches;
    Variant Marks;
};

// Record order of the list: DatabaseName, then ProcedureName, case-insensitive for a to z.
int CompareHotspotProcedure(const RHotspotProcedure& left, const RHotspotProcedure& right);
const std::vector<TraceColumn<RHotspotProcedure>>& HotspotProcedureColumns();

class THotspotProcedureList : public TTraceRecordList<RHotspotProcedure, CompareHotspotProcedure> {
public:
    THotspotProcedureList() : TTraceRecordList(0) {}
    Variant FindHotspotProcedure(const Variant& DatabaseName, const Variant& ProcedureName) const;
    // Returns a copy; a changed record has to be written back with SetHotspotProcedure.
    RHotspotProcedure GetHotspotProcedure(int index) const { return Get(index); }
    void SetHotspotProcedure(int index, const RHotspotProcedure& value) { Set(index, value); }
};

using THotspotProcedureDataSource = TTraceDataSource<THotspotProcedureList, RHotspotProcedure>;
