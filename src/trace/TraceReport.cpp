#include "trace/TraceReport.h"

#include <cstdio>

#include "trace/Declaration.h"

namespace {

std::string CellText(const Variant& v, TraceColumnType type)
{
    if (v.isNullOrEmpty()) return "";
    if (type == TraceColumnType::DateTime) {
        int y, mo, d, h, mi, s, ms;
        decodeDateTime(v.toDouble(), y, mo, d, h, mi, s, ms);
        char text[32];
        std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d.%03d", d, mo, y, h, mi, s, ms);
        return text;
    }
    if (type == TraceColumnType::Float) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", v.toDouble());
        return text;
    }
    return v.displayText();
}

template <class DataSource>
void AddRows(std::vector<std::string>& rows, const char* level, const DataSource& source)
{
    for (int row = 0; row < source.GetRecordCount(); ++row) {
        std::string line = level;
        for (const auto& column : source.Columns()) {
            line += '\t';
            line += column.Caption;
            line += '=';
            line += CellText(source.GetValue(row, column.ID), column.Type);
        }
        rows.push_back(std::move(line));
    }
}

}  // namespace

std::vector<std::string> TraceStatisticsRows()
{
    std::lock_guard<TCriticalSection> lock(StatisticLock);
    std::vector<std::string> rows;
    AddRows(rows, "Events", *StatisticDataSource);
    AddRows(rows, "Statements", *HotspotStatementDataSource);
    AddRows(rows, "Procedures", *HotspotProcedureDataSource);
    AddRows(rows, "Triggers", *HotspotTriggerDataSource);
    AddRows(rows, "Tabellen", *TableStatisticDataSource);
    return rows;
}
