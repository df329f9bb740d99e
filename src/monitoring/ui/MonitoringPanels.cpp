/*
 * Puts the pie panel and two dialog buttons into a monitoring window through free functions that
 * keep no state of their own. AttachPieCharts makes the panel a child of paPieCharts, and
 * PieChartsOf finds it again later by searching the window's children. From then on the window's
 * timer handler hands the engine's options to the panel and lets it refill. The memory dialog gets
 * its counts through callbacks that search the window at the moment they are called.
 */
#include "monitoring/ui/MonitoringPanels.h"

#include <QBoxLayout>
#include <QPieSeries>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>

#include "monitoring/ui/FBConfig.h"
#include "monitoring/ui/MemoryConsumption.h"
#include "monitoring/ui/Monitoring.h"
#include "monitoring/ui/MonitoringPieCharts.h"
#include "monitoring/ui/MonitoringTimeCharts.h"
#include "platform/Localizer.h"

TMonitoringPieCharts* AttachPieCharts(TfrmMonitoring& w)
{
    auto* pies = new TMonitoringPieCharts(w.S(), w.paPieCharts);
    // The window's own timer refreshes the pies and is switched off by its closing.
    pies->StopTimer();
    // A window without a page control counts as not showing the tab, so the pies are not filled;
    // an unset OverviewShown would count as shown.
    pies->OverviewShown = [&w] { return w.pcGridOverview && w.pcGridOverview->currentWidget() == w.tsOverview; };
    if (auto* layout = qobject_cast<QBoxLayout*>(w.paPieCharts->layout()))
        layout->addWidget(pies, 1);
    // Borrowed pointers: the buttons belong to the panel and go with it.
    w.rbLeadingIO_User = pies->rbLeadingIO_Users;
    w.rbLeadingIO_Process = pies->rbLeadingIO_Process;
    w.rbLeadingIO_Clients = pies->rbLeadingIO_Clients;
    w.rbLeadingIO_Roles = pies->rbLeadingIO_Roles;
    return pies;
}

TMonitoringPieCharts* PieChartsOf(const TfrmMonitoring& w) { return w.findChild<TMonitoringPieCharts*>(); }

void TfrmMonitoring::tiUpdatePieChartTimer()
{
    TMonitoringPieCharts* pies = PieChartsOf(*this);
    if (!pies) return;
    const TMonitoringOptions& o = Engine->Opt;
    // Runs on every tick, so a changed option takes effect at the next one. It comes before the
    // fill because it decides which pies are filled.
    pies->SetUp(o.OptLeadingIOConsumer, o.OptLargestTableScan, o.OptShow3D);
    pies->tiUpdatePieChartTimer();
}

void AddMemoryAndConfigButtons(TfrmMonitoring& w)
{
    auto* memory = new QPushButton(QString::fromStdString(Loc("Speicherverbrauch")), w.paMainInfo);
    memory->setObjectName(QStringLiteral("btnMemoryConsumption"));
    auto* config = new QPushButton(QStringLiteral("CFG"), w.paMainInfo);
    config->setObjectName(QStringLiteral("btnShowFBConfig"));
    config->setFixedSize(30, 30);
    QObject::connect(memory, &QPushButton::clicked, &w, [&w] { btnMemoryConsumptionClick(w); });
    QObject::connect(config, &QPushButton::clicked, &w, [&w] { btnShowFBConfigClick(w); });
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(memory);
    row->addWidget(config);
    if (auto* layout = qobject_cast<QBoxLayout*>(w.paMainInfo->layout())) layout->addLayout(row);
}

TMemoryConsumptionSources MemoryConsumptionSourcesOf(TfrmMonitoring& w)
{
    QPointer<TfrmMonitoring> window(&w);
    // Counts the rows of a grid view found by its object name; a closed window, an unknown name or
    // a view without a model counts as 0.
    auto grid = [window](const std::string& viewName) {
        if (!window) return 0;
        auto* view = window->findChild<QTableView*>(QString::fromStdString(viewName));
        return view && view->model() ? view->model()->rowCount() : 0;
    };
    auto series = [window](const std::string& seriesName) {
        if (!window) return 0;
        // The two pie series are matched by name first; other names, or a window without the
        // panel, go on to the time charts.
        if (TMonitoringPieCharts* pies = PieChartsOf(*window)) {
            if (seriesName == "Series7") return pies->Series7->count();
            if (seriesName == "Series11") return pies->Series11->count();
        }
        const auto* charts = window->findChild<TMonitoringTimeCharts*>();
        return charts ? charts->SeriesPointCount(seriesName) : 0;
    };
    const TMonitoringOptions& o = w.Engine->Opt;
    return MemoryConsumptionSourcesOf(w.S(), grid, series, o.OptPendingTransactionThinLines,
                                      o.OptEIOActivityThinLines);
}

void btnMemoryConsumptionClick(TfrmMonitoring& w)
{
    // The window may be closed while the modal dialog runs; the state it writes on the way out
    // stays with the engine, which this call shares.
    const std::shared_ptr<TMonitoringEngine> engine = w.Engine;
    QPointer<TfrmMonitoring> window(&w);
    // The callback checks the window at each call and returns empty sources once it is destroyed.
    OpenMemoryConsumption(engine->S, [window, engine] {
        return window ? MemoryConsumptionSourcesOf(*window) : TMemoryConsumptionSources{};
    });
}

void RefreshMemoryConsumptionWindow(TfrmMonitoring& w)
{
    RefreshMemoryConsumptionIfDue(w.S(), [&w] { return MemoryConsumptionSourcesOf(w); });
}

void btnShowFBConfigClick(TfrmMonitoring& w)
{
    // Without a connection the dialog gets a default-constructed definition.
    const FbConnectionDefinition definition =
        w.Engine->Connection ? w.Engine->Connection->definition() : FbConnectionDefinition{};
    ShowFBConfig(w.S().FB_Version_Greater_or_Equal_40, definition, TfrmMonitoring::CycleTimeoutMs());
}
