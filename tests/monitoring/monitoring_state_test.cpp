// The window's engine state: fresh values, the binding of the data sources, and grids reading a
// published snapshot while the worker goes on changing the working list.
#include <gtest/gtest.h>

#include <thread>

#include "monitoring/MonitoringState.h"

// Checks that a state object starts with its flags down and its lists empty, that the aggregate
// data sources are bound to the lists meant for display, and that a grid keeps its rows while
// another thread edits the list behind it. TMonitoringDataSources is built over a state that must
// outlive it. A grid takes in list changes when DataChanged is called, and the Update flag tells
// the reading loop when the worker has finished.
TEST(MonitoringState, StartsEmptyAndSetUpGivesItsValues)
{
    auto state = std::make_shared<TMonitoringState>();
    EXPECT_FALSE(state->Update.load());
    EXPECT_FALSE(state->ConnectionLost.load());
    EXPECT_EQ(state->StatementsList.Count(), 0);
    EXPECT_FALSE(state->SQLList.Modified());
    // Null is put in first, so the later check proves that ResetForSetUp writes Empty and doesn't
    // merely leave a fresh value alone.
    state->SaveStatementID = Variant::null();
    state->ResetForSetUp();
    EXPECT_EQ(state->SelectedAlarmRow, -1);
    EXPECT_TRUE(state->SaveStatementID.isEmpty()) << "Empty, not Null";
}

TEST(MonitoringState, AggregateSourcesShowTheShownListsNotTheWorkingOnes)
{
    TMonitoringState state;
    TMonitoringDataSources sources(state);
    EXPECT_EQ(sources.UsersDataSource.list(), &state.UsersList);
    EXPECT_EQ(sources.ProcessesDataSource.list(), &state.ProcessesList);
    EXPECT_EQ(sources.ClientsDataSource.list(), &state.ClientsList);
    EXPECT_EQ(sources.RolesDataSource.list(), &state.RolesList);
    EXPECT_EQ(sources.TableStatsDataSource2.list(), &state.TableStatsList2);
    EXPECT_EQ(sources.StatementsDataSource2.list(), &state.StatementsList2);
}

TEST(MonitoringState, GridReadsItsSnapshotWhileTheWorkerChangesTheList)
{
    auto state = std::make_shared<TMonitoringState>();
    TMonitoringDataSources sources(*state);
    for (int id = 1; id <= 200; ++id) {
        RStatement s{};
        s.Statement_ID = id;
        s.SQL_Text = "select " + std::to_string(id);
        state->StatementsList.Add(s);
    }
    sources.StatementsDataSource.DataChanged();

    // Raised before the thread starts; set any later, the reading loop could see false at once and
    // end without overlapping the worker.
    state->Update = true;
    std::thread worker([state] {
        for (int round = 0; round < 2000; ++round) {
            RStatement s = state->StatementsList.GetStatement(round % 200);
            s.State = round;
            state->StatementsList.SetStatement(round % 200, s);
            // True for rounds 0, 50, up to 1950, which is 40 inserts and makes 240 rows at the
            // end. The new IDs start at 1000 and sort behind the first 200, so the index round %
            // 200 keeps meeting the original rows.
            if (round % 50 == 0) {
                RStatement n{};
                n.Statement_ID = 1000 + round;
                state->StatementsList.AddSorted(n);
            }
        }
        state->Update = false;
    });
    auto& model = sources.StatementsDataSource;
    int reads = 0;
    while (state->Update.load())
        for (int r = 0; r < model.rowCount(); ++r)
            reads += model.data(model.index(r, 6)).toString().startsWith("select") ? 1 : 0;
    worker.join();
    EXPECT_EQ(model.rowCount(), 200) << "the grid changed only when told";
    sources.StatementsDataSource.DataChanged();
    EXPECT_EQ(model.rowCount(), 240);
    (void)reads;
}
