/*
 * Describes table-statistics records to the grid, computes the digest they are sorted by, and
 * finds a record by stat ID and table name. Sorting and searching are separate: the list is
 * ordered by HASH, while searches go through a hash map from key to row index. The row hooks
 * either keep that map in step with the list or mark it stale, and the next search rebuilds it, so
 * a search must check for staleness before it reads the map or the shared-key flag.
 */
#include "monitoring/TableStatsClasses.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QString>

const RecordLayout<RTableStats>& RecordTraits<RTableStats>::layout()
{
    static const RecordLayout<RTableStats> layout(LayoutBuilder<RTableStats>()
        .value("HASH", kNoColumn, &RTableStats::HASH)
        .value("Stat_ID", kNoColumn, &RTableStats::Stat_ID)
        .value("Stat_Group", kNoColumn, &RTableStats::Stat_Group)
        .value("Table_Name", 0, &RTableStats::Table_Name)
        .value("Record_Stat_ID", kNoColumn, &RTableStats::Record_Stat_ID)
        .value("TableScan", 1, &RTableStats::TableScan)
        .recordCounters(2)
        .value("ExecutionTime", kNoColumn, &RTableStats::ExecutionTime)
        .take());
    return layout;
}

std::string RecordTraits<RTableStats>::key(const RTableStats& r)
{
    // The comma keeps stat ID 1 with table "2T" apart from stat ID 12 with table "T".
    return r.Stat_ID.displayText() + "," + r.Table_Name.displayText();
}

std::string AsciiMd5Hex(const std::string& utf8)
{
    const QString text = QString::fromStdString(utf8);
    QByteArray ascii;
    ascii.reserve(text.size());
    // Runs over UTF-16 units, so "é" becomes one "?" and a character stored as a surrogate pair
    // becomes two.
    for (QChar c : text) ascii.append(c.unicode() > 127 ? '?' : static_cast<char>(c.unicode()));
    return QCryptographicHash::hash(ascii, QCryptographicHash::Md5).toHex().toStdString();
}

Variant TableStatsDigest(const Variant& Stat_ID, const Variant& Table_Name)
{
    try {
        if (!Stat_ID.isNullOrEmpty() && !Table_Name.isNullOrEmpty())
            return Variant(AsciiMd5Hex(std::to_string(Stat_ID.toInt64()) + Table_Name.toString()));
        if (Stat_ID.isNullOrEmpty() && Table_Name.isText() && !Table_Name.toString().empty())
            return Variant(AsciiMd5Hex(Table_Name.toString()));
    } catch (const VariantError&) {
    }
    // Reached when the name is missing or unusable, and also when a conversion above threw.
    return Variant(AsciiMd5Hex(std::string()));
}

int TTableStatsList::Comparer3(const RTableStats& Left, const RTableStats& Right)
{
    return CompareTextKeys(Left.HASH, Right.HASH);
}

size_t TTableStatsList::KeyHash::operator()(const Key& k) const
{
    const size_t h = std::hash<std::string>()(k.name);
    return h ^ (std::hash<int64_t>()(k.statId) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)) ^ (k.hasStatId ? 1 : 0);
}

TTableStatsList::Key TTableStatsList::keyOf(const RTableStats& record)
{
    Key key;
    // A stat ID that cannot be converted leaves hasStatId false, which keeps the record out of the
    // index just like one without an ID.
    if (!record.Stat_ID.isNullOrEmpty()) {
        try {
            key.statId = record.Stat_ID.toInt64();
            key.hasStatId = true;
        } catch (const VariantError&) {
        }
    }
    if (!record.Table_Name.isNullOrEmpty()) key.name = record.Table_Name.toString();
    return key;
}

Variant TTableStatsList::FindEx(const Variant& ID, const Variant& /*Grp*/, const Variant& Name) const
{
    Key key;
    key.statId = ID.toInt64();  // a Null ID fails here, as the digest of the text would
    key.hasStatId = true;
    if (!Name.isNullOrEmpty()) key.name = Name.toString();
    return FoundIndex(findKey(key));
}

