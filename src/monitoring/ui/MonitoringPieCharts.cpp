/*
 * Shows two pies fed from one of four lists in TMonitoringState, with radio buttons choosing the
 * list and the grouping. A timer tick or a click on a radio button ends in tiUpdatePieChartTimer,
 * which asks OverviewShown and then has each enabled pie collect the chosen list's entries and
 * write them through a TQtPieSink into its series. SetUp decides which pies are shown and filled,
 * and Panel13Resize places the parts by hand, as the panel has no layout of its own. The
 * constructor must create buttons, series and charts before it calls ChangeLangauge and
 * Panel13Resize, which use them unchecked.
 */
#include "monitoring/ui/MonitoringPieCharts.h"
#include "platform/qt/QtLocalizer.h"

#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QPieSeries>
#include <QPieSlice>
#include <QRadioButton>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include "monitoring/MonitoringState.h"
#include "platform/Localizer.h"

namespace {

// Red sits in the lowest byte and blue in the third: 0xFF8000 gives red 0, green 128, blue 255.
// Higher bits are ignored.
QColor FromWindowsColor(int bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }


// Takes the slices from the free function FillPieSeries and puts them into a Qt series. It borrows
// the series and lives for a single fill.
class TQtPieSink : public TPieSink {
public:
    explicit TQtPieSink(QPieSeries* series) : series_(series) {}
    // Clearing deletes the slices, so no pointer to a slice may be kept across a refill.
    void Clear() override { series_->clear(); }
    void AddSlice(const std::string& label, double value, int color) override
    {
        // Labels are user, role, client and process names from the server, and legends always
        // render markup: the label is escaped so that it shows as it stands.
        auto* slice = new QPieSlice(QString::fromStdString(label).toHtmlEscaped(), value);
        slice->setColor(FromWindowsColor(color));
        slice->setLabelVisible(false);
        // The series takes ownership of the slice.
        series_->append(slice);
    }

private:
    QPieSeries* series_;
};

}  // namespace

// The label must arrive already escaped: escaping "A&amp;B" again would show the entity. The value
// text arrives raw and is escaped here.
QString PieSliceToolTip(const QString& escapedLabel, const std::string& valueText)
{
    // Always markup, so that the escaped label reads as it stands (a tool tip without a tag would
    // show the entities).
    return QStringLiteral("<p style='white-space:pre'>") + escapedLabel + QStringLiteral(": ") +
           QString::fromStdString(valueText).toHtmlEscaped() + QStringLiteral("</p>");
}

