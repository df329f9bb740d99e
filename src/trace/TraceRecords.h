#pragma once
// What the six trace record units share: the column table that maps grid column IDs to record
// fields, the list template of the five statistics lists, and the grid data source over a list.
// Lists take no locks of their own; a data source reads under the lock its list is guarded by.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Variant.h"

// The trace window's critical sections. Recursive, so that a grid told of changes while the
// window holds a list's lock may read that list through its data source on the same thread.
using TCriticalSection = std::recursive_mutex;

enum class TraceColumnType { Integer, Float, DateTime, Text };

template <class R>
struct TraceField {
    const char* Name;
    Variant R::*Member;
};

template <class R>
struct TraceColumn {
    int ID;                 // position in the view's column list
    const char* Name;       // component name of the column
    const char* Caption;    // German caption as the view shows it
    TraceColumnType Type;
    Variant R::*Field;
    bool Hidden = false;
};

// Display format of the date-time columns and of the average columns.
inline constexpr const char* kTraceDateTimeFormat = "dd.mm.yyyy hh:nn:ss.zzz";
inline constexpr const char* kTraceAverageFormat = "0.00";

// The column of an ID, nullptr outside the table.
template <class R>
const TraceColumn<R>* FindTraceColumn(const std::vector<TraceColumn<R>>& columns, int id)
{
    return id >= 0 && size_t(id) < columns.size() && columns[size_t(id)].ID == id ? &columns[size_t(id)] : nullptr;
}

// Two keys as text (Null and Empty as ""), only a to z folded to upper case, every other byte by
// its code; the shorter text first when one begins the other.
int CompareTraceKeyText(const Variant& a, const Variant& b);

[[noreturn]] void RaiseTraceIndexError(int index, int count);

// A number no list has had as its generation before, so that a list made where another stood
// is not taken for it.
uint64_t NextTraceListGeneration();

// The ordered list of record copies behind the five statistics lists.
template <class R, int (*Compare)(const R&, const R&)>
class TTraceRecordList {
public:
    // The records sit in a deque: a list of tens of thousands of statement rows grows without
    // copying them and without the spare room of a doubled array, and a row changed in place
    // (Edit) stays where it is while others are added. The starting capacity needs no reserving.
    explicit TTraceRecordList(size_t /*reserved*/ = 0) : FGeneration(NextTraceListGeneration()) {}
    virtual ~TTraceRecordList() = default;

    int Add(const R& record)
    {
        FList.push_back(record);
        FModified = true;
        return int(FList.size()) - 1;
    }
    int Add(R&& record)
    {
        FList.push_back(std::move(record));
        FModified = true;
        return int(FList.size()) - 1;
    }
    void Insert(int index, const R& record)
    {
        if (index < 0 || index > Count()) RaiseTraceIndexError(index, Count());
        FList.insert(FList.begin() + index, record);
        FModified = true;
        FGeneration = NextTraceListGeneration();
    }
    void Delete(int index)
    {
        if (index < 0 || index >= Count()) RaiseTraceIndexError(index, Count());
        FList.erase(FList.begin() + index);
        FGeneration = NextTraceListGeneration();
    }
    void ReleaseAllItems()
    {
        FList.clear();
        FModified = true;
        FGeneration = NextTraceListGeneration();
    }
    void Clear() { ReleaseAllItems(); }
    // A list that only its last record keeps out of order (the statistics thread sorts after each
    // add) moves that record into place instead of sorting everything again.
    void Sort()
    {
        const auto less = [](const R& a, const R& b) { return Compare(a, b) < 0; };
        if (FList.size() < 2) return;
        FGeneration = NextTraceListGeneration();
        const auto last = FList.end() - 1;
        if (std::is_sorted(FList.begin(), last, less)) {
            std::rotate(std::upper_bound(FList.begin(), last, *last, less), last, FList.end());
            return;
        }
        std::sort(FList.begin(), FList.end(), less);
    }
    // Lower-bound search over a list sorted by Sort: the first match as an integer cell, else Null.
    Variant Find(const R& search) const
    {
        int low = 0, high = Count() - 1;
        bool found = false;
        while (low <= high) {
            const int middle = low + (high - low) / 2;
            const int c = Compare(FList[size_t(middle)], search);
            if (c < 0) {
                low = middle + 1;
            } else {
                high = middle - 1;
                if (c == 0) found = true;
            }
        }
        return found ? Variant(low) : Variant::null();
    }
    R Get(int index) const
    {
        if (index < 0) RaiseTraceIndexError(index, Count());
        return index < Count() ? FList[size_t(index)] : R{};
    }
    void Set(int index, const R& record)
    {
        if (index < 0 || index >= Count()) RaiseTraceIndexError(index, Count());
        FList[size_t(index)] = record;
        FModified = true;
    }
    // The record itself, for a change in place; sets Modified as Set does.
    R& Edit(int index)
    {
        if (index < 0 || index >= Count()) RaiseTraceIndexError(index, Count());
        FModified = true;
        return FList[size_t(index)];
    }
    // The record itself without marking the list modified: the statistics change many rows at
    // once from several threads and set Modified once when they are done.
    R& Row(int index) { return FList[size_t(index)]; }
    const R& Row(int index) const { return FList[size_t(index)]; }
    // One field without copying the record; Empty outside the list.
    Variant Field(int index, Variant R::*member) const
    {
        return index >= 0 && index < Count() ? FList[size_t(index)].*member : Variant();
    }
    int Count() const { return int(FList.size()); }
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    // Counts the changes that move records (insert, delete, clear, sort), so that an index of
    // row positions kept beside the list knows when to rebuild.
    uint64_t Generation() const { return FGeneration; }

private:
    std::deque<R> FList;
    bool FModified = false;
    uint64_t FGeneration;
};

