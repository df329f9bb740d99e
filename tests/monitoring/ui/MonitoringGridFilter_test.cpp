// The grid filter: its place in the model chain, the comparisons, a replaced condition, and rows
// that leave a real-time view as soon as the refresh marks them finished.
#include "common/GuiTestMain.h"

#include <QAbstractItemModelTester>
#include <QTableView>

#include "monitoring/AttachmentsClasses.h"
#include "monitoring/ui/MonitoringGridColumns.h"
#include "monitoring/ui/MonitoringGridFilter.h"
#include "monitoring/ui/MonitoringGridLayout.h"

namespace {

// Only the exact text "FINISHED" gives State 100, every other text gives 1, so the number and the
// text agree in the rows the tests build.
RAttachment attachment(int id, const char* state)
{
    RAttachment a{};
    a.Attachment_ID = Variant::fromInt64(id);
    a.State = std::string(state) == "FINISHED" ? 100 : 1;
    a.State_Desc = state;
    a.User = "SYSDBA";
    return a;
}

// The member order matters: source is built on the address of list, and table comes after views,
// list, source and pageSize, so it is destroyed before the data it was bound to. The filter
// pointer is whatever InstallGridFilter returned, and the struct never deletes it.
struct AttachmentsGrid {
    TMonitoringGridViews views;
    TAttachmentsList list;
    TAttachmentsDataSource source{&list};
    int64_t pageSize = 4096;
    QTableView table;
    TGridFilterProxy* filter = nullptr;

    AttachmentsGrid()
    {
        // The columns have to exist before the table is bound to them, and the filter goes in last
        // because it slips under the sort proxy that the binding has put on the table.
        CreateGridColumns(views, GridVersionOf("4.0"));
        BindGridView(table, source, views.tvAttachments, &pageSize);
        filter = InstallGridFilter(table);
    }
    void publish(std::initializer_list<RAttachment> rows)
    {
        // Each call replaces the whole list, as a refresh would. The view learns of the new rows
        // through DataChanged, so the call belongs after the last AddSorted.
        list.ReleaseAllItems();
        for (const auto& r : rows) list.AddSorted(r);
        source.DataChanged();
    }
    std::vector<qlonglong> shownIds() const
    {
        // Reading through table.model() gives the rows after filtering and sorting, in the order
        // the user would see them. Column 0 holds the Attachment-ID.
        std::vector<qlonglong> ids;
        for (int r = 0; r < table.model()->rowCount(); ++r)
            ids.push_back(table.model()->index(r, 0).data(Qt::EditRole).toLongLong());
        return ids;
    }
};

using Ids = std::vector<qlonglong>;

}  // namespace

