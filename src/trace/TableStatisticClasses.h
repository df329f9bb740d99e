#pragma once
// Record counters per database and table, summed over the table statistics of all events.
#include <vector>

#include "trace/TraceRecords.h"

struct RTableStatistic {
    Variant ID;
    Variant DatabaseName;
    Variant TableName;
    Variant Natural;
    Variant Index;
    Variant Update;
    Variant Insert;
    Variant Delete;
    Variant Backout;
    Variant Purge;
    Variant Expunge;
};

// Record order of the list: DatabaseName, then TableName, case-insensitive for a to z.
int CompareTableStatistic(const RTableStatistic& left, const RTableStatistic& right);
const std::vector<TraceColumn<RTableStatistic>>& TableStatisticColumns();

class TTableStatisticList : public TTraceRecordList<RTableStatistic, CompareTableStatistic> {
public:
    TTableStatisticList() : TTraceRecordList(0) {}
    Variant FindTableStatistic(const Variant& DatabaseName, const Variant& TableName) const;
    RTableStatistic GetTableStatistic(int index) const { return Get(index); }
    void SetTableStatistic(int index, const RTableStatistic& value) { Set(index, value); }
};

using TTableStatisticDataSource = TTraceDataSource<TTableStatisticList, RTableStatistic>;
