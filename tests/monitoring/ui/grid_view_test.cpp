// A grid over its data source through the column and sort proxies: model checks, sorting by the
// raw value, the current row kept over a refresh that inserts rows above it, one re-sort per
// refresh, and the header round trip of the column model.
#include "common/GuiTestMain.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>

#include "monitoring/AttachmentsClasses.h"
#include "monitoring/StatementsClasses.h"
#include "monitoring/ui/MonitoringGridColumns.h"
#include "monitoring/ui/MonitoringGridLayout.h"
#include "monitoring/ui/MonitoringGridModel.h"

namespace {

// Only the ID, the reads and the text are set. The text contains the ID, so rows differ in it as
// well.
RStatement statement(int id, int reads)
{
    RStatement s{};
    s.Statement_ID = Variant::fromInt64(id);
    s.Reads = reads;
    s.SQL_Text = "select " + std::to_string(id);
    return s;
}

// The order of the members matters: the source points to the list, the table shows the source, and
// the binding is given the address of the page size. Destruction runs backwards, so the table goes
// before the source and the source before its list.
struct Grid {
    TMonitoringGridViews views;
    TStatementsList list;
    TStatementsDataSource source{&list};
    int64_t pageSize = 4096;
    QTableView table;
    TGridBinding binding;

    // The binding comes last because it carries visibility, widths and sorting of the finished
    // columns into the table's header.
    Grid()
    {
        CreateGridColumns(views, GridVersionOf("3.0"));
        ApplyGridVisibilityPass(views, GridVersionOf("3.0"), true);
        binding = BindGridView(table, source, views.tvStatements, &pageSize);
    }
    // Replaces the whole list and reports it once, after the last row is in. The grid has to work
    // out by itself which rows stayed, came or went.
    void publish(std::initializer_list<std::pair<int, int>> rows)
    {
        list.ReleaseAllItems();
        for (auto [id, reads] : rows) list.AddSorted(statement(id, reads));
        source.DataChanged();
    }
    // Takes the row as shown, after sorting, because the table's model is the end of the proxy
    // chain.
    QString idAt(int row) const { return table.model()->index(row, 0).data().toString(); }
};

}  // namespace

