/*
 * Turns raw record values into formatted grid cells and keeps the rows sorted while the data
 * changes. TGridColumnModel looks up the column description by ID and formats text, check boxes,
 * alignment and captions from it, while passing raw values on. TGridSortProxy sorts by those raw
 * values, not by the formatted text. Above a TPublishingTableModel it replaces Qt's dynamic
 * sorting: changed rows are tested against their neighbours, and one re-sort follows at the end of
 * a publish if a row is out of place.
 */
#include "monitoring/ui/MonitoringGridModel.h"

#include "monitoring/MonitoringFormat.h"
#include "monitoring/RecordDataSource.h"

#include <QAbstractProxyModel>

// The view and the page size are kept as pointers and not owned, so both must outlive this model.
// The page size is read at the time a cell is formatted; a null pointer counts as 0.
TGridColumnModel::TGridColumnModel(const TGridView* view, const int64_t* pageSize, QObject* parent)
    : QIdentityProxyModel(parent), view_(view), pageSize_(pageSize)
{
}

namespace {

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Bool: return true;
    default: return false;
    }
}

bool rightAligned(const TGridColumn& c)
{
    return c.item == TRepositoryItem::erTransactionIDs || c.item == TRepositoryItem::erRecords ||
           c.item == TRepositoryItem::erPercent || c.display != TColumnDisplay::Plain;
}

}  // namespace

// The first matching rule wins: invalid gives empty text, then byte sizes, then non-numbers as
// they are, then the item's format, then the value type's. In a Pages column 100 pages of 4096
// bytes are formatted as 409600 bytes.
QString TGridColumnModel::displayText(const TGridColumn& c, const QVariant& raw, int64_t pageSize)
{
    if (!raw.isValid()) return {};
    const auto text = [](const std::string& s) { return QString::fromStdString(s); };
    if (c.display != TColumnDisplay::Plain && isNumber(raw)) {
        const double n = static_cast<double>(raw.toLongLong());
        return text(FormatByteSize(c.display == TColumnDisplay::Pages ? n * static_cast<double>(pageSize) : n));
    }
    if (!isNumber(raw)) return raw.toString();
    switch (c.item) {
    case TRepositoryItem::erPercent: return text(FormatFixed(raw.toDouble(), 1)) + QStringLiteral(" %");
    case TRepositoryItem::erTransactionIDs:
    case TRepositoryItem::erRecords: return text(FormatNumberN(raw.toDouble(), 0));
    case TRepositoryItem::erDateTime: return text(FormatDateTimeText(raw.toDouble()));
    case TRepositoryItem::erTime: return text(FormatTimeText(raw.toDouble()));
    default: break;
    }
    switch (c.valueType) {
    case TColumnValueType::DateTime: return text(FormatDateTimeText(raw.toDouble()));
    case TColumnValueType::SmallInt:
    case TColumnValueType::Integer:
    case TColumnValueType::LargeInt: return QString::number(raw.toLongLong());
    // Boolean columns show a check box through Qt::CheckStateRole, so they get no text beside it.
    case TColumnValueType::Boolean: return {};
    default: return raw.toString();
    }
}

QVariant TGridColumnModel::data(const QModelIndex& index, int role) const
{
    const TGridColumn* c = index.isValid() ? view_->byId(index.column()) : nullptr;
    if (!c) return QIdentityProxyModel::data(index, role);
    switch (role) {
    case Qt::DisplayRole:
        if (c->item == TRepositoryItem::erMemo || c->valueType == TColumnValueType::String)
            return QIdentityProxyModel::data(index, Qt::DisplayRole);
        return displayText(*c, QIdentityProxyModel::data(index, RawValueRole), pageSize_ ? *pageSize_ : 0);
    case Qt::CheckStateRole:
        if (c->valueType != TColumnValueType::Boolean) return {};
        {
            const QVariant raw = QIdentityProxyModel::data(index, RawValueRole);
            // A missing value shows no check box at all, which keeps it apart from false.
            if (!raw.isValid()) return {};
            return raw.toBool() ? Qt::Checked : Qt::Unchecked;
        }
    case Qt::TextAlignmentRole:
        return rightAligned(*c) ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case Qt::EditRole: return QIdentityProxyModel::data(index, RawValueRole);
    default: return QIdentityProxyModel::data(index, role);
    }
}

QVariant TGridColumnModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        const TGridColumn* c = view_->byId(section);
        if (role == Qt::DisplayRole) return c ? QVariant(QString::fromStdString(c->caption)) : QVariant();
    }
    return QIdentityProxyModel::headerData(section, orientation, role);
}

TGridSortProxy::TGridSortProxy(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortRole(RawValueRole);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
}

