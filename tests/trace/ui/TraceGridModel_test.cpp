#include "common/GuiTestMain.h"

#include "trace/HotspotStatementClasses.h"
#include "trace/ui/TraceGridModel.h"

#include <QAbstractItemModelTester>

namespace {

RHotspotStatement Statement(const char* sql, int executions, int reads, double average)
{
    RHotspotStatement r;
    r.SQL = sql;
    r.ExecCount = executions;
    r.ExecTotal = executions * 10;
    r.ExecAvg = average;
    r.Reads = reads;
    r.Writes = 0;
    r.Fetches = 0;
    r.Marks = 0;
    r.PrepCount = 1;
    r.FirstExecution = Variant::fromDateTime(46375.5);  // 2026-12-19 12:00
    return r;
}

}  // namespace

TEST(TraceGridModel, ShowsOnlyPublishedRowsFormattedWithFooterSums)
{
    TCriticalSection lock;
    THotspotStatementList list;
    THotspotStatementDataSource source(&list, HotspotStatementColumns(), &lock);
    TTraceGridModel<THotspotStatementDataSource> model(&source);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    list.Add(Statement("select 1", 3, 7, 2.5));
    EXPECT_EQ(model.rowCount(), 0);  // a writer's new rows wait for the refresh
    model.DataChanged();
    ASSERT_EQ(model.rowCount(), 1);
    list.Add(Statement("select 2", 2, 5, 1.25));
    EXPECT_EQ(model.rowCount(), 1);
    model.DataChanged();
    ASSERT_EQ(model.rowCount(), 2);

    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Anzahl der Ausführungen");
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), "select 1");
    EXPECT_EQ(model.data(model.index(0, 4), Qt::DisplayRole).toString(), "2.50");
    EXPECT_EQ(model.data(model.index(0, 6), Qt::DisplayRole).toString(), "19.12.2026 12:00:00.000");
    EXPECT_EQ(model.data(model.index(1, 2), Qt::UserRole).toLongLong(), 2);  // sorted as a number

    const QString footer = model.FooterText();
    EXPECT_TRUE(footer.contains(QString::fromUtf8("Anzahl Ausführungen: 5"))) << footer.toStdString();
    EXPECT_TRUE(footer.contains(QString::fromUtf8("Ausführungsdauer: 50")));
    EXPECT_TRUE(footer.contains(QString::fromUtf8("Total Reads: 12")));
    EXPECT_TRUE(footer.contains(QString::fromUtf8("Total Prep: 2")));
    EXPECT_TRUE(footer.contains(QString::fromUtf8("3.75")));  // the average's sum, without caption

    list.Clear();
    model.DataChanged();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DisplayRole).isValid());
}

TEST(TraceGridModel, AHugeTextIsCutInItsCellAndSortedAndExportedWhole)
{
    TCriticalSection lock;
    THotspotStatementList list;
    THotspotStatementDataSource source(&list, HotspotStatementColumns(), &lock);
    TTraceGridModel<THotspotStatementDataSource> model(&source);
    std::string huge = "select ";
    for (int i = 0; i < 100000; ++i) huge += "\xC3\xA4";  // two bytes a character
    list.Add(Statement(huge.c_str(), 1, 1, 1));
    list.Add(Statement("select 1", 1, 1, 1));
    model.DataChanged();

    const QString shown = model.data(model.index(0, 0), Qt::DisplayRole).toString();
    EXPECT_LE(shown.toUtf8().size(), 64 * 1024);
    EXPECT_GT(shown.toUtf8().size(), 60 * 1024);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_TRUE(QString::fromStdString(huge).startsWith(shown.chopped(1))) << "cut between characters";
    EXPECT_EQ(model.data(model.index(0, 0), Qt::UserRole).toString(), QString::fromStdString(huge));
    EXPECT_EQ(TraceCellText(source.GetValue(0, 0), TraceColumnType::Text), QString::fromStdString(huge));
    EXPECT_EQ(model.data(model.index(1, 0), Qt::DisplayRole).toString(), "select 1");
}
