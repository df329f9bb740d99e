// Cell colouring in the grids: the colour plan each view takes from its column model, the order of
// the column and row rules, and what a painted grid shows (offscreen), a selected row included.
#include "common/GuiTestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QPaintEvent>
#include <QHeaderView>
#include <QImage>
#include <QTableView>

#include <map>

#include "monitoring/MonitoringProfile.h"
#include "monitoring/StatementsClasses.h"
#include "monitoring/TransactionsClasses.h"
#include "monitoring/ui/MonitoringCellColouring.h"
#include "monitoring/ui/MonitoringGridColumns.h"
#include "monitoring/ui/MonitoringGridLayout.h"

namespace {

TMonitoringGridViews builtViews(const char* version = "4.0")
{
    TMonitoringGridViews v;
    CreateGridColumns(v, GridVersionOf(version));
    ApplyGridVisibilityPass(v, GridVersionOf(version), true);
    return v;
}

// Statement rows: ID, transaction, state, table-scan share, cache-hit ratio, sequential reads.
RStatement statement(int id, int transaction, int state, double scan, double hit, int seqReads)
{
    RStatement s{};
    s.Statement_ID = Variant::fromInt64(id);
    s.Attachment_ID = Variant::fromInt64(1);
    s.Transaction_ID = Variant::fromInt64(transaction);
    s.State = state;
    s.State_Desc = state == 100 ? "FINISHED" : state == 1 ? "ACTIVE" : "IDLE";
    s.TableScan = scan;
    s.CacheHitRatio = hit;
    s.Record_Seq_Reads = Variant::fromInt64(seqReads);
    s.SQL_Text = "select " + std::to_string(id) + " from rdb$database";
    return s;
}

TMonitoringOptions colours()
{
    TMonitoringOptions o;
    o.clStateIDLE = 0xFF8000;    // blue-ish
    o.clStateACTIVE = 0x00FF00;  // lime
    o.clStateFINISHED = 0x008000;
    o.clExcessTableScan = 0x0080FF;  // orange
    o.clOAT = 0xFFFF00;              // cyan
    return o;
}

struct StatementsGrid {
    TMonitoringGridViews views = builtViews();
    TMonitoringOptions opt = colours();
    int64_t OAT = 0;
    int64_t pageSize = 4096;
    TStatementsList list;
    TStatementsDataSource source{&list};
    QTableView table;
    TCellColourDelegate* delegate = nullptr;

