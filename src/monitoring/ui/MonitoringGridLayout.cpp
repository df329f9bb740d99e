/*
 * Carries the columns' visibility, order, width and sort between a TGridView, a settings text and
 * a table header. For saving, ReadGridViewFromTable takes the header's state into the view and
 * StoreGridLayout writes it as text; for loading, RestoreGridLayout parses that text into the view
 * and ApplyGridViewToTable moves it to the header. BindGridView builds the proxy chain and ends
 * with that last step, so a stored layout has to be restored into the view before binding to show
 * at once.
 */
#include "monitoring/ui/MonitoringGridLayout.h"

#include <QHeaderView>
#include <QTableView>

#include <algorithm>
#include <sstream>
#include <vector>

#include "monitoring/ui/MonitoringGridModel.h"
#include "platform/SettingsStore.h"

namespace {

constexpr const char* kHeader = "varkest-grid-layout 1";

char sortLetter(TSortDirection s) { return s == TSortDirection::Ascending ? 'A' : s == TSortDirection::Descending ? 'D' : '-'; }

}  // namespace

// The view name must match an entry exactly, so "tvAttachments2" does not fall under
// "tvAttachments". A name outside the table becomes its own subkey: "tvOther" gives "\tvOther\"
// after the caption.
std::string GridLayoutKey(const std::string& databaseCaption, const std::string& viewName)
{
    static const struct {
        const char* view;
        const char* subkey;
    } subkeys[] = {
        {"tvAlarms", "\\alarms\\"},           {"tvDatabases", "\\databases\\"},
        {"tvTransactions", "\\transactions\\"}, {"tvAttachments", "\\attachments\\"},
        {"tvStatements", "\\statements\\"},   {"tvCompiled_Statements", "\\compiled_statements\\"},
        {"tvSQL", "\\sql\\"},                 {"tvUsers", "\\users\\"},
        {"tvProcesses", "\\processes\\"},     {"tvClients", "\\clients\\"},
        {"tvRoles", "\\roles\\"},             {"tvAttachments2", "\\attachmentsdetail\\"},
        {"tvStatements2", "\\statementsdetail\\"}, {"tvTableStats", "\\tablestats\\"},
    };
    const std::string root = "Software\\dunmoor\\varkest\\gridview\\" + databaseCaption;
    for (const auto& s : subkeys)
        if (viewName == s.view) return root + s.subkey;
    return root + "\\" + viewName + "\\";
}

// A column with ID 7, visible, in first place, 120 wide and sorted ascending becomes the line "7 1
// 0 120 A". ApplyGridLayout reads the fields in this same order, so the two must change together.
std::string SerializeGridLayout(const TGridView& view)
{
    std::ostringstream out;
    out << kHeader << '\n';
    for (const auto& c : view.columns)
        out << c.ID << ' ' << (c.visible ? 1 : 0) << ' ' << c.position << ' ' << c.width << ' ' << sortLetter(c.sort)
            << '\n';
    return out.str();
}

bool ApplyGridLayout(TGridView& view, const std::string& layout)
{
    std::istringstream in(layout);
    std::string header;
    if (!std::getline(in, header) || header != kHeader) return false;
    struct Entry {
        int id, visible, position, width;
        char sort;
    };
    // The whole text is parsed before the view is touched, so a malformed line further down still
    // leaves the view as it was.
    std::vector<Entry> entries;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        Entry e{};
        if (!(fields >> e.id >> e.visible >> e.position >> e.width >> e.sort)) return false;
        entries.push_back(e);
    }
    // If no column known to the view has a stored sort, the sort the view was built with stays.
    // Otherwise the stored columns take their stored state, including "none".
    bool sortStored = false;
    for (const auto& e : entries)
        if (view.byId(e.id) && e.sort != '-') sortStored = true;
    for (const auto& e : entries) {
        TGridColumn* c = view.byId(e.id);
        if (!c) continue;
        c->visible = e.visible != 0;
        c->position = e.position;
        // A width of zero or less is ignored and widthStored stays unset, so ApplyGridViewToTable
        // may still widen the column to fit its caption.
        if (e.width > 0) {
            c->width = e.width;
            c->widthStored = true;
        }
        if (sortStored)
            c->sort = e.sort == 'A' ? TSortDirection::Ascending
                                    : e.sort == 'D' ? TSortDirection::Descending : TSortDirection::None;
    }
    // Positions as a permutation of the view's IDs: stored ones in their order, the others after.
    std::vector<TGridColumn*> order;
    for (auto& c : view.columns) order.push_back(&c);
    // Negative positions count as 1048576 and so go last, and ties keep the view's column order.
    // Positions 2, -1, 0 become 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [](const TGridColumn* a, const TGridColumn* b) {
        const int pa = a->position < 0 ? 1 << 20 : a->position, pb = b->position < 0 ? 1 << 20 : b->position;
        return pa < pb;
    });
    for (size_t i = 0; i < order.size(); ++i) order[i]->position = static_cast<int>(i);
    return true;
}

