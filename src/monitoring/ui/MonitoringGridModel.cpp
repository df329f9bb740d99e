#include "monitoring/ui/MonitoringGridModel.h"

#include "monitoring/MonitoringFormat.h"
#include "monitoring/RecordDataSource.h"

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

bool TGridSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QVariant a = left.data(RawValueRole), b = right.data(RawValueRole);
    if (!a.isValid() || !b.isValid()) return !a.isValid() && b.isValid();
    if (isNumber(a) && isNumber(b)) {
        if (a.typeId() == QMetaType::LongLong || b.typeId() == QMetaType::LongLong)
            if (a.typeId() != QMetaType::Double && b.typeId() != QMetaType::Double)
                return a.toLongLong() < b.toLongLong();
        return a.toDouble() < b.toDouble();
    }
    return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive) < 0;
}
