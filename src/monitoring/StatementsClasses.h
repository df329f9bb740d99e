#pragma once
// One row of MON$STATEMENTS as the monitoring window keeps it (finished ones stay as archive rows),
// its list and its grid data source.
#include "monitoring/RecordDataSource.h"
#include "monitoring/RecordLayout.h"
#include "monitoring/RecordList.h"
#include "monitoring/SharedText.h"
#include "monitoring/StatisticsBlock.h"

struct RStatement : RStatisticsBlock {
    Variant Statement_ID;  // key of the list
    Variant Attachment_ID;
    Variant Transaction_ID;  // Empty when the server gives none
    Variant Stat_ID;
    Variant State;           // TObjectState; 99 executing, 100 finished
    Variant State_Desc;
    Variant TimeStamp;       // Empty when the server gives none
    SharedText SQL_Text;
    SharedText Execution_Plan;
    SharedText Explained_Plan;
    SharedText SQL_Text2;        // one-line copies
    SharedText Execution_Plan2;
    SharedText Explained_Plan2;
    Variant Statement_Timeout;
    Variant Statement_Timer;
    Variant Compiled_Statement_ID;
    // statistics block (RStatisticsBlock)
    Variant ExecutionTime;  // days from TimeStamp to the cycle that found the row gone; 0 while live
    Variant Alarm1;         // Statement_ID while the excessive-table-scan alarm is open, else 0
    Variant Alarm2;         // Statement_ID while the slow-statement alarm is open, else 0
};

template <>
struct RecordTraits<RStatement> {
    static const RecordLayout<RStatement>& layout();
    static std::string key(const RStatement& r) { return r.Statement_ID.displayText(); }
};

class TStatementsList : public TSortedRecordList<RStatement> {
public:
    TStatementsList() : TSortedRecordList(&Comparer) { keyByWholeNumber(&RStatement::Statement_ID); }

    int Add(const RStatement& Statement) { return TRecordList::Add(Statement); }
    RStatement GetStatement(int AIndex) const { return Get(AIndex); }
    bool GetStatement(int AIndex, RStatement& Statement) const { return Get(AIndex, Statement); }
    void SetStatement(int index, const RStatement& Value) { Set(index, Value); }
    // Null for a Null or Empty ID without comparing; otherwise the lowest index holding ID.
    Variant FindStatement(const Variant& ID) const;

    static int Comparer(const RStatement& Left, const RStatement& Right);
};

using TStatementsDataSource = TRecordDataSource<TStatementsList>;
