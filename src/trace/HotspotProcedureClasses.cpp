/*
 * Gives the procedure statistics their key order, their display columns and their lookup. A record
 * is identified by database and procedure name alone; its counters and times take no part in the
 * comparison. The lookup fills a record with just these two keys and passes it to the list's Find.
 */
#include "trace/HotspotProcedureClasses.h"

int CompareHotspotProcedure(const RHotspotProcedure& left, const RHotspotProcedure& right)
{
    // The database decides first: procedure Z in database A sorts before procedure A in database
    // B.
    int c = CompareTraceKeyText(left.DatabaseName, right.DatabaseName);
    if (c == 0) c = CompareTraceKeyText(left.ProcedureName, right.ProcedureName);
    return c;
}

const std::vector<TraceColumn<RHotspotProcedure>>& HotspotProcedureColumns()
{
    // Built once, on the first call, and then shared by reference. Each column binds its member by
    // pointer, so the order here need not follow the struct: ExecAvg is column 5 but the eighth
    // field of RHotspotProcedure.
    static const std::vector<TraceColumn<RHotspotProcedure>> columns = {
        {0, "tvHotspotProcedureID", "ID", TraceColumnType::Integer, &RHotspotProcedure::ID, true},
        {1, "tvHotspotProcedureProcedureName", "Procedure Name", TraceColumnType::Text, &RHotspotProcedure::ProcedureName},
        {2, "tvHotspotProcedureDatabaseName", "Datenbank Name", TraceColumnType::Text, &RHotspotProcedure::DatabaseName},
        {3, "tvHotspotProcedureExecCount", "Anzahl der Ausführungen", TraceColumnType::Integer, &RHotspotProcedure::ExecCount},
        {4, "tvHotspotProcedureExecTotal", "Ausführungsdauer Total [ms]", TraceColumnType::Integer, &RHotspotProcedure::ExecTotal},
        {5, "tvHotspotProcedureExecAvg", "Ausführungsdauer Druchschnitt [ms]", TraceColumnType::Float, &RHotspotProcedure::ExecAvg},
        {6, "tvHotspotProcedureFirstExecution", "Erste Ausführung", TraceColumnType::DateTime, &RHotspotProcedure::FirstExecution},
        {7, "tvHotspotProcedureLastExecution", "Letzte Ausführung", TraceColumnType::DateTime, &RHotspotProcedure::LastExecution},
        {8, "tvHotspotProcedureReads", "Total Reads", TraceColumnType::Integer, &RHotspotProcedure::Reads},
        {9, "tvHotspotProcedureWrites", "Total Writes", TraceColumnType::Integer, &RHotspotProcedure::Writes},
        {10, "tvHotspotProcedureFetches", "Total Fetches", TraceColumnType::Integer, &RHotspotProcedure::Fetches},
        {11, "tvHotspotProcedureMarks", "Total Marks", TraceColumnType::Integer, &RHotspotProcedure::Marks},
    };
    return columns;
}

Variant THotspotProcedureList::FindHotspotProcedure(const Variant& DatabaseName, const Variant& ProcedureName) const
{
    RHotspotProcedure search;
    search.DatabaseName = DatabaseName;
    search.ProcedureName = ProcedureName;
    return Find(search);
}
