#pragma once
// Executions and page counters per database and trigger.
#include <vector>

#include "trace/TraceRecords.h"

struct RHotspotTrigger {
    Variant ID;
    Variant TriggerName;
    Variant DatabaseName;
    Variant ExecCount;
    Variant ExecTotal;
    Variant FirstExecution;
    Variant LastExecution;
    Variant ExecAvg;
    Variant Reads;
    Variant Writes;
    Variant Fetches;
    Variant Marks;
};

// Record order of the list: DatabaseName, then TriggerName, case-insensitive for a to z.
int CompareHotspotTrigger(const RHotspotTrigger& left, const RHotspotTrigger& right);
const std::vector<TraceColumn<RHotspotTrigger>>& HotspotTriggerColumns();

class THotspotTriggerList : public TTraceRecordList<RHotspotTrigger, CompareHotspotTrigger> {
public:
    THotspotTriggerList() : TTraceRecordList(0) {}
    Variant FindHotspotTrigger(const Variant& DatabaseName, const Variant& TriggerName) const;
    RHotspotTrigger GetHotspotTrigger(int index) const { return Get(index); }
    void SetHotspotTrigger(int index, const RHotspotTrigger& value) { Set(index, value); }
};

using THotspotTriggerDataSource = TTraceDataSource<THotspotTriggerList, RHotspotTrigger>;
