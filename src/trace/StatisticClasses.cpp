/*
 * Orders statistic records by event name alone, describes their two display columns and looks a
 * record up by that same key.
 */
#include "trace/StatisticClasses.h"

int CompareStatistic(const RStatistic& left, const RStatistic& right)
{
    int c = CompareTraceKeyText(left.EventName, right.EventName);
    return c;
}

const std::vector<TraceColumn<RStatistic>>& StatisticColumns()
{
    static const std::vector<TraceColumn<RStatistic>> columns = {
        {0, "tvStatisticColumnEventName", "Event Name", TraceColumnType::Text, &RStatistic::EventName},
        {1, "tvStatisticCount", "Anzahl", TraceColumnType::Integer, &RStatistic::Count},
    };
    return columns;
}

Variant TStatisticList::FindStatistic(const Variant& EventName) const
{
    RStatistic search;
    // Only the name is filled in, as the record order looks at nothing else.
    search.EventName = EventName;
    return Find(search);
}
