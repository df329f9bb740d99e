/*
 * Builds the window's grid column models for the server's version, binds them to the tables and
 * carries visibility and layouts between models, tables and settings. A view and its table are
 * matched by object name, and a view without a table is passed over. CreateGridColumns has to run
 * before the visibility and layout steps, which work on the columns and the GridVersion it leaves.
 * Storing goes from table to model to settings; restoring goes the other way.
 */
#include "monitoring/ui/MonitoringGridSetUp.h"

#include <QAbstractProxyModel>
#include <QHeaderView>
#include <QTableView>

#include "monitoring/RecordDataSource.h"
#include "monitoring/ui/Monitoring.h"
#include "monitoring/ui/MonitoringGridLayout.h"
#include "monitoring/ui/MonitoringGridTools.h"
#include "platform/SettingsStore.h"

namespace {

// The views whose layouts are kept, in the order they are stored and restored.
const char* const kLayoutViews[] = {"tvAlarms",      "tvDatabases",    "tvTransactions", "tvAttachments",
                                    "tvStatements",  "tvCompiled_Statements", "tvSQL", "tvUsers",
                                    "tvProcesses",   "tvClients",      "tvRoles",        "tvAttachments2",
                                    "tvStatements2", "tvTableStats"};

TGridVersion GridVersionOfEngine(const TFBVersionFlags& v)
{
    TGridVersion g;
    g.FB_Version_Greater_or_Equal_30 = v.FB_Version_Greater_or_Equal_30;
    g.FB_Version_Greater_or_Equal_40 = v.FB_Version_Greater_or_Equal_40;
    g.FB_Version_Greater_or_Equal_50 = v.FB_Version_Greater_or_Equal_50;
    return g;
}

// Columns the data source has but the view was not built with (the compiled-statement views below
// 5.0 have none) stay out of sight.
void HideColumnsOutsideTheModel(const TGridView& view, QTableView& table)
{
    QHeaderView* header = table.horizontalHeader();
    // The column count is also the first section to hide, since a column's ID is its section: a
    // view of 6 columns over a source of 9 hides sections 6, 7 and 8.
    for (int section = static_cast<int>(view.columns.size()); section < header->count(); ++section)
        header->setSectionHidden(section, true);
}

void ApplyToTable(const TGridView& view, QTableView& table)
{
    ApplyGridViewToTable(view, table);
    HideColumnsOutsideTheModel(view, table);
}

}  // namespace

QAbstractItemModel* GridDataSourceOf(const QTableView& table)
{
    // Ends at the first model that is no proxy. A table without a model gives null, which callers
    // have to test.
    QAbstractItemModel* model = table.model();
    while (auto* proxy = qobject_cast<QAbstractProxyModel*>(model)) model = proxy->sourceModel();
    return model;
}

int FocusedSourceRow(const QTableView& table)
{
    // The current index belongs to the topmost proxy and is mapped down one layer at a time, so
    // view row 0 of a sorted grid can come back as source row 7. An index that turns invalid on
    // the way has no model, which ends the loop and gives -1.
    QModelIndex index = table.currentIndex();
    if (!index.isValid()) return -1;
    while (auto* proxy = qobject_cast<const QAbstractProxyModel*>(index.model())) index = proxy->mapToSource(index);
    return index.isValid() ? index.row() : -1;
}

// --- The window's grid steps --------------------------------------------------------------------------

QTableView* TfrmMonitoring::GridTable(const TGridView& view) const
{
    return findChild<QTableView*>(QString::fromStdString(view.name));
}

void TfrmMonitoring::CreateGridColumns()
{
    GridVersion = GridVersionOfEngine(Engine->Version);
    ::CreateGridColumns(GridViews, GridVersion);
    for (TGridView* view : GridViews.all()) {
        QTableView* table = GridTable(*view);
        // The bottom of the chain is bound, so a table that already has proxies still hands over
        // its data source.
        QAbstractItemModel* source = table ? GridDataSourceOf(*table) : nullptr;
        if (!source) continue;
        // The page size goes in by address, so a value set after this call still reaches the
        // cells.
        BindGridView(*table, *source, *view, &S().PageSize);
        HideColumnsOutsideTheModel(*view, *table);
    }
}

void TfrmMonitoring::PublishAllLists()
{
    auto& ds = *DataSources;
    ds.AlarmsDataSource.DataChanged();
    ds.DatabasesDataSource.DataChanged();
    ds.TransactionsDataSource.DataChanged();
    ds.AttachmentsDataSource.DataChanged();
    ds.AttachmentsDataSource2.DataChanged();
    ds.StatementsDataSource.DataChanged();
    ds.StatementsDataSource2.DataChanged();
    ds.CompiledStatementsDataSource.DataChanged();
    ds.CompiledStatementsDataSource2.DataChanged();
    ds.TableStatsDataSource2.DataChanged();
    ds.UsersDataSource.DataChanged();
    ds.ProcessesDataSource.DataChanged();
    ds.ClientsDataSource.DataChanged();
    ds.RolesDataSource.DataChanged();
    ds.SQLDataSource.DataChanged();
}

void TfrmMonitoring::SetGridColumnsVisible()
{
    // The pass sets the flags in the column models, and the loop then carries them to the tables.
    // Views without columns can be skipped there: for them CreateGridColumns has already hidden
    // the sections from 0 on.
    ApplyGridVisibilityPass(GridViews, GridVersion, Engine->Opt.OptShowFullPath);
    for (TGridView* view : GridViews.all())
        if (QTableView* table = GridTable(*view); table && !view->columns.empty()) ApplyToTable(*view, *table);
}

void TfrmMonitoring::StoreGridLayouts()
{
    SettingsStore& store = Settings();
    // Opened before the first write and committed after the last, so line limits and layouts go
    // into one update.
    SettingsUpdate batch(store);
    const std::string caption = DatabaseCaption().toStdString();
    StoreGridLineLimits(*this, store);
    for (const char* name : kLayoutViews) {
        TGridView* view = GridViews.find(name);
        QTableView* table = view ? GridTable(*view) : nullptr;
        if (!table) continue;
        // The table holds the layout as the user left it, so the model is refreshed from it before
        // being written.
        ReadGridViewFromTable(*table, *view);
        StoreGridLayout(store, caption, *view);
    }
    batch.commit();
}

void TfrmMonitoring::RestoreGridLayouts()
{
    SettingsStore& store = Settings();
    const std::string caption = DatabaseCaption().toStdString();
    for (const char* name : kLayoutViews) {
        TGridView* view = GridViews.find(name);
        QTableView* table = view ? GridTable(*view) : nullptr;
        // A view whose layout could not be restored keeps its table as it is.
        if (table && RestoreGridLayout(store, caption, *view)) ApplyToTable(*view, *table);
    }
    RestoreGridLineLimits(*this, store);
}
