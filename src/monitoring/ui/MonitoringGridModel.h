#pragma once
// What a grid shows of a record list's data source: a proxy that gives each column (source column
// = column ID) its caption, display text and alignment as the column model says (page counts times
// the page size as byte sizes, thousands separators, "0.0 %", date-times), and a sort proxy that
// sorts by the raw value, so page columns sort by count and not by text.
#include <QIdentityProxyModel>
#include <QSortFilterProxyModel>

#include <atomic>
#include <cstdint>
#include <vector>

#include "monitoring/ui/MonitoringGridColumns.h"

class TPublishingTableModel;

class TGridColumnModel : public QIdentityProxyModel {
public:
    // The view's column model and the database page size are read at every paint; both outlive
    // this proxy (the window owns them).
    TGridColumnModel(const TGridView* view, const int64_t* pageSize, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const TGridView* view() const { return view_; }
    // The text a cell of a column shows for a raw value.
    static QString displayText(const TGridColumn& column, const QVariant& raw, int64_t pageSize);

private:
    const TGridView* view_;
    const int64_t* pageSize_;
};

// Sorting by the raw value: empty cells first, numbers by value, texts without regard to case;
// the filter ignores case.
//
// Over a grid data source (found through the proxies below) the order follows a new snapshot once,
// when the snapshot has been followed: Qt's dynamic sorting re-sorts and lays out the grid once for
// every run of changed rows, which for a grid sorted by a counter is hundreds of times a cycle. A
// change outside a snapshot re-sorts at once. Rows the snapshot inserts go to their places as ever.
class TGridSortProxy : public QSortFilterProxyModel {
public:
    explicit TGridSortProxy(QObject* parent = nullptr);
    void setSourceModel(QAbstractItemModel* source) override;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    const TPublishingTableModel* publisher_ = nullptr;
    QMetaObject::Connection changed_, published_;
    bool resortDue_ = false;
    // The sort values by source row while a re-sort runs (one read per row instead of two per
    // comparison); empty otherwise.
    std::vector<QVariant> keys_;

    void SourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    bool OutOfPlace(int proxyRow) const;
    void ResortIfDue();
    static bool Less(const QVariant& a, const QVariant& b);
};