TMonitoringPieCharts::TMonitoringPieCharts(TMonitoringState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("Panel13"));

    paLeadingIO = new QWidget(this);
    paLeadingIO->setObjectName(QStringLiteral("paLeadingIO"));
    auto* rows = new QVBoxLayout(paLeadingIO);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);
    auto* radios = new QHBoxLayout;
    auto* groupings = new QHBoxLayout;
    rows->addLayout(radios);
    rows->addLayout(groupings);
    QHBoxLayout* row = radios;
    // Captures row by reference, so pointing row at the other layout further down sends the later
    // buttons to the second line. All six buttons share one click handler.
    auto radio = [this, &row](const char* name) {
        auto* rb = new QRadioButton(paLeadingIO);
        rb->setObjectName(QString::fromLatin1(name));
        row->addWidget(rb);
        connect(rb, &QRadioButton::clicked, this, &TMonitoringPieCharts::rbLeadingIO_ProcessClick);
        return rb;
    };
    rbLeadingIO_Process = radio("rbLeadingIO_Process");
    rbLeadingIO_Clients = radio("rbLeadingIO_Clients");
    rbLeadingIO_Users = radio("rbLeadingIO_Users");
    rbLeadingIO_Roles = radio("rbLeadingIO_Roles");
    radios->addStretch();
    // The grouping sits below the sources, after its label.
    row = groupings;
    lblGrouping_ = new QLabel(paLeadingIO);
    groupings->addWidget(lblGrouping_);
    rbGroupingPIE_All = radio("rbGroupingPIE_All");
    rbGroupingPIE_Top5 = radio("rbGroupingPIE_Top5");
    groupings->addStretch();

    // The six buttons have the same parent and would otherwise exclude each other as one set. Two
    // groups let a source and a grouping be checked at the same time.
    auto* sources = new QButtonGroup(this);
    for (auto* rb : {rbLeadingIO_Process, rbLeadingIO_Clients, rbLeadingIO_Users, rbLeadingIO_Roles})
        sources->addButton(rb);
    auto* grouping = new QButtonGroup(this);
    grouping->addButton(rbGroupingPIE_All);
    grouping->addButton(rbGroupingPIE_Top5);
    // setChecked does not emit clicked, so these defaults start no fill; the series do not exist
    // yet at this point.
    rbLeadingIO_Process->setChecked(true);
    rbGroupingPIE_All->setChecked(true);

    Series7 = new QPieSeries(this);
    Series7->setObjectName(QStringLiteral("Series7"));
    Series11 = new QPieSeries(this);
    Series11->setObjectName(QStringLiteral("Series11"));
    ChartLeadingIO = CreatePieChart(Series7, TPieKind::Memory);
    ChartLeadingIO->setObjectName(QStringLiteral("ChartLeadingIO"));
    ChartLargestTableScan = CreatePieChart(Series11, TPieKind::TableScan);
    ChartLargestTableScan->setObjectName(QStringLiteral("ChartLargestTableScan"));

    tiUpdatePieChart = new QTimer(this);
    tiUpdatePieChart->setObjectName(QStringLiteral("tiUpdatePieChart"));
    tiUpdatePieChart->setInterval(1500);
    connect(tiUpdatePieChart, &QTimer::timeout, this, &TMonitoringPieCharts::tiUpdatePieChartTimer);
    // The panel refreshes itself from the start; an owner with its own timer has to call StopTimer
    // after construction.
    tiUpdatePieChart->start();

    ChangeLangauge();
    Panel13Resize();
}

QChartView* TMonitoringPieCharts::CreatePieChart(QPieSeries* series, TPieKind kind)
{
    auto* chart = new QChart;
    // The chart takes over ownership of the series from the panel.
    chart->addSeries(series);
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->setMargins(QMargins(2, 2, 2, 2));
    // The slices carry no marks; the value shows, in its format, while the mouse rests on a slice.
    connect(series, &QPieSeries::hovered, this, [kind](QPieSlice* slice, bool state) {
        if (state)
            QToolTip::showText(QCursor::pos(), PieSliceToolTip(slice->label(), PieValueText(kind, slice->value())));
        else
            QToolTip::hideText();
    });
    auto* view = new QChartView(chart, this);
    view->setRenderHint(QPainter::Antialiasing);
    return view;
}

void TMonitoringPieCharts::SetUp(bool OptLeadingIOConsumer, bool OptLargestTableScan, bool /*OptShow3D*/)
{
    // The flags start as true, so without setUp_ a first call with both options on would look
    // unchanged and return early.
    if (setUp_ && optLeadingIO_ == OptLeadingIOConsumer && optTableScan_ == OptLargestTableScan) return;
    setUp_ = true;
    optLeadingIO_ = OptLeadingIOConsumer;
    optTableScan_ = OptLargestTableScan;
    ChartLeadingIO->setVisible(OptLeadingIOConsumer);
    ChartLargestTableScan->setVisible(OptLargestTableScan);
    paLeadingIO->setVisible(OptLeadingIOConsumer || OptLargestTableScan);
    // Showing or hiding a child does not resize the panel, so the remaining parts are placed again
    // here.
    Panel13Resize();
}

// Sets all texts of the panel, the radio buttons included. It runs once from the constructor and
// again on each language change.
void TMonitoringPieCharts::ChangeLangauge()
{
    ChartLeadingIO->chart()->setTitle(Tr("Grösster Speicherverbrauch"));
    ChartLargestTableScan->chart()->setTitle(Tr("Grösster Tabellenscan"));
    rbLeadingIO_Process->setText(Tr("Process"));
    rbLeadingIO_Clients->setText(Tr("Clients"));
    rbLeadingIO_Users->setText(Tr("Users"));
    rbLeadingIO_Roles->setText(Tr("Rolen"));
    lblGrouping_->setText(Tr("Gruppierung der Anzeige"));
    rbGroupingPIE_All->setText(Tr("Alle"));
    rbGroupingPIE_Top5->setText(Tr("Top 5"));
}