// A grid's view of one list: row count and, for a row and a column ID, the field's value. It does
// not own the list; given the list's lock it holds that lock for each read.
template <class List, class R>
class TTraceDataSource {
public:
    TTraceDataSource(List* list, const std::vector<TraceColumn<R>>& columns, TCriticalSection* lock = nullptr)
        : FList(list), FColumns(columns), FLock(lock)
    {
    }
    int GetRecordCount() const
    {
        auto guard = Guard();
        return FList->Count();
    }
    Variant GetValue(int row, int columnId) const
    {
        const TraceColumn<R>* column = FindTraceColumn(FColumns, columnId);
        if (!column || row < 0) return {};
        auto guard = Guard();
        return FList->Field(row, column->Field);
    }
    // The value a grid cell shows. A list that must copy a text to hand it out (the parsed list
    // packs its texts) hands a long one only as far as the cell's cut reads it; the others hand
    // out their values, whose texts are shared, not copied.
    Variant GetShownValue(int row, int columnId) const
    {
        const TraceColumn<R>* column = FindTraceColumn(FColumns, columnId);
        if (!column || row < 0) return {};
        auto guard = Guard();
        if constexpr (requires { FList->ShownField(row, column->Field); })
            return FList->ShownField(row, column->Field);
        else
            return FList->Field(row, column->Field);
    }
    // Hands `use` the cells of two rows in one column, under the list's lock and without copying
    // a text: a list that packs its texts (the parsed list) gives views of its stored bytes, the
    // others their values, whose texts are shared. Rows outside the list give Empty.
    template <class Use>
    decltype(auto) UseCells(int rowA, int rowB, int columnId, Use&& use) const
    {
        const TraceColumn<R>* column = FindTraceColumn(FColumns, columnId);
        if (!column) return use(Variant(), Variant());
        auto guard = Guard();
        if constexpr (requires { FList->FieldView(rowA, column->Field); })
            return use(FList->FieldView(rowA, column->Field), FList->FieldView(rowB, column->Field));
        else
            return use(FList->Field(rowA, column->Field), FList->Field(rowB, column->Field));
    }
    int AppendRecord()
    {
        auto guard = Guard();
        FModified = true;
        return FList->Add(R{});
    }
    int InsertRecord(int row)
    {
        auto guard = Guard();
        FList->Insert(row, R{});
        FModified = true;
        return row;
    }
    void DeleteRecord(int row)
    {
        auto guard = Guard();
        FList->Delete(row);
        FModified = true;
    }
    bool Modified() const { return FModified; }
    const std::vector<TraceColumn<R>>& Columns() const { return FColumns; }
    List* ListObject() const { return FList; }

private:
    std::unique_lock<TCriticalSection> Guard() const
    {
        return FLock ? std::unique_lock<TCriticalSection>(*FLock) : std::unique_lock<TCriticalSection>();
    }

    List* FList;
    const std::vector<TraceColumn<R>>& FColumns;
    TCriticalSection* FLock;
    bool FModified = false;
};
