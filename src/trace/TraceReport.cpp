/*
 * Writes the shared statistics lists out as text rows, and folds trace lines into those same lists
 * on the calling thread. Line gathers lines in block_ until the next event header arrives; HandOn
 * then parses the block, folds the result and moves the number on. End has to follow the last
 * line, because no later header comes to close the last block.
 */
#include "trace/TraceReport.h"

#include <cstdio>

#include "trace/Declaration.h"

namespace {

std::string CellText(const Variant& v, TraceColumnType type)
{
    // A null or empty value leaves nothing after the equals sign, so the column still appears in
    // the row.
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
    // Held across all five lists, so no fold under the same lock can fall between two of them.
    std::lock_guard<TCriticalSection> lock(StatisticLock);
    std::vector<std::string> rows;
    AddRows(rows, "Events", *StatisticDataSource);
    AddRows(rows, "Statements", *HotspotStatementDataSource);
    AddRows(rows, "Procedures", *HotspotProcedureDataSource);
    AddRows(rows, "Triggers", *HotspotTriggerDataSource);
    AddRows(rows, "Tabellen", *TableStatisticDataSource);
    return rows;
}

void TOneThreadTraceFold::Line(std::string_view line)
{
    if (Contains(line, "Trace session ID")) {
        if (Contains(line, "started")) {
            // The start event itself takes 1, so the first block after it gets 2.
            id_ = 1;
            FoldSessionEvent("Trace started");
        } else {
            // The open block is folded before the stop event, which keeps the order and the
            // numbers of the trace.
            if (!block_.Empty()) HandOn();
            FoldSessionEvent("Trace Stopped");
        }
        return;
    }
    if (Contains(line, "--- Session")) {
        FoldSessionEvent("Trace suspended");
        return;
    }
    if (IsEventHeaderLine(line) && !block_.Empty()) HandOn();
    block_.Add(line);
}

void TOneThreadTraceFold::End()
{
    if (!block_.Empty()) HandOn();
}

// The number moves on even when the block yields no event.
void TOneThreadTraceFold::HandOn()
{
    if (auto parsed = ParseTraceEvent(block_, id_, true)) FoldTraceStatistics(*parsed);
    ++id_;
    block_.Clear();
}

void TOneThreadTraceFold::FoldSessionEvent(const char* name)
{
    RParsed parsed;
    parsed.EventName = name;
    parsed.ID = id_++;
    FoldTraceStatistics(parsed);
}
