#pragma once
// The two pies of the leading consumers on the monitoring window's Overview tab (the panel
// "Panel13"): memory (ChartLeadingIO, Series7) and table scans (ChartLargestTableScan, Series11),
// drawn from the shown per-process, per-client, per-user or per-role list, refilled by a 1.5 s
// timer while the Overview tab is shown and at once when a radio button is clicked.
#include <QWidget>
#include <functional>

#include "monitoring/MonitoringPieData.h"

class QChart;
class QChartView;
class QLabel;
class QPieSeries;
class QRadioButton;
class QTimer;
struct TMonitoringState;

// The tool tip of a slice: its label (escaped as the slice holds it) and its value text.
QString PieSliceToolTip(const QString& escapedLabel, const std::string& valueText);

class TMonitoringPieCharts : public QWidget {
    Q_OBJECT
public:
    // The state outlives the panel (the window owns both).
    explicit TMonitoringPieCharts(TMonitoringState& state, QWidget* parent = nullptr);

    // Set-up: which pies are shown (the radio panel only with at least one) and the 3-D option.
    void SetUp(bool OptLeadingIOConsumer, bool OptLargestTableScan, bool OptShow3D);
    // Whether the main page control shows the Overview tab; unset counts as shown.
    std::function<bool()> OverviewShown;

    void tiUpdatePieChartTimer();
    void rbLeadingIO_ProcessClick();
    void Panel13Resize();
    // The chart titles in the current language.
    void ChangeLangauge();
    // The window's closing switches the timer off.
    void StopTimer();

    TPieSource Source() const;
    TPieGrouping Grouping() const;

    QChartView* ChartLeadingIO = nullptr;
    QChartView* ChartLargestTableScan = nullptr;
    QPieSeries* Series7 = nullptr;
    QPieSeries* Series11 = nullptr;
    QWidget* paLeadingIO = nullptr;
    QRadioButton* rbLeadingIO_Process = nullptr;
    QRadioButton* rbLeadingIO_Clients = nullptr;
    QRadioButton* rbLeadingIO_Users = nullptr;
    QRadioButton* rbLeadingIO_Roles = nullptr;
    QRadioButton* rbGroupingPIE_All = nullptr;
    QRadioButton* rbGroupingPIE_Top5 = nullptr;
    QTimer* tiUpdatePieChart = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FillPieSeries(TPieKind Kind, QPieSeries* Series);
    void AddEntriesOfSource(TPIEList& entries) const;
    QChartView* CreatePieChart(QPieSeries* series, TPieKind kind);

    TMonitoringState& state_;
    QLabel* lblGrouping_ = nullptr;
    bool optLeadingIO_ = true;
    bool optTableScan_ = true;
    bool setUp_ = false;
};
