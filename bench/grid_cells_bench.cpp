// Painting and row measuring of a coloured statements grid: a whole-grid paint and the row heights
// measured when every row is inserted and when every row changes, at 1k and 10k rows, with
// and without a line limit. Prints milliseconds.
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPixmap>
#include <QTableView>

#include <cstdio>

#include "monitoring/MonitoringProfile.h"
#include "monitoring/StatementsClasses.h"
#include "monitoring/ui/MonitoringCellColouring.h"
#include "monitoring/ui/MonitoringGridColumns.h"
#include "monitoring/ui/MonitoringGridLayout.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TMonitoringGridViews views;
    CreateGridColumns(views, GridVersionOf("4.0"));
    TMonitoringOptions opt;
    int64_t OAT = 7, pageSize = 4096;
    for (int rows : {1000, 10000}) {
        for (int lines : {0, 3}) {
            TStatementsList list;
            TStatementsDataSource source{&list};
            QTableView table;
            BindGridView(table, source, views.tvStatements, &pageSize);
            TCellColourDelegate* d = InstallCellColouring(table, views.tvStatements, &opt, &OAT);
            d->SetMaxLineCount(lines);
            table.resize(1600, 900);
            table.show();
            for (int i = 0; i < rows; ++i) {
                RStatement s{};
                s.Statement_ID = Variant::fromInt64(i);
                s.Transaction_ID = Variant::fromInt64(i % 50);
                s.State = i % 3;
                s.State_Desc = "ACTIVE";
                s.TableScan = 50.0;
                s.Record_Seq_Reads = Variant::fromInt64(10000);
                s.SQL_Text = "select *\nfrom t" + std::to_string(i) + "\nwhere a = 1\norder by 2";
                list.AddSorted(s);
            }
            QElapsedTimer t;
            t.start();
            source.DataChanged();  // every row inserted and measured
            const qint64 inserted = t.elapsed();
            for (int i = 0; i < rows; ++i) {
                RStatement s{};
                list.Get(i, s);
                s.Record_Seq_Reads = Variant::fromInt64(20000 + i);
                list.Set(i, s);
            }
            t.restart();
            source.DataChanged();  // every row changed and measured again
            const qint64 changed = t.elapsed();
            t.restart();
            for (int k = 0; k < 10; ++k) (void)table.grab();
            std::printf("rows %6d  line limit %d  insert %5lld ms  change all %5lld ms  paint %6.1f ms\n", rows,
                        lines, static_cast<long long>(inserted), static_cast<long long>(changed), t.elapsed() / 10.0);
        }
    }
    return 0;
}
