/*
 * Describes the columns of the SQL record and keeps a hash index from key text to list position
 * beside the records. checkNewRow refuses a key that another row holds, the row hooks carry each
 * change of the list into the index, and FindSQL answers from the index alone. The index has to
 * hold one entry per row, with GenericID equal to that row's current position. An append or a
 * replacement touches single entries, while inserts, deletes and reorders rebuild the whole index.
 */
#include "monitoring/SQLClasses.h"

const RecordLayout<RSQL>& RecordTraits<RSQL>::layout()
{
    // Built on the first call and shared by later ones. The column numbers don't follow the order
    // of the entries: SQL_Text2 has 7 although it stands between 4 and 5, so a new field needs a
    // free number, not the next one in sequence. Fields with kNoColumn are still part of the
    // layout.
    static const RecordLayout<RSQL> layout(LayoutBuilder<RSQL>()
        .value("Executions", 0, &RSQL::Executions)
        .value("Last_ExecutionTime", 1, &RSQL::Last_ExecutionTime)
        .value("Save_ExecutionTime", kNoColumn, &RSQL::Save_ExecutionTime)
        .value("Avg_ExecutionTime", 2, &RSQL::Avg_ExecutionTime)
        .value("Tot_ExecutionTime", 3, &RSQL::Tot_ExecutionTime)
        .text("SQL_Text", 4, &RSQL::SQL_Text)
        .text("SQL_Text2", 7, &RSQL::SQL_Text2)
        .text("Execution_Plan", 5, &RSQL::Execution_Plan)
        .text("Execution_Plan2", 8, &RSQL::Execution_Plan2)
        .text("Explained_Plan", 6, &RSQL::Explained_Plan)
        .text("Explained_Plan2", 9, &RSQL::Explained_Plan2)
        .value("RemoteHost", 10, &RSQL::RemoteHost)
        .value("Save_Reads", kNoColumn, &RSQL::Save_Reads)
        .value("Save_Writes", kNoColumn, &RSQL::Save_Writes)
        .value("Save_Fetches", kNoColumn, &RSQL::Save_Fetches)
        .value("Save_Marks", kNoColumn, &RSQL::Save_Marks)
        .value("Save_Used", kNoColumn, &RSQL::Save_Used)
        .value("Save_Allocated", kNoColumn, &RSQL::Save_Allocated)
        .value("Reads", 11, &RSQL::Reads)
        .value("Writes", 12, &RSQL::Writes)
        .value("Fetches", 13, &RSQL::Fetches)
        .value("Marks", 14, &RSQL::Marks)
        .value("Used", 15, &RSQL::Used)
        .value("Allocated", 16, &RSQL::Allocated)
        .value("TableScan", 17, &RSQL::TableScan)
        .value("CacheHitRatio", 18, &RSQL::CacheHitRatio)
        .boolean("Finished", kNoColumn, &RSQL::Finished)
        .boolean("UpdateTime", kNoColumn, &RSQL::UpdateTime)
        .value("Save_Record_Seq_Reads", kNoColumn, &RSQL::Save_Record_Seq_Reads)
        .value("Save_Record_Idx_Reads", kNoColumn, &RSQL::Save_Record_Idx_Reads)
        .value("Save_Record_Inserts", kNoColumn, &RSQL::Save_Record_Inserts)
        .value("Save_Record_Updates", kNoColumn, &RSQL::Save_Record_Updates)
        .value("Save_Record_Deletes", kNoColumn, &RSQL::Save_Record_Deletes)
        .value("Save_Record_Backouts", kNoColumn, &RSQL::Save_Record_Backouts)
        .value("Save_Record_Purges", kNoColumn, &RSQL::Save_Record_Purges)
        .value("Save_Record_Expunges", kNoColumn, &RSQL::Save_Record_Expunges)
        .value("Save_Record_Locks", kNoColumn, &RSQL::Save_Record_Locks)
        .value("Save_Record_Waits", kNoColumn, &RSQL::Save_Record_Waits)
        .value("Save_Record_Conflicts", kNoColumn, &RSQL::Save_Record_Conflicts)
        .value("Save_Backversion_Reads", kNoColumn, &RSQL::Save_Backversion_Reads)
        .value("Save_Fragment_Reads", kNoColumn, &RSQL::Save_Fragment_Reads)
        .value("Save_Record_Rpt_Reads", kNoColumn, &RSQL::Save_Record_Rpt_Reads)
        .value("Save_Record_IMGC", kNoColumn, &RSQL::Save_Record_IMGC)
        .value("Record_Seq_Reads", 19, &RSQL::Record_Seq_Reads)
        .value("Record_Idx_Reads", 20, &RSQL::Record_Idx_Reads)
        .value("Record_Inserts", 21, &RSQL::Record_Inserts)
        .value("Record_Updates", 22, &RSQL::Record_Updates)
        .value("Record_Deletes", 23, &RSQL::Record_Deletes)
        .value("Record_Backouts", 24, &RSQL::Record_Backouts)
        .value("Record_Purges", 25, &RSQL::Record_Purges)
        .value("Record_Expunges", 26, &RSQL::Record_Expunges)
        .value("Record_Locks", 27, &RSQL::Record_Locks)
        .value("Record_Waits", 28, &RSQL::Record_Waits)
        .value("Record_Conflicts", 29, &RSQL::Record_Conflicts)
        .value("Backversion_Reads", 30, &RSQL::Backversion_Reads)
        .value("Fragment_Reads", 31, &RSQL::Fragment_Reads)
        .value("Record_Rpt_Reads", 32, &RSQL::Record_Rpt_Reads)
        .value("Record_IMGC", 33, &RSQL::Record_IMGC)
        .value("Avg_Record_Seq_Reads", 34, &RSQL::Avg_Record_Seq_Reads)
        .value("Avg_Record_Idx_Reads", 35, &RSQL::Avg_Record_Idx_Reads)
        .value("Avg_Record_Inserts", 36, &RSQL::Avg_Record_Inserts)
        .value("Avg_Record_Updates", 37, &RSQL::Avg_Record_Updates)
        .value("Avg_Record_Deletes", 38, &RSQL::Avg_Record_Deletes)
        .value("Avg_Record_Backouts", 39, &RSQL::Avg_Record_Backouts)
        .value("Avg_Record_Purges", 40, &RSQL::Avg_Record_Purges)
        .value("Avg_Record_Expunges", 41, &RSQL::Avg_Record_Expunges)
        .value("Avg_Record_Locks", 42, &RSQL::Avg_Record_Locks)
        .value("Avg_Record_Waits", 43, &RSQL::Avg_Record_Waits)
        .value("Avg_Record_Conflicts", 44, &RSQL::Avg_Record_Conflicts)
        .value("Avg_Backversion_Reads", 45, &RSQL::Avg_Backversion_Reads)
        .value("Avg_Fragment_Reads", 46, &RSQL::Avg_Fragment_Reads)
        .value("Avg_Record_Rpt_Reads", 47, &RSQL::Avg_Record_Rpt_Reads)
        .value("Avg_Record_IMGC", 48, &RSQL::Avg_Record_IMGC)
        .take());
    return layout;
}