bool TGridSortProxy::Less(const QVariant& a, const QVariant& b)
{
    // Invalid values sort before valid ones. Two invalid values are not less than each other, as
    // the strict ordering a sort relies on requires.
    if (!a.isValid() || !b.isValid()) return !a.isValid() && b.isValid();
    if (isNumber(a) && isNumber(b)) {
        // With a 64-bit integer and no double involved, the comparison stays in integers, since
        // large IDs would lose digits as doubles. Two 32-bit values fit a double exactly and can
        // take the path below.
        if (a.typeId() == QMetaType::LongLong || b.typeId() == QMetaType::LongLong)
            if (a.typeId() != QMetaType::Double && b.typeId() != QMetaType::Double)
                return a.toLongLong() < b.toLongLong();
        return a.toDouble() < b.toDouble();
    }
    return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive) < 0;
}

bool TGridSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // The keys are filled just for the sort in ResortIfDue and are indexed by source row, which is
    // what Qt passes to lessThan. At other times the cells are read directly.
    if (!keys_.empty()) return Less(keys_[static_cast<size_t>(left.row())], keys_[static_cast<size_t>(right.row())]);
    return Less(left.data(RawValueRole), right.data(RawValueRole));
}

void TGridSortProxy::setSourceModel(QAbstractItemModel* source)
{
    // The source can be replaced, as InstallGridFilter does to slip its filter in, so the
    // connections to the former one are dropped first.
    disconnect(changed_);
    disconnect(published_);
    QAbstractItemModel* base = source;
    while (auto* proxy = qobject_cast<QAbstractProxyModel*>(base)) base = proxy->sourceModel();
    publisher_ = qobject_cast<TPublishingTableModel*>(base);
    // Without a data source below, Qt's own dynamic sorting keeps the order.
    setDynamicSortFilter(!publisher_);
    QSortFilterProxyModel::setSourceModel(source);
    if (!publisher_ || !source) return;
    // Connected after the base class has set up its own handlers. Qt calls slots in connection
    // order, so the row mapping is up to date when SourceDataChanged uses it.
    changed_ = connect(source, &QAbstractItemModel::dataChanged, this,
                       [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                           SourceDataChanged(topLeft, bottomRight);
                       });
    published_ = connect(publisher_, &TPublishingTableModel::published, this, &TGridSortProxy::ResortIfDue);
}

void TGridSortProxy::SourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    const int column = sortColumn();
    // Nothing to test if a re-sort is already due or the change does not touch the sort column.
    if (resortDue_ || column < 0 || column < topLeft.column() || column > bottomRight.column()) return;
    for (int row = topLeft.row(); row <= bottomRight.row() && !resortDue_; ++row) {
        const QModelIndex at = mapFromSource(sourceModel()->index(row, column, topLeft.parent()));
        resortDue_ = at.isValid() && OutOfPlace(at.row());
    }
    // During a publish the flag just waits for the published signal, so many changed rows cost one
    // sort. Outside a publish no such signal is awaited, and the sort runs now.
    if (!publisher_->Publishing()) ResortIfDue();
}

// A changed row left its place when it no longer sorts between its neighbours; the rows that did
// not change kept their order among themselves.
bool TGridSortProxy::OutOfPlace(int proxyRow) const
{
    const int column = sortColumn();
    const auto key = [&](int r) { return mapToSource(index(r, column)); };
    const bool ascending = sortOrder() == Qt::AscendingOrder;
    const auto outOfOrder = [&](int upper, int lower) {
        // The strict comparison leaves equal neighbours in place. In an ascending 3, 5, 9,
        // changing 5 to 9 keeps the row where it is, while changing it to 10 puts it out of place
        // because 9 is less than 10.
        return ascending ? lessThan(key(lower), key(upper)) : lessThan(key(upper), key(lower));
    };
    return (proxyRow > 0 && outOfOrder(proxyRow - 1, proxyRow)) ||
           (proxyRow + 1 < rowCount() && outOfOrder(proxyRow, proxyRow + 1));
}

void TGridSortProxy::ResortIfDue()
{
    if (!resortDue_) return;
    // Reset before sorting, so a change reported from here on can mark a new re-sort.
    resortDue_ = false;
    const int column = sortColumn();
    if (column < 0) return;
    QAbstractItemModel* source = sourceModel();
    const int rows = source->rowCount();
    // Reads the sort column once per row through the proxies below. For 1000 rows that is 1000
    // reads, where a sort takes around 10000 comparisons with two reads each.
    keys_.reserve(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) keys_.push_back(source->index(r, column).data(RawValueRole));
    // With dynamic sorting off Qt sorts again even by the same column and order.
    sort(column, sortOrder());
    // Left filled, the keys would make later calls of lessThan compare outdated values, in
    // OutOfPlace as well as in a sort started from the header.
    keys_.clear();
}
