#pragma once
// Executions, preparations and page counters per database and statement text.
#include <vector>

#include "trace/TraceRecords.h"

struct RHotspotStatement {
    Variant ID;
    Variant SQL;
    Variant SQL_Hash;
    Variant DatabaseName;
    Variant ExecCount;
    Variant ExecTotal;
    Variant PrepCount;
    Variant FirstExecution;
    Variant LastExecution;
    Variant ExecAvg;
    Variant Reads;
    Variant Writes;
    Variant Fetches;
    Variant Marks;
};

// Record order of the list: DatabaseName, then SQL_Hash, case-insensitive for a to z.
int CompareHotspotStatement(const RHotspotStatement& left, const RHotspotStatement& right);
const std::vector<TraceColumn<RHotspotStatement>>& HotspotStatementColumns();

class THotspotStatementList : public TTraceRecordList<RHotspotStatement, CompareHotspotStatement> {
public:
    THotspotStatementList() : TTraceRecordList(200) {}
    Variant FindHotspotStatement(const Variant& DatabaseName, const Variant& Hash) const;
    RHotspotStatement GetHotspotStatement(int index) const { return Get(index); }
    void SetHotspotStatement(int index, const RHotspotStatement& value) { Set(index, value); }
};

using THotspotStatementDataSource = TTraceDataSource<THotspotStatementList, RHotspotStatement>;