TEST(GridFilter, SitsUnderTheSortProxyAndPassesTheModelChecks)
{
    AttachmentsGrid g;
    // The tester stays alive for the whole test, so each publish and each condition below is also
    // checked against the model rules, and a breach aborts the run at once.
    QAbstractItemModelTester tester(g.filter, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(GridFilterOf(g.table), g.filter);
    EXPECT_EQ(InstallGridFilter(g.table), g.filter) << "a second install keeps the first";
    EXPECT_NE(g.table.model(), g.filter) << "the sort proxy stays on top";

    g.publish({attachment(3, "ACTIVE"), attachment(1, "FINISHED"), attachment(2, "IDLE")});
    EXPECT_EQ(g.shownIds(), (Ids{1, 2, 3})) << "still sorted by Attachment-ID";
    g.filter->SetOnlyCondition(RealTimeCondition(3));
    EXPECT_EQ(g.shownIds(), (Ids{2, 3}));
    // The condition from above is still set and is not applied again here. Row 3 was ACTIVE before
    // and comes back FINISHED, so the new data alone has to drop it, leaving 2 and 4.
    g.publish({attachment(4, "IDLE"), attachment(3, "FINISHED"), attachment(2, "IDLE")});
    EXPECT_EQ(g.shownIds(), (Ids{2, 4})) << "a row that finishes leaves at once";
    g.publish({});
    EXPECT_TRUE(g.shownIds().empty());
}

TEST(GridFilter, ConditionsCompareNumbersByValueAndTextsWithoutCase)
{
    // The ID 5000000000 does not fit into 32 bits, where it would shrink to 705032704, so the case
    // fails if either side is narrowed. An empty cell passes the real-time condition but fails an
    // ID condition, and the text "42" still equals the number 42.
    const struct {
        TGridFilterCondition condition;
        QVariant cell;
        bool meets;
    } cases[] = {
        {RealTimeCondition(3), QStringLiteral("FINISHED"), false},
        {RealTimeCondition(3), QStringLiteral("finished"), false},
        {RealTimeCondition(3), QStringLiteral("ACTIVE"), true},
        {RealTimeCondition(3), QVariant(), true},  // a row without state text is not finished
        {IdCondition(1, 5000000000LL), QVariant::fromValue<qlonglong>(5000000000LL), true},
        {IdCondition(1, 42), QVariant(42), true},
        {IdCondition(1, 42), QVariant::fromValue<qlonglong>(43), false},
        {IdCondition(1, 42), QVariant(), false},
        {IdCondition(1, 42), QStringLiteral("42"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TGridFilterProxy::Meets(c.condition, c.cell), c.meets)
            << c.condition.displayText.toStdString() << " vs " << c.cell.toString().toStdString();
    EXPECT_EQ(IdCondition(2, 17).displayText, QStringLiteral("17"));
}

TEST(GridFilter, AReplacedFilterKeepsOneConditionAndClearRemovesAll)
{
    AttachmentsGrid g;
    g.publish({attachment(1, "ACTIVE"), attachment(2, "FINISHED"), attachment(7, "IDLE")});
    g.filter->SetOnlyCondition(IdCondition(0, 7));  // as an alarm link would
    EXPECT_EQ(g.shownIds(), (Ids{7}));
    g.filter->SetOnlyCondition(RealTimeCondition(3));
    // Setting the same condition twice would leave two entries if the call appended instead of
    // replacing. The earlier ID condition must be gone as well, or row 1 would stay hidden.
    g.filter->SetOnlyCondition(RealTimeCondition(3));
    EXPECT_EQ(g.filter->Conditions().size(), 1u);
    EXPECT_EQ(g.shownIds(), (Ids{1, 7}));

    // Switching off and clearing differ: SetActive(false) shows every row but keeps the condition,
    // while Clear drops the condition and leaves the filter inactive too.
    g.filter->SetActive(false);
    EXPECT_EQ(g.shownIds(), (Ids{1, 2, 7})) << "switched off, the condition waits";
    EXPECT_EQ(g.filter->Conditions().size(), 1u);
    g.filter->Clear();
    EXPECT_FALSE(g.filter->Active());
    EXPECT_TRUE(g.filter->Conditions().empty());
    EXPECT_EQ(g.shownIds(), (Ids{1, 2, 7}));
}

TEST(GridFilter, WrapsATableWithoutASortProxy)
{
    TAttachmentsList list;
    TAttachmentsDataSource source{&list};
    QTableView table;
    // The source is set directly, without BindGridView, so there is no sort proxy to sit under and
    // the filter itself becomes the table's model.
    table.setModel(&source);
    TGridFilterProxy* filter = InstallGridFilter(table);
    EXPECT_EQ(table.model(), filter);
    list.AddSorted(attachment(1, "FINISHED"));
    list.AddSorted(attachment(2, "ACTIVE"));
    source.DataChanged();
    filter->SetOnlyCondition(RealTimeCondition(3));
    ASSERT_EQ(table.model()->rowCount(), 1);
    EXPECT_EQ(table.model()->index(0, 0).data().toString(), QStringLiteral("2"));
}
