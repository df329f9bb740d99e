// The set-up step "Set Grid Filters..." of a monitoring window: every grid gets its cell delegate
// (colours by state and limits, line limit, row heights), and the detail page gets its tool bar
// above the master grid, which also puts the filters into the transaction, attachment and
// statement grids. The colour plans come from column models built for the server's version: the
// IDs, handlers and slots are the same in every build for one version.
#include <QBoxLayout>
#include <QTableView>

#include "monitoring/ui/Monitoring.h"
#include "monitoring/ui/MonitoringCellColouring.h"
#include "monitoring/ui/MonitoringGridLines.h"
#include "monitoring/ui/MonitoringGridTools.h"

namespace {

TGridVersion GridVersionOfServer(const TFBVersionFlags& v)
{
    TGridVersion g;
    g.FB_Version_Greater_or_Equal_30 = v.FB_Version_Greater_or_Equal_30;
    g.FB_Version_Greater_or_Equal_40 = v.FB_Version_Greater_or_Equal_40;
    g.FB_Version_Greater_or_Equal_50 = v.FB_Version_Greater_or_Equal_50;
    return g;
}

}  // namespace

TMonitoringGridTools* SetUpGridCellTools(TfrmMonitoring& w)
{
    // The window's column models once its builders ran; a window set up without them (a test's)
    // gets models of its own for the colour plans.
    const bool built = !w.GridViews.tvDatabases.columns.empty();
    const TGridVersion version = built ? w.GridVersion : GridVersionOfServer(w.Engine->Version);
    TMonitoringGridViews own;
    if (!built) CreateGridColumns(own, version);
    TMonitoringGridViews& columns = built ? w.GridViews : own;
    for (TGridView* view : columns.all())
        if (auto* table = w.findChild<QTableView*>(QString::fromStdString(view->name)))
            InstallCellColouring(*table, *view, &w.Engine->Opt, &w.S().OAT);

    auto* tools = w.findChild<TMonitoringGridTools*>(QStringLiteral("Panel6"));
    if (!tools) {
        tools = new TMonitoringGridTools(w.tsDetail);
        if (auto* layout = qobject_cast<QBoxLayout*>(w.tsDetail->layout())) layout->insertWidget(0, tools);
    }
    TGridToolViews v;
    v.tvAlarms = w.tvAlarms;
    v.tvDatabases = w.tvDatabases;
    v.tvTransactions = w.tvTransactions;
    v.tvAttachments = w.tvAttachments;
    v.tvStatements = w.tvStatements;
    v.tvCompiled_Statements = w.tvCompiled_Statements;
    v.tvSQL = w.tvSQL;
    v.tvUsers = w.tvUsers;
    v.tvProcesses = w.tvProcesses;
    v.tvClients = w.tvClients;
    v.tvRoles = w.tvRoles;
    v.tvAttachments2 = w.tvAttachments2;
    v.tvStatements2 = w.tvStatements2;
    v.columns = built ? &w.GridViews : nullptr;
    v.version = version;
    v.MouseDownPreventUpdate = &w.S().MouseDownPreventUpdate;
    TfrmMonitoring* window = &w;
    v.ActiveLevel = [window] { return window->ActiveLevel(); };
    tools->Attach(v);
    return tools;
}

void TfrmMonitoring::SetGridFilters() { SetUpGridCellTools(*this)->SetRealTimeFilters(); }

void TfrmMonitoring::SetRealTimeFilters()
{
    if (auto* tools = findChild<TMonitoringGridTools*>(QStringLiteral("Panel6"))) tools->SetRealTimeFilters();
}

namespace {

std::vector<QTableView*> lineLimitViews(const TfrmMonitoring& w)
{
    return {w.tvAlarms,   w.tvAttachments, w.tvClients, w.tvCompiled_Statements, w.tvDatabases, w.tvProcesses,
            w.tvRoles,    w.tvSQL,         w.tvStatements, w.tvTransactions,   w.tvUsers};
}

}  // namespace

void StoreGridLineLimits(TfrmMonitoring& w, SettingsStore& store)
{
    const auto views = lineLimitViews(w);
    StoreCellLineLimits(store, w.DatabaseCaption().toStdString(), {views.begin(), views.end()});
}

void RestoreGridLineLimits(TfrmMonitoring& w, const SettingsStore& store)
{
    RestoreCellLineLimits(store, w.DatabaseCaption().toStdString(), lineLimitViews(w));
    if (auto* tools = w.findChild<TMonitoringGridTools*>(QStringLiteral("Panel6")))
        tools->ShowLevelLineLimit(w.ActiveLevel());
}
