/*
 * Orders, describes for display and looks up the statement statistics. SQL_Hash stands for the
 * statement in both comparison and lookup, while the SQL text is only a column, so callers of
 * FindHotspotStatement pass the hash and not the text.
 */
#include "trace/HotspotStatementClasses.h"

int CompareHotspotStatement(const RHotspotStatement& left, const RHotspotStatement& right)
{
    // The hash counts only when the databases are equal, so one statement run in two databases has
    // two separate keys.
    int c = CompareTraceKeyText(left.DatabaseName, right.DatabaseName);
    if (c == 0) c = CompareTraceKeyText(left.SQL_Hash, right.SQL_Hash);
    return c;
}

const std::vector<TraceColumn<RHotspotStatement>>& HotspotStatementColumns()
{
    // ID and SQL_Hash belong to the record but have no column. ExecAvg is Float where the total is
    // Integer, which leaves room for fractions: 10 ms over 4 executions average 2.5.
    static const std::vector<TraceColumn<RHotspotStatement>> columns = {
        {0, "tvHotspotStatementSQL", "SQL", TraceColumnType::Text, &RHotspotStatement::SQL},
        {1, "tvHotspotStatementDatabaseName", "Datenbank Name", TraceColumnType::Text, &RHotspotStatement::DatabaseName},
        {2, "tvHotspotStatementExecCount", "Anzahl der Ausführungen", TraceColumnType::Integer, &RHotspotStatement::ExecCount},
        {3, "tvHotspotStatementExecTotal", "Ausführungsdauer Total [ms]", TraceColumnType::Integer, &RHotspotStatement::ExecTotal},
        {4, "tvHotspotStatementExecAvg", "Ausführungsdauer Druchschnitt [ms]", TraceColumnType::Float, &RHotspotStatement::ExecAvg},
        {5, "tvHotspotStatementPrepCount", "Anzahl Vorbereitungen", TraceColumnType::Integer, &RHotspotStatement::PrepCount},
        {6, "tvHotspotStatementFirstExecution", "Erste Ausführung", TraceColumnType::DateTime, &RHotspotStatement::FirstExecution},
        {7, "tvHotspotStatementLastExecution", "Letzte Ausführung", TraceColumnType::DateTime, &RHotspotStatement::LastExecution},
        {8, "tvHotspotStatementReads", "Total Reads", TraceColumnType::Integer, &RHotspotStatement::Reads},
        {9, "tvHotspotStatementWrites", "Total Writes", TraceColumnType::Integer, &RHotspotStatement::Writes},
        {10, "tvHotspotStatementFetches", "Total Fetches", TraceColumnType::Integer, &RHotspotStatement::Fetches},
        {11, "tvHotspotStatementMarks", "Total Marks", TraceColumnType::Integer, &RHotspotStatement::Marks},
    };
    return columns;
}

Variant THotspotStatementList::FindHotspotStatement(const Variant& DatabaseName, const Variant& Hash) const
{
    // Only the two compared fields need values; CompareHotspotStatement does not read the others,
    // so they stay as constructed.
    RHotspotStatement search;
    search.DatabaseName = DatabaseName;
    search.SQL_Hash = Hash;
    return Find(search);
}
