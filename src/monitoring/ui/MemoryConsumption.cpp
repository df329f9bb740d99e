/*
 * Shows estimated memory use in a modal window, one grid row per entry of rows_. The version flags
 * decide the rows when the window is built; Fill then has FillMemoryConsumption work out the
 * values, and StoreRow copies each one into the model by its index. OpenMemoryConsumption
 * registers the window in dlgMemoryConsumption and sets the state's flag for as long as it is
 * open. RefreshMemoryConsumptionIfDue uses both to decide on a refill, which goes through
 * UpdateMemoryConsumption.
 */
#include "monitoring/ui/MemoryConsumption.h"
#include "platform/qt/QtLocalizer.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPointF>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "monitoring/MonitoringFormat.h"
#include "monitoring/MonitoringState.h"
#include "platform/Clock.h"
#include "platform/Localizer.h"

TdlgMemoryConsumption* dlgMemoryConsumption = nullptr;
std::function<int(QDialog&)> ExecMemoryConsumptionDialog;

namespace {

// The order must match the header labels. colConsumption holds the raw number and is hidden;
// colConsumptionStr shows the same value as formatted text.
enum Column { colID, colRemark, colConsumption, colConsumptionStr, colCount };


// Runs at the end of a scope, also when it is left by an exception.
template <class F>
struct Finally {
    // Called from a destructor, so it must not throw: that would terminate the program. The
    // Finally object needs a name, as a temporary would run it at once.
    F f;
    ~Finally() { f(); }
};
// Lets the braces take the lambda's type, which C++17 does not deduce for an aggregate without
// such a guide.
template <class F>
Finally(F) -> Finally<F>;

}  // namespace

TdlgMemoryConsumption::TdlgMemoryConsumption(QWidget* AOwner, bool Grt_30, bool Grt_40, bool Grt_50)
    : QDialog(AOwner), FBV_Grt_30(Grt_30), FBV_Grt_40(Grt_40), FBV_Grt_50(Grt_50)
{
    setObjectName(QStringLiteral("dlgMemoryConsumption"));
    setWindowTitle(Tr("Speicherverbrauch"));
    setFont(QFont(QStringLiteral("Tahoma")));
    setFixedSize(572, 657);

    mdMemory = new QStandardItemModel(0, colCount, this);
    mdMemory->setObjectName(QStringLiteral("mdMemory"));
    mdMemory->setHorizontalHeaderLabels(
        {QStringLiteral("ID"), Tr("Bezeichnung"), Tr("Speicherverbrauch"), Tr("Speicherverbrauch")});

    grMemory = new QTableView(this);
    grMemory->setObjectName(QStringLiteral("grMemory"));
    grMemory->setModel(mdMemory);
    grMemory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grMemory->setSelectionBehavior(QAbstractItemView::SelectRows);
    grMemory->setSelectionMode(QAbstractItemView::SingleSelection);
    grMemory->setColumnWidth(colID, 42);
    grMemory->setColumnHidden(colConsumption, true);
    grMemory->setColumnWidth(colConsumptionStr, 211);
    grMemory->horizontalHeader()->setSectionResizeMode(colRemark, QHeaderView::Stretch);
    // Only the arrow is drawn; sorting itself stays off. Sorting would reorder mdMemory, and
    // StoreRow relies on model row i belonging to rows_[i].
    grMemory->horizontalHeader()->setSortIndicator(colID, Qt::AscendingOrder);
    grMemory->horizontalHeader()->setSortIndicatorShown(true);
    grMemory->verticalHeader()->setDefaultSectionSize(20);

    ActivityIndicator = new QProgressBar(this);
    ActivityIndicator->setObjectName(QStringLiteral("ActivityIndicator"));
    ActivityIndicator->setTextVisible(false);

    navigatorInfo_ = new QLabel(this);
    navigatorInfo_->setObjectName(QStringLiteral("NavigatorInfo"));

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnOK);
    bottom->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ActivityIndicator);
    layout->addWidget(grMemory, 1);
    layout->addWidget(navigatorInfo_);
    layout->addLayout(bottom);

    // Possible only after setModel, which creates the selection model. Setting another model later
    // would bring a new selection model without this connection.
    connect(grMemory->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TdlgMemoryConsumption::UpdateNavigatorInfo);
    FormCreate();
}

// The leading :: picks the free function; without it the name would mean this member.
QString TdlgMemoryConsumption::FormatByteSize(double bytes) { return QString::fromStdString(::FormatByteSize(bytes)); }

void TdlgMemoryConsumption::FormCreate()
{
    // Until the first fill the turning indicator stands in for the grid.
    ActivityIndicator->setRange(0, 0);
    ActivityIndicator->show();
    grMemory->hide();
    grMemory->setUpdatesEnabled(false);
    Finally resume{[this] { grMemory->setUpdatesEnabled(true); }};
    rows_ = MemoryConsumptionRows(FBV_Grt_30, FBV_Grt_50);
    for (const TMemoryRow& row : rows_) {
        QList<QStandardItem*> items;
        // Each cell gets an item, including those filled later, because StoreRow uses the result
        // of item() without a null check.
        for (int c = 0; c < colCount; ++c) items.append(new QStandardItem);
        items[colID]->setData(row.ID, Qt::DisplayRole);
        items[colRemark]->setText(QString::fromStdString(row.Remark));
        mdMemory->appendRow(items);
        // The row just appended: with one row in the model the index is 0, the same place as in
        // rows_.
        StoreRow(static_cast<int>(mdMemory->rowCount()) - 1);
    }
    if (mdMemory->rowCount() > 0) grMemory->setCurrentIndex(mdMemory->index(0, colRemark));
    // Needed for an empty list, where no row becomes current and no signal arrives; the label then
    // reads "0 / 0".
    UpdateNavigatorInfo();
}

