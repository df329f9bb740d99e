#pragma once
// Number of parsed events per event name.
#include <vector>

#include "trace/TraceRecords.h"

struct RStatistic {
    Variant EventName;
    Variant Count;
};

// Record order of the list: EventName, case-insensitive for a to z.
int CompareStatistic(const RStatistic& left, const RStatistic& right);
const std::vector<TraceColumn<RStatistic>>& StatisticColumns();

class TStatisticList : public TTraceRecordList<RStatistic, CompareStatistic> {
public:
    TStatisticList() : TTraceRecordList(0) {}
    Variant FindStatistic(const Variant& EventName) const;
    RStatistic GetStatistic(int index) const { return Get(index); }
    void SetStatistic(int index, const RStatistic& value) { Set(index, value); }
};

using TStatisticDataSource = TTraceDataSource<TStatisticList, RStatistic>;
