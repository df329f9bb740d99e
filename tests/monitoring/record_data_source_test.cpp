// The grid data sources: values by column ID, and keyed following of the list's snapshots checked
// by Qt's model tester, with the current row kept across a refresh.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <cstdlib>

#include "monitoring/AttachmentsClasses.h"
#include "monitoring/SQLClasses.h"
#include "monitoring/StatementsClasses.h"

namespace {

// The text is derived from the ID, so two rows built with one ID differ only in the state passed
// in. Tests use this to replace a row without changing its key.
RStatement statement(int id, const char* state = "IDLE")
{
    RStatement s{};
    s.Statement_ID = id;
    s.State_Desc = state;
    s.SQL_Text = "select " + std::to_string(id);
    return s;
}

// Reads column 0 as display text; an Empty ID comes out as an empty string.
QString idAt(const QAbstractItemModel& m, int row) { return m.data(m.index(row, 0)).toString(); }

QStringList ids(const QAbstractItemModel& m)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) out << idAt(m, r);
    return out;
}

// The members depend on their order: the source takes the list's address and the tester the
// source's, so each is built after what it points to and destroyed before it. The tester checks
// the model on every signal and, in Fatal mode, ends the run at the first breach of the model
// rules.
struct Fixture {
    TStatementsList list;
    TStatementsDataSource source{&list};
    QAbstractItemModelTester tester{&source, QAbstractItemModelTester::FailureReportingMode::Fatal};

    // Refills the list completely and calls DataChanged once at the end, so the source compares
    // the old rows with the new ones and never sees the emptied list in between.
    void setIds(std::initializer_list<int> wanted)
    {
        list.ReleaseAllItems();
        for (int id : wanted) list.Add(statement(id));
        source.DataChanged();
    }
};

}  // namespace

TEST(RecordDataSource, ValuesByColumnId)
{
    TAttachmentsList list;
    TAttachmentsDataSource source(&list);
    RAttachment a{};
    // Larger than 32 bits can hold, so a narrowing anywhere between the list and the model's roles
    // would show in the checks below.
    a.Attachment_ID = Variant::fromInt64(5000000000LL);
    a.User = "SYSDBA";
    a.Reads = 12;
    list.Add(a);
    EXPECT_EQ(source.GetRecordCount(), 0) << "a grid sees the list only once told";
    source.DataChanged();
    ASSERT_EQ(source.GetRecordCount(), 1);

    EXPECT_TRUE(source.GetValue(0, 5) == Variant("SYSDBA"));
    EXPECT_TRUE(source.GetValue(0, 29) == Variant(12));
    // Nothing here sets this column, yet its value has the DateTime type and not Empty.
    EXPECT_EQ(source.GetValue(0, 11).type(), VarType::DateTime);
    // The valid column IDs are 0 to 51, so 52 is the first one past the end.
    EXPECT_TRUE(source.GetValue(0, 52).isEmpty()) << "an ID outside the table";
    EXPECT_TRUE(source.GetValue(1, 0).isEmpty()) << "a row at Count";
    EXPECT_EQ(source.columnCount(), 52);

    EXPECT_EQ(source.data(source.index(0, 0), RawValueRole).toLongLong(), 5000000000LL);
    EXPECT_EQ(source.data(source.index(0, 0)).toString(), "5000000000");
    EXPECT_EQ(source.data(source.index(0, 29), RawValueRole).typeId(), QMetaType::Int);
    EXPECT_FALSE(source.data(source.index(0, 6), RawValueRole).isValid()) << "Empty has no raw value";
    EXPECT_EQ(source.headerData(5, Qt::Horizontal).toString(), "User");
}

TEST(RecordDataSource, TextColumnsOfTheSqlGrid)
{
    TSQLList list;
    TSQLDataSource source(&list);
    RSQL e{};
    e.SQL_Text = "select *\nfrom t";
    e.SQL_Text2 = "select * from t";
    e.RemoteHost = "host";
    list.Add(e);
    source.DataChanged();
    EXPECT_EQ(source.data(source.index(0, 4)).toString(), "select *\nfrom t");
    EXPECT_EQ(source.data(source.index(0, 7)).toString(), "select * from t");
    EXPECT_EQ(source.data(source.index(0, 10)).toString(), "host");
}

TEST(RecordDataSource, FollowsInsertsRemovalsAndReorders)
{
    Fixture f;
    // Each entry is applied to the rows the previous one left, so the order of the entries decides
    // which change is tested. For example, {0, 2, 4, 5} is a removal of 1 and 3 only because {0,
    // 1, 2, 3, 4, 5} comes before it.
    const std::vector<std::vector<int>> steps = {
        {1, 2, 3},
        {1, 2, 3, 4, 5},        // appended
        {0, 1, 2, 3, 4, 5},     // inserted above
        {0, 2, 4, 5},           // removed from the middle
        {5, 4, 2, 0},           // reordered
        {7, 5, 8, 2, 9},        // all at once
        {},
        {3, 3, 1},              // equal keys: reset
        {1},
        {1, 2, 3, 4},
        {2, 1, 5, 3, 4},        // reordered and inserted before rows that stay
    };
    for (const auto& step : steps) {
        f.list.ReleaseAllItems();
        for (int id : step) f.list.Add(statement(id));
        f.source.DataChanged();
        QStringList want;
        for (int id : step) want << QString::number(id);
        EXPECT_EQ(ids(f.source), want);
    }
}