int TTableStatsList::FindExNear(const Variant& ID, std::string_view Name, int hint) const
{
    const int64_t statId = ID.toInt64();  // fails for a Null ID, as FindEx does
    // Must precede the hint test, because sharedKeys_ is only up to date once the index is.
    if (indexStale_) rebuildIndex();
    // After a hit at row 7 the caller passes 8, and a match there avoids building a Key. A hint
    // out of range, such as -1, falls through to the index.
    if (!sharedKeys_ && hint >= 0 && hint < Count() && holdsKey(At(hint), statId, Name)) return hint;
    Key key;
    key.statId = statId;
    key.hasStatId = true;
    key.name = Name;
    return findKey(key);
}

bool TTableStatsList::holdsKey(const RTableStats& record, int64_t statId, std::string_view name)
{
    if (record.Stat_ID.isNullOrEmpty()) return false;
    try {
        if (record.Stat_ID.toInt64() != statId) return false;
    } catch (const VariantError&) {
        return false;
    }
    // Follows keyOf in treating a missing name as the empty one, so an accepted hint is the row
    // the index would give.
    if (record.Table_Name.isNullOrEmpty()) return name.empty();
    if (record.Table_Name.isText()) return record.Table_Name.textView() == name;
    return record.Table_Name.toString() == name;
}

int TTableStatsList::findKey(const Key& key) const
{
    if (indexStale_) rebuildIndex();
    const auto it = index_.find(key);
    return it == index_.end() ? -1 : it->second;
}

void TTableStatsList::rebuildIndex() const
{
    index_.clear();
    sharedKeys_ = false;
    index_.reserve(static_cast<size_t>(Count()));
    for (int i = 0; i < Count(); ++i) {
        Key key = keyOf(At(i));
        if (key.hasStatId && !index_.emplace(std::move(key), i).second) sharedKeys_ = true;  // keeps the lowest
    }
    indexStale_ = false;
}

void TTableStatsList::rowAdded(int index)
{
    TSortedRecordList::rowAdded(index);
    // A stale index is left alone, as the rebuild will read the new row too.
    if (indexStale_) return;
    Key key = keyOf(At(index));
    if (key.hasStatId && !index_.emplace(std::move(key), index).second) sharedKeys_ = true;
}

void TTableStatsList::rowInserted(int index)
{
    TSortedRecordList::rowInserted(index);
    // Rows behind the new one move up, so their stored indexes no longer hold; several insertions
    // in a row cost a single rebuild.
    indexStale_ = true;
}

void TTableStatsList::rowDeleted(int index)
{
    TSortedRecordList::rowDeleted(index);
    indexStale_ = true;
}

void TTableStatsList::rowReplaced(int index, const RTableStats& before)
{
    TSortedRecordList::rowReplaced(index, before);
    // Replacing a row with new counters but the same stat ID and name keeps its index entry valid.
    if (!(keyOf(before) == keyOf(At(index)))) indexStale_ = true;
}

void TTableStatsList::rowsCleared()
{
    TSortedRecordList::rowsCleared();
    index_.clear();
    // An empty map describes an empty list exactly, so no rebuild is due even if one was pending.
    indexStale_ = false;
    sharedKeys_ = false;
}

void TTableStatsList::rowsReordered()
{
    TSortedRecordList::rowsReordered();
    indexStale_ = true;
}

// Many rows vanish at once when objects come and go: the index loses their keys and the others
// move down by the rows removed before them, rather than being built anew from every record.
void TTableStatsList::rowsDeleted(const std::vector<int>& sortedIndexes, const Rows& removed)
{
    // With two records of one key the index holds the lower: which one takes over needs the rebuild.
    if (indexStale_ || sharedKeys_) {
        indexStale_ = true;
        return;
    }
    // Erasing by key is exact here because no two records share one. It comes before the shift so
    // that only surviving rows are renumbered.
    for (const Row& row : removed) {
        const Key key = keyOf(*row);
        if (key.hasStatId) index_.erase(key);
    }
    for (auto& entry : index_) {
        // Counts the removed rows below this one, which needs ascending indexes from before the
        // deletion: with 2 and 5 removed, row 3 becomes 2 and row 7 becomes 5.
        const auto before = std::lower_bound(sortedIndexes.begin(), sortedIndexes.end(), entry.second);
        entry.second -= static_cast<int>(before - sortedIndexes.begin());
    }
}
