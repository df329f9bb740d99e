#pragma once
// Cell colouring of the monitoring grids. A view's colour plan is read from its column model: the
// columns whose cell-draw handler is a state, table-scan or cache-hit handler get that rule, the
// values the rules read are found through the view's statistics slots (start + 6, + 7, + 8) and its
// hidden state-code column, and the transactions and statements views add the row rule of the
// oldest active transaction, which runs after the column's rule and so overrides it.
//
// The delegate only chooses the background: the style paints the cell, and the text keeps the
// colour the style gives it (also in a selected row, whose highlight takes the rule's colour).
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "monitoring/ui/MonitoringGridLines.h"
#include "platform/Variant.h"

struct TGridView;
struct TMonitoringOptions;
class QColor;
class QTableView;

enum class TCellRule { None, State, TableScan, CacheHit };

struct TCellColourPlan {
    std::vector<TCellRule> ruleById;  // index = column ID
    int stateCodeId = -1;             // hidden "State" column
    int tableScanId = -1, cacheHitId = -1, seqReadsId = -1;
    int oatKeyId = -1;                // Transaction_ID for the row rule; -1: no row rule

    bool colours() const;  // false for a view whose cells all keep the grid's colours
};

TCellColourPlan CellColourPlanOf(const TGridView& view);

// The background of one cell, or nothing; valueOf reads the row's value cell under a column ID.
std::optional<int> CellColour(const TCellColourPlan& plan, int columnId, const std::function<Variant(int)>& valueOf,
                              const TMonitoringOptions& opt, int64_t OAT);

// A Windows colour value 0x00BBGGRR.
QColor WindowsColour(int bbggrr);

class TCellColourDelegate : public TGridLineDelegate {
public:
    // The options (colours and limits) and OAT are read at every paint; the window owns both.
    TCellColourDelegate(TCellColourPlan plan, const TMonitoringOptions* options, const int64_t* OAT,
                        QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The background the rules give a cell of the view's model (an index of any proxy above the
    // data source, whose columns are the column IDs).
    std::optional<int> BackgroundOf(const QModelIndex& index) const;

    // Repaints the rows in sight of the previous and the current OAT in the table this delegate
    // belongs to. Their data need not have changed, so the data source tells the grid nothing.
    void OldestActiveTransactionMoved(int64_t previous) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    mutable bool painting_ = false;
    TCellColourPlan plan_;
    const TMonitoringOptions* options_;
    const int64_t* OAT_;
};

// WCAG contrast ratio of two colours (1 to 21).
double ContrastRatio(const QColor& a, const QColor& b);
// The text colour for a cell background: the grid's own text colour where it contrasts at least
// 4.5 : 1, otherwise black or white, whichever contrasts more (rule colours are the user's choice).
QColor ReadableTextColour(const QColor& background, const QColor& text);

// Gives a grid view the delegate of its column model, and row heights that follow its text (memo)
// columns. Both belong to the table view; the model chain must be in place (filter included).
TCellColourDelegate* InstallCellColouring(QTableView& table, const TGridView& view, const TMonitoringOptions* options,
                                          const int64_t* OAT);