void TMonitoringPieCharts::StopTimer() { tiUpdatePieChart->stop(); }

// The button group keeps one source checked, so the order of the tests does not matter; Process is
// what remains.
TPieSource TMonitoringPieCharts::Source() const
{
    if (rbLeadingIO_Users->isChecked()) return TPieSource::Users;
    if (rbLeadingIO_Clients->isChecked()) return TPieSource::Clients;
    if (rbLeadingIO_Roles->isChecked()) return TPieSource::Roles;
    return TPieSource::Process;
}

TPieGrouping TMonitoringPieCharts::Grouping() const
{
    return rbGroupingPIE_All->isChecked() ? TPieGrouping::All : TPieGrouping::Top5;
}

void TMonitoringPieCharts::tiUpdatePieChartTimer()
{
    // Clicks take this path too, so a click also fills nothing while the tab counts as hidden.
    if (OverviewShown && !OverviewShown()) return;
    try {
        // A pie that is switched off keeps its old slices. Both fills share one try block, so an
        // exception in the memory pie also skips the table scan pie for this tick.
        if (optLeadingIO_) FillPieSeries(TPieKind::Memory, Series7);
        if (optTableScan_) FillPieSeries(TPieKind::TableScan, Series11);
    } catch (...) {
        // A row that cannot be drawn ends the tick; the next tick tries again.
    }
}

void TMonitoringPieCharts::rbLeadingIO_ProcessClick() { tiUpdatePieChartTimer(); }

void TMonitoringPieCharts::AddEntriesOfSource(TPIEList& entries) const
{
    switch (Source()) {
    case TPieSource::Users: AddPieEntries(state_.UsersList, entries); break;
    case TPieSource::Process: AddPieEntries(state_.ProcessesList, entries); break;
    case TPieSource::Clients: AddPieEntries(state_.ClientsList, entries); break;
    case TPieSource::Roles: AddPieEntries(state_.RolesList, entries); break;
    }
}

void TMonitoringPieCharts::FillPieSeries(TPieKind Kind, QPieSeries* Series)
{
    // Collected anew for each pie. The member function hides the free function of the same name,
    // which is why the call below needs its leading colons.
    TPIEList entries;
    AddEntriesOfSource(entries);
    TQtPieSink sink(Series);
    ::FillPieSeries(Kind, entries, Grouping(), sink);
}

void TMonitoringPieCharts::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) ChangeLangauge();
}

void TMonitoringPieCharts::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Panel13Resize();
}

void TMonitoringPieCharts::Panel13Resize()
{
    const int w = width();
    int top = 0;
    // isVisibleTo tells whether the child would show along with the panel. isVisible would be
    // false for every child while the panel itself is not yet shown, as during construction.
    if (paLeadingIO->isVisibleTo(this)) {
        const int h = paLeadingIO->sizeHint().height();
        paLeadingIO->setGeometry(0, 0, w, h);
        top = h;
    }
    // Stays at 0 when the panel is lower than its radio buttons.
    const int rest = std::max(0, height() - top);
    const bool memory = ChartLeadingIO->isVisibleTo(this);
    const bool tableScan = ChartLargestTableScan->isVisibleTo(this);
    if (memory && tableScan) {
        // The second pie takes the remainder, so no pixel is lost: of 341 the memory pie gets 170
        // and the table scan pie 171.
        const int memoryHeight = rest / 2;
        ChartLeadingIO->setGeometry(0, top, w, memoryHeight);
        ChartLargestTableScan->setGeometry(0, top + memoryHeight, w, rest - memoryHeight);
    } else if (memory) {
        ChartLeadingIO->setGeometry(0, top, w, rest);
    } else if (tableScan) {
        ChartLargestTableScan->setGeometry(0, top, w, rest);
    }
}
