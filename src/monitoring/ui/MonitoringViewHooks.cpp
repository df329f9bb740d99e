// Plain defaults of the monitoring window's view steps. Each view that takes a step over defines
// it in its own source and removes it here.
#include "monitoring/ui/Monitoring.h"

// Columns come from the data sources' column tables until the column builders exist.
void TfrmMonitoring::CreateGridColumns() {}
void TfrmMonitoring::SetGridColumnsVisible() {}
void TfrmMonitoring::SetGridFilters() {}
void TfrmMonitoring::tiReconnectTimer() {}