// The index must be valid in rows_ and in mdMemory alike. Used for the starting values and again
// for each row that a fill reports.
void TdlgMemoryConsumption::StoreRow(int index)
{
    const TMemoryRow& row = rows_[static_cast<size_t>(index)];
    mdMemory->item(index, colConsumption)->setData(row.Consumption, Qt::DisplayRole);
    auto* text = mdMemory->item(index, colConsumptionStr);
    text->setText(FormatByteSize(row.Consumption));
    text->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void TdlgMemoryConsumption::Fill(const TMemoryConsumptionSources& sources)
{
    // Set before the work, so a fill that fails also counts as an update and the next one waits
    // for the usual interval.
    LastUpdate = Now();
    // If the fill throws, the total stays 0 instead of showing the sum of an earlier fill.
    Total = 0;
    grMemory->setUpdatesEnabled(false);
    Finally done{[this] {
        // Ends the busy animation that the range 0 to 0 set in FormCreate turned on.
        ActivityIndicator->setRange(0, 1);
        ActivityIndicator->hide();
        grMemory->show();
        grMemory->setUpdatesEnabled(true);
    }};
    Total = FillMemoryConsumption(rows_, sources, [this](int index) { StoreRow(index); });
}

void TdlgMemoryConsumption::UpdateNavigatorInfo()
{
    // Counted from 1, with 0 for no current row: model row 2 of 12 shows "3 / 12".
    const int current = grMemory->currentIndex().isValid() ? grMemory->currentIndex().row() + 1 : 0;
    navigatorInfo_->setText(QStringLiteral("%1 / %2").arg(current).arg(mdMemory->rowCount()));
}

TMemoryConsumptionSources MemoryConsumptionSourcesOf(const TMonitoringState& S,
                                                     std::function<int(const std::string&)> gridRecordCount,
                                                     std::function<int(const std::string&)> seriesPointCount,
                                                     bool OptPendingTransactionThinLines, bool OptEIOActivityThinLines)
{
    TMemoryConsumptionSources sources;
    // Only the address is kept, so the state must outlive the returned sources.
    sources.State = &S;
    sources.GridRecordCount = std::move(gridRecordCount);
    sources.SeriesPointCount = std::move(seriesPointCount);
    sources.OptPendingTransactionThinLines = OptPendingTransactionThinLines;
    sources.OptEIOActivityThinLines = OptEIOActivityThinLines;
    // sizeof covers the object itself, not the data it holds on the heap.
    sources.GridViewObjectSize = static_cast<int>(sizeof(QTableView));
    sources.SeriesValuesObjectSize = static_cast<int>(sizeof(QPointF));
    return sources;
}

void UpdateMemoryConsumption(const TMemoryConsumptionSources& sources)
{
    // The pointer is set only while OpenMemoryConsumption runs, so callers need not check for an
    // open window.
    if (dlgMemoryConsumption) dlgMemoryConsumption->Fill(sources);
}

void OpenMemoryConsumption(TMonitoringState& S, const std::function<TMemoryConsumptionSources()>& sources)
{
    TdlgMemoryConsumption dialog(nullptr, S.FB_Version_Greater_or_Equal_30, S.FB_Version_Greater_or_Equal_40,
                                 S.FB_Version_Greater_or_Equal_50);
    dlgMemoryConsumption = &dialog;
    S.ShowMemoryConsumption = true;
    // Declared after dialog, so it runs before the dialog is destroyed: a refresh can no longer
    // reach the window by then. It holds S by reference, so the state must outlive the modal call.
    Finally closed{[&S] {
        S.ShowMemoryConsumption = false;
        dlgMemoryConsumption = nullptr;
    }};
    // While a cycle rewrites the lists the indicator turns until the display refresh fills the rows.
    if (!S.Update) UpdateMemoryConsumption(sources());
    // Blocks until the window closes; refills in the meantime come through dlgMemoryConsumption.
    if (ExecMemoryConsumptionDialog)
        ExecMemoryConsumptionDialog(dialog);
    else
        dialog.exec();
}

void RefreshMemoryConsumptionIfDue(const TMonitoringState& S, const std::function<TMemoryConsumptionSources()>& sources)
{
    // Without a window 0 stands in for its time, which avoids reading through a null pointer.
    // sources() is asked only when a fill is due.
    if (MemoryConsumptionRefreshDue(S.ShowMemoryConsumption, dlgMemoryConsumption != nullptr,
                                    dlgMemoryConsumption ? dlgMemoryConsumption->LastUpdate : 0, Now()))
        UpdateMemoryConsumption(sources());
}
