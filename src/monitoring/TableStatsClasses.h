#pragma once
// One row of MON$TABLE_STATS joined with MON$RECORD_STATS (servers 3.0 and later), its list and its
// grid data source. The record is removed when its row vanishes.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "monitoring/RecordDataSource.h"
#include "monitoring/RecordLayout.h"
#include "monitoring/RecordList.h"
#include "monitoring/StatisticsBlock.h"

struct RTableStats : RRecordCounters {
    Variant HASH;  // digest of Stat_ID and Table_Name, see TableStatsDigest; the sort key
    Variant Stat_ID;
    Variant Stat_Group;
    Variant Table_Name;
    Variant Record_Stat_ID;
    Variant TableScan;
    // record counters (RRecordCounters)
    Variant ExecutionTime;  // not filled
};

template <>
struct RecordTraits<RTableStats> {
    static const RecordLayout<RTableStats>& layout();
    static std::string key(const RTableStats& r);
};

// The lower-case hexadecimal MD5 digest of a text's ASCII form, each character above 127 counting
// as "?".
std::string AsciiMd5Hex(const std::string& utf8);

// HASH of a table-statistics row: the digest of the decimal stat ID followed by the table name when
// both are present; of the table name alone when the stat ID is absent and the name is a non-empty
// text; otherwise, and when the text cannot be built, of the empty text.
Variant TableStatsDigest(const Variant& Stat_ID, const Variant& Table_Name);

class TTableStatsList : public TSortedRecordList<RTableStats> {
public:
    TTableStatsList() : TSortedRecordList(&Comparer3) {}

    int Add(const RTableStats& TableStats) { return TRecordList::Add(TableStats); }
    RTableStats GetTableStats(int AIndex) const { return Get(AIndex); }
    bool GetTableStats(int AIndex, RTableStats& TableStats) const { return Get(AIndex, TableStats); }
    void SetTableStats(int index, const RTableStats& Value) { Set(index, Value); }

    // The record of a stat ID and table name, compared exactly (the digest is not used to find, as it
    // folds every non-ASCII character to "?"); the stat group plays no part. A Null ID is the value
    // cell's conversion error, an Empty ID counts as 0, and a missing name as the empty name. A record
    // without a stat ID is never found. Lowest index of equal keys; Null when none.
    Variant FindEx(const Variant& ID, const Variant& Grp, const Variant& Name) const;
    // FindEx for a stat ID and a table name given as text, trying the index hint first: the server
    // reports its rows in the order of the last cycle, so the record sought mostly stands where the
    // previous one was found plus one. The hint is taken only while no two records share a key, so
    // the result is FindEx's; -1 when none.
    int FindExNear(const Variant& ID, std::string_view Name, int hint) const;
    // Whether FindExNear takes its hint now (no two records share a key).
    bool HintsTaken() const
    {
        if (indexStale_) rebuildIndex();
        return !sharedKeys_;
    }

    // HASH as text, ASCII letters folded; the order the list is sorted in.
    static int Comparer3(const RTableStats& Left, const RTableStats& Right);

protected:
    void rowAdded(int index) override;
    void rowInserted(int index) override;
    void rowDeleted(int index) override;
    void rowReplaced(int index, const RTableStats& before) override;
    void rowsCleared() override;
    void rowsReordered() override;
    void rowsDeleted(const std::vector<int>& sortedIndexes, const Rows& removed) override;

private:
    struct Key {
        bool hasStatId = false;
        int64_t statId = 0;
        std::string name;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };
    static Key keyOf(const RTableStats& record);
    static bool holdsKey(const RTableStats& record, int64_t statId, std::string_view name);
    int findKey(const Key& key) const;
    void rebuildIndex() const;

    mutable std::unordered_map<Key, int, KeyHash> index_;
    mutable bool indexStale_ = false;
    mutable bool sharedKeys_ = false;  // two records hold one key: only the index gives the lowest
};

using TTableStatsDataSource = TRecordDataSource<TTableStatsList>;
