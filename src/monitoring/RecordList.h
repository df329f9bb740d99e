#pragma once
// The common part of the typed record lists: an ordered array of records held by value, the
// Modified flag, and snapshots that hand a list's current rows to another thread without copying
// them. Rows are immutable once stored, so a snapshot stays valid while the owner goes on changing
// the list; a change after a snapshot copies the row pointers, never the records.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Variant.h"

class ArgumentOutOfRangeError : public std::out_of_range {
public:
    ArgumentOutOfRangeError() : std::out_of_range("Argument out of range") {}
};

class DuplicateKeyError : public std::runtime_error {
public:
    explicit DuplicateKeyError(const std::string& key)
        : std::runtime_error("Duplicates not allowed: " + key.substr(0, 200))
    {
    }
};

// Comparers: negative when Left orders first, 0 for equal keys, positive otherwise.
// Numeric: Left - Right as value cells, made a 64-bit integer and saturated to 32 bits.
// A Null key raises the value cell's conversion error.
int CompareNumericKeys(const Variant& Left, const Variant& Right);
// Left - Right made a 32-bit integer without saturation: a range error past 32 bits.
int CompareAlarmKeys(const Variant& Left, const Variant& Right);
// Both keys as text, compared by code with only the ASCII letters folded to one case.
int CompareTextKeys(const Variant& Left, const Variant& Right);
int CompareFoldedAscii(std::string_view Left, std::string_view Right);

// What p holds, to be changed where it is, while no one else holds it; nullptr while someone does.
// Only for an object made non-const and shared as const, as the lists' rows are.
template <class T>
T* SolelyHeld(const std::shared_ptr<const T>& p)
{
    if (p.use_count() != 1) return nullptr;  // 0 when p is empty
    // Pairs with the release of the last other holder, whose reads then come before these writes.
    std::atomic_thread_fence(std::memory_order_acquire);
    return const_cast<T*>(p.get());
}

template <class R>
class RecordSnapshot {
public:
    using Row = std::shared_ptr<const R>;
    using Rows = std::vector<Row>;

    RecordSnapshot() : rows_(emptyRows()) {}
    explicit RecordSnapshot(std::shared_ptr<const Rows> rows) : rows_(std::move(rows)) {}

    int Count() const { return static_cast<int>(rows_->size()); }
    const R& At(int index) const { return *(*rows_)[static_cast<size_t>(index)]; }
    const Row& row(int index) const { return (*rows_)[static_cast<size_t>(index)]; }
    const Rows& rows() const { return *rows_; }
    bool sameAs(const RecordSnapshot& other) const { return rows_ == other.rows_; }

private:
    static const std::shared_ptr<const Rows>& emptyRows()
    {
        static const std::shared_ptr<const Rows> empty = std::make_shared<const Rows>();
        return empty;
    }

    std::shared_ptr<const Rows> rows_;
};

template <class R>
class TRecordList {
public:
    using Record = R;
    using Row = std::shared_ptr<const R>;
    using Rows = std::vector<Row>;

    TRecordList() : rows_(std::make_shared<Rows>()) {}
    TRecordList(const TRecordList&) = delete;
    TRecordList& operator=(const TRecordList&) = delete;
    virtual ~TRecordList() = default;

    int Count() const { return static_cast<int>(rows_->size()); }
    bool Modified() const { return modified_; }
    void SetModified(bool value) { modified_ = value; }

    // Appends a copy; returns its index.
    int Add(const R& record)
    {
        const int index = Count();
        checkNewRow(record, -1);
        mutableRows().push_back(std::make_shared<R>(record));
        modified_ = true;
        rowAdded(index);
        return index;
    }
    // Inserts a copy at AIndex, 0 <= AIndex <= Count.
    void Insert(int AIndex, const R& record)
    {
        if (AIndex < 0 || AIndex > Count()) throw ArgumentOutOfRangeError();
        checkNewRow(record, -1);
        auto& rows = mutableRows();
        rows.insert(rows.begin() + AIndex, std::make_shared<R>(record));
        modified_ = true;
        rowInserted(AIndex);
    }
    // Removes the record at AIndex; leaves Modified as it is.
    void Delete(int AIndex)
    {
        if (AIndex < 0 || AIndex >= Count()) throw ArgumentOutOfRangeError();
        auto& rows = mutableRows();
        rows.erase(rows.begin() + AIndex);
        rowDeleted(AIndex);
    }
    // Removes the records at the given indexes (any order; duplicates and indexes out of range are
    // ignored) in one pass, so that many rows vanishing at once cost one walk of the list; leaves
    // Modified as it is, like Delete.
    void DeleteIndexes(std::vector<int> indexes)
    {
        std::sort(indexes.begin(), indexes.end());
        indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
        std::erase_if(indexes, [this](int i) { return i < 0 || i >= Count(); });
        Rows kept, removed;
        kept.reserve(rows_->size());
        removed.reserve(indexes.size());
        size_t next = 0;
        for (int i = 0; i < Count(); ++i) {
            const Row& row = (*rows_)[static_cast<size_t>(i)];
            if (next < indexes.size() && indexes[next] == i) {
                removed.push_back(row);
                ++next;
                continue;
            }
            kept.push_back(row);
        }
        rows_ = std::make_shared<Rows>(std::move(kept));
        rowsDeleted(indexes, removed);
    }
    void ReleaseAllItems()
    {
        if (rows_.use_count() > 1)
            rows_ = std::make_shared<Rows>();
        else
            rows_->clear();
        modified_ = true;
        rowsCleared();
    }
    void Clear() { ReleaseAllItems(); }

