// The monitoring window's chart preparation, display refresh and connection points: the window's
// view steps, carried out by the time charts and the display refresh units.
#include "monitoring/ui/Monitoring.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>

#include "monitoring/ui/MonitoringCellColouring.h"
#include "monitoring/ui/MonitoringDetailPage.h"
#include "monitoring/ui/MonitoringDisplayRefresh.h"
#include "monitoring/ui/MonitoringPanels.h"
#include "monitoring/ui/MonitoringTimeCharts.h"
#include "shell/ui/Main.h"

namespace {

// Owns the display refresh of one window (a child object, found again by its type).
class TDisplayRefreshHolder : public QObject {
public:
    TDisplayRefreshHolder(TfrmMonitoring& w)
        : QObject(&w),
          refresh(w.S(), w.Engine->Opt, *w.DataSources, w.Engine->Alarms, w.Engine->Log)
    {
        setObjectName(QStringLiteral("DisplayRefreshHolder"));
        refresh.Tray = [] { return frmMain ? &frmMain->TrayIcon() : nullptr; };
        TfrmMonitoring* window = &w;
        refresh.DatabaseCaption = [window] { return window->DatabaseCaption(); };
        // The mark stays for the window's life. Setting it again would lay out and repaint the
        // whole detail page for every new alarm.
        refresh.MarkAlarmLevel = [window] {
            for (int i = 0; i < window->grDetail->count(); ++i)
                if (window->grDetail->widget(i)->objectName() == QLatin1String("lvAlarms") &&
                    window->grDetail->tabIcon(i).isNull())
                    window->grDetail->setTabIcon(i, window->style()->standardIcon(QStyle::SP_MessageBoxWarning));
        };
        refresh.RefreshMemoryWindow = [window] { RefreshMemoryConsumptionWindow(*window); };
        // The rows of the old and the new OAT change colour without a change of their data.
        refresh.OATMoved = [window](int64_t previous) {
            for (QTableView* table : {window->tvTransactions, window->tvStatements, window->tvStatements2})
                if (auto* colouring = table ? dynamic_cast<TCellColourDelegate*>(table->itemDelegate()) : nullptr)
                    colouring->OldestActiveTransactionMoved(previous);
        };
        refresh.ReloadAlarmPage = [window] {
            if (auto* page = window->findChild<TMonitoringDetailPage*>()) page->ReloadAlarmPage();
        };
        refresh.FB_Version_Greater_or_Equal_30 = w.Engine->Version.FB_Version_Greater_or_Equal_30;
    }
    TDisplayRefresh refresh;
};

TDisplayRefreshHolder& HolderOf(TfrmMonitoring& w)
{
    // By name: without Q_OBJECT a search by type would match any child object.
    if (auto* h = w.findChild<QObject*>(QStringLiteral("DisplayRefreshHolder"), Qt::FindDirectChildrenOnly))
        return *static_cast<TDisplayRefreshHolder*>(h);
    return *new TDisplayRefreshHolder(w);
}

TMonitoringTimeCharts* TimeChartsOf(const TfrmMonitoring& w) { return w.findChild<TMonitoringTimeCharts*>(); }

}  // namespace

void TfrmMonitoring::SetUpCharts()
{
    TDisplayRefresh& refresh = HolderOf(*this).refresh;
    refresh.FB_Version_Greater_or_Equal_30 = Engine->Version.FB_Version_Greater_or_Equal_30;

    auto* header = new TMonitoringHeaderLabels(paMainInfo, lblServerTimestamp, lblCacheHitRatio);
    if (auto* box = qobject_cast<QBoxLayout*>(paMainInfo->layout())) box->insertWidget(1, header);
    refresh.Header = header;

    auto* charts = new TMonitoringTimeCharts(tsOverview);
    charts->SetUp(Engine->Opt, Engine->Version.FB_Version_Greater_or_Equal_40);
    charts->Place(Panel5, Panel8, Panel11, paObjectsChart, paIOChart);
    if (auto* box = qobject_cast<QBoxLayout*>(tsOverview->layout())) box->insertWidget(0, charts);
    refresh.Charts = charts;
    // Every change of the main tab undoes the zoom of all charts.
    connect(pcGridOverview, &QTabWidget::currentChanged, charts, [charts] { charts->rbChartPageing_10MinClick(); });
}

void TfrmMonitoring::DisplayRefresh()
{
    TDisplayRefresh& refresh = HolderOf(*this).refresh;
    auto* page = findChild<TMonitoringDetailPage*>();
    refresh.lblWaitForCompleteUpdate = page ? page->lblWaitForCompleteUpdate : nullptr;
    if (TMonitoringTimeCharts* charts = TimeChartsOf(*this)) charts->CloseForm = S().CloseForm;
    TDisplayView v;
    v.OverviewShown = pcGridOverview->currentWidget() == tsOverview;
    v.DetailShown = pcGridOverview->currentWidget() == tsDetail;
    v.ActiveLevel = ActiveLevel();
    if (QWidget* tab = pcShowDetail->currentWidget()) v.DetailTab = tab->objectName();
    v.PieUsers = rbLeadingIO_User && rbLeadingIO_User->isChecked();
    v.PieProcesses = rbLeadingIO_Process && rbLeadingIO_Process->isChecked();
    v.PieClients = rbLeadingIO_Clients && rbLeadingIO_Clients->isChecked();
    v.PieRoles = rbLeadingIO_Roles && rbLeadingIO_Roles->isChecked();
    refresh.Run(v);
}

// A point is made of the values a cycle computes; while a worker cycle runs they are half written,
// so the point is added once the cycle has handed its result over.
void TfrmMonitoring::AddChartPoints()
{
    if (workerRunning_) {
        chartPointPending_ = true;
        return;
    }
    chartPointPending_ = false;
    if (TMonitoringTimeCharts* charts = TimeChartsOf(*this)) charts->AddChartPoints(S());
}
