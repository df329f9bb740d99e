#pragma once
// One row of MON$TRANSACTIONS as the monitoring window keeps it (finished ones stay as archive rows),
// its list and its grid data source.
#include <cstdint>

#include "monitoring/RecordDataSource.h"
#include "monitoring/RecordLayout.h"
#include "monitoring/RecordList.h"
#include "monitoring/StatisticsBlock.h"

struct RTransaction : RStatisticsBlock {
    Variant Transaction_ID;  // key of the list
    Variant Attachment_ID;
    Variant State;           // TObjectState
    Variant State_Desc;
    int32_t Stat_ID = 0;
    Variant TimeStamp;
    Variant Top_Transaction;
    Variant Oldest_Transaction;
    Variant Oldest_Active;
    Variant Isolation_Mode;
    Variant Isolation_Mode_Desc;
    Variant Lock_Timeout;
    Variant Read_Only;
    Variant Auto_Commit;
    Variant Auto_Undo;
    // statistics block (RStatisticsBlock)
    Variant ExecutionTime;  // days from TimeStamp to the cycle that found the row gone; 0 while live
    Variant Alarm;          // ID of the open stuck-transaction alarm, 0 when none
};

template <>
struct RecordTraits<RTransaction> {
    static const RecordLayout<RTransaction>& layout();
    static std::string key(const RTransaction& r) { return r.Transaction_ID.displayText(); }
};

class TTransactionsList : public TSortedRecordList<RTransaction> {
public:
    TTransactionsList() : TSortedRecordList(&Comparer) { keyByWholeNumber(&RTransaction::Transaction_ID); }

    int Add(const RTransaction& Transaction) { return TRecordList::Add(Transaction); }
    RTransaction GetTransaction(int AIndex) const { return Get(AIndex); }
    bool GetTransaction(int AIndex, RTransaction& Transaction) const { return Get(AIndex, Transaction); }
    void SetTransaction(int index, const RTransaction& Value) { Set(index, Value); }
    // Null for a Null or Empty ID without comparing; otherwise the lowest index holding ID.
    Variant FindTransaction(const Variant& ID) const;

    static int Comparer(const RTransaction& Left, const RTransaction& Right);
};

using TTransactionsDataSource = TRecordDataSource<TTransactionsList>;
