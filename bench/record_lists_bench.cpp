// Costs of the record lists as the archive grows: finds by ID, sorted inserts, table-statistics and
// SQL finds, snapshots, and a grid following one cycle's changes. Prints microseconds per operation.
#include <chrono>
#include <cstdio>
#include <random>

#include <QCoreApplication>

#include "monitoring/SQLClasses.h"
#include "monitoring/StatementsClasses.h"
#include "monitoring/TableStatsClasses.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns the mean wall time of one call in microseconds. The loop and whatever f builds for its
// call, such as a key or a record, are part of the figure; repeats must be above zero because the
// total is divided by it.
template <class F>
double microsPer(int repeats, F&& f)
{
    const auto start = Clock::now();
    for (int i = 0; i < repeats; ++i) f(i);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repeats;
}

RStatement statement(int64_t id)
{
    RStatement s{};
    s.Statement_ID = Variant::fromInt64(id);
    s.SQL_Text = "select * from t where id = " + std::to_string(id);
    s.Reads = 1;
    return s;
}

void benchStatements(int rows)
{
    TStatementsList list;
    // Even IDs only, in ascending order, so that odd ones can serve as certain misses and as
    // inserts between neighbours: 1000 rows hold 0 to 1998, and 11 falls between 10 and 12.
    for (int i = 0; i < rows; ++i) list.Add(statement(2 * i));
    std::mt19937 rnd(1);
    const int repeats = 20000;
    // The volatile sum makes the results count as used; without it the compiler could drop finds.
    volatile int sink = 0;
    const double find = microsPer(repeats, [&](int) { sink += list.FindStatement(Variant::fromInt64(2 * (rnd() % rows))).toInt(); });
    const double miss = microsPer(repeats, [&](int) { sink += list.FindStatement(Variant::fromInt64(2 * (rnd() % rows) + 1)).isNull(); });
    // 2 * rows + i lies above every ID present, so each insert belongs at the end.
    const double append = microsPer(1000, [&](int i) { list.AddSorted(statement(2 * rows + i)); });
    // Has to follow the misses, because it puts odd IDs into the list.
    const double middle = microsPer(200, [&](int) { list.AddSorted(statement(2 * (rnd() % rows) + 1)); });
    const double set = microsPer(repeats, [&](int i) { list.SetStatement(i % list.Count(), statement(2 * (i % rows))); });
    (void)sink;
    std::printf("%8d statements: find %.3f us, miss %.3f us, sorted append %.3f us, sorted insert in the middle %.3f us, "
                "set %.3f us\n", rows, find, miss, append, middle, set);
}

void benchGridFollow(int rows)
{
    TStatementsList list;
    for (int i = 0; i < rows; ++i) list.Add(statement(i));
    TStatementsDataSource source(&list);
    source.DataChanged();
    int next = rows;
    const double cycle = microsPer(20, [&](int c) {
        for (int k = 0; k < 50; ++k) {  // fifty live statements changed, five new ones
            // Picks among the last 200 of the original rows, so rows must be at least 200. As 7
            // and 200 share no factor, the 50 values of k give 50 different rows; with 1000 rows
            // and c = 0 they start 999, 992, 985.
            const int index = rows - 1 - (k * 7 + c) % 200;
            RStatement s = list.GetStatement(index);
            // Rises with each cycle from 2, above the 1 that statement() sets, so every write
            // really changes the record.
            s.Reads = c + 2;
            list.SetStatement(index, s);
        }
        for (int k = 0; k < 5; ++k) list.AddSorted(statement(next++));
        source.DataChanged();
    });
    const double snapshot = microsPer(1000, [&](int) { (void)list.Snapshot(); });
    std::printf("%8d statements: snapshot %.3f us, cycle of 50 changes + 5 inserts followed by the grid %.1f us\n",
                rows, snapshot, cycle);
}

void benchTableStats(int rows)
{
    TTableStatsList list;
    for (int i = 0; i < rows; ++i) {
        RTableStats t{};
        // Ten tables share a stat ID and each pair occurs once: row 57 is stat ID 5 with TABLE_7.
        // The random finds below rebuild the pair the same way and so ask for rows that exist.
        t.Stat_ID = i / 10;
        t.Table_Name = "TABLE_" + std::to_string(i % 10);
        t.HASH = TableStatsDigest(t.Stat_ID, t.Table_Name);
        list.Add(t);
    }
    list.Sort();
    std::mt19937 rnd(2);
    volatile int sink = 0;
    // Timed alone and before the other finds, so that any work left over from the sort shows here
    // and not in their mean.
    const double first = microsPer(1, [&](int) { sink += list.FindEx(0, 0, "TABLE_0").toInt(); });
    const double find = microsPer(20000, [&](int) {
        const int i = static_cast<int>(rnd() % rows);
        sink += list.FindEx(i / 10, 0, "TABLE_" + std::to_string(i % 10)).toInt();
    });
    (void)sink;
    std::printf("%8d table stats: first find after a sort %.1f us, find %.3f us\n", rows, first, find);
}

void benchSQL(int rows)
{
    TSQLList list;
    const double add = microsPer(rows, [&](int i) {
        RSQL e{};
        e.SQL_Text = "select * from t where id = " + std::to_string(i);
        e.RemoteHost = "host";
        list.Add(e);
    });
    std::mt19937 rnd(3);
    volatile int sink = 0;
    const double find = microsPer(20000, [&](int) {
        sink += list.FindSQL("select * from t where id = " + std::to_string(rnd() % rows), "host").toInt();
    });
    (void)sink;
    std::printf("%8d SQL entries: add %.3f us, find %.3f us\n", rows, add, find);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (int rows : {1000, 10000, 100000}) {
        benchStatements(rows);
        benchGridFollow(rows);
        benchTableStats(rows);
        benchSQL(rows);
    }
    return 0;
}
