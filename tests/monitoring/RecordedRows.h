#pragma once
// Recorded monitoring rows for the converters: a row is given as column name -> value and laid
// out in the column order of the query text built for a server version, so a converter reading
// the wrong position reads the wrong column's value.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "monitoring/MonitoringQueries.h"
#include "platform/FbClient.h"

using RecordedRow = std::map<std::string, Variant>;

// The result column names of a query text, from its select list.
inline std::vector<std::string> SelectedColumns(const TQueryLines& lines)
{
    std::vector<std::string> names;
    bool inSelect = false;
    for (std::string l : lines) {
        if (l == "SELECT") {
            inSelect = true;
            continue;
        }
        if (l == "FROM") break;
        if (!inSelect) continue;
        while (!l.empty() && (l.back() == ',' || l.back() == ' ')) l.pop_back();
        std::string name = l.substr(l.find_last_of(" .") + 1);
        names.push_back(name);
    }
    return names;
}

// The row in query order; columns the recording does not name are Null.
inline FbRow LayOut(const TQueryLines& query, const RecordedRow& values)
{
    FbRow row;
    for (const auto& name : SelectedColumns(query)) {
        auto it = values.find(name);
        row.push_back(it == values.end() ? Variant::null() : it->second);
    }
    return row;
}

// Distinct counters: page reads 11, writes 12, fetches 13, marks 14, memory 15 to 18, record
// counters 21 (sequential reads) to 35 (IMGC).
inline RecordedRow CounterColumns()
{
    RecordedRow r;
    const char* pages[] = {"MON$PAGE_READS", "MON$PAGE_WRITES", "MON$PAGE_FETCHES", "MON$PAGE_MARKS",
                           "MON$MEMORY_USED", "MON$MEMORY_ALLOCATED", "MON$MAX_MEMORY_USED", "MON$MAX_MEMORY_ALLOCATED"};
    for (int i = 0; i < 8; ++i) r[pages[i]] = Variant::fromInt64(11 + i);
    const char* records[] = {"MON$RECORD_SEQ_READS", "MON$RECORD_IDX_READS", "MON$RECORD_INSERTS", "MON$RECORD_UPDATES",
                             "MON$RECORD_DELETES",   "MON$RECORD_BACKOUTS",  "MON$RECORD_PURGES",  "MON$RECORD_EXPUNGES",
                             "MON$RECORD_LOCKS",     "MON$RECORD_WAITS",     "MON$RECORD_CONFLICTS",
                             "MON$BACKVERSION_READS", "MON$FRAGMENT_READS",  "MON$RECORD_RPT_READS", "MON$RECORD_IMGC"};
    for (int i = 0; i < 15; ++i) r[records[i]] = Variant::fromInt64(21 + i);
    return r;
}

inline RecordedRow With(RecordedRow base, const RecordedRow& more)
{
    for (const auto& [k, v] : more) base[k] = v;
    return base;
}
