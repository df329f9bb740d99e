#pragma once
// The grid data source of a record list: a Qt table model whose column index is the record's column
// ID. It shows a snapshot of its list that the main thread holds, never the list the refresh worker
// is changing; the rows it shows change only through Qt's begin/end signals on the main thread.
//
// Following a new snapshot is keyed: rows that kept their key keep their place (so the current row,
// the selection and the scroll position survive), vanished keys are removed, new keys inserted, and
// only the rows whose record was replaced are reported as changed. Rows that a cycle left alone are
// the very same stored records, so telling them apart costs a pointer comparison.
#include <QAbstractTableModel>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "monitoring/RecordLayout.h"
#include "monitoring/RecordList.h"

// The raw value of a cell (numbers as numbers, so sorting goes by value, not by text); Qt::DisplayRole
// gives the value cell's text.
inline constexpr int RawValueRole = Qt::UserRole + 1;

// Null and Empty give an invalid QVariant, date-times a double of days.
QVariant ToQVariant(const Variant& value);

// What every grid data source tells beside Qt's row signals: the start and the end of following
// one new snapshot, so that a proxy above it can do once per snapshot what Qt's proxies do per
// changed run of rows (a sort proxy's re-sort, say).
class TPublishingTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    // True between publishing() and published().
    bool Publishing() const { return publishing_; }

signals:
    void publishing();
    void published();

protected:
    // Emits publishing(), runs the row signals of one snapshot, emits published().
    template <class Follow>
    void publishAround(Follow follow)
    {
        publishing_ = true;
        emit publishing();
        follow();
        publishing_ = false;
        emit published();
    }

private:
    bool publishing_ = false;
};

template <class List>
class TRecordDataSource : public TPublishingTableModel {
public:
    using R = typename List::Record;
    using Traits = RecordTraits<R>;
    using Row = std::shared_ptr<const R>;
    using Rows = std::vector<Row>;

    explicit TRecordDataSource(List* list, QObject* parent = nullptr) : TPublishingTableModel(parent), list_(list) {}

    List* list() const { return list_; }
    bool Modified() const { return modified_; }

    // Rows shown.
    int GetRecordCount() const { return shown_.Count(); }
    // The value a grid shows at a row and column ID; Empty for a row past the end or an unknown ID.
    Variant GetValue(int row, int columnId) const
    {
        if (row < 0 || row >= shown_.Count()) return {};
        return Traits::layout().value(shown_.At(row), columnId);
    }
    // The shown record itself; nullptr past the end.
    const R* record(int row) const { return row >= 0 && row < shown_.Count() ? &shown_.At(row) : nullptr; }
    const RecordSnapshot<R>& shown() const { return shown_; }

    // Follows the bound list as it stands now. Main thread only, and only while no worker changes the
    // list (the display step after the data refresh).
    void DataChanged() { Publish(list_->Snapshot()); }

    // Follows a snapshot that the refresh cycle handed over.
    void Publish(const RecordSnapshot<R>& next)
    {
        latest_ = next;
        if (next.sameAs(shown_)) return;
        publishAround([&] { follow(next); });
    }
    // Keeps a snapshot the refresh cycle handed over for a grid that is not shown: following it
    // costs a keyed merge and row signals that nobody sees, so the grid follows it only once it is
    // shown (CatchUp). The main thread may take it at any time, a cycle running or not.
    void HandOver(const RecordSnapshot<R>& next) { latest_ = next; }
    void CatchUp() { Publish(latest_); }
    // The rows the last cycle handed over (or the grid was last told of), shown or not yet.
    const RecordSnapshot<R>& latest() const { return latest_; }

    // Editing through the grid: an empty record appended, inserted or deleted in the bound list.
    int AppendRecord()
    {
        const int index = list_->Add(R{});
        modified_ = true;
        DataChanged();
        return index;
    }
    int InsertRecord(int recordHandle)
    {
        list_->Insert(recordHandle, R{});
        modified_ = true;
        DataChanged();
        return recordHandle;
    }
    void DeleteRecord(int recordHandle)
    {
        list_->Delete(recordHandle);
        modified_ = true;
        DataChanged();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : shown_.Count();
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : Traits::layout().columnCount();
    }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid() || index.row() >= shown_.Count()) return {};
        if (role != Qt::DisplayRole && role != RawValueRole) return {};
        const auto* field = Traits::layout().column(index.column());
        if (!field) return {};
        const R& rec = shown_.At(index.row());
        if (const SharedText* text = field->text(rec)) return QString::fromStdString(text->str());
        if (const Variant* cell = field->cell(rec))
            return role == RawValueRole ? ToQVariant(*cell) : QVariant(QString::fromStdString(cell->displayText()));
        const Variant value = field->value(rec);
        return role == RawValueRole ? ToQVariant(value) : QVariant(QString::fromStdString(value.displayText()));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        const auto* field = Traits::layout().column(section);
        return field ? QVariant(QString::fromLatin1(field->name)) : QVariant();
    }