void StoreGridLayout(SettingsStore& store, const std::string& databaseCaption, const TGridView& view)
{
    if (view.columns.empty()) return;  // a view without columns has no layout to keep
    const std::string key = GridLayoutKey(databaseCaption, view.name);
    store.deleteKey(key);  // re-created, so nothing of an older layout stays beside it
    store.createKey(key);
    store.writeString(key, "Layout", SerializeGridLayout(view));
}

bool RestoreGridLayout(SettingsStore& store, const std::string& databaseCaption, TGridView& view)
{
    const auto text = store.readString(GridLayoutKey(databaseCaption, view.name), "Layout");
    return text && ApplyGridLayout(view, *text);
}

void ApplyGridViewToTable(const TGridView& view, QTableView& table)
{
    QHeaderView* header = table.horizontalHeader();
    std::vector<const TGridColumn*> byPosition;
    for (const auto& c : view.columns) byPosition.push_back(&c);
    std::stable_sort(byPosition.begin(), byPosition.end(),
                     [](const TGridColumn* a, const TGridColumn* b) { return a->position < b->position; });
    for (int visual = 0; visual < static_cast<int>(byPosition.size()); ++visual) {
        const int logical = byPosition[static_cast<size_t>(visual)]->ID;
        if (logical >= header->count()) continue;
        // Places are filled from the left, and a move shifts the sections in between, so the
        // current visual index is looked up anew for each column. To get 2 0 1 from 0 1 2, moving
        // section 2 to the front is enough; the later moves change nothing.
        header->moveSection(header->visualIndex(logical), visual);
    }
    for (const auto& c : view.columns) {
        if (c.ID >= header->count()) continue;
        header->setSectionHidden(c.ID, !c.visible);
        // A built width that would cut the caption gives way to it; a width the user left stays.
        header->resizeSection(c.ID, c.widthStored ? c.width : std::max(c.width, header->sectionSizeHint(c.ID)));
        if (c.sort != TSortDirection::None)
            table.sortByColumn(c.ID, c.sort == TSortDirection::Ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
}

void ReadGridViewFromTable(const QTableView& table, TGridView& view)
{
    const QHeaderView* header = table.horizontalHeader();
    // With sorting disabled this is -1, and the sort directions in the view are left alone.
    const int sortColumn = table.isSortingEnabled() ? header->sortIndicatorSection() : -1;
    for (auto& c : view.columns) {
        if (c.ID >= header->count()) continue;
        c.visible = !header->isSectionHidden(c.ID);
        c.position = header->visualIndex(c.ID);
        // Qt reports size 0 for a hidden section, so the last known width is kept for when the
        // column is shown again.
        if (c.visible) c.width = header->sectionSize(c.ID);
        if (sortColumn >= 0)
            c.sort = c.ID != sortColumn ? TSortDirection::None
                     : header->sortIndicatorOrder() == Qt::AscendingOrder ? TSortDirection::Ascending
                                                                          : TSortDirection::Descending;
    }
}

TGridBinding BindGridView(QTableView& table, QAbstractItemModel& dataSource, const TGridView& view,
                          const int64_t* pageSize)
{
    TGridBinding b;
    b.columns = new TGridColumnModel(&view, pageSize, &table);
    b.columns->setSourceModel(&dataSource);
    b.sorter = new TGridSortProxy(&table);
    b.sorter->setSourceModel(b.columns);
    // The header has its sections once the model is set, so the layout can be applied only after
    // this.
    table.setModel(b.sorter);
    const bool sorted = std::any_of(view.columns.begin(), view.columns.end(),
                                    [](const TGridColumn& c) { return c.sort != TSortDirection::None; });
    table.setSortingEnabled(sorted);
    // Enabling sorting makes Qt sort by the header's current indicator, so the view's own sort
    // column is applied afterwards.
    ApplyGridViewToTable(view, table);
    return b;
}
