#pragma once
// One row of MON$COMPILED_STATEMENTS (servers 5.0 and later) as the monitoring window keeps it, its
// list and its grid data source. Rows are never finished or removed while the window lives.
#include "monitoring/RecordDataSource.h"
#include "monitoring/RecordLayout.h"
#include "monitoring/RecordList.h"
#include "monitoring/SharedText.h"
#include "monitoring/StatisticsBlock.h"

struct RCompiledStatement : RStatisticsBlock {
    Variant Compiled_Statement_ID;  // key of the list
    SharedText SQL_Text;
    SharedText SQL_Text2;
    SharedText Explained_Plan;
    SharedText Explained_Plan2;
    Variant Object_Name;
    Variant Object_Type;
    Variant Package_Name;
    Variant Stat_ID;
    // statistics block (RStatisticsBlock); the query gives zeros for the page and record counters
    Variant ExecutionTime;  // not filled
};

template <>
struct RecordTraits<RCompiledStatement> {
    static const RecordLayout<RCompiledStatement>& layout();
    static std::string key(const RCompiledStatement& r) { return r.Compiled_Statement_ID.displayText(); }
};

class TCompiledStatementsList : public TSortedRecordList<RCompiledStatement> {
public:
    TCompiledStatementsList() : TSortedRecordList(&Comparer) {}

    int Add(const RCompiledStatement& Statement) { return TRecordList::Add(Statement); }
    void Insert(int AIndex, const RCompiledStatement& CompiledStatement) { TRecordList::Insert(AIndex, CompiledStatement); }
    RCompiledStatement GetCompiledStatement(int AIndex) const { return Get(AIndex); }
    bool GetCompiledStatement(int AIndex, RCompiledStatement& CompiledStatement) const
    {
        return Get(AIndex, CompiledStatement);
    }
    void SetCompiledStatement(int index, const RCompiledStatement& Value) { Set(index, Value); }
    // Null for a Null or Empty ID without comparing; otherwise the lowest index holding ID.
    Variant FindCompiledStatement(const Variant& ID) const;

    static int Comparer(const RCompiledStatement& Left, const RCompiledStatement& Right);
};

using TCompiledStatementsDataSource = TRecordDataSource<TCompiledStatementsList>;
