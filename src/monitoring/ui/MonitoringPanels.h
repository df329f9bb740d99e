#pragma once
// The monitoring window's pie-chart panel and its two small dialogs (memory consumption, server
// configuration), each joined to the window by one call.
#include "monitoring/MemoryConsumptionEstimate.h"

class TfrmMonitoring;
class TMonitoringPieCharts;

// Builds the pie-chart panel into paPieCharts; the window's rbLeadingIO_* then point at the
// panel's radio buttons (the attachment refresh reads them). The window's tiUpdatePieChart drives it.
TMonitoringPieCharts* AttachPieCharts(TfrmMonitoring& w);
TMonitoringPieCharts* PieChartsOf(const TfrmMonitoring& w);

// Adds the buttons "Speicherverbrauch" (btnMemoryConsumption) and "CFG" (btnShowFBConfig) to paMainInfo.
void AddMemoryAndConfigButtons(TfrmMonitoring& w);

void btnMemoryConsumptionClick(TfrmMonitoring& w);
void btnShowFBConfigClick(TfrmMonitoring& w);

// The display refresh's step for an open memory window (fills it again when its rows are due).
void RefreshMemoryConsumptionWindow(TfrmMonitoring& w);

// What the memory window counts of a window: its lists, the rows of its grid views and the points
// of its chart series.
TMemoryConsumptionSources MemoryConsumptionSourcesOf(TfrmMonitoring& w);
