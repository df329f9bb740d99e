/*
 * Resets the fields that a window's set-up must start from known values, and connects the grid
 * data sources to the lists inside the shared state.
 */
#include "monitoring/MonitoringState.h"

void TMonitoringState::ResetForSetUp()
{
    ErrorCount = 0;
    PauseAlarmInfo = false;
    SelectedAlarmRow = -1;
    SaveAlarmID = Variant();
    SaveDatabaseName = Variant();
    SaveAttachmendID = Variant();
    SaveTransactionID = Variant();
    SaveStatementID = Variant();
}

// The sources receive addresses of lists inside s, so s must outlive their use. Sources ending in
// 2 show the detail lists.
TMonitoringDataSources::TMonitoringDataSources(TMonitoringState& s)
    : AlarmsDataSource(&s.AlarmsList),
      DatabasesDataSource(&s.DatabasesList),
      TransactionsDataSource(&s.TransactionsList),
      AttachmentsDataSource(&s.AttachmentsList),
      AttachmentsDataSource2(&s.AttachmentsList2),
      StatementsDataSource(&s.StatementsList),
      StatementsDataSource2(&s.StatementsList2),
      CompiledStatementsDataSource(&s.CompiledStatementsList),
      CompiledStatementsDataSource2(&s.CompiledStatementsList2),
      TableStatsDataSource2(&s.TableStatsList2),
      UsersDataSource(&s.UsersList),
      ProcessesDataSource(&s.ProcessesList),
      ClientsDataSource(&s.ClientsList),
      RolesDataSource(&s.RolesList),
      SQLDataSource(&s.SQLList)
{
}
