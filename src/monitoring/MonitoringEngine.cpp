/*
 * Monitors one Firebird database: SetUp reads the profile, connects, detects the server version
 * and loads the lists once, and DataRefresh then merges a new snapshot into them in each cycle.
 * The refresh of a table finds the record of a fetched row, compares the fields listed in tables_,
 * and writes back only records that differ. The key lists of the last and the current cycle show
 * which objects are gone. Databases are refreshed first because the transaction alarms need their
 * next transaction number. Bind wires helpers, lists and field tables together and must run again
 * when the version or the look-up lists change.
 */
#include "monitoring/MonitoringEngine.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "monitoring/MonitoringFormat.h"
#include "monitoring/MonitoringSQLStatistics.h"
#include "platform/Clock.h"
#include "platform/LogSink.h"
#include "platform/MemoryStatus.h"
#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "shell/PasswordCrypt.h"
#include "shell/XMLDocument.h"
#include "shell/ZVK_Common.h"

namespace {

const char* const kExecuting = "EXECUTING";
const char* const kFinished = "FINISHED";
// The refresh sets these two states itself. RefreshStatements takes a state below kStateFinished
// as still running when it looks for slow statements, so the finished code has to stay the larger
// one.
constexpr int kStateExecuting = 99;
constexpr int kStateFinished = 100;
constexpr double kMsPerDay = 86400000.0;

const char* const rsTooLittleMemory = "Es ist zuwenig Speicher im RAM vorhanden!";
const char* const rsDatabaseFileNotOpened = "Die Datenbankdatei %s konnte nicht geöffnet werden!";

// The access goes through at(), so a column the row does not have raises an exception instead of
// reading past the row's end.
const Variant& column(const FbRow& row, int index) { return row.at(static_cast<size_t>(index)); }
// Null and empty both count as 0, which lets sums and comparisons take a missing counter without a
// test of their own.
int64_t integerOf(const Variant& v) { return v.isNullOrEmpty() ? 0 : v.toInt64(); }
bool present(const Variant& v) { return !v.isNullOrEmpty(); }

// Both arguments are day numbers, so half a day gives 43200000. The result is negative when the
// first argument is the earlier one.
int64_t msBetween(double later, double earlier) { return std::llround((later - earlier) * kMsPerDay); }

std::string replaceFirst(std::string text, const std::string& what, const std::string& with)
{
    const auto at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

// How a refreshed field's column is read before it is compared and copied.
enum class Reading {
    AsIs,
    TextOrEmpty,     // a text column the converter reads as "" when NULL
    CodeText,        // the field holds the look-up text of the column's code
    CodeTextOrZero,  // the same, a NULL code reading as code 0
};

// Which derived value a field feeds.
enum class Feeds { Nothing, TableScan, CacheHitRatio };

// One entry ties a record member to the query column it is refreshed from. The same entry serves
// the quick comparison in AnyFieldChanged and the copying in ApplyChangedFields, so the two agree
// on what counts as a change.
template <class R>
struct RefreshedField {
    Variant R::*field;
    int column;
    Variant R::*text = nullptr;  // code fields: the text field set from the look-up list
    // Not owned: it points into Lookups or at the shared empty list of listOr. The field tables
    // must therefore be built anew after the look-up lists have been loaded.
    const std::vector<std::string>* lookup = nullptr;
    Reading reading = Reading::AsIs;
    Feeds feeds = Feeds::Nothing;
    // Keeps a change of the state apart from other changes. RefreshStatements takes a change in
    // another field as a sign that the statement is working, which a changed state alone is not.
    bool isState = false;
};

template <class R>
using FieldTable = std::vector<RefreshedField<R>>;

// Gathered over all fields of one row. The two input flags let RecomputeDerived leave a percentage
// alone when none of its counters moved.
struct Changes {
    bool any = false;
    bool otherThanState = false;
    bool tableScanInput = false;
    bool cacheHitInput = false;
};

// The empty list is static, so its address stays valid in the field tables that store it. The
// returned reference otherwise points into the optional, which must outlive its user.
const std::vector<std::string>& listOr(const std::optional<std::vector<std::string>>& list)
{
    static const std::vector<std::string> none;
    return list ? *list : none;
}

// For a NULL code the two look-up readings part: CodeText leaves the field Null, while
// CodeTextOrZero gives the text that belongs to code 0. AsIs hands back a copy of the column.
template <class R>
Variant columnReading(const RefreshedField<R>& f, const FbRow& row)
{
    const Variant& v = column(row, f.column);
    switch (f.reading) {
    case Reading::AsIs: return v;
    case Reading::TextOrEmpty: return v.isNullOrEmpty() ? Variant(std::string()) : Variant(v.toString());
    case Reading::CodeText: return v.isNullOrEmpty() ? Variant() : Variant(LookupText(*f.lookup, v));
    case Reading::CodeTextOrZero: return Variant(LookupText(*f.lookup, Variant::fromInt64(integerOf(v))));
    }
    return v;
}

// The value cells' equality, with the counters' common case of two whole numbers settled at once.
bool sameValue(const Variant& a, const Variant& b)
{
    // Two whole numbers are compared as integers. Any other pairing is left to the equality of
    // Variant.
    if (a.isWholeNumber() && b.isWholeNumber()) return a.toInt64() == b.toInt64();
    return a == b;
}

// Whether a field read through a look-up list holds what its column reads as, compared in place
// when the code names an entry of the list: every cycle asks it of every attachment.
template <class R>
bool sameLookedUpText(const Variant& stored, const RefreshedField<R>& f, const FbRow& row)
{
    const Variant& code = column(row, f.column);
    // The shortcut covers a whole-number code, or a NULL one where NULL means code 0, against a
    // stored text or an empty value. Plain text columns and other kinds of cell take the general
    // comparison below.
    const bool entryOfList =
        (f.reading == Reading::CodeTextOrZero || (f.reading == Reading::CodeText && !code.isNullOrEmpty())) &&
        (code.isNullOrEmpty() || code.isWholeNumber()) && (stored.isText() || stored.isEmpty());
    if (entryOfList) {
        const int64_t c = code.isNullOrEmpty() ? 0 : code.wholeNumber();
        // The sign is tested before the cast, since a negative code would otherwise become a huge
        // index. In a list of five entries code 2 is compared with entry 2 in place; code 7 falls
        // through, and LookupText decides what it reads as.
        if (c >= 0 && static_cast<uint64_t>(c) < f.lookup->size())
            return (stored.isEmpty() ? std::string_view() : stored.textView()) == (*f.lookup)[static_cast<size_t>(c)];
    }
    return sameValue(stored, columnReading(f, row));
}

// Whether some refreshed field differs from its column, read from the stored record itself: most
// rows are unchanged in a cycle, and they then cost neither a record copy nor a column copy.
template <class R>
bool AnyFieldChanged(const R& rec, const FbRow& row, const FieldTable<R>& fields)
{
    for (const auto& f : fields) {
        // The first difference ends the walk. The readings have to match those of
        // ApplyChangedFields: a difference seen only there would be missed, since callers skip the
        // copy when this returns false.
        if (f.reading == Reading::AsIs ? !sameValue(rec.*f.field, column(row, f.column))
                                       : !sameLookedUpText(rec.*f.field, f, row))
            return true;
    }
    return false;
}

// Compares every refreshed field with its column and copies the changed ones into rec.
template <class R>
Changes ApplyChangedFields(R& rec, const FbRow& row, const FieldTable<R>& fields)
{
    Changes c;
    for (const auto& f : fields) {
        Variant value = columnReading(f, row);
        if (sameValue(rec.*f.field, value)) continue;
        c.any = true;
        // The state may change without setting this flag; any other field sets it.
        if (!f.isState) c.otherThanState = true;
        if (f.feeds == Feeds::TableScan) c.tableScanInput = true;
        if (f.feeds == Feeds::CacheHitRatio) c.cacheHitInput = true;
        // The text is looked up before the value is moved into the field. In the reverse order the
        // look-up would read a moved-from value.
        if (f.text) rec.*f.text = Variant(LookupText(*f.lookup, value));
        rec.*f.field = std::move(value);
    }
    return c;
}

// With 10 sequential and 30 indexed reads the result is 25.0. Without any record read it is 0,
// which also avoids the division by zero. It is a template because table statistics use it as well
// as the records with a full statistics block.
template <class R>
void RecomputeTableScan(R& r)
{
    const double seq = DisplayNumber(r.Record_Seq_Reads);
    const double sum = seq + DisplayNumber(r.Record_Idx_Reads);
    r.TableScan = sum != 0.0 ? seq / sum * 100.0 : 0.0;
}

// With 50 page reads for 200 fetches the ratio is 75.0: three of four fetches needed no read.
void RecomputeCacheHitRatio(RStatisticsBlock& r)
{
    const double fetches = DisplayNumber(r.Fetches);
    r.CacheHitRatio = fetches != 0.0 ? (1.0 - DisplayNumber(r.Reads) / fetches) * 100.0 : 0.0;
}

// Must follow ApplyChangedFields, because the percentages are computed from the counters now in
// the record and not from the fetched row.
template <class R>
void RecomputeDerived(R& r, const Changes& c)
{
    if (c.tableScanInput) RecomputeTableScan(r);
    if (c.cacheHitInput) RecomputeCacheHitRatio(r);
}

// The record counters from Record_Seq_Reads on, first at column first.
template <class R>
void AddRecordCounters(FieldTable<R>& t, int first, bool from30, bool from40)
{
    // The array order is the column order of the queries: base[i] is read from column first + i.
    // Moving an entry would refresh a counter from its neighbour's column.
    Variant R::*const base[] = {&R::Record_Seq_Reads, &R::Record_Idx_Reads, &R::Record_Inserts,
                                &R::Record_Updates,   &R::Record_Deletes,   &R::Record_Backouts,
                                &R::Record_Purges,    &R::Record_Expunges};
    // Only the first two entries, sequential and indexed reads, feed TableScan.
    for (int i = 0; i < 8; ++i) t.push_back({base[i], first + i, nullptr, nullptr, Reading::AsIs, i < 2 ? Feeds::TableScan : Feeds::Nothing});
    if (!from30) return;
    // These follow the eight base counters directly. With first at 4, as for table statistics,
    // Record_Seq_Reads is column 4, Record_Locks is column 12 and Record_IMGC is column 18.
    Variant R::*const later[] = {&R::Record_Locks,      &R::Record_Waits,     &R::Record_Conflicts,
                                 &R::Backversion_Reads, &R::Fragment_Reads,   &R::Record_Rpt_Reads};
    for (int i = 0; i < 6; ++i) t.push_back({later[i], first + 8 + i});
    if (from40) t.push_back({&R::Record_IMGC, first + 14});
}

// The statistics block of a query from its start column s.
template <class R>
void AddStatistics(FieldTable<R>& t, int s, bool from30, bool from40)
{
    // The block takes columns s to s + 5 for page and memory figures and goes on with the record
    // counters at s + 8; the two columns between are not compared. Reads and Fetches are marked
    // because CacheHitRatio is computed from them.
    t.push_back({&R::Reads, s, nullptr, nullptr, Reading::AsIs, Feeds::CacheHitRatio});
    t.push_back({&R::Writes, s + 1});
    t.push_back({&R::Fetches, s + 2, nullptr, nullptr, Reading::AsIs, Feeds::CacheHitRatio});
    t.push_back({&R::Marks, s + 3});
    t.push_back({&R::Used, s + 4});
    t.push_back({&R::Allocated, s + 5});
    AddRecordCounters(t, s + 8, from30, from40);
}

// The fields only 3.0 and later report, set to 0 on the write-back of a 2.5 row.
void ZeroCountersOf30(RRecordCounters& r)
{
    r.Record_Locks = r.Record_Waits = r.Record_Conflicts = r.Backversion_Reads = r.Fragment_Reads =
        r.Record_Rpt_Reads = r.Record_IMGC = 0;
}

// The keys of a key list as a set: open addressing over the keys' positions, so that a list of
// 100,000 keys costs two arrays rather than a node per key. The key list must stay as it is
// while the set is used.
template <class K>
class KeySet {
public:
    // The capacity is a power of two, so the mask can wrap an index without a division, and at
    // least twice the number of keys, so free slots remain. The probing loops depend on that: a
    // free slot is what ends them for a key that is not held. For 100,000 keys there are 262144
    // slots.
    explicit KeySet(const std::vector<K>& keys) : keys_(keys)
    {
        size_t capacity = 16;
        while (capacity < keys.size() * 2) capacity <<= 1;
        slots_.assign(capacity, 0);
        mask_ = capacity - 1;
        for (size_t i = 0; i < keys.size(); ++i) insert(i);
    }
    bool contains(const K& key) const
    {
        // Starts at the key's own slot and walks on, wrapping at the end of the table. A free slot
        // proves the key absent, as insert would have used that slot.
        for (size_t s = slotOf(key);; s = (s + 1) & mask_) {
            const uint32_t held = slots_[s];
            if (held == 0) return false;
            if (keys_[held - 1] == key) return true;
        }
    }

private:
    size_t slotOf(const K& key) const
    {
        // The mix spreads sequential IDs and similar texts over the whole table.
        uint64_t h = static_cast<uint64_t>(std::hash<K>{}(key));
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        return static_cast<size_t>(h) & mask_;
    }
    void insert(size_t position)
    {
        // Probes in the same order as contains, which is what makes the stored keys findable.
        for (size_t s = slotOf(keys_[position]);; s = (s + 1) & mask_) {
            uint32_t& held = slots_[s];
            if (held == 0) {
                held = static_cast<uint32_t>(position + 1);
                return;
            }
            // A key that occurs twice keeps its first position and takes one slot.
            if (keys_[held - 1] == keys_[position]) return;
        }
    }

    const std::vector<K>& keys_;
    std::vector<uint32_t> slots_;  // position + 1 of a key, 0 for a free slot
    size_t mask_ = 0;
};

// The vanished keys of a member: none unless the key set changed (other lengths, or a current key
// the last list lacks); then every last key that the current list lacks, in the last list's order.
template <class K>
std::vector<K> VanishedKeys(const std::vector<K>& last, const std::vector<K>& current)
{
    // The server mostly reports the same objects in the same order: one walk settles that case
    // without hashing every key.
    if (last == current) return {};
    // A key standing at the same place in both lists is in both: only the others are looked up.
    const auto samePlace = [&](size_t i) { return i < last.size() && i < current.size() && last[i] == current[i]; };
    // Last keys 1, 2, 3 and current keys 1, 3, 4 have equal lengths, so the loop looks for a
    // current key the last list lacks and finds 4. The second walk then reports 2, while 3 is
    // found in the current set although it moved.
    bool changed = last.size() != current.size();
    if (!changed) {
        const KeySet<K> before(last);
        for (size_t i = 0; i < current.size() && !changed; ++i)
            if (!samePlace(i) && !before.contains(current[i])) changed = true;
    }
    std::vector<K> gone;
    if (!changed) return gone;
    // Built only once a change is certain, so a mere reordering costs one set and not two.
    const KeySet<K> now(current);
    for (size_t i = 0; i < last.size(); ++i)
        if (!samePlace(i) && !now.contains(last[i])) gone.push_back(last[i]);
    return gone;
}

// The list's find of a row's ID, trying first the index after the last row found: the server
// reports its rows in key order, mostly the rows of the last cycle, so the record sought mostly
// stands there and two neighbours settle what the binary search would find (the lowest index
// holding the key) without it wandering through the records.
template <class List, class R>
Variant FindNear(const List& list, const Variant& id, Variant R::*key, int& next)
{
    // The hint can be used only on an ordered list, since the neighbour test says nothing about
    // duplicates elsewhere in an unordered one. An index past the end, as after the last record,
    // goes to the normal search.
    if (!id.isNullOrEmpty() && list.IsOrdered() && next >= 0 && next < list.Count()) {
        // A key that cannot be compared as a number raises VariantError here. The hint is then
        // dropped and the normal find below decides.
        try {
            const auto holds = [&](int i) { return CompareNumericKeys(list.At(i).*key, id) == 0; };
            // The record before must hold another key, or this would not be the lowest index. For
            // keys 10, 20, 20, 30 and next at 2, a search for 20 fails the second test and the
            // normal find gives index 1. On success the current index is returned and next moves
            // past it.
            if (holds(next) && (next == 0 || !holds(next - 1))) return Variant(next++);
        } catch (const VariantError&) {
        }
    }
    R templ{};
    templ.*key = id;
    const Variant found = id.isNullOrEmpty() ? Variant::null() : FoundIndex(list.FindIndex(templ));
    // Next moves only on a hit. A row that is not in the list yet leaves it in place, so the
    // following row is still tried where it most likely stands.
    if (!found.isNull()) next = found.toInt() + 1;
    return found;
}

// Stores a record back without touching the list's Modified flag.
template <class List, class R>
void StoreKeepingModified(List& list, int index, const R& rec)
{
    // The mark is read before Set and put back after it, so storing an alarm number neither sets
    // nor clears it. The refreshes use this where only the alarm link of a record changes.
    const bool modified = list.Modified();
    list.Set(index, rec);
    list.SetModified(modified);
}

// The stat ID and group part of a table-statistics key ("12,2,"), written to numbers.
std::string_view TableStatsKeyHead(const Variant& statId, const Variant& group, char (&numbers)[48])
{
    // A 64-bit integer takes at most 20 characters with its sign, so two numbers and two commas
    // need at most 42 of the 48. The returned view points into the caller's buffer and is valid
    // only as long as that buffer.
    char* end = std::to_chars(numbers, numbers + 20, statId.toInt64()).ptr;
    *end++ = ',';
    end = std::to_chars(end, numbers + 41, integerOf(group)).ptr;
    *end++ = ',';
    return {numbers, static_cast<size_t>(end - numbers)};
}

std::string JoinedKey(std::string_view head, std::string_view name)
{
    // The length is reserved up front, so joining the two parts needs one allocation at most.
    std::string key;
    key.reserve(head.size() + name.size());
    key.append(head);
    key += name;
    return key;
}

std::string TableStatsKey(const Variant& statId, const Variant& group, std::string_view name)
{
    char numbers[48];
    return JoinedKey(TableStatsKeyHead(statId, group, numbers), name);
}

// Puts the key of a table-statistics row at keys[at] (appended at the end), leaving a key that is
// there already as it is: the server mostly reports the same rows in the same order, and 100,000
// keys made anew and compared twice each cycle were a good part of its cost. Whether keys changed.
bool PutTableStatsKey(std::vector<std::string>& keys, size_t at, const Variant& statId, const Variant& group,
                      std::string_view name)
{
    char numbers[48];
    const std::string_view head = TableStatsKeyHead(statId, group, numbers);
    if (at < keys.size()) {
        std::string& key = keys[at];
        const std::string_view was = key;
        // The lengths are compared first, then the head, then the name, without building the new
        // key. For head "12,2," and name "EMP" a stored "12,2,EMP" is left alone and false is
        // returned.
        if (was.size() == head.size() + name.size() && was.substr(0, head.size()) == head &&
            was.substr(head.size()) == name)
            return false;
        // Overwriting in place lets the string use the storage it already has.
        key.assign(head);
        key += name;
        return true;
    }
    keys.push_back(JoinedKey(head, name));
    return true;
}

// Stat ID and table name back from a key text: the name follows the second comma.
bool ParseTableStatsKey(const std::string& key, int64_t& statId, std::string& name)
{
    // Only the first two commas separate, so a table name may hold commas itself: "12,2,A,B" gives
    // stat ID 12 and the name "A,B". The group between them is not needed by the caller.
    const auto first = key.find(',');
    if (first == std::string::npos) return false;
    const auto second = key.find(',', first + 1);
    if (second == std::string::npos) return false;
    try {
        // stoll throws when the text holds no number or one out of range. Either makes the key
        // unreadable and the result false, and the caller passes over it.
        statId = std::stoll(key.substr(0, first));
    } catch (...) {
        return false;
    }
    name = key.substr(second + 1);
    return true;
}

// The major number, a decimal separator and the minor number read as one number: 13 and 1 give 13.1.
double OdsNumber(int64_t major, int64_t minor)
{
    // Dividing by ten until the value is below 1 puts all digits behind the separator: minor 12
    // becomes 1.2 and then 0.12, so 13 and 12 give 13.12. A negative minor number counts as 0.
    double fraction = static_cast<double>(minor < 0 ? 0 : minor);
    while (fraction >= 1.0) fraction /= 10.0;
    return static_cast<double>(major) + fraction;
}

std::string FormatFBVersionLabel(const std::string& FBV, double ODS)
{
    char buf[256];
    // snprintf writes within the buffer, so a very long version text is cut rather than
    // overrunning it. The ODS number is rounded to one decimal.
    std::snprintf(buf, sizeof buf, "Firebird %s ODS %.1f", FBV.c_str(), ODS);
    return buf;
}

// A compact copy of what the refresh compares of one table-statistics record, kept by list index:
// of 100,000 rows most change in no cycle, and comparing them against this copy spares reading the
// large records. It stands for the record only while the list holds the very row it was taken
// from; holding that row keeps its storage from coming back as another row.
struct TableStatsShadow {
    std::shared_ptr<const RTableStats> row;
    bool keyed = false;  // the record's stat ID is a whole number and its table name a text or none
    int64_t statId = 0;
    std::string name;
    bool whole = false;  // every compared counter of the record is a whole number
    // AddRecordCounters yields at most 8 + 6 + 1 fields, which fills this exactly; before 4.0 the
    // last place stays unused. ShadowOf gives up the counter copy when there are more fields than
    // places.
    std::array<int64_t, 15> counters{};
};

TableStatsShadow ShadowOf(std::shared_ptr<const RTableStats> row, const FieldTable<RTableStats>& fields)
{
    TableStatsShadow s;
    const RTableStats& r = *row;
    // Only a whole-number stat ID and a text or missing name can be compared exactly in
    // MatchesShadow. A record with another kind of key gets a shadow that matches nothing, and its
    // row takes the full path.
    s.keyed = r.Stat_ID.isWholeNumber() && (r.Table_Name.isNullOrEmpty() || r.Table_Name.isText());
    if (s.keyed) {
        s.statId = r.Stat_ID.toInt64();
        if (!r.Table_Name.isNullOrEmpty()) s.name = r.Table_Name.toString();
    }
    // One counter that is Null or no whole number ends the copy and leaves whole false. The values
    // already copied are then not used.
    s.whole = fields.size() <= s.counters.size();
    for (size_t k = 0; s.whole && k < fields.size(); ++k) {
        const Variant& v = r.*fields[k].field;
        if (!v.isWholeNumber()) s.whole = false;
        else s.counters[k] = v.toInt64();
    }
    s.row = std::move(row);
    return s;
}

// Whether the row holds the shadowed record's key and counters, every value a whole number: then
// the list's hinted find gives this record and no refreshed field differs.
bool MatchesShadow(const TableStatsShadow& s, const Variant& statId, std::string_view name, const FbRow& row,
                   const FieldTable<RTableStats>& fields)
{
    // The cheap tests come first, so a row of another record is refused before any counter is
    // read.
    if (!s.keyed || !s.whole || !statId.isWholeNumber() || s.statId != statId.toInt64() || s.name != name) return false;
    for (size_t k = 0; k < fields.size(); ++k) {
        const Variant& v = column(row, fields[k].column);
        // A Null column refuses the match even where the shadow holds 0. The row then goes through
        // AnyFieldChanged, which can tell the two apart.
        if (!v.isWholeNumber() || v.toInt64() != s.counters[k]) return false;
    }
    return true;
}

// Of thousands of rows the refresh reads each once and mostly only compares it: it waits on memory,
// not on work. Asking for the row a few ahead, and for what it is compared with, lets those reads
// overlap.
constexpr size_t kPrefetchAhead = 4;

void PrefetchBytes(const void* at, size_t bytes)
{
    // Asks once per 64 bytes. A prefetch is only a hint to the processor: it changes no value, and
    // the results are the same without it.
    const char* p = static_cast<const char*>(at);
    for (size_t b = 0; b < bytes; b += 64) __builtin_prefetch(p + b);
}

void PrefetchRowAhead(const std::vector<FbRow>& rows, size_t r)
{
    if (r + kPrefetchAhead < rows.size()) {
        const FbRow& ahead = rows[r + kPrefetchAhead];
        PrefetchBytes(ahead.data(), ahead.size() * sizeof(Variant));
    }
}

void PrefetchAhead(const std::vector<FbRow>& rows, size_t r, const std::vector<TableStatsShadow>& shadows, int next)
{
    PrefetchRowAhead(rows, r);
    const size_t s = static_cast<size_t>(next) + kPrefetchAhead;
    // The sign of next is tested together with the bound, as a negative value would have wrapped
    // around in the cast above.
    if (next >= 0 && s < shadows.size()) PrefetchBytes(&shadows[s], sizeof(TableStatsShadow));
}

// The shadows of the records left after the sorted indexes were deleted.
void DropShadows(std::vector<TableStatsShadow>& shadows, const std::vector<int>& sortedGone)
{
    // Closes the gaps in one pass: with five shadows and indexes 1 and 3 gone, entries 0, 2 and 4
    // end up at 0, 1 and 2. The indexes must be ascending, because next only moves forward.
    // Shadows have to shift just as the list's records do, or each would stand beside the wrong
    // record.
    size_t kept = 0, next = 0;
    for (size_t i = 0; i < shadows.size(); ++i) {
        while (next < sortedGone.size() && static_cast<size_t>(sortedGone[next]) < i) ++next;
        if (next < sortedGone.size() && static_cast<size_t>(sortedGone[next]) == i) continue;
        // The test avoids moving an entry onto itself, which happens as long as nothing before it
        // was dropped.
        if (kept != i) shadows[kept] = std::move(shadows[i]);
        ++kept;
    }
    shadows.resize(kept);
}

// A compact copy of what the refresh compares of each record of a list with a numeric key, kept
// by list index: the key, the refreshed fields and a few more members as whole numbers, side by
// side. Of thousands of rows most change in no cycle; comparing them against this copy spares
// reading the large records. An entry stands for its record only while the list holds the very row
// it was taken from; holding that row keeps its storage from coming back as another row.
template <class R>
class CompactCopy {
public:
    // The key, then the refreshed fields (compared with their columns), then the members the
    // refresh reads besides.
    void bind(Variant R::*key, const FieldTable<R>& fields, std::vector<Variant R::*> extras)
    {
        // The order key, fields, extras is the layout of each entry in values_. Entries taken
        // under an earlier binding are discarded because their width and meaning may differ. A
        // field read through a look-up makes the copy unusable: take then stores nothing, entry
        // finds nothing, and callers use the full comparison.
        members_ = {key};
        columns_.clear();
        usable_ = true;
        for (const auto& f : fields) {
            members_.push_back(f.field);
            columns_.push_back(f.column);
            if (f.reading != Reading::AsIs) usable_ = false;  // a column read through a look-up
        }
        members_.insert(members_.end(), extras.begin(), extras.end());
        rows_.clear();
        values_.clear();
        whole_.clear();
    }

    // Takes the record the list holds at index now.
    void take(int index, const std::shared_ptr<const R>& row)
    {
        if (!usable_) return;
        const size_t i = static_cast<size_t>(index), width = members_.size();
        // The three vectors grow together, so an index valid in one is valid in the others.
        // Indexes skipped by the growth have no row and are refused by entry.
        if (rows_.size() <= i) {
            rows_.resize(i + 1);
            values_.resize((i + 1) * width);
            whole_.resize(i + 1);
        }
        // The walk stops at the first cell that is no whole number, such as a Null. The entry is
        // then marked and not used, so the values left from before do no harm.
        bool whole = true;
        int64_t* v = &values_[i * width];
        for (size_t k = 0; k < width && whole; ++k) {
            const Variant& cell = (*row).*members_[k];
            whole = cell.isWholeNumber();
            if (whole) v[k] = cell.wholeNumber();
        }
        whole_[i] = whole;
        rows_[i] = row;
    }

    // The entry of index when it stands for the row the list holds there and all its members are
    // whole numbers; nullptr otherwise. Element 0 is the key, the extras follow the fields.
    template <class List>
    const int64_t* entry(const List& list, int index) const
    {
        // The stored pointer is compared with the row the list holds now. A record that was
        // replaced, or moved by a deletion, therefore loses its entry without anyone having to
        // clear it. The returned pointer stays valid until take, trim or bind changes the storage.
        const size_t i = static_cast<size_t>(index);
        if (index < 0 || i >= rows_.size() || !whole_[i] || index >= list.Count() ||
            rows_[i].get() != list.RowAt(index).get())
            return nullptr;
        return &values_[i * members_.size()];
    }
    // Skips the key and the refreshed fields: with three refreshed columns the extras begin at
    // element 4.
    const int64_t* extras(const int64_t* entry) const { return entry + 1 + columns_.size(); }
    // Asks for the entry a few after index, as PrefetchRowAhead does for the rows.
    void prefetchAhead(int index) const
    {
        const size_t i = static_cast<size_t>(index) + kPrefetchAhead;
        if (index >= 0 && i < rows_.size()) PrefetchBytes(&values_[i * members_.size()], members_.size() * sizeof(int64_t));
    }
    // Lets go of the entries past the list's end, so that a list that shrank holds no old rows.
    void trim(int count)
    {
        const size_t n = static_cast<size_t>(std::max(count, 0));
        if (rows_.size() <= n) return;
        rows_.resize(n);
        values_.resize(n * members_.size());
        whole_.resize(n);
    }

    // Whether the row holds the entry's key and each refreshed column the entry's whole number.
    bool sameRow(const int64_t* entry, const FbRow& row) const
    {
        // The key is expected in column 0 of the row, where the transaction and statement queries
        // have it. Field k stands at entry[k + 1] because the key takes element 0.
        const Variant& id = column(row, 0);
        if (!id.isWholeNumber() || id.wholeNumber() != entry[0]) return false;
        for (size_t k = 0; k < columns_.size(); ++k) {
            const Variant& v = column(row, columns_[k]);
            if (!v.isWholeNumber() || v.wholeNumber() != entry[k + 1]) return false;
        }
        return true;
    }

private:
    std::vector<Variant R::*> members_;
    std::vector<int> columns_;
    bool usable_ = true;
    std::vector<std::shared_ptr<const R>> rows_;
    std::vector<int64_t> values_;
    std::vector<uint8_t> whole_;
};

// Whether the compact copy shows that a row's record stands at next, is the lowest index holding
// the key (as the list's find gives it) and differs in no refreshed field.
template <class List, class R>
bool UnchangedAt(const List& list, const CompactCopy<R>& copy, const FbRow& row, int next, Variant R::*key,
                 const int64_t** entryOut)
{
    if (!list.IsOrdered()) return false;
    const int64_t* e = copy.entry(list, next);
    if (!e || !copy.sameRow(e, row)) return false;
    // An equal key just before would make that the record the list's find returns. Its key is
    // taken from the copy when there is an entry, otherwise from the record itself, and a key that
    // is no whole number counts as undecided and refuses the shortcut.
    if (next > 0) {
        const int64_t* before = copy.entry(list, next - 1);
        if (before ? before[0] == e[0] : !(list.At(next - 1).*key).isWholeNumber() ||
                                             (list.At(next - 1).*key).wholeNumber() == e[0])
            return false;
    }
    *entryOut = e;
    return true;
}

}  // namespace

// Everything here depends on the version or on the rows now in the lists, so Bind replaces it as a
// whole. That also lets go of the rows held by the shadows and compact copies.
struct TMonitoringEngine::Tables {
    FieldTable<RDatabase> databases;
    FieldTable<RTransaction> transactions;
    FieldTable<RAttachment> attachments;
    FieldTable<RCompiledStatement> compiled;
    FieldTable<RStatement> statements;
    FieldTable<RTableStats> tableStats;
    std::vector<TableStatsShadow> tableStatsShadows;  // by index of TableStatsList
    CompactCopy<RTransaction> transactionsCopy;
    CompactCopy<RStatement> statementsCopy;
};

bool EnoughMemoryToOpen(uint64_t availableBytes) { return availableBytes >= kMinimumFreeMemory; }
// The shift drops the part below one MiB, so 200.9 MiB count as 200 and are too little; the cycle
// reports enough from 201 on.
bool EnoughMemoryToGoOn(uint64_t availableBytes) { return (availableBytes >> 20) > 200; }

// The time a cycle took is taken off the interval: 5000 with 1200 ms elapsed leaves 3800. With
// 4980 elapsed only 20 would remain, so the next cycle starts after 500. The subtraction is done
// in signed 64 bits because a cycle may take longer than the interval.
int NextUpdateInterval(int UpdateInterval, uint32_t elapsed)
{
    const int64_t rest = static_cast<int64_t>(UpdateInterval) - static_cast<int64_t>(elapsed);
    return rest >= 50 ? static_cast<int>(rest) : 500;
}

// Each page holds four transactions per byte after a header of 20 bytes. With pages of 8192 bytes
// and a gap of 100000, one page covers 32688 transactions, so three full pages and one begun page
// make 4, or 32 KB. The test on the page size keeps the divisor above zero.
int64_t TransactionInventorySize(int64_t PageSize, int64_t gap)
{
    if (PageSize <= 20) return 0;
    const double P = static_cast<double>(PageSize);
    const double pages = std::trunc(static_cast<double>(gap) / ((P - 20.0) * 4.0)) + 1.0;
    return static_cast<int64_t>(std::trunc(P * pages / 1024.0));
}

// Binding already here gives the helpers valid lists and field tables before SetUp has found out
// the server version.
TMonitoringEngine::TMonitoringEngine() : tables_(std::make_unique<Tables>()) { Bind(); }

// Defined in this file because the unique_ptr to Tables can be destroyed only where Tables is a
// complete type.
TMonitoringEngine::~TMonitoringEngine() = default;

void TMonitoringEngine::SetRowSource(std::unique_ptr<TMonitoringRowSource> source) { source_ = std::move(source); }

void TMonitoringEngine::Cancel()
{
    // Before set-up has made a row source there is nothing to cancel.
    if (source_) source_->Cancel();
}

bool TMonitoringEngine::AbortHeldCall()
{
    // The exchange succeeds only while the worker is inside a call, and test and change are one
    // atomic step. If the call has ended by then the state is left alone, the source is not
    // aborted and false is returned.
    int expected = kInCall;
    if (!workerCall_.compare_exchange_strong(expected, kAborted)) return false;
    // The worker may give its hold back from here on, but it then reports itself aborted, so the
    // connection is given up either way.
    if (source_) source_->Abort();
    return true;
}

// Runs in the constructor, again when the server version is known, and once more when the look-up
// lists and options are loaded. Each run hands the helpers the addresses of the lists in S and
// copies the version and option values they use, so a later change to one of those values reaches
// them only through another call. The field tables are rebuilt from nothing, and with them the
// shadows and compact copies are dropped.
void TMonitoringEngine::Bind()
{
    const auto& v = Version;
    S.FB_Version_Greater_or_Equal_30 = v.FB_Version_Greater_or_Equal_30;
    S.FB_Version_Greater_or_Equal_40 = v.FB_Version_Greater_or_Equal_40;
    S.FB_Version_Greater_or_Equal_50 = v.FB_Version_Greater_or_Equal_50;
    S.FB_Version_Greater_or_Equal_60 = v.FB_Version_Greater_or_Equal_60;
    starts_ = StatisticsBlockStarts(v);

    Aggregation.bind({&S.UsersList2, &S.ProcessesList2, &S.ClientsList2, &S.RolesList2,
                      &S.ilTransactionsAttachmentID, &S.ilStatementsAttachmentID});
    Aggregation.FB_Version_Greater_or_Equal_40 = v.FB_Version_Greater_or_Equal_40;
    Alarms.bind({&S.AlarmsList, &S.EmailAlarmList, &S.StatementsList, &S.TransactionsList, &S.AttachmentsList});
    Alarms.Page.slState = &Lookups.slState;
    Alarms.OptShowFullPath = Opt.OptShowFullPath;

    TRowConversion::Bindings b;
    b.DatabasesList = &S.DatabasesList;
    b.TransactionsList = &S.TransactionsList;
    b.AttachmentsList = &S.AttachmentsList;
    b.StatementsList = &S.StatementsList;
    b.CompiledStatementsList = &S.CompiledStatementsList;
    b.SQLList = &S.SQLList;
    b.Aggregation = &Aggregation;
    b.Alarms = &Alarms;
    b.ilAlmInvalidCharset = &S.ilAlmInvalidCharset;
    b.Lookups = &Lookups;
    // The source is looked up when a plan is asked for, not when it is bound, so replacing the row
    // source needs no new binding for this. Without a source the plan is empty.
    b.GetExecutionPlan = [this](const std::string& sql) { return source_ ? source_->ExecutionPlan(sql) : std::string(); };
    Conversion.bind(std::move(b));
    Conversion.Version = v;
    Conversion.AlmInvalidCharset = Opt.AlmInvalidCharset;

    const bool v30 = v.FB_Version_Greater_or_Equal_30, v40 = v.FB_Version_Greater_or_Equal_40,
               v50 = v.FB_Version_Greater_or_Equal_50;
    Tables& t = *tables_;
    t = Tables{};

    auto& d = t.databases;
    // The numbers are columns of the databases query. DatabaseRowValues, FillDatabaseFacts and
    // CheckDatabaseAlarms read some of the same columns by number, so a change in the query's
    // column order has to be made there too.
    d.push_back({&RDatabase::Oldest_Transaction, 4});
    d.push_back({&RDatabase::Oldest_Active, 5});
    d.push_back({&RDatabase::Oldest_Snapshot, 6});
    d.push_back({&RDatabase::Next_Transaction, 7});
    d.push_back({&RDatabase::Page_Buffers, 8});
    // The code is what gets compared; its description is only looked up again when the code has
    // changed.
    d.push_back({&RDatabase::Shutdown_Mode, 10, &RDatabase::Shutdown_Mode_Desc, &Lookups.slShutdownMode});
    d.push_back({&RDatabase::Sweep_Interval, 11});
    d.push_back({&RDatabase::Read_Only, 12});
    d.push_back({&RDatabase::Forced_Writes, 13});
    d.push_back({&RDatabase::Reserve_Space, 14});
    d.push_back({&RDatabase::Pages, 16});
    d.push_back({&RDatabase::Backup_State, 18, &RDatabase::Backup_State_Desc, &Lookups.slBackupState});
    // Added only for a server that reports these fields, so the row of an older one is not asked
    // for columns 22 to 27.
    if (v40) {
        d.push_back({&RDatabase::Crypt_State, 22, &RDatabase::Crypt_State_Desc, &listOr(Lookups.slCryptState)});
        d.push_back({&RDatabase::GUID, 23});
        d.push_back({&RDatabase::File_ID, 24});
        d.push_back({&RDatabase::Next_Attachment, 25});
        d.push_back({&RDatabase::Next_Statement, 26});
        d.push_back({&RDatabase::Replica_Mode, 27, &RDatabase::Replica_Mode_Desc, &listOr(Lookups.slReplicaMode)});
    }
    AddStatistics(d, starts_.Databases, v30, v40);

    auto& tr = t.transactions;
    tr.push_back({&RTransaction::State, 2, &RTransaction::State_Desc, &Lookups.slState, Reading::AsIs, Feeds::Nothing, true});
    tr.push_back({&RTransaction::Top_Transaction, 4});
    tr.push_back({&RTransaction::Oldest_Transaction, 5});
    tr.push_back({&RTransaction::Oldest_Active, 6});
    tr.push_back({&RTransaction::Isolation_Mode, 7, &RTransaction::Isolation_Mode_Desc, &Lookups.slIsolationMode});
    tr.push_back({&RTransaction::Lock_Timeout, 8});
    tr.push_back({&RTransaction::Read_Only, 9});
    tr.push_back({&RTransaction::Auto_Commit, 10});
    tr.push_back({&RTransaction::Auto_Undo, 11});
    AddStatistics(tr, starts_.Transactions, v30, v40);

    auto& at = t.attachments;
    at.push_back({&RAttachment::State, 2, &RAttachment::State_Desc, &Lookups.slState, Reading::AsIs, Feeds::Nothing, true});
    // This field stores the text and not the code, which is why it is read through the look-up
    // even for the comparison.
    if (v30)
        at.push_back({&RAttachment::System_Flag_Desc, 19, nullptr, &listOr(Lookups.slSystemFlag), Reading::CodeTextOrZero});
    AddStatistics(at, starts_.Attachments, v30, v40);
    if (v40) {
        at.push_back({&RAttachment::Idle_Timeout, 20});
        at.push_back({&RAttachment::Idle_Timer, 21});
        at.push_back({&RAttachment::Statement_Timeout, 22});
        at.push_back({&RAttachment::Wire_Compressed, 23});
        at.push_back({&RAttachment::Wire_Encrypted, 24});
    }
    if (v50) {
        at.push_back({&RAttachment::Session_Timezone, 26});
        at.push_back({&RAttachment::Parallel_Workers, 27});
    }
    if (v30) {
        at.push_back({&RAttachment::Remote_Protocol, 6});
        at.push_back({&RAttachment::Remote_Address, 7});
        at.push_back({&RAttachment::Remote_PID, 8});
    }

    auto& cs = t.compiled;
    // Both version flags are given as true because compiled statements are read only from 5.0 on.
    AddStatistics(cs, starts_.Compiled_Statements, true, true);
    cs.push_back({&RCompiledStatement::Object_Name, 3, nullptr, nullptr, Reading::TextOrEmpty});
    cs.push_back({&RCompiledStatement::Object_Type, 4, nullptr, &listOr(Lookups.slObjectType), Reading::CodeText});
    cs.push_back({&RCompiledStatement::Package_Name, 5, nullptr, nullptr, Reading::TextOrEmpty});

    auto& st = t.statements;
    st.push_back({&RStatement::State, 3, &RStatement::State_Desc, &Lookups.slState, Reading::AsIs, Feeds::Nothing, true});
    AddStatistics(st, starts_.Statements, v30, v40);
    if (v40) {
        st.push_back({&RStatement::Statement_Timeout, 8});
        st.push_back({&RStatement::Statement_Timer, 9});
    }
    if (v50) st.push_back({&RStatement::Compiled_Statement_ID, 10});

    // Column 4 is also where NewTableStats starts reading the counters. The two must stay in step,
    // or a record would look changed in the cycle after it was added.
    AddRecordCounters(t.tableStats, 4, true, v40);

    // RefreshTransactions reads the extras by position as Alarm, State and Read_Only. They are
    // kept because the stuck-transaction alarm may change while the row does not: it depends on
    // how far the next transaction number has moved on.
    t.transactionsCopy.bind(&RTransaction::Transaction_ID, tr,
                            {&RTransaction::Alarm, &RTransaction::State, &RTransaction::Read_Only});
    // Statements need no extras, since an unchanged row leads to no alarm work.
    t.statementsCopy.bind(&RStatement::Statement_ID, st, {});
}

// --- Per-table refresh -------------------------------------------------------------------------

void TMonitoringEngine::DatabaseRowValues(const FbRow& row)
{
    const double now = Now();
    // The server's clock is asked for at most about once a minute. The stamp is set even when no
    // usable row came back, so a server that gives no answer is not asked again in each cycle.
    if (msBetween(now, S.SaveServerTimeStamp) > 60000) {
        const std::vector<FbRow> rows = source_->ServerTime();
        if (rows.size() == 1 && !rows[0].empty() && present(rows[0][0]))
            S.DisplaylbServerTimestamp = rows[0][0].toDouble();
        S.SaveServerTimeStamp = now;
    }
    // Always taken, whatever the charts show: the stuck-transaction and sweep-limit alarms and the
    // transaction inventory read them.
    S.DisplayDatabaseOAT = integerOf(column(row, 5));
    S.DisplayDatabaseOST = integerOf(column(row, 6));
    S.DisplayDatabaseOIT = integerOf(column(row, 4));
    S.DisplayDatabaseNextTransaction = integerOf(column(row, 7));
    if (Version.FB_Version_Greater_or_Equal_40) {
        S.DisplayDatabaseNextAttachment = integerOf(column(row, 25));
        S.DisplayDatabaseNextStatement = integerOf(column(row, 26));
    }
    // With the next transaction at 1500 and the oldest active one at 1400, 100 transactions await
    // garbage collection. The sweep figure is the distance from the oldest transaction to the
    // oldest snapshot, which CheckSweepLimit compares with its limit.
    S.DisplayGC = S.DisplayDatabaseNextTransaction - S.DisplayDatabaseOAT;
    S.DisplaySweep = S.DisplayDatabaseOST - S.DisplayDatabaseOIT;

    const int64_t next = S.DisplayDatabaseNextTransaction;
    // On the first call the saved number is 0. Starting from the current one makes the first rate
    // 0 instead of counting all transactions the database has ever had.
    if (S.SaveTpm == 0) S.SaveTpm = next;
    const int64_t ms = msBetween(now, S.SaveTime);
    // 50 new transactions in 5000 ms give 600 per minute. A span of 0 ms gives 0 rather than a
    // division by zero.
    S.DisplayCurrentTpm = ms != 0 ? std::llround(static_cast<double>(next - S.SaveTpm) * 60000.0 / static_cast<double>(ms)) : 0;
    S.SaveTpm = next;
    // The average is halved with each new rate: an average of 600 and a rate of 400 give 500.
    // Recent cycles thus weigh most, and no history has to be kept.
    S.AvarageTpm = std::llround(static_cast<double>(S.AvarageTpm + S.DisplayCurrentTpm) / 2.0);
    S.SaveTime = now;
}

// Besides the list this fills the totals and transaction numbers in S that later steps of the
// cycle use, so it has to run before CheckSweepLimit, RefreshTransactions and ComputeRates.
void TMonitoringEngine::RefreshDatabases()
{
    uint32_t tick = GetTickCount();
    const auto& rows = source_->Fetch(TMonitoringTable::Databases);
    Log.LogEventTime("Refresh Databases", tick, GetTickCount(), true);
    tick = GetTickCount();
    S.ilCurrentDatabase.clear();
    const int s = starts_.Databases;
    for (const FbRow& row : rows) {
        const Variant& name = column(row, 0);
        S.ilCurrentDatabase.push_back(name.displayText());
        // These are assigned and not added up. ChooseTotals later replaces them when all five are
        // 0.
        S.TotalReads = integerOf(column(row, s));
        S.TotalWrites = integerOf(column(row, s + 1));
        S.TotalFetches = integerOf(column(row, s + 2));
        S.TotalUsedMem = integerOf(column(row, s + 4));
        S.TotalAllocatedMem = integerOf(column(row, s + 5));
        const Variant found = S.DatabasesList.FindDatabase(name);
        if (found.isNull()) {
            Conversion.AddDatabaseRow(row);
            // The percentages were worked out while the row was converted and only have to be
            // taken over for the header.
            S.DisplayTableScan = Conversion.DisplayTableScan;
            S.DisplayCacheHitRatio = Conversion.DisplayCacheHitRatio;
        } else {
            RDatabase rec = S.DatabasesList.GetDatabase(found.toInt());
            const Changes c = ApplyChangedFields(rec, row, tables_->databases);
            if (c.any) {
                if (!Version.FB_Version_Greater_or_Equal_30) ZeroCountersOf30(rec);
                if (!Version.FB_Version_Greater_or_Equal_40) {
                    rec.Crypt_State = rec.Next_Attachment = rec.Next_Statement = rec.Replica_Mode = 0;
                    rec.Crypt_State_Desc = rec.GUID = rec.File_ID = rec.Replica_Mode_Desc = "";
                }
                RecomputeDerived(rec, c);
                // The header value is touched only when one of its counters moved; otherwise it
                // still matches the stored record.
                if (c.tableScanInput) S.DisplayTableScan = DisplayNumber(rec.TableScan);
                if (c.cacheHitInput) S.DisplayCacheHitRatio = DisplayNumber(rec.CacheHitRatio);
                S.DatabasesList.SetDatabase(found.toInt(), rec);
            }
        }
        DatabaseRowValues(row);
        // Kept as a copy because the fetched rows belong to the source. The database and version
        // alarms read it after the fetch.
        lastDatabaseRow_ = row;
    }
    Log.LogEvent("RecordCount fdqDatabases " + std::to_string(rows.size()));
    // VanishedKeys returns a vector of its own, so keys can be taken out of ilLastDatabase inside
    // the loop. A vanished database is deleted from the list, unlike transactions, attachments and
    // statements, which stay as finished.
    for (const std::string& key : VanishedKeys(S.ilLastDatabase, S.ilCurrentDatabase)) {
        std::erase(S.ilLastDatabase, key);
        const Variant found = S.DatabasesList.FindDatabase(Variant(key));
        if (!found.isNull()) S.DatabasesList.Delete(found.toInt());
    }
    Log.LogEventTime("Refresh Databases archive", tick, GetTickCount(), false);
}

// A row takes the cheapest path that settles it: the compact copy, then a comparison with the
// stored record, and only then a copy of the record that is changed and stored. New rows go to the
// conversion. Transactions missing from the snapshot are marked finished afterwards and their open
// alarms ended.
void TMonitoringEngine::RefreshTransactions()
{
    uint32_t tick = GetTickCount();
    const auto& rows = source_->Fetch(TMonitoringTable::Transactions);
    Log.LogEventTime("Refresh Transactions", tick, GetTickCount(), false);
    tick = GetTickCount();
    S.ilCurrentTransaction.clear();
    S.ilTransactionsAttachmentID.clear();
    S.TotalTransactions = 0;
    auto& list = S.TransactionsList;
    // Uses the number RefreshDatabases has just read. With the next transaction at 5000 and a
    // count of 1000 the border is 4000: transaction 3999 is stuck, 4000 is not.
    const int64_t stuckBelow = S.DisplayDatabaseNextTransaction - Opt.AlmStuckTransactionsCount;
    int near = 0;  // where the next row's record most likely stands
    // Whether the stuck-transaction alarm of a found transaction is raised or ended this cycle.
    const auto stuckAlarmChanges = [&](int64_t alarm, int64_t state, int64_t readOnly, int64_t key) {
        // Raised only for an active transaction that may write. It ends when the border no longer
        // lies above the key, for example after the distance in the options was enlarged.
        if (!Opt.AlmStuckTransaction) return false;
        return (alarm == 0 && stuckBelow > key && state > 0 && readOnly == 0) || (alarm > 0 && stuckBelow <= key);
    };
    auto& copy = tables_->transactionsCopy;
    for (size_t r = 0; r < rows.size(); ++r) {
        const FbRow& row = rows[r];
        PrefetchRowAhead(rows, r);
        copy.prefetchAhead(near);
        const Variant& id = column(row, 0);
        const int64_t key = id.toInt64();
        // The key is noted before any path leaves the loop body. A key left out here would make
        // its transaction look vanished below.
        S.ilCurrentTransaction.push_back(key);
        if (present(column(row, 1))) S.ilTransactionsAttachmentID.push_back(column(row, 1).toInt64());
        ++S.TotalTransactions;
        const int64_t* entry = nullptr;
        if (UnchangedAt(list, copy, row, near, &RTransaction::Transaction_ID, &entry)) {
            // An unchanged row may still need its alarm raised or ended; it then goes on to the
            // full path. Otherwise near is moved by hand, since FindNear is not called.
            const int64_t* x = copy.extras(entry);  // Alarm, State, Read_Only
            if (!stuckAlarmChanges(x[0], x[1], x[2], key)) {
                ++near;
                continue;
            }
        }
        const Variant found = FindNear(list, id, &RTransaction::Transaction_ID, near);
        if (found.isNull()) {
            Conversion.AddTransactionRow(row);
            continue;
        }
        const int index = found.toInt();
        const RTransaction& stored = list.At(index);
        const bool stuckAlarm =
            stuckAlarmChanges(integerOf(stored.Alarm), integerOf(stored.State), integerOf(stored.Read_Only), key);
        if (!stuckAlarm && !AnyFieldChanged(stored, row, tables_->transactions)) {
            // Reached when the compact copy had no usable entry for a record that did not change,
            // as in the cycle after it was added. Taking it now lets the next cycle use the short
            // path.
            copy.take(index, list.RowAt(index));
            continue;
        }
        RTransaction rec = list.GetTransaction(index);
        if (stuckAlarm) {
            if (integerOf(rec.Alarm) == 0) {
                // The alarm number is stored in the list before AddAlarm runs, because the alarm
                // side is bound to this same list and looks at the record there.
                rec.Alarm = S.AlarmsList.Count() + 1;
                StoreKeepingModified(list, index, rec);
                Alarms.AddAlarm(true, false, almStuckTransaction, key);
            } else {
                // The record still carries its alarm number while the alarm is ended, and is
                // cleared and stored again afterwards. The order mirrors the raising above.
                StoreKeepingModified(list, index, rec);
                Alarms.AddAlarm(false, true, almStuckTransaction, key);
                rec.Alarm = 0;
                StoreKeepingModified(list, index, rec);
            }
        }
        const Changes c = ApplyChangedFields(rec, row, tables_->transactions);
        if (c.any) {
            if (!Version.FB_Version_Greater_or_Equal_30) ZeroCountersOf30(rec);
            RecomputeDerived(rec, c);
            list.SetTransaction(index, rec);
            // An alarm that stays open is updated after the new counters are stored, so that it is
            // brought up to date from the current record.
            if (integerOf(rec.Alarm) > 0) Alarms.AddAlarm(false, false, almStuckTransaction, key);
        }
        // Taken last, because the entry is tied to the row object the list holds and storing may
        // have put another one there.
        copy.take(index, list.RowAt(index));
    }
    Log.LogEvent("RecordCount fdqTransactions " + std::to_string(rows.size()));
    const double now = Now();
    for (int64_t key : VanishedKeys(S.ilLastTransaction, S.ilCurrentTransaction)) {
        const Variant found = list.FindTransaction(Variant::fromInt64(key));
        if (found.isNull()) continue;
        const int index = found.toInt();
        RTransaction rec = list.GetTransaction(index);
        rec.State = kStateFinished;
        rec.State_Desc = kFinished;
        // The difference of two day numbers is itself a duration in days. Without a start time the
        // field keeps the value it has.
        if (DisplayNumber(rec.TimeStamp) != 0) rec.ExecutionTime = Variant::fromDateTime(now - rec.TimeStamp.toDouble());
        list.SetTransaction(index, rec);
        if (integerOf(rec.Alarm) > 0) {
            // The alarm is ended after the finished state has been stored and before its number is
            // cleared, so the list still links the two during the call.
            Alarms.AddAlarm(false, true, almStuckTransaction, key);
            rec.Alarm = 0;
            StoreKeepingModified(list, index, rec);
        }
    }
    copy.trim(list.Count());
    S.ilLastTransaction = S.ilCurrentTransaction;
    Log.LogEventTime("Refresh Transactions archive", tick, GetTickCount(), false);
}

// The users, processes, clients and roles are counted from nothing in each cycle. An attachment
// therefore has to be aggregated even when its row has not changed, which is why there is no early
// exit for unchanged rows as there is for transactions.
void TMonitoringEngine::RefreshAttachments()
{
    uint32_t tick = GetTickCount();
    const auto& rows = source_->Fetch(TMonitoringTable::Attachments);
    Log.LogEventTime("Refresh Attachments", tick, GetTickCount(), false);
    tick = GetTickCount();
    Aggregation.ResetUsers(true);
    Aggregation.ResetProcesses(true);
    Aggregation.ResetClients(true);
    Aggregation.ResetRoles(true);
    S.ilCurrentAttachment.clear();
    S.TotalAttachments = 0;
    S.DisplayOpenDatabase = 0;
    attachmentSums_ = {};
    auto& list = S.AttachmentsList;
    const int s = starts_.Attachments;
    int near = 0;  // where the next row's record most likely stands
    for (size_t r = 0; r < rows.size(); ++r) {
        const FbRow& row = rows[r];
        PrefetchRowAhead(rows, r);
        const Variant& id = column(row, 0);
        S.ilCurrentAttachment.push_back(id.toInt64());
        ++S.TotalAttachments;
        if (present(column(row, 12))) ++S.DisplayOpenDatabase;
        // Summed here for ChooseTotals, which uses them when the database row reports no figures
        // of its own. Columns s to s + 5 are the start of the statistics block described in
        // AddStatistics.
        attachmentSums_.Reads += integerOf(column(row, s));
        attachmentSums_.Writes += integerOf(column(row, s + 1));
        attachmentSums_.Fetches += integerOf(column(row, s + 2));
        attachmentSums_.UsedMem += integerOf(column(row, s + 4));
        attachmentSums_.AllocatedMem += integerOf(column(row, s + 5));
        const Variant found = FindNear(list, id, &RAttachment::Attachment_ID, near);
        if (found.isNull()) {
            Conversion.AddAttachmentRow(row);
            continue;
        }
        const int index = found.toInt();
        // The record is copied only when a field differs. The aggregation below works on the
        // stored record by reference either way.
        if (AnyFieldChanged(list.At(index), row, tables_->attachments)) {
            RAttachment rec = list.GetAttachment(index);
            const Changes c = ApplyChangedFields(rec, row, tables_->attachments);
            if (!Version.FB_Version_Greater_or_Equal_30) {
                ZeroCountersOf30(rec);
                rec.Idle_Timeout = rec.Idle_Timer = rec.Statement_Timeout = 0;
            }
            RecomputeDerived(rec, c);
            list.SetAttachment(index, rec);
        }
        // The stored record is the one just written back, or the unchanged one.
        const RAttachment& rec = list.At(index);
        Aggregation.AggregateUsers(rec);
        // These three follow the view flags set at the start of the cycle, so aggregates that are
        // not shown cost nothing; users are aggregated regardless.
        if (Conversion.ShowProcesses) Aggregation.AggregateProcesses(rec);
        if (Conversion.ShowClients) Aggregation.AggregateClients(rec);
        if (Conversion.ShowRoles) Aggregation.AggregateRoles(rec);
    }
    S.DisplayConnectedUsers = Aggregation.DisplayConnectedUsers;
    Log.LogEvent("RecordCount fdqAttachments " + std::to_string(rows.size()));
    const double now = Now();
    for (int64_t key : VanishedKeys(S.ilLastAttachment, S.ilCurrentAttachment)) {
        const Variant found = list.FindAttachment(Variant::fromInt64(key));
        if (found.isNull()) continue;
        RAttachment rec = list.GetAttachment(found.toInt());
        rec.State = kStateFinished;
        rec.State_Desc = kFinished;
        rec.ExecutionTime = Variant::fromDateTime(now - rec.TimeStamp);
        list.SetAttachment(found.toInt(), rec);
        if (Opt.AlmInvalidCharset) {
            auto& open = S.ilAlmInvalidCharset;
            // Only attachments with an open charset alarm are in this list. Removing the key
            // together with ending the alarm means it is ended once.
            if (auto it = std::find(open.begin(), open.end(), key); it != open.end()) {
                Alarms.AddAlarm(false, true, almInvalidCharset, key);
                open.erase(it);
            }
        }
    }
    S.ilLastAttachment = S.ilCurrentAttachment;
    Log.LogEventTime("Refresh Attachments archive", tick, GetTickCount(), false);
}

// Works without a position hint: each row is looked up by its ID. Records whose statement is no
// longer reported stay in the list with their last values and get no finished state.
void TMonitoringEngine::RefreshCompiledStatements()
{
    uint32_t tick = GetTickCount();
    const auto& rows = source_->Fetch(TMonitoringTable::Compiled_Statements);
    Log.LogEventTime("Refresh Compiled_Statements", tick, GetTickCount(), false);
    tick = GetTickCount();
    S.ilCurrentCompiled_Statement.clear();
    auto& list = S.CompiledStatementsList;
    for (const FbRow& row : rows) {
        const Variant& id = column(row, 0);
        S.ilCurrentCompiled_Statement.push_back(id.toInt64());
        const Variant found = list.FindCompiledStatement(id);
        if (found.isNull()) {
            Conversion.AddCompiledStatementRow(row);
            continue;
        }
        if (!AnyFieldChanged(list.At(found.toInt()), row, tables_->compiled)) continue;
        RCompiledStatement rec = list.GetCompiledStatement(found.toInt());
        const Changes c = ApplyChangedFields(rec, row, tables_->compiled);
        if (!c.any) continue;
        RecomputeDerived(rec, c);
        list.SetCompiledStatement(found.toInt(), rec);
    }
    Log.LogEvent("RecordCount fdqCompiled_Statements " + std::to_string(rows.size()));
    S.ilLastCompiled_Statement = S.ilCurrentCompiled_Statement;
    Log.LogEventTime("Refresh Compiled_Statements archive", tick, GetTickCount(), false);
}

// Follows the same steps as RefreshTransactions but feeds more: a changed statement may raise a
// slow-statement or table-scan alarm, updates open ones and is passed to the SQL statistics. The
// statistics are given the attachments list too, so attachments are refreshed before this runs.
void TMonitoringEngine::RefreshStatements()
{
    uint32_t tick = GetTickCount();
    const auto& rows = source_->Fetch(TMonitoringTable::Statements);
    Log.LogEventTime("Refresh Statements", tick, GetTickCount(), false);
    tick = GetTickCount();
    S.ilCurrentStatement.clear();
    S.ilStatementsAttachmentID.clear();
    S.TotalStatements = 0;
    auto& list = S.StatementsList;
    // Read once, so that run times and end times of all statements in the cycle refer to the same
    // moment.
    const double now = Now();
    int near = 0;  // where the next row's record most likely stands
    auto& copy = tables_->statementsCopy;
    for (size_t r = 0; r < rows.size(); ++r) {
        const FbRow& row = rows[r];
        PrefetchRowAhead(rows, r);
        copy.prefetchAhead(near);
        const Variant& id = column(row, 0);
        const int64_t key = id.toInt64();
        S.ilCurrentStatement.push_back(key);
        if (present(column(row, 1))) S.ilStatementsAttachmentID.push_back(column(row, 1).toInt64());
        ++S.TotalStatements;
        const int64_t* entry = nullptr;
        if (UnchangedAt(list, copy, row, near, &RStatement::Statement_ID, &entry)) {
            // No alarm or statistics work follows for an unchanged row, so a slow statement is
            // noticed in a cycle in which one of its fields moves.
            ++near;
            continue;
        }
        const Variant found = FindNear(list, id, &RStatement::Statement_ID, near);
        if (found.isNull()) {
            Conversion.AddStatementRow(row);
            continue;
        }
        const int index = found.toInt();
        if (!AnyFieldChanged(list.At(index), row, tables_->statements)) {
            copy.take(index, list.RowAt(index));
            continue;
        }
        // The statement's alarms are updated once it is stored: their index places come meanwhile.
        const auto alarmOf = [](const Variant& a) { return a.isWholeNumber() ? a.wholeNumber() : 0; };
        // Both numbers are taken before the record is changed. They steer only the prefetches,
        // spread over the steps below so that the memory has time to arrive; whether an alarm is
        // updated is decided later from the record itself.
        const int64_t tableScanAlarm = alarmOf(list.At(index).Alarm1), slowAlarm = alarmOf(list.At(index).Alarm2);
        if (tableScanAlarm > 0) S.AlarmsList.PrefetchFollowing(almExcessTableScan, tableScanAlarm);
        if (slowAlarm > 0) S.AlarmsList.PrefetchFollowing(almSlowStatement, slowAlarm);
        RStatement rec = list.GetStatement(index);
        const Changes c = ApplyChangedFields(rec, row, tables_->statements);
        if (!c.any) continue;
        // Moving counters show that the statement worked since the last cycle, so it is shown as
        // executing whatever state the server reported at that instant. In the next cycle the
        // stored 99 differs from the reported state; if nothing else moved, the reported state is
        // then taken over.
        if (c.otherThanState) {
            rec.State = kStateExecuting;
            rec.State_Desc = kExecuting;
        }
        if (!Version.FB_Version_Greater_or_Equal_30) {
            ZeroCountersOf30(rec);
            rec.Compiled_Statement_ID = rec.Statement_Timeout = rec.Statement_Timer = 0;
        }
        RecomputeDerived(rec, c);
        if (tableScanAlarm > 0) S.AlarmsList.PrefetchFollowingAlarm(almExcessTableScan, tableScanAlarm);
        if (slowAlarm > 0) S.AlarmsList.PrefetchFollowingAlarm(almSlowStatement, slowAlarm);
        list.SetStatement(index, rec);

        if (Opt.AlmSlowStatments && present(rec.TimeStamp) && integerOf(rec.State) < kStateFinished &&
            integerOf(rec.Alarm2) == 0) {
            // Whole seconds are compared: 10900 ms count as 10 and do not exceed a limit of 10,
            // 11000 ms do.
            const int64_t wholeSeconds = msBetween(now, rec.TimeStamp.toDouble()) / 1000;
            if (wholeSeconds > Opt.AlmSlowStatmentTime) {
                // The alarm field holds the statement's own ID and not a running number as for
                // transactions. A value above 0 also keeps the alarm from being raised a second
                // time. It is stored before AddAlarm so that the list already shows the link.
                rec.Alarm2 = Variant::fromInt64(key);
                list.SetStatement(index, rec);
                Alarms.AddAlarm(true, false, almSlowStatement, key);
            }
        }
        // The percentage alone is not enough: a statement that read three records, all
        // sequentially, has 100 per cent. The read count keeps such small ones out.
        if (Opt.AlmExcessTableScans && DisplayNumber(rec.TableScan) > Opt.AlmExcessTableScanPercent &&
            DisplayNumber(rec.Record_Seq_Reads) > Opt.AlmExcessTableScanReads && integerOf(rec.Alarm1) == 0) {
            rec.Alarm1 = Variant::fromInt64(key);
            list.SetStatement(index, rec);
            Alarms.AddAlarm(true, false, almExcessTableScan, key);
        }
        if (tableScanAlarm > 0) S.AlarmsList.PrefetchFollowingPage(almExcessTableScan, tableScanAlarm);
        if (slowAlarm > 0) S.AlarmsList.PrefetchFollowingPage(almSlowStatement, slowAlarm);
        // The list holds rec as it stands: the SQL statistics only read it.
        UpdateSQLStatistics(S.SQLList, S.AttachmentsList, false, false, true, rec);
        // Compared by text, since the state may have come from the server or been set above. The
        // flags are those used for a vanished statement further down.
        if (rec.State_Desc != Variant(kExecuting)) UpdateSQLStatistics(S.SQLList, S.AttachmentsList, false, true, false, rec);
        // The statement is at hand: its alarms' updates need not look it up again. Its index is the
        // lowest holding the key, as FindNear gives it and the write-backs keep it.
        const auto indexOf = [&](int64_t objectId) { return id.isWholeNumber() && objectId == key ? index : -1; };
        if (const int64_t a = integerOf(rec.Alarm1); a > 0) Alarms.AddAlarm(false, false, almExcessTableScan, a, indexOf(a));
        if (const int64_t a = integerOf(rec.Alarm2); a > 0) Alarms.AddAlarm(false, false, almSlowStatement, a, indexOf(a));
        // Must come after the last store of this record, or the entry would belong to a row the
        // list no longer holds and would be refused in the next cycle.
        copy.take(index, list.RowAt(index));
    }
    Log.LogEvent("RecordCount fdqStatements " + std::to_string(rows.size()));
    for (int64_t key : VanishedKeys(S.ilLastStatement, S.ilCurrentStatement)) {
        const Variant found = list.FindStatement(Variant::fromInt64(key));
        if (found.isNull()) continue;
        const int index = found.toInt();
        RStatement rec = list.GetStatement(index);
        // A statement the server no longer reports stays in the list as finished, so it can still
        // be looked at.
        rec.State = kStateFinished;
        rec.State_Desc = kFinished;
        if (DisplayNumber(rec.TimeStamp) != 0) rec.ExecutionTime = Variant::fromDateTime(now - rec.TimeStamp.toDouble());
        list.SetStatement(index, rec);
        if (const int64_t a = integerOf(rec.Alarm1); a > 0) {
            Alarms.AddAlarm(false, true, almExcessTableScan, a);
            // Cleared only after the alarm was ended, and stored without touching the list's mark.
            // The second alarm is handled the same way and works on the same record copy, so
            // neither store undoes the other.
            rec.Alarm1 = 0;
            StoreKeepingModified(list, index, rec);
        }
        if (const int64_t a = integerOf(rec.Alarm2); a > 0) {
            Alarms.AddAlarm(false, true, almSlowStatement, a);
            rec.Alarm2 = 0;
            StoreKeepingModified(list, index, rec);
        }
        // Comes last, when the record has its final state, run time and cleared alarm fields.
        UpdateSQLStatistics(S.SQLList, S.AttachmentsList, false, true, false, rec);
    }
    // The compact copy is cut to the list's length before the cycle ends, so rows of a shortened
    // list are released.
    copy.trim(list.Count());
    S.ilLastStatement = S.ilCurrentStatement;
    Log.LogEventTime("Refresh Statements archive", tick, GetTickCount(), false);
}

// Builds a complete record from a row for both the first load and rows first seen in a cycle.
// TableScan can be computed only after the counters are in place, and the digest only after stat
// ID and name.
RTableStats TMonitoringEngine::NewTableStats(const FbRow& row) const
{
    RTableStats r;
    r.Stat_ID = column(row, Fields.FieldIndexTableStatsStatID);
    r.Stat_Group = column(row, Fields.FieldIndexTableStatsStatGroup);
    r.Table_Name = column(row, Fields.FieldIndexTableStatsTableName);
    r.Record_Stat_ID = column(row, Fields.FieldIndexTableStatsRecordStatID);
    Variant RTableStats::*const counters[] = {
        &RTableStats::Record_Seq_Reads, &RTableStats::Record_Idx_Reads, &RTableStats::Record_Inserts,
        &RTableStats::Record_Updates,   &RTableStats::Record_Deletes,   &RTableStats::Record_Backouts,
        &RTableStats::Record_Purges,    &RTableStats::Record_Expunges,  &RTableStats::Record_Locks,
        &RTableStats::Record_Waits,     &RTableStats::Record_Conflicts, &RTableStats::Backversion_Reads,
        &RTableStats::Fragment_Reads,   &RTableStats::Record_Rpt_Reads};
    // The fourteen counters lie side by side from column 4 to 17, in the order of the array.
    for (int i = 0; i < 14; ++i) r.*counters[i] = column(row, 4 + i);
    if (Version.FB_Version_Greater_or_Equal_40) r.Record_IMGC = column(row, 18);
    RecomputeTableScan(r);
    r.HASH = TableStatsDigest(r.Stat_ID, r.Table_Name);
    return r;
}

void TMonitoringEngine::AddTableStatsKeys(const RTableStats& r)
{
    // A key needs all three parts here. A record without one is still in the list but in neither
    // key list.
    if (!present(r.Stat_ID) || !present(r.Stat_Group) || !present(r.Table_Name)) return;
    try {
        const std::string key = TableStatsKey(r.Stat_ID, r.Stat_Group, r.Table_Name.toString());
        // The key goes into both lists, so the refresh that follows the load compares against what
        // was just read and sees nothing as vanished.
        S.ilLastTableStats.push_back(key);
        S.ilCurrentTableStats.push_back(key);
    } catch (const std::exception&) {
    }
}

// A row without a stat ID belongs to no object that a detail list could show it for, and has no
// key that would find it again: it is left out rather than appended anew in every cycle.
void TMonitoringEngine::LogRowsWithoutStatId(int count)
{
    if (count > 0) Log.LogEvent("TableStats rows without STAT_ID left out: " + std::to_string(count));
}

// Rows are matched to records by stat ID and table name. The shadow at the expected place settles
// an unchanged row without reading its record; otherwise the list's own find gives the index,
// changed counters are written back and the shadow is renewed. The key list is maintained in place
// alongside, and only when it changed are vanished keys searched for and their records deleted.
void TMonitoringEngine::RefreshTableStats()
{
    uint32_t tick = GetTickCount();
    const auto& rows = source_->Fetch(TMonitoringTable::TableStats);
    Log.LogEventTime("Refresh TableStats", tick, GetTickCount(), false);
    tick = GetTickCount();
    // The key list of the last cycle is written over in place; when not one key changed, it is still
    // the last list, and no key vanished.
    const bool keysSettled = tableStatsKeysSettled_;
    // Cleared at the start and set again only where the method ends normally. If an exception
    // breaks a cycle off, the half-written key list is not taken for a settled one and the next
    // cycle compares in full.
    tableStatsKeysSettled_ = false;
    bool keysChanged = false;
    // Counts the keys written so far and is the place of the next one. Afterwards it shows whether
    // keys of a longer last cycle are left at the end.
    size_t keyCount = 0;
    auto& list = S.TableStatsList;
    // Write-backs keep their keys and appends go to the end, so the list's hash stays valid from
    // row to row and each row is found, compared and stored in one visit.
    int next = 0;  // where the row after the last one found most likely stands
    int withoutStatId = 0;
    const auto& fields = tables_->tableStats;
    auto& shadows = tables_->tableStatsShadows;
    const auto shadow = [&](int index) {
        // Appended records have no shadow yet. Growing to the list's length gives them empty ones,
        // whose missing row matches none in the list.
        if (shadows.size() < static_cast<size_t>(list.Count())) shadows.resize(static_cast<size_t>(list.Count()));
        shadows[static_cast<size_t>(index)] = ShadowOf(list.RowAt(index), fields);
    };
    for (size_t r = 0; r < rows.size(); ++r) {
        const FbRow& row = rows[r];
        PrefetchAhead(rows, r, shadows, next);
        const Variant& statId = column(row, Fields.FieldIndexTableStatsStatID);
        if (statId.isNull()) {
            ++withoutStatId;
            continue;
        }
        const Variant& group = column(row, Fields.FieldIndexTableStatsStatGroup);
        // Lives as long as the loop body, because name may be a view into it.
        std::string nameText;  // a name that is no text cell, as text
        std::string_view name;
        try {
            const Variant& n = column(row, Fields.FieldIndexTableStatsTableName);
            if (n.isText()) {
                name = n.textView();
            } else if (!n.isNull()) {
                nameText = n.toString();
                name = nameText;
            }
        } catch (const std::exception&) {
        }
        try {
            if (PutTableStatsKey(S.ilCurrentTableStats, keyCount, statId, group, name)) keysChanged = true;
            // Advances only after the key was written. A row whose key cannot be built leaves its
            // place to the next row.
            ++keyCount;
        } catch (const std::exception&) {
        }
        if (next < list.Count() && static_cast<size_t>(next) < shadows.size() && list.HintsTaken()) {
            const TableStatsShadow& s = shadows[static_cast<size_t>(next)];
            // The shadow counts only if it was taken from the row the list holds at this place
            // now. Then equal key and counters mean there is nothing to store, and the next row is
            // expected one further on.
            if (s.row == list.RowAt(next) && MatchesShadow(s, statId, name, row, fields)) {
                ++next;
                continue;
            }
        }
        const int found = list.FindExNear(statId, name, next);
        if (found < 0) {
            // The new record goes to the end and next stays, so the rows after it are still tried
            // against the existing records. Its shadow is taken when a later cycle finds it.
            list.Add(NewTableStats(row));
            continue;
        }
        next = found + 1;
        if (AnyFieldChanged(list.At(found), row, fields)) {
            RTableStats rec = list.GetTableStats(found);
            const Changes c = ApplyChangedFields(rec, row, fields);
            if (c.tableScanInput) RecomputeTableScan(rec);
            // The shadow is taken anew below: let go of its hold, so the record is written where it
            // is stored rather than in a new row.
            if (static_cast<size_t>(found) < shadows.size()) shadows[static_cast<size_t>(found)].row.reset();
            list.Replace(found, std::move(rec));
        }
        // Renewed even when no counter differed: coming this far means that the shadow was
        // missing, outdated or not usable for the comparison.
        shadow(found);
    }
    // Fewer rows than in the last cycle leave old keys at the end. They are cut off, and the cut
    // counts as a change because those records may have to go.
    if (S.ilCurrentTableStats.size() != keyCount) {
        S.ilCurrentTableStats.resize(keyCount);
        keysChanged = true;
    }
    Log.LogEvent("RecordCount fdqTableStats " + std::to_string(rows.size()));
    LogRowsWithoutStatId(withoutStatId);
    // With the last cycle complete and no key written, added or cut, no record can have vanished.
    // The comparison of the two key lists is left out.
    if (keysSettled && !keysChanged) {
        tableStatsKeysSettled_ = true;
        Log.LogEventTime("Refresh TableStats archive", tick, GetTickCount(), false);
        return;
    }
    // The list is found through its hash on (Stat_ID, table name), so it needs no sort by HASH.
    std::vector<int> gone;
    for (const std::string& key : VanishedKeys(S.ilLastTableStats, S.ilCurrentTableStats)) {
        int64_t statId = 0;
        std::string name;
        if (!ParseTableStatsKey(key, statId, name)) continue;
        // The group is passed empty, as the records are found by stat ID and name alone.
        const Variant found = list.FindEx(Variant::fromInt64(statId), Variant(), Variant(name));
        if (!found.isNull()) gone.push_back(found.toInt());
    }
    if (!gone.empty()) {
        std::sort(gone.begin(), gone.end());
        // Two vanished keys that differ only in their group lead to the same record, so an index
        // can occur twice. It must be deleted once. The sorting before is needed for unique and
        // for DropShadows.
        gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
        // Runs before the deletion, because gone is moved into DeleteIndexes and is not to be read
        // after that.
        DropShadows(shadows, gone);
        list.DeleteIndexes(std::move(gone));
    }
    // Mostly the key lists are equal already: then the copy of 100,000 keys is spared.
    if (S.ilLastTableStats != S.ilCurrentTableStats) S.ilLastTableStats = S.ilCurrentTableStats;
    tableStatsKeysSettled_ = true;
    Log.LogEventTime("Refresh TableStats archive", tick, GetTickCount(), false);
}

// --- First load and set-up ---------------------------------------------------------------------

void TMonitoringEngine::FillDatabaseFacts(const FbRow& row, TSetUpFacts& facts)
{
    S.PageSize = integerOf(column(row, 1));
    // Page size times allocated pages: 1000 pages of 8192 bytes are 8192000 bytes.
    S.DisplayFileSize = std::llround(static_cast<double>(S.PageSize) * DisplayNumber(column(row, 16)));
    S.SweepInterval = integerOf(column(row, 11));
    S.ODS = OdsNumber(integerOf(column(row, 2)), integerOf(column(row, 3)));
    const uint32_t tick = GetTickCount();
    // Stays as the text shown when the version query does not return exactly one usable row.
    S.FBV = "x.x.x";
    const std::vector<FbRow> version = source_->FBVersion();
    if (version.size() == 1 && !version[0].empty()) S.FBV = version[0][0].displayText();
    Log.LogEventTime("Get FB Version", tick, GetTickCount(), true);
    facts.VersionLabel = FormatFBVersionLabel(S.FBV, S.ODS);
    facts.PageSizeLabel = FormatNumberN(static_cast<double>(S.PageSize), 0) + " Byte";
    facts.CacheSizeLabel =
        FormatNumberN(DisplayNumber(column(row, 8)) * static_cast<double>(S.PageSize) / 1048576.0, 2) + " MB";

    AlarmPageContext& page = Alarms.Page;
    page.PageSize = S.PageSize;
    page.ODS = S.ODS;
    page.FBV = S.FBV;
    static const int serverVersions[] = {25, 30, 40, 50, 60};
    // The version value is used as an index, so the order of the array must follow that of the
    // version values, and a further version needs a further entry.
    page.ServerVersion = serverVersions[Version.FB_Version];
    page.FirebirdLogFile = ServerLog.FirebirdLogFile;
}

void TMonitoringEngine::FirstLoad(const TCycleView& view, TSetUpFacts& facts,
                                  const std::function<void(const std::string&)>& progress)
{
    // Set before anything is converted, because the conversion looks at these flags while it adds
    // rows.
    Conversion.ShowProcesses = view.ShowProcesses;
    Conversion.ShowClients = view.ShowClients;
    Conversion.ShowRoles = view.ShowRoles;
    Log.TotalMs = 0;

    progress("Open Table Databases...");
    uint32_t tick = GetTickCount();
    for (const FbRow& row : source_->Fetch(TMonitoringTable::Databases)) {
        const std::string key = column(row, 0).displayText();
        S.ilCurrentDatabase.push_back(key);
        // As nothing has been seen before, the last keys start out equal to the current ones, and
        // the first cycle reports nothing as vanished.
        S.ilLastDatabase.push_back(key);
        Conversion.AddDatabaseRow(row);
        S.DisplayTableScan = Conversion.DisplayTableScan;
        S.DisplayCacheHitRatio = Conversion.DisplayCacheHitRatio;
        lastDatabaseRow_ = row;
    }
    // Loading is not a change made by a cycle, so the mark is taken back after the rows are in.
    S.DatabasesList.SetModified(false);
    Log.LogEventTime("Open Database", tick, GetTickCount(), true);

    const std::string alias = ConnectionSettings.DatabaseAliasname;
    facts.WindowCaption = alias.empty() ? facts.DatabaseCaption : FileNamePart(alias);
    Log.setCaption(facts.WindowCaption);
    // Without a database row the facts stay as they were passed in, and page size and versions in
    // S are not set.
    if (!lastDatabaseRow_.empty()) FillDatabaseFacts(lastDatabaseRow_, facts);

    // The shared part of loading a table with a numeric key in column 0: note the key twice,
    // convert the row, clear the list's mark, log the time. Only the table, lists, texts and
    // conversion method differ.
    auto loadIds = [&](TMonitoringTable table, std::vector<int64_t>& current, std::vector<int64_t>& last,
                       auto convert, auto& list, const char* progressLine, const char* logText) {
        progress(progressLine);
        const uint32_t start = GetTickCount();
        for (const FbRow& row : source_->Fetch(table)) {
            const int64_t key = column(row, 0).toInt64();
            current.push_back(key);
            last.push_back(key);
            (Conversion.*convert)(row);
        }
        list.SetModified(false);
        Log.LogEventTime(logText, start, GetTickCount(), true);
    };
    loadIds(TMonitoringTable::Transactions, S.ilCurrentTransaction, S.ilLastTransaction,
            &TRowConversion::AddTransactionRow, S.TransactionsList, "Open Table Transactions...", "Open Transaction");
    loadIds(TMonitoringTable::Attachments, S.ilCurrentAttachment, S.ilLastAttachment, &TRowConversion::AddAttachmentRow,
            S.AttachmentsList, "Open Table Attachments...", "Open Attachments");
    loadIds(TMonitoringTable::Statements, S.ilCurrentStatement, S.ilLastStatement, &TRowConversion::AddStatementRow,
            S.StatementsList, "Open Table Statements...", "Open Statements");
    // The first cycle then compares with the compact copies as every later one does.
    for (int i = 0; i < S.TransactionsList.Count(); ++i) tables_->transactionsCopy.take(i, S.TransactionsList.RowAt(i));
    for (int i = 0; i < S.StatementsList.Count(); ++i) tables_->statementsCopy.take(i, S.StatementsList.RowAt(i));
    if (Version.FB_Version_Greater_or_Equal_50)
        loadIds(TMonitoringTable::Compiled_Statements, S.ilCurrentCompiled_Statement, S.ilLastCompiled_Statement,
                &TRowConversion::AddCompiledStatementRow, S.CompiledStatementsList, "Open Table Compiled_Statements...", "Open Compiled_Statements");

    if (ShowTableStats()) {
        progress("Open Table Table_Stats...");
        tick = GetTickCount();
        S.ilLastTableStats.clear();
        S.ilCurrentTableStats.clear();
        // The key lists were just emptied, so what was known about them no longer holds.
        tableStatsKeysSettled_ = false;
        int withoutStatId = 0;
        for (const FbRow& row : source_->Fetch(TMonitoringTable::TableStats)) {
            if (column(row, Fields.FieldIndexTableStatsStatID).isNull()) {
                ++withoutStatId;
                continue;
            }
            const RTableStats r = NewTableStats(row);
            S.TableStatsList.Add(r);
            AddTableStatsKeys(r);
        }
        LogRowsWithoutStatId(withoutStatId);
        Log.LogEventTime("Open TableStats", tick, GetTickCount(), true);
        progress("Refresh Table Table_Stats...");
        // The load itself takes no shadows. This refresh fetches the rows again and takes a shadow
        // for each record it finds, so the first cycle can already use the short path.
        RefreshTableStats();
    }
}

void TMonitoringEngine::RaiseVersionAlarms(const std::string& versionText,
                                           const std::function<void(const std::string&)>& progress)
{
    if (Opt.AlmODSVersion) {
        progress("Check ODS Version...");
        // The version check reads major and minor number from the stored row, so it has to follow
        // the first load. With no row it is passed over.
        if (!lastDatabaseRow_.empty() &&
            ODSVersionAlarm(Version.FB_Version, static_cast<int>(integerOf(column(lastDatabaseRow_, 2))),
                            static_cast<int>(integerOf(column(lastDatabaseRow_, 3)))))
            Alarms.AddAlarm(true, true, almODSVersion, 0);
    }
    if (Opt.AlmServerVersion) {
        progress("Check Firebird-Server Version...");
        // The version text found while connecting is preferred; the one read by query stands in
        // when it is empty. A result of 0 means there is no alarm to raise.
        const int type = ServerReleaseAlarmType(Version.FB_Version, versionText.empty() ? S.FBV : versionText,
                                                HandledAs40, Alarms.Page.Releases);
        if (type != 0) Alarms.AddAlarm(true, true, type, 0);
    }
}

void TMonitoringEngine::SetUpConnection(const std::string& password, const TSetUpHooks& /*hooks*/)
{
    // Only creates the connection object; OpenAndDetect opens it later. It is shared because the
    // row source holds it too.
    Connection = std::make_shared<FbConnection>(BuildConnectionDefinition(ConnectionSettings, password, S.InstanceNumber));
}

// The order is fixed by what each step needs: the profile gives the connection, the connection
// gives the version, the version decides the queries and look-up lists, and the first load needs
// all of them. A failure at any point sets ExeptionAtOpen and returns a result instead of letting
// the exception out.
TSetUpResult TMonitoringEngine::SetUp(const QString& profileFile, int instanceNumber, const TSetUpHooks& hooks,
                                      TSetUpFacts& facts)
{
    const auto progress = [&](const std::string& line) {
        if (hooks.Progress) hooks.Progress(line);
    };
    // Checked before anything is reset or opened, so a refusal leaves the lists from before
    // untouched.
    if (!EnoughMemoryToOpen(CurrentMemoryStatus().availablePhysical())) {
        Beep();
        ShowWarning(rsTooLittleMemory);
        S.ExeptionAtOpen = true;
        return TSetUpResult::MemoryShort;
    }
    S.ExeptionAtOpen = false;
    S.InstanceNumber = instanceNumber;
    S.ResetForSetUp();
    XMLDocument xml;
    xml.setFileName(profileFile);
    // Tells the handler below which message fits: once connecting has begun, the text names the
    // database that could not be opened.
    bool connecting = false;
    try {
        progress("Create TLists...");
        progress("Open XML-File...");
        xml.load();
        ConnectionSettings = ReadMonitoringSection(xml.dom());
        S.FirebirdLogFile = ConnectionSettings.Local ? LocateFirebirdLogFile(Settings()) : std::string();
        ServerLog.FirebirdLogFile = S.FirebirdLogFile;
        facts.DatabaseCaption = DatabaseCaption(ConnectionSettings);
        if (hooks.CaptionKnown) hooks.CaptionKnown(facts.DatabaseCaption);
        Log.setCaption(facts.DatabaseCaption);

        std::unique_ptr<PasswordCrypt> own;
        // The shared cipher object is used when there is one. Otherwise own keeps a private one
        // alive until the end of the block, which is as long as crypt is used.
        PasswordCrypt* crypt = dmZVK_Common ? &dmZVK_Common->AES() : (own = std::make_unique<PasswordCrypt>()).get();
        const TProfilePassword password = DecryptProfilePassword(*crypt, ConnectionSettings.StoredPassword);
        ReportProfilePassword(password);
        if (password.Outcome == TPasswordOutcome::Failed) {
            S.ExeptionAtOpen = true;
            return TSetUpResult::EndedAtOnce;
        }
        const TCharsetLimits limits = CharsetLimits(ConnectionSettings.Charset);
        S.isCharsetUTF8 = limits.isCharsetUTF8;
        S.isCharsetNone = limits.isCharsetNone;
        S.MaxVarCharLength = limits.MaxVarCharLength;
        SetUpConnection(password.Password, hooks);
        // Noted before connecting, because the error text in the handler needs it.
        facts.DatabaseParameter = Connection->definition().database;
        S.TPM = ClampedTPM(ConnectionSettings.TPM);
        S.UpdateInterval = UpdateIntervalFromTPM(S.TPM);

        connecting = true;
        S.StartTime = Now();
        TConnectionFacts connection;
        // The profile's version is passed as a function, so it is read only if the detection asks
        // for it.
        if (!OpenAndDetect(*Connection, [&] { return ReadProfileFBVersion(xml.dom()); }, progress, connection)) {
            S.ExeptionAtOpen = true;
            return TSetUpResult::EndedAtOnce;
        }
        Version = connection.Version;
        HandledAs40 = connection.HandledAs40;
        // The version is known from here on, so the version flags in S and the field tables are
        // set again before the grid columns are created.
        Bind();

        progress("Create Grid-Columns...");
        if (hooks.CreateGridColumns) hooks.CreateGridColumns();

        // Must come before the second Bind below, which passes option values on to the conversion
        // and the alarms.
        ReadMonitoringOptions(xml.dom(), Opt);
        Log.OptLogEvent = Opt.OptLogEvent;
        if (hooks.ChangeLanguage) hooks.ChangeLanguage();
        xml.release();

        TQueryOptions q;
        q.Version = Version;
        q.MaxVarCharLength = S.MaxVarCharLength;
        q.isCharsetUTF8 = S.isCharsetUTF8;
        q.isCharsetNone = S.isCharsetNone;
        q.OptShowStatementCharsetNONE = Opt.OptShowStatementCharsetNONE;
        q.OptShowTableStats = Opt.OptShowTableStats;
        if (!Version.FB_Version_Greater_or_Equal_30) progress("Modifiy Querys for Firebird 2.5...");
        if (S.isCharsetUTF8) progress("Set Fieldsproperties for UTF8...");
        // Replaces the look-up lists the field tables point into. The optional ones may have been
        // absent before, so the tables still point at the empty list until the Bind below.
        Lookups = LoadCodeLookups(Connection->readOnly(), Version, progress);
        S.ilAlmInvalidCharset.clear();
        progress("Get Fieldindexes...");
        Fields = SetFieldIndexes(q);
        SetRowSource(std::make_unique<TFbRowSource>(Connection, BuildMonitoringQueries(q), S.MaxVarCharLength, &Log));
        Alarms.Page.Releases = ReadServerReleaseInfo();
        Bind();

        // Without the hook a default view is used for the load.
        const TCycleView view = hooks.ShownAggregates ? hooks.ShownAggregates() : TCycleView{};
        FirstLoad(view, facts, progress);
        if (hooks.CaptionKnown) hooks.CaptionKnown(facts.WindowCaption);

        RaiseVersionAlarms(connection.VersionText, progress);
        // Ends the read transaction used during set-up; each cycle starts its own with
        // RestartTransaction.
        Connection->readOnly().commit();
        S.ErrorCount = 0;
        return TSetUpResult::Ready;
    } catch (const std::exception& e) {
        OutputDebugLine(std::string("Varkest: set-up failed: ") + exceptionClassName(e) + ": " + e.what());
        Beep();
        if (connecting)
            ShowError(replaceFirst(rsDatabaseFileNotOpened, "%s", facts.DatabaseParameter) + "\r\n\r\n" +
                      formatExceptionText(e));
        else
            ShowError(formatExceptionText(e));
        S.ExeptionAtOpen = true;
        return TSetUpResult::Failed;
    }
}

// --- Data refresh ------------------------------------------------------------------------------

void TMonitoringEngine::CheckDatabaseAlarms()
{
    // Each alarm is raised once, guarded by a flag in S. The flag is set before AddAlarm, so the
    // check does not repeat the alarm in the next cycle.
    if (Opt.AlmSweepInterval && S.SweepInterval > 0 && !S.ShowAlarmSweep) {
        S.ShowAlarmSweep = true;
        Alarms.AddAlarm(true, true, almAutomaticSweep, 0);
    }
    // Reads the row stored by the cycle before, or by the first load, as this runs ahead of
    // RefreshDatabases. The length is tested before column 13 is read, and a Null is not taken for
    // a 0.
    if (Opt.AlmForcedWriteState && lastDatabaseRow_.size() > 13 && present(column(lastDatabaseRow_, 13)) &&
        integerOf(column(lastDatabaseRow_, 13)) == 0 && !S.ShowAlarmForcedWrite) {
        S.ShowAlarmForcedWrite = true;
        Alarms.AddAlarm(true, true, almForcedWrite, 0);
    }
}

void TMonitoringEngine::CheckSweepLimit()
{
    if (!Opt.AlmSweepInterval || S.SweepInterval <= 0) return;
    const int64_t limit = Opt.AlmSweepIntervalAutomatic ? S.SweepInterval : Opt.AlmSweepIntervalCount;
    // With a limit of 20000 the alarm comes at exactly 20000. The flag then holds it back until
    // the figure falls below the limit, which arms it again for the next time.
    if (S.DisplaySweep >= limit) {
        if (!S.ShowAlarmSweepInterval) {
            S.ShowAlarmSweepInterval = true;
            Alarms.AddAlarm(true, true, almSweepLimit, 0);
        }
    } else {
        S.ShowAlarmSweepInterval = false;
    }
}

void TMonitoringEngine::ChooseTotals()
{
    // The database row already holds every attachment's counters (ended ones included), and its
    // memory holds theirs; only a server whose database row counts nothing (Classic) is summed.
    if (S.TotalReads == 0 && S.TotalWrites == 0 && S.TotalFetches == 0 && S.TotalUsedMem == 0 &&
        S.TotalAllocatedMem == 0) {
        // These sums exist only after RefreshAttachments has run, and ComputeRates must come
        // later, since it works on the chosen totals.
        S.TotalReads = attachmentSums_.Reads;
        S.TotalWrites = attachmentSums_.Writes;
        S.TotalFetches = attachmentSums_.Fetches;
        S.TotalUsedMem = attachmentSums_.UsedMem;
        S.TotalAllocatedMem = attachmentSums_.AllocatedMem;
    }
}

void TMonitoringEngine::ComputeRates()
{
    S.ChartDispMemUsed = static_cast<long double>(S.TotalUsedMem) / 1048576.0L;
    S.ChartDispMemAlloc = static_cast<long double>(S.TotalAllocatedMem) / 1048576.0L;
    S.ChartDispTransactions = S.TotalTransactions;
    S.ChartDispAttachments = S.TotalAttachments;
    S.ChartDispStatements = S.TotalStatements;
    // A total that rose by 3000 in 1500 ms is a rate of 2000 per second. A total that fell, as
    // when the counters started anew or their source changed, would give a negative rate and is
    // shown as 0. No elapsed time also gives 0. The saved total is replaced in every case, so the
    // next cycle measures from here.
    auto rate = [this](int64_t total, int64_t& saved, int64_t& current, int64_t& average) {
        const uint32_t elapsed = TicksBetween(S.SaveTicks, GetTickCount());
        const int64_t r =
            elapsed ? std::llround(static_cast<double>(total - saved) * 1000.0 / static_cast<double>(elapsed)) : 0;
        current = r < 0 ? 0 : r;
        saved = total;
        average = std::llround(static_cast<double>(average + current) / 2.0);
    };
    rate(S.TotalReads, S.SaveReads, S.DisplayCurrentReads, S.AvarageReads);
    rate(S.TotalWrites, S.SaveWrites, S.DisplayCurrentWrites, S.AvarageWrites);
    rate(S.TotalFetches, S.SaveFetches, S.DisplayCurrentFetches, S.AvarageFetches);
    // Set after all three rates, as each of them measures from the same previous stamp.
    S.SaveTicks = GetTickCount();
    S.DisplayTIPSize = TransactionInventorySize(S.PageSize, S.DisplayDatabaseNextTransaction - S.DisplayDatabaseOIT);
}

// Runs one cycle and reports through the outcome rather than by an exception. The steps inside the
// try depend on one another: databases before the transaction alarms, attachments before
// statements, totals chosen before rates are computed. After an exception the remaining steps are
// left out and what was merged so far stays in the lists.
TCycleOutcome TMonitoringEngine::DataRefresh(const TCycleView& view)
{
    TCycleOutcome out;
    out.Ran = true;
    ++CycleSerial;
    Conversion.ShowProcesses = view.ShowProcesses;
    Conversion.ShowClients = view.ShowClients;
    Conversion.ShowRoles = view.ShowRoles;
    const uint32_t start = GetTickCount();
    uint32_t mark = start;
    Log.TotalMs = 0;
    auto timed = [&](const char* text) {
        const uint32_t now = GetTickCount();
        Log.LogEventTime(text, mark, now, true);
        mark = now;
    };
    try {
        try {
            // A failure here does not end the cycle by itself; if the connection cannot be used,
            // the first fetch will raise it again and be recorded.
            source_->RestartTransaction();
        } catch (const std::exception&) {
        }
        timed("Start Transaction");
        if (ServerLog.Check(Opt.AlmServerLog, Opt.AlmServerLogRefresh, Now(), Log.caption()))
            Alarms.AddAlarm(true, true, almServerLog, 0);
        S.ShowAlarmServerLogStart = ServerLog.ShowAlarmServerLogStart;
        S.SaveServerLogStart = ServerLog.SaveServerLogStart;
        S.SaveServerLog = ServerLog.SaveServerLog;
        const double since = Now() - S.StartTime;
        // A span of 2.25 days becomes 2 and 0.25, the two parts MonitoringTimeText takes.
        S.DisplayDays = static_cast<int>(std::trunc(since));
        S.DisplayTime = since - std::trunc(since);
        timed("Start Refreshing Display");
        CheckDatabaseAlarms();

        // Reset for each cycle. If no database row arrives they stay 0, and ChooseTotals turns to
        // the attachment sums.
        S.TotalUsedMem = S.TotalAllocatedMem = S.TotalReads = S.TotalWrites = S.TotalFetches = 0;
        RefreshDatabases();
        CheckSweepLimit();
        timed("Refresh Database");

        RefreshTransactions();
        RefreshAttachments();
        if (Version.FB_Version_Greater_or_Equal_50) RefreshCompiledStatements();
        RefreshStatements();
        if (ShowTableStats()) RefreshTableStats();
        timed("Refresh Grids Informations");

        ChooseTotals();
        ComputeRates();
        timed("Update Variables");
    } catch (const std::exception& e) {
        out.Raised = true;
        out.ExceptionClass = exceptionClassName(e);
        out.ExceptionMessage = e.what();
        // Only a Firebird error can tell whether the connection was lost; for other exceptions the
        // outcome keeps its default.
        if (const auto* fb = dynamic_cast<const FbError*>(&e)) out.ConnectionLostError = fb->isConnectionLost();
        try {
            // Asking for the connection may fail as well. The error already recorded must survive
            // that, so this has a handler of its own.
            out.WasConnected = source_ && source_->Connected();
        } catch (...) {
        }
    }
    try {
        // Tried after a failed cycle too, so its transaction does not stay open until the next
        // one. An error from the commit does not replace the one recorded above.
        source_->CommitTransaction();
    } catch (const std::exception&) {
    }
    timed("Commit Transaction");
    // From here on the lists count as settled and may be read by the window, so this has to stay
    // behind the last change to them.
    S.Update = false;
    Log.LogEventTime("Total Refreshtime", start, GetTickCount(), false);
    Log.LogEvent("");
    S.DisplayUpdateTime = TicksBetween(start, GetTickCount());
    // Based on the time the whole cycle took, the commit included.
    out.NextInterval = NextUpdateInterval(S.UpdateInterval, S.DisplayUpdateTime);
    out.MemoryEnough = EnoughMemoryToGoOn(CurrentMemoryStatus().availablePhysical());
    return out;
}