    // Copies the record at AIndex into Dest. At or past the end nothing is written and the result is
    // false, so Dest keeps what it held; a negative index is an error.
    bool Get(int AIndex, R& Dest) const
    {
        if (AIndex < 0) throw ArgumentOutOfRangeError();
        if (AIndex >= Count()) return false;
        Dest = At(AIndex);
        return true;
    }
    // A copy of the record at AIndex; a fresh record at or past the end.
    R Get(int AIndex) const
    {
        if (AIndex < 0) throw ArgumentOutOfRangeError();
        if (AIndex >= Count()) return R{};
        return At(AIndex);  // copied whole, not assigned field by field over a fresh record
    }
    // The stored record itself, for readers that need no copy; 0 <= AIndex < Count.
    const R& At(int AIndex) const { return *(*rows_)[static_cast<size_t>(AIndex)]; }
    // The stored row, which never changes once stored: a reader may keep it; 0 <= AIndex < Count.
    const Row& RowAt(int AIndex) const { return (*rows_)[static_cast<size_t>(AIndex)]; }

    // Replaces the record at index by a copy of Value.
    void Set(int index, const R& Value)
    {
        if (index < 0 || index >= Count()) throw ArgumentOutOfRangeError();
        checkNewRow(Value, index);
        auto& rows = mutableRows();
        Row before = rows[static_cast<size_t>(index)];
        rows[static_cast<size_t>(index)] = std::make_shared<R>(Value);
        modified_ = true;
        rowReplaced(index, *before);
    }
    // Stores Value over the record at index, as Set does, but moved into the stored row while no
    // snapshot or reader holds it. Value must keep the key of the record it replaces.
    void Replace(int index, R&& Value)
    {
        if (index < 0 || index >= Count()) throw ArgumentOutOfRangeError();
        checkNewRow(Value, index);
        R* stored = unsharedRow(index);
        if (!stored) {
            Set(index, Value);
            return;
        }
        *stored = std::move(Value);
        modified_ = true;
        rowReplaced(index, *stored);
    }
    // Changes the record at index by change(R&): in place while no snapshot or reader holds the row
    // (rows are stored as non-const records for this), else on a copy that replaces it. change must
    // leave the key as it was.
    template <class Change>
    void Modify(int index, Change&& change)
    {
        if (index < 0 || index >= Count()) throw ArgumentOutOfRangeError();
        R* stored = unsharedRow(index);
        if (!stored) {
            R copy = At(index);
            change(copy);
            Set(index, copy);
            return;
        }
        change(*stored);
        modified_ = true;
        rowReplaced(index, *stored);
    }

    // The rows as they stand now, safe to read from another thread while this list changes.
    RecordSnapshot<R> Snapshot() const { return RecordSnapshot<R>(rows_); }

protected:
    // Hooks for lists that keep an index beside the rows. checkNewRow may refuse a row by throwing
    // before anything changes; replacing is the index being overwritten, -1 for a new row.
    virtual void checkNewRow(const R& /*record*/, int /*replacing*/) {}
    virtual void rowAdded(int /*index*/) {}
    virtual void rowInserted(int /*index*/) {}
    virtual void rowDeleted(int /*index*/) {}
    virtual void rowReplaced(int /*index*/, const R& /*before*/) {}
    virtual void rowsCleared() {}
    virtual void rowsReordered() {}
    // Rows removed by DeleteIndexes: their former indexes, ascending, and the rows themselves. The
    // others kept their order.
    virtual void rowsDeleted(const std::vector<int>& /*sortedIndexes*/, const Rows& /*removed*/) { rowsReordered(); }

    const Rows& rows() const { return *rows_; }
    Rows& mutableRows()
    {
        // A snapshot still holds the array: give this list its own copy of the row pointers.
        if (rows_.use_count() > 1) rows_ = std::make_shared<Rows>(*rows_);
        return *rows_;
    }
    void replaceRows(Rows rows)
    {
        rows_ = std::make_shared<Rows>(std::move(rows));
        rowsReordered();
    }

private:
    // The record at index to be changed where it is stored, or nullptr while a snapshot or a reader
    // holds its row. Rows are stored as non-const records for this.
    R* unsharedRow(int index) { return SolelyHeld(mutableRows()[static_cast<size_t>(index)]); }

    std::shared_ptr<Rows> rows_;
    bool modified_ = false;
};

// A list whose finds search by a comparer. The list knows whether its rows stand in the comparer's
// order: while they do, a find is the binary search below; once a user has put a row out of order,
// a find scans linearly, so a row that is there is never missed and appended a second time.
template <class R>
class TSortedRecordList : public TRecordList<R> {
public:
    using Compare = int (*)(const R&, const R&);