TEST(RecordDataSource, FollowsRandomRefreshes)
{
    Fixture f;
    // A fixed seed repeats the same sequence with the same C library, so a failing step number can
    // be reproduced.
    std::srand(7);
    std::vector<int> current;
    for (int step = 0; step < 300; ++step) {
        std::vector<int> next;
        // Each row stays with a chance of seven in eight.
        for (int id : current)
            if (std::rand() % 8) next.push_back(id);
        // Adds none to three rows at random places. With k from 1 to 3 and four IDs reserved per
        // step, step 0 can use 1001 to 1003 and step 1 1005 to 1007, so no key repeats and the
        // equal-key reset stays out of this test.
        for (int k = std::rand() % 4; k > 0; --k)
            next.insert(next.begin() + (next.empty() ? 0 : std::rand() % (next.size() + 1)), 1000 + step * 4 + k);
        if (std::rand() % 10 == 0 && next.size() > 1) std::swap(next.front(), next.back());
        f.list.ReleaseAllItems();
        for (int id : next) f.list.Add(statement(id));
        f.source.DataChanged();
        QStringList want;
        for (int id : next) want << QString::number(id);
        ASSERT_EQ(ids(f.source), want) << "step " << step;
        current = next;
    }
}

TEST(RecordDataSource, CurrentRowSurvivesRowsInsertedAboveAndReorders)
{
    Fixture f;
    f.setIds({10, 20, 30});
    // Stands for a view's current cell: row 1 holds ID 20. Qt moves a persistent index only if the
    // model announces its changes correctly.
    QPersistentModelIndex current(f.source.index(1, 3));
    // IDs 1 and 2 arrive above and 15 between 10 and 20, so the row moves from 1 to 4.
    f.setIds({1, 2, 10, 15, 20, 30});
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(current.row(), 4);
    EXPECT_EQ(current.column(), 3);
    EXPECT_EQ(idAt(f.source, current.row()), "20");

    f.setIds({30, 20, 15, 10, 2, 1});
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(idAt(f.source, current.row()), "20");

    f.setIds({30, 15});
    EXPECT_FALSE(current.isValid()) << "the row went away";
}

TEST(RecordDataSource, OnlyReplacedRowsAreReportedChanged)
{
    Fixture f;
    f.setIds({1, 2, 3, 4, 5});
    // The spies are attached after the first fill, so its signals aren't counted.
    QSignalSpy changed(&f.source, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&f.source, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&f.source, &QAbstractItemModel::modelReset);

    // Index 3 holds ID 4 and the replacement keeps that ID, so the source must report a changed
    // row, not a removal and an insert.
    f.list.SetStatement(3, statement(4, "EXECUTING"));
    f.list.Add(statement(6));
    f.source.DataChanged();

    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 3);
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>().row(), 3);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(f.source.data(f.source.index(3, 4)).toString(), "EXECUTING");

    changed.clear();
    f.source.DataChanged();  // nothing new
    EXPECT_EQ(changed.count(), 0);
}

TEST(RecordDataSource, ShowsItsSnapshotWhileTheListMovesOn)
{
    Fixture f;
    f.setIds({1, 2});
    f.list.ReleaseAllItems();  // the worker empties the working list mid-cycle
    EXPECT_EQ(f.source.rowCount(), 2);
    EXPECT_EQ(idAt(f.source, 1), "2");

    // Taken while the list is empty. The row added next isn't part of it, so publishing it gives 0
    // rows although the list holds one.
    const RecordSnapshot<RStatement> published = f.list.Snapshot();
    f.list.Add(statement(3));
    f.source.Publish(published);
    EXPECT_EQ(f.source.rowCount(), 0);
}

TEST(RecordDataSource, EditingOperationsChangeTheListAndRaiseModified)
{
    Fixture f;
    f.setIds({1, 2});
    // Filling the list through the fixture leaves this false, so the true below comes from
    // AppendRecord.
    EXPECT_FALSE(f.source.Modified());
    EXPECT_EQ(f.source.AppendRecord(), 2);
    EXPECT_TRUE(f.source.Modified());
    EXPECT_EQ(f.source.InsertRecord(0), 0);
    EXPECT_EQ(f.list.Count(), 4);
    EXPECT_TRUE(f.source.GetValue(0, 0).isEmpty());
    f.source.DeleteRecord(0);
    // The edits made through the source show without a call to DataChanged. The last, empty entry
    // is the appended record, whose ID was never set.
    EXPECT_EQ(ids(f.source), (QStringList{"1", "2", ""}));
}