std::string SQLKeyText(const std::string& SQL_Text, const Variant& RemoteHost)
{
    // For the text "A", a Null host gives "A", the host "h" gives "A_h" and an empty host gives
    // "A_". Null and empty hosts therefore lead to separate entries.
    if (RemoteHost.isNull()) return SQL_Text;
    return SQL_Text + "_" + RemoteHost.toString();
}

Variant TSQLList::FindSQL(const std::string& SQL_Text, const Variant& RemoteHost) const
{
    // The search key comes from the same function as the stored keys, so the two can't drift apart
    // if the key format changes.
    const auto it = FDictList.find(SQLKeyText(SQL_Text, RemoteHost));
    return it == FDictList.end() ? Variant::null() : Variant::fromInt64(it->second.GenericID);
}

namespace {

// The key texts of two records are equal, as their cells show without the texts being made (a
// statement's SQL statistics are written back every cycle it runs, its text up to 20,480
// characters); false also when only the texts could tell.
bool sameKeyCells(const RSQL& a, const RSQL& b)
{
    // Copies that share one storage compare equal by pointer, without their characters being read.
    if (!(a.SQL_Text == b.SQL_Text)) return false;
    const Variant& x = a.RemoteHost;
    const Variant& y = b.RemoteHost;
    // Two Null hosts match, but a Null host never matches one with a value, as their keys differ
    // by at least the "_".
    if (x.isNull() || y.isNull()) return x.isNull() && y.isNull();
    // A host that isn't text gives false here, which sends the caller on to compare the full key
    // texts.
    return x.isText() && y.isText() && x.textView() == y.textView();
}

}  // namespace

// Only reads the index, so a throw leaves it unchanged. A position outside the list skips the
// shortcut below, and any hit then counts as a duplicate because no GenericID equals it. When row
// 3 is replaced, a key found at 3 passes and one found at 5 throws.
void TSQLList::checkNewRow(const RSQL& record, int replacing)
{
    // The record keeps the key it replaces: the dictionary holds that key for it alone.
    if (replacing >= 0 && replacing < Count() && sameKeyCells(At(replacing), record)) return;
    const auto it = FDictList.find(RecordTraits<RSQL>::key(record));
    if (it != FDictList.end() && it->second.GenericID != replacing) throw DuplicateKeyError(it->first);
}

// The record must already stand at index, since its key is read back from the list. emplace would
// keep an existing entry, so this relies on the key being new.
void TSQLList::rowAdded(int index)
{
    FDictList.emplace(RecordTraits<RSQL>::key(At(index)), RSQLDict{index});
}

// An insert or delete shifts the rows behind it: after an insert at 2, the old row 2 is at 3 and
// its stored position would be stale.
void TSQLList::rowInserted(int) { rebuildDictionary(); }
void TSQLList::rowDeleted(int) { rebuildDictionary(); }
void TSQLList::rowsCleared() { FDictList.clear(); }
void TSQLList::rowsReordered() { rebuildDictionary(); }

// Runs once the new record is in the list, so the old key can only come from before. The position
// stays the same and just the key can change.
void TSQLList::rowReplaced(int index, const RSQL& before)
{
    if (&before == &At(index) || sameKeyCells(before, At(index))) return;
    const std::string oldKey = RecordTraits<RSQL>::key(before);
    std::string newKey = RecordTraits<RSQL>::key(At(index));
    // Cells can differ while the keys agree: "A_h" with a Null host and "A" with host "h" both
    // give "A_h". The present entry is then already right.
    if (oldKey == newKey) return;
    FDictList.erase(oldKey);
    FDictList.emplace(std::move(newKey), RSQLDict{index});
}

void TSQLList::rebuildDictionary()
{
    // Without clearing first, emplace would leave keys that are already present at their old
    // positions.
    FDictList.clear();
    // Sizing the table up front avoids repeated rehashing during the refill.
    FDictList.reserve(static_cast<size_t>(Count()));
    for (int i = 0; i < Count(); ++i) FDictList.emplace(RecordTraits<RSQL>::key(At(i)), RSQLDict{i});
}