    explicit TSortedRecordList(Compare compare) : compare_(compare) {}

    // In-place sort with the list's comparer; not stable. Modified is left as it is.
    void Sort()
    {
        auto rows = this->rows();  // sorted apart, so a failing comparison leaves the list whole
        std::sort(rows.begin(), rows.end(),
                  [this](const auto& a, const auto& b) { return compare_(*a, *b) < 0; });
        this->replaceRows(std::move(rows));
        ordered_ = true;
    }

    // Inserts a copy where the order stays: after every record whose key compares equal.
    int AddSorted(const R& record)
    {
        if (!ordered_) Sort();
        int lo = 0, hi = this->Count();
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (compare_(record, this->At(mid)) < 0)
                hi = mid;
            else
                lo = mid + 1;
        }
        if (lo == this->Count()) return this->Add(record);
        this->Insert(lo, record);
        return lo;
    }

    bool IsOrdered() const { return ordered_; }

    // The lowest index whose key compares equal to the template's, -1 when none.
    int FindIndex(const R& templ) const
    {
        int64_t key = 0;
        if (ordered_ && keyMember_ && badKeys_ == 0 && keyOf(templ, key)) {
            const auto at = std::lower_bound(keys_.begin(), keys_.end(), key);
            return at != keys_.end() && *at == key ? static_cast<int>(at - keys_.begin()) : -1;
        }
        if (!ordered_) {
            for (int i = 0; i < this->Count(); ++i)
                if (compare_(this->At(i), templ) == 0) return i;
            return -1;
        }
        int lo = 0, hi = this->Count() - 1;
        bool found = false;
        while (lo <= hi) {
            const int mid = lo + (hi - lo) / 2;
            const int c = compare_(this->At(mid), templ);
            if (c < 0) {
                lo = mid + 1;
            } else {
                hi = mid - 1;
                if (c == 0) found = true;
            }
        }
        return found ? lo : -1;
    }

protected:
    // For a list whose comparer orders by a whole-number key member: the keys are kept side by side,
    // so that a find's binary search reads one array instead of a record per step. A key the array
    // cannot stand for (no whole number, or so large that a difference of two could overflow) sends
    // the finds back to the records.
    void keyByWholeNumber(Variant R::*member)
    {
        keyMember_ = member;
        rebuildKeys();
    }

    void rowAdded(int index) override
    {
        checkOrderAround(index);
        if (keyMember_) keys_.push_back(keyCell(this->At(index)));
    }
    void rowInserted(int index) override
    {
        checkOrderAround(index);
        if (keyMember_) keys_.insert(keys_.begin() + index, keyCell(this->At(index)));
    }
    void rowReplaced(int index, const R&) override
    {
        checkOrderAround(index);
        if (!keyMember_) return;
        int64_t& cell = keys_[static_cast<size_t>(index)];
        if (cell == kBadKey) --badKeys_;
        cell = keyCell(this->At(index));
    }
    void rowDeleted(int index) override
    {
        if (!keyMember_) return;
        if (keys_[static_cast<size_t>(index)] == kBadKey) --badKeys_;
        keys_.erase(keys_.begin() + index);
    }
    void rowsCleared() override
    {
        ordered_ = true;
        keys_.clear();
        badKeys_ = 0;
    }
    void rowsReordered() override { rebuildKeys(); }

private:
    static constexpr int64_t kSafeKey = int64_t{1} << 62;
    static constexpr int64_t kBadKey = INT64_MIN;  // outside the safe range, so never a key

    bool keyOf(const R& record, int64_t& key) const
    {
        const Variant& v = record.*keyMember_;
        if (!v.isWholeNumber()) return false;
        key = v.wholeNumber();
        return key > -kSafeKey && key < kSafeKey;
    }
    int64_t keyCell(const R& record)
    {
        int64_t key = 0;
        if (keyOf(record, key)) return key;
        ++badKeys_;
        return kBadKey;
    }
    void rebuildKeys()
    {
        keys_.clear();
        badKeys_ = 0;
        if (!keyMember_) return;
        keys_.reserve(static_cast<size_t>(this->Count()));
        for (int i = 0; i < this->Count(); ++i) keys_.push_back(keyCell(this->At(i)));
    }

    void checkOrderAround(int index)
    {
        if (!ordered_) return;
        try {
            if (index > 0 && compare_(this->At(index - 1), this->At(index)) > 0) ordered_ = false;
            if (index + 1 < this->Count() && compare_(this->At(index), this->At(index + 1)) > 0) ordered_ = false;
        } catch (const VariantError&) {
            ordered_ = false;
        }
    }

    Compare compare_;
    bool ordered_ = true;
    Variant R::*keyMember_ = nullptr;
    std::vector<int64_t> keys_;  // by index, while keyMember_ is set
    int badKeys_ = 0;            // entries of keys_ that are kBadKey
};

// A find's result as the lists give it: the index as an integer value cell, or Null.
inline Variant FoundIndex(int index) { return index < 0 ? Variant::null() : Variant(index); }
