#pragma once
// What a grid shows of a record list's data source: a proxy that gives each column (source column
// = column ID) its caption, display text and alignment as the column model says (page counts times
// the page size as byte sizes, thousands separators, "0.0 %", date-times), and a sort proxy that
// sorts by the raw value, so page columns sort by count and not by text.
#include <QIdentityProxyModel>
#include <QSortFilterProxyModel>

#include <atomic>
#include <cstdint>

#include "monitoring/ui/MonitoringGridColumns.h"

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
class TGridSortProxy : public QSortFilterProxyModel {
public:
    explicit TGridSortProxy(QObject* parent = nullptr);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};
