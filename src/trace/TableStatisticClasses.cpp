/*
 * Keeps per-table counters ordered by database and then table, describes how they are shown as
 * columns, and finds one record by that pair of names. The lookup fills a blank record with both
 * names, so it depends on the comparison reading no other field.
 */
#include "trace/TableStatisticClasses.h"

int CompareTableStatistic(const RTableStatistic& left, const RTableStatistic& right)
{
    int c = CompareTraceKeyText(left.DatabaseName, right.DatabaseName);
    // The table name counts only within one database: A/Z comes before B/C because the database
    // names already differ.
    if (c == 0) c = CompareTraceKeyText(left.TableName, right.TableName);
    return c;
}

const std::vector<TraceColumn<RTableStatistic>>& TableStatisticColumns()
{
    // Built on the first call and shared by later ones, so the returned reference stays valid.
    // Table name stands before database name here, the reverse of the sort key.
    static const std::vector<TraceColumn<RTableStatistic>> columns = {
        {0, "tvTableStatisticID", "ID", TraceColumnType::Integer, &RTableStatistic::ID, true},
        {1, "tvTableStatisticTableName", "Tabellen Name", TraceColumnType::Text, &RTableStatistic::TableName},
        {2, "tvTableStatisticDatabaseName", "Datenbank Name", TraceColumnType::Text, &RTableStatistic::DatabaseName},
        {3, "tvTableStatisticNatural", "Natural", TraceColumnType::Integer, &RTableStatistic::Natural},
        {4, "tvTableStatisticIndex", "Total Index", TraceColumnType::Integer, &RTableStatistic::Index},
        {5, "tvTableStatisticUpdate", "Total Update", TraceColumnType::Integer, &RTableStatistic::Update},
        {6, "tvTableStatisticInsert", "Total Insert", TraceColumnType::Integer, &RTableStatistic::Insert},
        {7, "tvTableStatisticDelete", "Total Delete", TraceColumnType::Integer, &RTableStatistic::Delete},
        {8, "tvTableStatisticBackout", "Total Backout", TraceColumnType::Integer, &RTableStatistic::Backout},
        {9, "tvTableStatisticPurge", "Total Purge", TraceColumnType::Integer, &RTableStatistic::Purge},
        {10, "tvTableStatisticExpunge", "Total Expunge", TraceColumnType::Integer, &RTableStatistic::Expunge},
    };
    return columns;
}

Variant TTableStatisticList::FindTableStatistic(const Variant& DatabaseName, const Variant& TableName) const
{
    RTableStatistic search;
    search.DatabaseName = DatabaseName;
    search.TableName = TableName;
    return Find(search);
}