TEST(GridView, ProxiesPassTheModelChecks)
{
    Grid g;
    // The testers are attached before the first rows arrive and follow each later change. In fatal
    // mode the first broken model rule ends the run.
    QAbstractItemModelTester columns(g.binding.columns, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester sorter(g.binding.sorter, QAbstractItemModelTester::FailureReportingMode::Fatal);
    g.publish({{1, 5}, {2, 6}});
    // Inserts a row above and one below the existing ones and changes the reads of statement 2
    // from 6 to 7; the next call removes three rows and changes the one that is left.
    g.publish({{0, 1}, {1, 5}, {2, 7}, {3, 1}});
    g.publish({{3, 2}});
    EXPECT_EQ(g.table.model()->rowCount(), 1);
    EXPECT_EQ(g.table.model()->headerData(6, Qt::Horizontal).toString(), "SQL-Text");
}

TEST(GridView, PageColumnsSortByCountNotByText)
{
    Grid g;
    g.publish({{1, 300}, {2, 2}, {3, 40}});  // 1.17 MB, 8 KB and 160 KB: the texts would order otherwise
    // Column 15 is Reads, the first column of the statistics block in this view.
    g.table.sortByColumn(15, Qt::AscendingOrder);
    EXPECT_EQ(g.idAt(0), "2");
    EXPECT_EQ(g.idAt(1), "3");
    EXPECT_EQ(g.idAt(2), "1");
    // Only the unit is compared, which keeps the check independent of the locale's decimal sign.
    EXPECT_TRUE(g.table.model()->index(2, 15).data().toString().endsWith("MB"));
}

TEST(GridView, CurrentRowSurvivesARefreshThatInsertsRowsAbove)
{
    Grid g;
    g.publish({{10, 1}, {20, 1}, {30, 1}});
    ASSERT_EQ(g.idAt(0), "10") << "sorted by Statement-ID as built";
    g.table.setCurrentIndex(g.table.model()->index(1, 6));
    // The current index and the selection are separate in Qt, so the row is selected explicitly
    // and both are checked after the refresh.
    g.table.selectionModel()->select(g.table.currentIndex(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    // Three new rows land above statement 20 and move it from row 1 to row 4. Its reads change as
    // well, so it has to be recognised by its ID and not by its content.
    g.publish({{1, 1}, {2, 1}, {10, 1}, {15, 1}, {20, 9}, {30, 1}});
    const QModelIndex current = g.table.currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(current.row(), 4);
    EXPECT_EQ(g.idAt(current.row()), "20");
    EXPECT_EQ(current.column(), 6);
    EXPECT_TRUE(g.table.selectionModel()->isRowSelected(4, QModelIndex()));
}

// A grid sorted by a counter that a refresh moves in scattered rows: one re-sort after the refresh
// instead of one per changed row, the rows in order, the current row on its statement; a refresh
// that moves no row out of its place does not sort at all.
TEST(GridView, ARefreshThatMovesRowsOfASortedGridSortsItOnce)
{
    Grid g;
    QAbstractItemModelTester sorter(g.binding.sorter, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // 61 is prime, so the remainders for IDs 1 to 60 are the numbers 1 to 60, each once. Without
    // ties the sorted order is fully determined. Statement n sits at index n - 1 of the list.
    for (int id = 1; id <= 60; ++id) g.list.Add(statement(id, id * 7 % 61));
    g.source.DataChanged();
    g.table.sortByColumn(15, Qt::DescendingOrder);  // "Reads"
    // Row 5 has 55 reads, which is statement 34. It is not among the changed ones, but all five of
    // those pass it, so it must follow its row downwards.
    g.table.setCurrentIndex(g.table.model()->index(5, 0));
    const QString focused = g.idAt(5);
    // Created after the first sort so that this one is not counted.
    QSignalSpy layouts(g.table.model(), &QAbstractItemModel::layoutChanged);
    // Compares the raw values of neighbouring rows, since the displayed texts carry units.
    const auto readsInOrder = [&] {
        for (int row = 1; row < g.table.model()->rowCount(); ++row)
            if (g.table.model()->index(row - 1, 15).data(RawValueRole).toLongLong() <
                g.table.model()->index(row, 15).data(RawValueRole).toLongLong())
                return false;
        return true;
    };

    // The new counts lie between 103 and 152, above all the old ones. Index 52 gets the highest,
    // which puts statement 53 on top.
    for (int index : {3, 17, 18, 40, 52}) g.list.Set(index, statement(index + 1, 100 + index));
    g.source.DataChanged();
    EXPECT_EQ(layouts.count(), 1);
    EXPECT_TRUE(readsInOrder());
    EXPECT_EQ(g.idAt(0), "53");
    EXPECT_EQ(g.table.currentIndex().data().toString(), focused);

    layouts.clear();
    g.list.Set(52, statement(53, 200));  // on top before, on top after
    g.source.DataChanged();
    EXPECT_EQ(layouts.count(), 0);
    EXPECT_TRUE(readsInOrder());
    // The value has reached the grid although nothing was sorted.
    EXPECT_EQ(g.table.model()->index(0, 15).data(RawValueRole).toLongLong(), 200);
}

TEST(GridView, HeaderRoundTripOfTheColumnModel)
{
    Grid g;
    TGridView& view = g.views.tvStatements;
    QHeaderView* header = g.table.horizontalHeader();
    EXPECT_TRUE(header->isSectionHidden(9)) << "one-line SQL text hidden";
    EXPECT_FALSE(header->isSectionHidden(6));
    EXPECT_EQ(header->sectionSize(6), 500);

    // moveSection expects visual positions, so the logical column 16 (Writes) is translated first.
    header->moveSection(header->visualIndex(16), 0);
    header->resizeSection(6, 321);
    header->setSectionHidden(1, true);
    g.table.sortByColumn(2, Qt::DescendingOrder);
    // Changes made in the header reach the column model only through this call; without it the old
    // layout would be serialized.
    ReadGridViewFromTable(g.table, view);

    TMonitoringGridViews other;
    CreateGridColumns(other, GridVersionOf("3.0"));
    // The layout goes through its text form into freshly created columns, so nothing but the text
    // can carry the changes over. The second table stays empty, as the header does not depend on
    // rows.
    ASSERT_TRUE(ApplyGridLayout(other.tvStatements, SerializeGridLayout(view)));
    QTableView table2;
    TStatementsList list;
    TStatementsDataSource source(&list);
    int64_t pageSize = 4096;
    BindGridView(table2, source, other.tvStatements, &pageSize);
    QHeaderView* h2 = table2.horizontalHeader();
    EXPECT_EQ(h2->visualIndex(16), 0);
    EXPECT_EQ(h2->sectionSize(6), 321);
    EXPECT_TRUE(h2->isSectionHidden(1));
    EXPECT_EQ(h2->sortIndicatorSection(), 2);
    EXPECT_EQ(h2->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST(GridView, BuiltColumnsAreAtLeastAsWideAsTheirCaptionsAStoredWidthStays)
{
    TMonitoringGridViews views;
    CreateGridColumns(views, GridVersionOf("4.0"));
    ApplyGridVisibilityPass(views, GridVersionOf("4.0"), true);
    TAttachmentsList list;
    TAttachmentsDataSource source(&list);
    int64_t pageSize = 4096;
    QTableView table;
    BindGridView(table, source, views.tvAttachments, &pageSize);
    const QHeaderView* header = table.horizontalHeader();
    int widened = 0;
    for (const TGridColumn& c : views.tvAttachments.columns) {
        // Qt reports a size of 0 for a hidden section, which would fail the comparison.
        if (header->isSectionHidden(c.ID)) continue;
        EXPECT_GE(header->sectionSize(c.ID), header->sectionSizeHint(c.ID)) << c.caption;
        widened += header->sectionSize(c.ID) > c.width;
    }
    // Makes sure that the loop met at least one column whose width had to grow; otherwise the
    // comparison above would hold without any widening.
    EXPECT_GT(widened, 0) << "some built widths are narrower than their captions";

    // A width the user left in a stored layout is the user's, even below the caption.
    const int id = 3;  // "State"
    views.tvAttachments.byId(id)->width = 30;
    TMonitoringGridViews stored;
    CreateGridColumns(stored, GridVersionOf("4.0"));
    // Applying a stored layout is what separates this width from a built one: the same binding
    // widens the one and leaves the other at 30.
    ASSERT_TRUE(ApplyGridLayout(stored.tvAttachments, SerializeGridLayout(views.tvAttachments)));
    QTableView table2;
    BindGridView(table2, source, stored.tvAttachments, &pageSize);
    EXPECT_EQ(table2.horizontalHeader()->sectionSize(id), 30);
    // Confirms that 30 really is too narrow for the caption, without which the line above would
    // prove nothing.
    EXPECT_LT(30, table2.horizontalHeader()->sectionSizeHint(id));
}