    StatementsGrid()
    {
        BindGridView(table, source, views.tvStatements, &pageSize);
        delegate = InstallCellColouring(table, views.tvStatements, &opt, &OAT);
        for (int id = 5; id <= 14; ++id) table.setColumnHidden(id, true);  // the wide texts
        table.resize(2600, 300);
    }
    void publish(std::initializer_list<RStatement> rows)
    {
        list.ReleaseAllItems();
        for (const auto& r : rows) list.AddSorted(r);
        source.DataChanged();
    }
    QModelIndex cell(int row, int id) const { return table.model()->index(row, id); }
    // The painted background of a cell, away from its text and grid lines.
    QColor painted(const QImage& shot, int row, int id) const
    {
        const QRect r = table.visualRect(cell(row, id)).translated(table.viewport()->pos());
        return shot.pixelColor(r.right() - 3, r.top() + 2);
    }
    // The painted pixel of a cell that stands out most from its background: the text's colour.
    QColor text(const QImage& shot, int row, int id) const
    {
        const QRect r = table.visualRect(cell(row, id)).translated(table.viewport()->pos()).adjusted(1, 1, -1, -1);
        const QColor background = painted(shot, row, id);
        QColor most = background;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (ContrastRatio(shot.pixelColor(x, y), background) > ContrastRatio(most, background))
                    most = shot.pixelColor(x, y);
        return most;
    }
};

// The region a widget has been asked to paint since the filter was installed.
class PaintedRegion : public QObject {
public:
    QRegion region;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

}  // namespace

TEST(CellColourPlan, ComesFromTheColumnModelAndItsSlots)
{
    const TMonitoringGridViews v = builtViews();

    const TCellColourPlan tables = CellColourPlanOf(v.tvTableStats);
    EXPECT_EQ(tables.tableScanId, 1) << "slot 7 holds ID 1";
    EXPECT_EQ(tables.seqReadsId, 2) << "slot 9 holds ID 2";
    EXPECT_EQ(tables.cacheHitId, -1) << "slot 8 is empty";
    EXPECT_EQ(tables.ruleById[1], TCellRule::TableScan);
    EXPECT_EQ(tables.oatKeyId, -1);

    const TCellColourPlan statements = CellColourPlanOf(v.tvStatements2);
    EXPECT_EQ(statements.ruleById[4], TCellRule::State);
    EXPECT_EQ(statements.stateCodeId, 3);
    EXPECT_EQ(statements.oatKeyId, 2);
    EXPECT_EQ(statements.tableScanId, 21);
    EXPECT_EQ(statements.ruleById[22], TCellRule::CacheHit);
    EXPECT_EQ(statements.seqReadsId, 23);

    EXPECT_EQ(CellColourPlanOf(v.tvTransactions).oatKeyId, 0);
    EXPECT_EQ(CellColourPlanOf(v.tvAttachments2).oatKeyId, -1);
    EXPECT_EQ(CellColourPlanOf(v.tvUsers).tableScanId, 10);
    EXPECT_FALSE(CellColourPlanOf(v.tvAlarms).colours());
    EXPECT_FALSE(CellColourPlanOf(v.tvCompiled_Statements).colours());
    EXPECT_FALSE(CellColourPlanOf(builtViews("3.0").tvCompiled_Statements).colours()) << "no columns below 5.0";
}

TEST(CellColourPlan, TheRowRuleOverridesTheColumnRules)
{
    const TCellColourPlan plan = CellColourPlanOf(builtViews().tvStatements);
    const TMonitoringOptions o = colours();
    std::map<int, Variant> row{{2, Variant::fromInt64(77)}, {3, Variant(1)}, {21, Variant(95.0)},
                               {22, Variant(10.0)}, {23, Variant::fromInt64(9000)}};
    const auto valueOf = [&row](int id) { return row.count(id) ? row[id] : Variant(); };
    EXPECT_EQ(CellColour(plan, 4, valueOf, o, 1), o.clStateACTIVE);
    EXPECT_EQ(CellColour(plan, 21, valueOf, o, 1), o.clExcessTableScan);
    EXPECT_EQ(CellColour(plan, 22, valueOf, o, 1), o.clExcessTableScan);
    EXPECT_FALSE(CellColour(plan, 0, valueOf, o, 1));
    for (int id : {0, 4, 6, 21, 22, 37}) EXPECT_EQ(CellColour(plan, id, valueOf, o, 77), o.clOAT) << id;
    row[2] = Variant();  // a statement outside any transaction
    EXPECT_EQ(CellColour(plan, 4, valueOf, o, 0), o.clStateACTIVE);
}

TEST(CellColouring, PaintsBackgroundsAlsoInTheSelectedRow)
{
    StatementsGrid g;
    g.publish({statement(1, 10, 1, 95.0, 90.0, 9000),    // table scan over its limits, cache hits fine
               statement(2, 20, 100, 10.0, 10.0, 100),   // finished, too few reads for either rule
               statement(3, 30, 0, 10.0, 10.0, 9000)});  // idle, poor cache hits
    g.table.show();
    g.table.selectRow(1);
    const QImage shot = g.table.grab().toImage();
    const QColor plain = g.painted(shot, 0, 0);

    EXPECT_EQ(g.painted(shot, 0, 4), WindowsColour(g.opt.clStateACTIVE));
    EXPECT_EQ(g.painted(shot, 0, 21), WindowsColour(g.opt.clExcessTableScan));
    EXPECT_EQ(g.painted(shot, 0, 22), plain);
    EXPECT_EQ(g.painted(shot, 1, 4), WindowsColour(g.opt.clStateFINISHED)) << "selected row keeps the rule colour";
    EXPECT_NE(g.painted(shot, 1, 0), plain) << "the rest of the selected row is highlighted";
    EXPECT_EQ(g.painted(shot, 1, 21), g.painted(shot, 1, 0));
    EXPECT_EQ(g.painted(shot, 2, 4), WindowsColour(g.opt.clStateIDLE));
    EXPECT_EQ(g.painted(shot, 2, 21), plain);
    EXPECT_EQ(g.painted(shot, 2, 22), WindowsColour(g.opt.clExcessTableScan));
}

TEST(CellColouring, TextStaysReadableOnEveryRuleColourSelectedOrNot)
{
    // The profile's default rule colours, with the grids' own text colour.
    const QColor gridText(0x26, 0x26, 0x26);
    for (int colour : {16776960, 33023, 16744448, 65280, 128, 32768}) {
        const QColor background = WindowsColour(colour);
        EXPECT_GE(ContrastRatio(ReadableTextColour(background, gridText), background), 4.5) << colour;
    }
    EXPECT_EQ(ReadableTextColour(WindowsColour(16776960), gridText), gridText) << "kept where it reads";

    StatementsGrid g;
    g.opt.clStateFINISHED = 128;  // maroon: the grid's dark text would not read on it
    g.OAT = 20;
    g.publish({statement(1, 10, 100, 10.0, 10.0, 100), statement(2, 20, 1, 10.0, 10.0, 100),
               statement(3, 30, 100, 10.0, 10.0, 100)});
    g.table.show();
    g.table.selectRow(1);
    g.table.selectionModel()->select(g.cell(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QImage shot = g.table.grab().toImage();
    // Aqua (the oldest active transaction's row) selected; maroon selected and not.
    for (auto [row, id] : {std::pair{1, 0}, std::pair{1, 4}, std::pair{0, 4}, std::pair{2, 4}})
        EXPECT_GE(ContrastRatio(g.text(shot, row, id), g.painted(shot, row, id)), 4.5) << row << " " << id;
    // Uncoloured cells of a selected row: the grid's text on a light selection.
    EXPECT_GE(ContrastRatio(g.text(shot, 1, 21), g.painted(shot, 1, 21)), 4.5);
}

TEST(CellColouring, OldestActiveTransactionIsReadAtEveryPaint)
{
    StatementsGrid g;
    g.publish({statement(1, 10, 1, 95.0, 90.0, 9000), statement(2, 20, 0, 0.0, 100.0, 0)});
    g.table.show();
    QImage shot = g.table.grab().toImage();
    EXPECT_NE(g.painted(shot, 1, 0), WindowsColour(g.opt.clOAT)) << "OAT 0 marks no row";

    g.OAT = 10;
    shot = g.table.grab().toImage();
    for (int id : {0, 4, 15, 21}) EXPECT_EQ(g.painted(shot, 0, id), WindowsColour(g.opt.clOAT)) << id;
    EXPECT_EQ(g.painted(shot, 1, 4), WindowsColour(g.opt.clStateIDLE));

    // The look, kept for a person to check beside the build.
    const QString dir = QStringLiteral(VARKEST_BINARY_DIR) + "/screenshots";
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + "/statements_colouring.png"));
}

// The oldest active transaction moves between two cycles in which no field of any row changes:
// the data sources then tell the grid of no row, so the rows whose colour changed must be
// repainted on purpose, and those rows only.
TEST(CellColouring, RowsRepaintWhenTheOldestActiveTransactionMovesWithoutTheirData)
{
    StatementsGrid g;
    const auto rows = {statement(1, 10, 1, 10.0, 10.0, 100), statement(2, 20, 1, 10.0, 10.0, 100),
                       statement(3, 30, 1, 10.0, 10.0, 100), statement(4, 20, 0, 10.0, 10.0, 100)};
    g.OAT = 10;
    g.publish(rows);
    g.table.show();
    QCoreApplication::processEvents();
    PaintedRegion painted;
    g.table.viewport()->installEventFilter(&painted);
    const int64_t previous = g.OAT;
    g.OAT = 20;
    g.source.DataChanged();  // the same records: a cycle in which no row changed
    g.delegate->OldestActiveTransactionMoved(previous);
    QCoreApplication::processEvents();

    const auto rowRect = [&](int row) {
        return QRect(0, g.table.rowViewportPosition(row), g.table.viewport()->width(), g.table.rowHeight(row));
    };
    for (int row : {0, 1, 3}) EXPECT_TRUE((QRegion(rowRect(row)) - painted.region).isEmpty()) << "row " << row;
    EXPECT_FALSE(painted.region.intersects(rowRect(2))) << "a row whose colour stayed is not repainted";
    EXPECT_FALSE(g.delegate->BackgroundOf(g.cell(0, 0)));
    for (int row : {1, 3}) EXPECT_EQ(g.delegate->BackgroundOf(g.cell(row, 0)), g.opt.clOAT) << row;
    EXPECT_EQ(g.delegate->BackgroundOf(g.cell(0, 4)), g.opt.clStateACTIVE) << "the old row's state colour is back";
}
