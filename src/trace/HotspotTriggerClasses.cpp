/*
 * Supplies the comparison, the display columns and the keyed lookup for the trigger statistics.
 * Database and trigger name together form the key, and comparison and lookup must agree on it. The
 * columns are separate from the key and can change without affecting the order of records.
 */
#include "trace/HotspotTriggerClasses.h"

int CompareHotspotTrigger(const RHotspotTrigger& left, const RHotspotTrigger& right)
{
    // A nonzero database result is returned as it is; equal trigger names in different databases
    // therefore never compare as equal.
    int c = CompareTraceKeyText(left.DatabaseName, right.DatabaseName);
    if (c == 0) c = CompareTraceKeyText(left.TriggerName, right.TriggerName);
    return c;
}

const std::vector<TraceColumn<RHotspotTrigger>>& HotspotTriggerColumns()
{
    // The numbers 0 to 11 match each entry's place in the vector, so a column inserted in the
    // middle shifts those after it. The vector is made on the first call and lives until the
    // program ends.
    static const std::vector<TraceColumn<RHotspotTrigger>> columns = {
        {0, "tvHotspotTriggerID", "ID", TraceColumnType::Integer, &RHotspotTrigger::ID, true},
        {1, "tvHotspotTriggerTriggerName", "Trigger Name", TraceColumnType::Text, &RHotspotTrigger::TriggerName},
        {2, "tvHotspotTriggerDatabaseName", "Datenbank Name", TraceColumnType::Text, &RHotspotTrigger::DatabaseName},
        {3, "tvHotspotTriggerExecCount", "Anzahl der Ausführungen", TraceColumnType::Integer, &RHotspotTrigger::ExecCount},
        {4, "tvHotspotTriggerExecTotal", "Ausführungsdauer Total [ms]", TraceColumnType::Integer, &RHotspotTrigger::ExecTotal},
        {5, "tvHotspotTriggerExecAvg", "Ausführungsdauer Druchschnitt [ms]", TraceColumnType::Float, &RHotspotTrigger::ExecAvg},
        {6, "tvHotspotTriggerFirstExecution", "Erste Ausführung", TraceColumnType::DateTime, &RHotspotTrigger::FirstExecution},
        {7, "tvHotspotTriggerLastExecution", "Letzte Ausführung", TraceColumnType::DateTime, &RHotspotTrigger::LastExecution},
        {8, "tvHotspotTriggerReads", "Total Reads", TraceColumnType::Integer, &RHotspotTrigger::Reads},
        {9, "tvHotspotTriggerWrites", "Total Writes", TraceColumnType::Integer, &RHotspotTrigger::Writes},
        {10, "tvHotspotTriggerFetches", "Total Fetches", TraceColumnType::Integer, &RHotspotTrigger::Fetches},
        {11, "tvHotspotTriggerMarks", "Total Marks", TraceColumnType::Integer, &RHotspotTrigger::Marks},
    };
    return columns;
}

Variant THotspotTriggerList::FindHotspotTrigger(const Variant& DatabaseName, const Variant& TriggerName) const
{
    // A field added to CompareHotspotTrigger has to be filled here too, or the search would
    // compare it as an unset Variant.
    RHotspotTrigger search;
    search.DatabaseName = DatabaseName;
    search.TriggerName = TriggerName;
    return Find(search);
}
