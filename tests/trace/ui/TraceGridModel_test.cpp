#include "common/GuiTestMain.h"

#include "trace/HotspotStatementClasses.h"
#include "trace/ParsedClasses.h"
#include "trace/TraceText.h"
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

    // The whole text a sort compares is kept only until the next refresh.
    const std::string other = "update " + huge;
    list.Set(0, Statement(other.c_str(), 1, 1, 1));
    model.DataChanged();
    EXPECT_EQ(model.data(model.index(0, 0), Qt::UserRole).toString(), QString::fromStdString(other));
    EXPECT_TRUE(model.data(model.index(0, 0), Qt::DisplayRole).toString().startsWith("update "));
}

// The parsed list hands a grid only the start of a long text; the cell must still show exactly
// what the whole text shows, also where a character or the table statistics' two stored parts
// meet the cut.
TEST(TraceGridModel, AParsedCellShowsWhatItsWholeTextShows)
{
    const size_t view = kTraceViewTextBytes;
    const std::string euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
    const std::string header = "Table   Natural\r\n" + std::string(20, '*') + "\r\n";
    struct Case {
        const char* name;
        std::string sql, tables;
    };
    const Case cases[] = {
        {"as long as a view shows", std::string(view, 'a'), {}},
        {"one byte longer", std::string(view + 1, 'a'), {}},
        {"a character across the cut", std::string(view - 4, 'a') + euro + std::string(100, 'b'), {}},
        {"a character ending the prefix", std::string(view - 2, 'a') + smile + "b", {}},
        {"characters only", [&] { std::string s; while (s.size() < 3 * view) s += smile + euro; return s; }(), {}},
        {"table rows across the cut", {}, header + std::string(view - header.size() - 4, 'r') + euro + std::string(50, 'r')},
        {"the cut in the table header", {}, "Table" + std::string(view, ' ') + "Natural\r\n" + std::string(20, '*') + "\r\nT1 3"},
        {"header and rows as long as a view shows", {}, header + std::string(view - header.size(), 'r')},
        {"header and rows one byte longer", {}, header + euro + std::string(view - header.size() - 2, 'r')},
    };
    TParsedList list;
    for (const Case& c : cases) {
        RParsed p;
        p.ID = list.Count() + 1;
        if (!c.sql.empty()) p.SQL = c.sql;
        if (!c.tables.empty()) p.TableStatistic = c.tables;
        list.Add(p);
    }
    TCriticalSection lock;
    TParsedDataSource source(&list, ParsedColumns(), &lock);
    TTraceGridModel<TParsedDataSource> model(&source);
    model.DataChanged();
    const int sqlColumn = 16, tablesColumn = 28;
    for (int row = 0; row < int(std::size(cases)); ++row) {
        const Case& c = cases[size_t(row)];
        const int column = c.sql.empty() ? tablesColumn : sqlColumn;
        const std::string& whole = c.sql.empty() ? c.tables : c.sql;
        const QString shown = model.data(model.index(row, column), Qt::DisplayRole).toString();
        EXPECT_EQ(shown, TraceCellShownText(Variant(whole), TraceColumnType::Text)) << c.name;
        EXPECT_EQ(shown.endsWith(QChar(0x2026)), whole.size() > view) << c.name;
        EXPECT_EQ(model.data(model.index(row, column), Qt::UserRole).toString(), QString::fromStdString(whole)) << c.name;
        EXPECT_EQ(TraceCellText(source.GetValue(row, column), TraceColumnType::Text), QString::fromStdString(whole)) << c.name;
    }
}
