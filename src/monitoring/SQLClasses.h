#pragma once
// Statistics per SQL text and client host, kept over the whole monitoring time, with the list's
// key index.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "monitoring/RecordDataSource.h"
#include "monitoring/RecordLayout.h"
#include "monitoring/RecordList.h"
#include "monitoring/SharedText.h"

struct RSQL {
    Variant Executions;
    Variant Last_ExecutionTime;
    Variant Save_ExecutionTime;
    Variant Avg_ExecutionTime;
    Variant Tot_ExecutionTime;
    SharedText SQL_Text;
    SharedText SQL_Text2;
    SharedText Execution_Plan;
    SharedText Execution_Plan2;
    SharedText Explained_Plan;
    SharedText Explained_Plan2;
    Variant RemoteHost;  // Null when the attachment was not listed, empty text when it had no host
    Variant Save_Reads;
    Variant Save_Writes;
    Variant Save_Fetches;
    Variant Save_Marks;
    Variant Save_Used;
    Variant Save_Allocated;
    Variant Reads;
    Variant Writes;
    Variant Fetches;
    Variant Marks;
    Variant Used;
    Variant Allocated;
    Variant TableScan;
    Variant CacheHitRatio;
    bool Finished = false;
    bool UpdateTime = false;
    Variant Save_Record_Seq_Reads;
    Variant Save_Record_Idx_Reads;
    Variant Save_Record_Inserts;
    Variant Save_Record_Updates;
    Variant Save_Record_Deletes;
    Variant Save_Record_Backouts;
    Variant Save_Record_Purges;
    Variant Save_Record_Expunges;
    Variant Save_Record_Locks;
    Variant Save_Record_Waits;
    Variant Save_Record_Conflicts;
    Variant Save_Backversion_Reads;
    Variant Save_Fragment_Reads;
    Variant Save_Record_Rpt_Reads;
    Variant Save_Record_IMGC;
    Variant Record_Seq_Reads;
    Variant Record_Idx_Reads;
    Variant Record_Inserts;
    Variant Record_Updates;
    Variant Record_Deletes;
    Variant Record_Backouts;
    Variant Record_Purges;
    Variant Record_Expunges;
    Variant Record_Locks;
    Variant Record_Waits;
    Variant Record_Conflicts;
    Variant Backversion_Reads;
    Variant Fragment_Reads;
    Variant Record_Rpt_Reads;
    Variant Record_IMGC;
    Variant Avg_Record_Seq_Reads;
    Variant Avg_Record_Idx_Reads;
    Variant Avg_Record_Inserts;
    Variant Avg_Record_Updates;
    Variant Avg_Record_Deletes;
    Variant Avg_Record_Backouts;
    Variant Avg_Record_Purges;
    Variant Avg_Record_Expunges;
    Variant Avg_Record_Locks;
    Variant Avg_Record_Waits;
    Variant Avg_Record_Conflicts;
    Variant Avg_Backversion_Reads;
    Variant Avg_Fragment_Reads;
    Variant Avg_Record_Rpt_Reads;
    Variant Avg_Record_IMGC;
};

// The value of the SQL list's key index: the entry's position in the list.
struct RSQLDict {
    int64_t GenericID = 0;
};

// The key text of an SQL entry: the SQL text alone for a Null host, otherwise the text, "_" and the
// host (an Empty host gives the text followed by "_"). Case and blanks count.
std::string SQLKeyText(const std::string& SQL_Text, const Variant& RemoteHost);

template <>
struct RecordTraits<RSQL> {
    static const RecordLayout<RSQL>& layout();
    static std::string key(const RSQL& r) { return SQLKeyText(r.SQL_Text, r.RemoteHost); }
};

// Entries are found through a dictionary of their key texts. The dictionary follows every change of
// the list, so inserting or deleting (which nothing does while a window lives) cannot leave it
// pointing at old positions.
class TSQLList : public TRecordList<RSQL> {
public:
    // Refuses a key already present with DuplicateKeyError before anything is appended.
    int Add(const RSQL& SQL) { return TRecordList::Add(SQL); }
    RSQL GetSQL(int AIndex) const { return Get(AIndex); }
    bool GetSQL(int AIndex, RSQL& SQL) const { return Get(AIndex, SQL); }
    void SetSQL(int index, const RSQL& Value) { Set(index, Value); }
    // The entry's index as an integer value cell, Null when the key is not present.
    Variant FindSQL(const std::string& SQL_Text, const Variant& RemoteHost) const;

protected:
    void checkNewRow(const RSQL& record, int replacing) override;
    void rowAdded(int index) override;
    void rowInserted(int index) override;
    void rowDeleted(int index) override;
    void rowReplaced(int index, const RSQL& before) override;
    void rowsCleared() override;
    void rowsReordered() override;

private:
    void rebuildDictionary();

    std::unordered_map<std::string, RSQLDict> FDictList;
};

using TSQLDataSource = TRecordDataSource<TSQLList>;
