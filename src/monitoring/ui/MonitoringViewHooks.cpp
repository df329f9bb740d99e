// Plain defaults of the monitoring window's view steps. Each view that takes a step over defines
// it in its own source and removes it here.
#include "monitoring/ui/Monitoring.h"

// Columns come from the data sources' column tables until the column builders exist.
void TfrmMonitoring::CreateGridColumns() {}
void TfrmMonitoring::SetGridColumnsVisible() {}
void TfrmMonitoring::SetUpCharts() {}
void TfrmMonitoring::SetGridFilters() {}
void TfrmMonitoring::AddChartPoints() {}
void TfrmMonitoring::tiReconnectTimer() {}

// The lists the cycle changed are already shown; the display refresh proper adds the aggregates,
// labels, charts and alarm notices.
void TfrmMonitoring::DisplayRefresh()
{
    TMonitoringState& s = S();
    s.AlarmsList.SetModified(false);
    s.DatabasesList.SetModified(false);
    s.TransactionsList.SetModified(false);
    s.AttachmentsList.SetModified(false);
    s.StatementsList.SetModified(false);
    s.CompiledStatementsList.SetModified(false);
    s.SQLList.SetModified(false);
}
