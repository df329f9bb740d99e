/*
 * Hides grid rows that fail a group of column conditions while the filter is switched on.
 * Conditions arrive through AddCondition or SetOnlyCondition, and a real change makes Qt run
 * filterAcceptsRow again, which reads raw cells and leaves the comparison to Meets and
 * equalValues. InstallGridFilter places the proxy in a table's model chain, and GridFilterOf finds
 * it there again.
 */
#include "monitoring/ui/MonitoringGridFilter.h"

#include <QTableView>

#include "monitoring/RecordDataSource.h"

namespace {

bool isWholeNumber(const QVariant& v)
{
    return v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Bool;
}

bool isNumber(const QVariant& v) { return isWholeNumber(v) || v.typeId() == QMetaType::Double; }

bool equalValues(const QVariant& cell, const QVariant& value)
{
    // An invalid value equals just another invalid one, so an invalid cell fails an Equal
    // condition on a text or number and meets a NotEqual one.
    if (!cell.isValid() || !value.isValid()) return cell.isValid() == value.isValid();
    // Whole numbers compare as 64-bit integers, because a double cannot tell 9007199254740993 from
    // 9007199254740992 and two such IDs would match.
    if (isWholeNumber(cell) && isWholeNumber(value)) return cell.toLongLong() == value.toLongLong();
    if (isNumber(cell) && isNumber(value)) return cell.toDouble() == value.toDouble();
    // A number against a text ends up here, so 42 equals "42".
    return QString::compare(cell.toString(), value.toString(), Qt::CaseInsensitive) == 0;
}

}  // namespace

TGridFilterProxy::TGridFilterProxy(QObject* parent) : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
}

void TGridFilterProxy::SetActive(bool on)
{
    if (on == active_) return;
    active_ = on;
    invalidateRowsFilter();
}

void TGridFilterProxy::ClearConditions()
{
    if (conditions_.empty()) return;
    conditions_.clear();
    invalidateRowsFilter();
}

void TGridFilterProxy::AddCondition(const TGridFilterCondition& condition)
{
    conditions_.push_back(condition);
    invalidateRowsFilter();
}

void TGridFilterProxy::SetOnlyCondition(const TGridFilterCondition& condition)
{
    // With the filter off, clearing and adding let the rows through; the final switch-on then
    // applies the new condition in one step.
    SetActive(false);
    ClearConditions();
    AddCondition(condition);
    SetActive(true);
}

void TGridFilterProxy::Clear()
{
    SetActive(false);
    ClearConditions();
}

bool TGridFilterProxy::Meets(const TGridFilterCondition& condition, const QVariant& cell)
{
    const bool equal = equalValues(cell, condition.value);
    return condition.op == TGridFilterOperator::Equal ? equal : !equal;
}

bool TGridFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!active_) return true;
    const QAbstractItemModel* source = sourceModel();
    for (const auto& c : conditions_) {
        const QVariant cell = source->index(sourceRow, c.columnId, sourceParent).data(RawValueRole);
        if (!Meets(c, cell)) return false;
    }
    return true;
}

TGridFilterProxy* GridFilterOf(const QTableView& table)
{
    for (QAbstractItemModel* m = table.model(); m;) {
        if (auto* filter = dynamic_cast<TGridFilterProxy*>(m)) return filter;
        auto* proxy = qobject_cast<QAbstractProxyModel*>(m);
        m = proxy ? proxy->sourceModel() : nullptr;
    }
    return nullptr;
}

TGridFilterProxy* InstallGridFilter(QTableView& table)
{
    if (TGridFilterProxy* existing = GridFilterOf(table)) return existing;
    auto* filter = new TGridFilterProxy(&table);
    auto* sorter = qobject_cast<QSortFilterProxyModel*>(table.model());
    // The filter gets its source before the sorter is pointed at it, so the sorter attaches to a
    // filled model. A sorter without a source takes the other branch and becomes the filter's own
    // source.
    if (sorter && sorter->sourceModel()) {
        filter->setSourceModel(sorter->sourceModel());
        sorter->setSourceModel(filter);
    } else {
        filter->setSourceModel(table.model());
        table.setModel(filter);
    }
    return filter;
}

TGridFilterCondition RealTimeCondition(int stateTextColumnId)
{
    return {stateTextColumnId, TGridFilterOperator::NotEqual, QStringLiteral("FINISHED"), QStringLiteral("FINISHED")};
}

TGridFilterCondition IdCondition(int columnId, qint64 id)
{
    return {columnId, TGridFilterOperator::Equal, QVariant::fromValue<qlonglong>(id), QString::number(id)};
}
