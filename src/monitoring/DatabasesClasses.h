#pragma once
// One row of MON$DATABASE as the monitoring window keeps it, its list and its grid data source.
#include "monitoring/RecordDataSource.h"
#include "monitoring/RecordLayout.h"
#include "monitoring/RecordList.h"
#include "monitoring/StatisticsBlock.h"

struct RDatabase : RStatisticsBlock {
    Variant Database_Name;  // key of the list
    Variant Page_Size;
    Variant Stat_ID;
    Variant ODS_Major;
    Variant ODS_Minor;
    Variant Oldest_Transaction;
    Variant Oldest_Active;
    Variant Oldest_Snapshot;
    Variant Next_Transaction;
    Variant Page_Buffers;
    Variant Sql_Dialect;
    Variant Shutdown_Mode;
    Variant Shutdown_Mode_Desc;
    Variant Sweep_Interval;
    Variant Read_Only;
    Variant Forced_Writes;
    Variant Reserve_Space;
    Variant Creation_Date;
    Variant Pages;
    Variant Backup_State;
    Variant Backup_State_Desc;
    Variant Crypt_Page;
    Variant Owner;
    Variant Sec_Database;
    Variant Crypt_State;
    Variant Crypt_State_Desc;
    Variant GUID;
    Variant File_ID;
    Variant Next_Attachment;
    Variant Next_Statement;
    Variant Replica_Mode;
    Variant Replica_Mode_Desc;
    // statistics block (RStatisticsBlock)
    Variant ExecutionTime;  // not filled
};

template <>
struct RecordTraits<RDatabase> {
    static const RecordLayout<RDatabase>& layout();
    static std::string key(const RDatabase& r) { return r.Database_Name.displayText(); }
};

class TDatabasesList : public TSortedRecordList<RDatabase> {
public:
    TDatabasesList() : TSortedRecordList(&Comparer) {}

    int Add(const RDatabase& Database) { return TRecordList::Add(Database); }
    RDatabase GetDatabase(int AIndex) const { return Get(AIndex); }
    bool GetDatabase(int AIndex, RDatabase& Database) const { return Get(AIndex, Database); }
    void SetDatabase(int index, const RDatabase& Value) { Set(index, Value); }
    // Linear: the first record whose Database_Name equals Name; the comparer plays no part.
    Variant FindDatabase(const Variant& Name) const;

    // Database_Name as text, ASCII letters folded.
    static int Comparer(const RDatabase& Left, const RDatabase& Right);
};

using TDatabasesDataSource = TRecordDataSource<TDatabasesList>;
