#pragma once
// The row filter of a monitoring grid: an AND group of conditions on column IDs that can be
// switched off without losing them. The real-time filter (state text not "FINISHED") and the alarm
// links (statements of a transaction or an attachment, transactions of an attachment) both set it.
// Texts compare without regard to letter case, numbers by value; the filter follows the rows as
// the refresh changes them, so a row that turns "FINISHED" leaves a real-time view at once.
//
// In a grid's model chain it sits between the column proxy and the sort proxy, so its columns are
// the column IDs and it reads the raw cell values.
#include <QSortFilterProxyModel>
#include <QString>
#include <QVariant>

#include <vector>

class QTableView;

enum class TGridFilterOperator { Equal, NotEqual };

struct TGridFilterCondition {
    int columnId = -1;
    TGridFilterOperator op = TGridFilterOperator::Equal;
    QVariant value;       // a text, or a whole number for ID columns
    QString displayText;  // as the filter bar names the value
};

class TGridFilterProxy : public QSortFilterProxyModel {
public:
    explicit TGridFilterProxy(QObject* parent = nullptr);

    bool Active() const { return active_; }
    void SetActive(bool on);
    const std::vector<TGridFilterCondition>& Conditions() const { return conditions_; }
    void ClearConditions();
    void AddCondition(const TGridFilterCondition& condition);

    // Filter off, all conditions removed, this one added, filter on: replaces any earlier filter.
    void SetOnlyCondition(const TGridFilterCondition& condition);
    // Filter off and all conditions removed.
    void Clear();

    // Whether a raw cell value meets a condition (exposed for the tests of the comparisons).
    static bool Meets(const TGridFilterCondition& condition, const QVariant& cell);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool active_ = false;
    std::vector<TGridFilterCondition> conditions_;
};

// Puts a filter into a grid's model chain: under the table's sort proxy when it has one, on top of
// its model otherwise. The proxy belongs to the table view. A table that already has one keeps it.
TGridFilterProxy* InstallGridFilter(QTableView& table);
// The filter in a grid's model chain, nullptr when none.
TGridFilterProxy* GridFilterOf(const QTableView& table);

// The real-time condition: the state-text column not equal to "FINISHED".
TGridFilterCondition RealTimeCondition(int stateTextColumnId);
// An ID column equal to a 64-bit ID, shown as its text.
TGridFilterCondition IdCondition(int columnId, qint64 id);