private:
    static bool sameKey(const Row& a, const Row& b) { return a == b || Traits::key(*a) == Traits::key(*b); }

    void follow(const RecordSnapshot<R>& next)
    {
        const RecordSnapshot<R> old = shown_;
        const Rows& a = old.rows();
        const Rows& b = next.rows();
        const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
        int p = 0;
        while (p < n && p < m && sameKey(a[p], b[p])) ++p;
        int s = 0;
        while (s < n - p && s < m - p && sameKey(a[n - 1 - s], b[m - 1 - s])) ++s;
        if (p == n && p == m) {
            const auto runs = changedRuns(a, b, n);
            shown_ = next;
            reportRuns(runs);
            return;
        }
        if (p == n) {  // rows appended, the common rows may have changed
            const auto runs = changedRuns(a, b, n);
            beginInsertRows(QModelIndex(), n, m - 1);
            shown_ = next;
            endInsertRows();
            reportRuns(runs);
            return;
        }

        std::unordered_map<std::string, int> newKeys, oldKeys;
        for (int j = p; j < m - s; ++j)
            if (!newKeys.emplace(Traits::key(*b[j]), j).second) return reset(next);
        for (int i = p; i < n - s; ++i)
            if (!oldKeys.emplace(Traits::key(*a[i]), i).second) return reset(next);

        auto work = std::make_shared<Rows>(a);
        shown_ = RecordSnapshot<R>(work);
        const int keptEnd = removeVanished(*work, p, n - s, newKeys);
        reorderKept(*work, p, keptEnd, newKeys);
        insertNew(*work, b, p, m - s, oldKeys);
        const auto runs = changedRuns(*work, b, m);
        shown_ = next;
        reportRuns(runs);
    }

    // Removes the rows of [from, to) whose key the new snapshot lacks; returns the stretch's new end.
    int removeVanished(Rows& work, int from, int to, const std::unordered_map<std::string, int>& newKeys)
    {
        int end = to;
        int i = to - 1;
        while (i >= from) {
            if (newKeys.count(Traits::key(*work[i]))) {
                --i;
                continue;
            }
            int lo = i;
            while (lo - 1 >= from && !newKeys.count(Traits::key(*work[lo - 1]))) --lo;
            beginRemoveRows(QModelIndex(), lo, i);
            work.erase(work.begin() + lo, work.begin() + i + 1);
            endRemoveRows();
            end -= i - lo + 1;
            i = lo - 1;
        }
        return end;
    }

    // The kept rows of the changed stretch in the order the new snapshot has them.
    void reorderKept(Rows& work, int from, int keptEnd, const std::unordered_map<std::string, int>& newKeys)
    {
        std::vector<std::pair<int, int>> order;  // (position in the new snapshot, current row)
        for (int i = from; i < keptEnd; ++i) order.emplace_back(newKeys.at(Traits::key(*work[i])), i);
        if (std::is_sorted(order.begin(), order.end())) return;
        std::sort(order.begin(), order.end());
        std::vector<int> movedTo(static_cast<size_t>(keptEnd - from));
        Rows reordered;
        for (size_t k = 0; k < order.size(); ++k) {
            movedTo[static_cast<size_t>(order[k].second - from)] = from + static_cast<int>(k);
            reordered.push_back(work[static_cast<size_t>(order[k].second)]);
        }
        emit layoutAboutToBeChanged();
        std::copy(reordered.begin(), reordered.end(), work.begin() + from);
        const QModelIndexList persistent = persistentIndexList();
        QModelIndexList moved;
        for (const QModelIndex& idx : persistent) {
            const int r = idx.row();
            moved.append(r >= from && r < keptEnd ? index(movedTo[static_cast<size_t>(r - from)], idx.column()) : idx);
        }
        changePersistentIndexList(persistent, moved);
        emit layoutChanged();
    }

    void insertNew(Rows& work, const Rows& b, int from, int to, const std::unordered_map<std::string, int>& oldKeys)
    {
        int j = from;
        while (j < to) {
            if (oldKeys.count(Traits::key(*b[j]))) {
                ++j;
                continue;
            }
            int hi = j;
            while (hi + 1 < to && !oldKeys.count(Traits::key(*b[hi + 1]))) ++hi;
            beginInsertRows(QModelIndex(), j, hi);
            work.insert(work.begin() + j, b.begin() + j, b.begin() + hi + 1);
            endInsertRows();
            j = hi + 1;
        }
    }

    // The runs of rows whose stored record differs between the two arrays, over the first n rows.
    static std::vector<std::pair<int, int>> changedRuns(const Rows& before, const Rows& after, int n)
    {
        std::vector<std::pair<int, int>> runs;
        int i = 0;
        while (i < n) {
            if (before[i] == after[i]) {
                ++i;
                continue;
            }
            int hi = i;
            while (hi + 1 < n && before[hi + 1] != after[hi + 1]) ++hi;
            runs.emplace_back(i, hi);
            i = hi + 1;
        }
        return runs;
    }

    // A short run is told row by row: a sort proxy above tells a run by the span of its rows' new
    // places, which in a grid sorted by another column reaches over most of the grid, and every row
    // in that span is measured and repainted. A long run, most of the grid as a rule, goes at once.
    void reportRuns(const std::vector<std::pair<int, int>>& runs)
    {
        constexpr int kLongRun = 16;
        const int lastColumn = columnCount() - 1;
        for (const auto& [lo, hi] : runs) {
            if (hi - lo + 1 >= kLongRun) {
                emit dataChanged(index(lo, 0), index(hi, lastColumn));
                continue;
            }
            for (int row = lo; row <= hi; ++row) emit dataChanged(index(row, 0), index(row, lastColumn));
        }
    }

    void reset(const RecordSnapshot<R>& next)
    {
        beginResetModel();
        shown_ = next;
        endResetModel();
    }

    List* list_;
    RecordSnapshot<R> shown_;
    RecordSnapshot<R> latest_;
    bool modified_ = false;
};
