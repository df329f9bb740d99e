/*
 * Records monitoring samples in memory and plots them as five time charts with zooming, scrolling,
 * a cursor read-out and a pause. SetUp makes the series; after that each Sample appends one value
 * per series, may raise the value maxima and moves the time window, unless the user has zoomed or
 * scrolled that chart. A change of the time axis comes back through its rangeChanged signal into
 * UpdateSeries, which hands the chart library a thinned copy of the visible points. The full data
 * stays in parallel arrays sharing one ascending list of times, so every append and every cut must
 * treat them alike.
 */
#include "monitoring/ui/MonitoringTimeCharts.h"
#include "platform/qt/QtLocalizer.h"

#include <QAreaSeries>
#include <QButtonGroup>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFont>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScatterSeries>
#include <QSignalBlocker>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

#include "monitoring/MonitoringFormat.h"
#include "monitoring/MonitoringProfile.h"
#include "monitoring/MonitoringState.h"
#include "monitoring/ui/AreaPlot.h"
#include "monitoring/ui/ChartHelp.h"
#include "platform/Clock.h"
#include "platform/Localizer.h"
#include "platform/LogSink.h"

namespace {


// Windows colour values keep red in the lowest byte.
QColor FromWinColour(int bbggrr) { return QColor(bbggrr & 0xFF, (bbggrr >> 8) & 0xFF, (bbggrr >> 16) & 0xFF); }

constexpr int64_t kMinuteMs = 60000;

// The time axis takes its ends as instants and labels them in local time itself: a UTC time is
// handed over without a time-zone look-up.
QDateTime AxisTime(int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }
// CursorChange also uses the box width to place the read-out left of the cursor, so drawing and
// placing must share these sizes.
constexpr int kBoxWidth = 160, kBoxHeight = 35, kDepth = 8;

// Indexed by TChartIndex, so the order must follow the enumerators. The texts are translation keys
// that go through Tr in ChangeLangauge.
const char* const kChartTitles[ciCount] = {"Transaktionen Aktivität", "Anstehende Transaktionen", "Speicher",
                                          "Objekte", "E/A Aktivität"};

}  // namespace

// --- Chart view -----------------------------------------------------------------------------------

TTimeChartView::TTimeChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent)
{
    // The view draws its own zoom rectangle and turns the drag into a zoom itself, so the
    // library's rubber band must stay off. Without mouse tracking, move events would arrive only
    // while a button is held, and the cursor line and read-out would stand still.
    setRubberBand(QChartView::NoRubberBand);
    setMouseTracking(true);
    setRenderHint(QPainter::Antialiasing);
    ConnectLegendMarkers();
}

// A marker exists only once its series is in the chart. The constructor's call therefore meets an
// empty legend in a chart that has no series yet, and SetUp calls this again after adding them.
void TTimeChartView::ConnectLegendMarkers()
{
    // The legend's markers act as the series' check boxes; a hidden series keeps its marker,
    // drawn faded.
    for (QLegendMarker* marker : chart()->legend()->markers()) {
        // Drops the connection of an earlier call; with two of them one click would toggle the
        // series twice and change nothing.
        QObject::disconnect(marker, &QLegendMarker::clicked, this, nullptr);
        connect(marker, &QLegendMarker::clicked, this, [this, marker] {
            QAbstractSeries* series = marker->series();
            series->setVisible(!series->isVisible());
            // Hiding a series makes the library hide its marker as well, which would leave nothing
            // to click to bring the series back.
            marker->setVisible(true);
            const qreal alpha = series->isVisible() ? 1.0 : 0.35;
            QColor label = marker->labelBrush().color();
            label.setAlphaF(alpha);
            marker->setLabelBrush(label);
            QColor fill = marker->brush().color();
            fill.setAlphaF(alpha);
            marker->setBrush(fill);
            viewport()->update();
        });
    }
}

// Any series would do as the reference, because all series of a chart are attached to the same
// time axis. A chart without series gives 0, which CursorChange takes as "no time to show".
double TTimeChartView::XValueAt(const QPoint& pos) const
{
    const auto series = chart()->series();
    if (series.isEmpty()) return 0;
    return chart()->mapToValue(mapToScene(pos), series.first()).x();
}

// Left starts a zoom rectangle, right starts scrolling, and other buttons keep the library's
// behaviour. Both positions start equal, so a click without movement yields no distance.
void TTimeChartView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        drag_ = Drag::Zoom;
    else if (event->button() == Qt::RightButton)
        drag_ = Drag::Scroll;
    else
        return QChartView::mousePressEvent(event);
    dragStart_ = dragNow_ = event->position().toPoint();
    event->accept();
}

void TTimeChartView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (drag_ == Drag::Scroll) {
        // The step since the previous move event, not since the press: the chart has already been
        // scrolled by the earlier steps.
        const QPoint delta = pos - dragNow_;
        dragNow_ = pos;
        if (!delta.isNull()) {
            // The signs make the plot follow the mouse. Dragging 10 pixels to the right scrolls by
            // -10, towards earlier times; y is not negated because widget coordinates grow
            // downwards and chart values upwards. Scrolled goes out afterwards, so that its
            // receiver can correct the ranges just reached.
            chart()->scroll(-delta.x(), delta.y());
            emit Scrolled();
        }
    } else if (drag_ == Drag::Zoom) {
        dragNow_ = pos;
    }
    const QRectF plot = chart()->plotArea();
    cursorInside_ = plot.contains(mapToScene(pos));
    // Kept in viewport pixels and mapped to the scene only when painting. The vertical line thus
    // stays under the mouse when the axes change.
    cursorX_ = pos.x();
    if (cursorInside_) emit CursorMoved(pos.x(), pos.y(), XValueAt(pos));
    viewport()->update();
    event->accept();
}

void TTimeChartView::mouseReleaseEvent(QMouseEvent* event)
{
    // The drag state is cleared before anything else, so the repaint caused by the zoom no longer
    // draws the dashed rectangle.
    const Drag drag = drag_;
    drag_ = Drag::None;
    if (drag == Drag::Zoom && event->button() == Qt::LeftButton) {
        const QPoint end = event->position().toPoint();
        const QPoint d = end - dragStart_;
        // Movements of up to 3 pixels count as a click and do nothing. From (100,100), a release
        // at (160,140) zooms in, while one at (60,140) or (160,60) emits UndoZoomed, since a zoom
        // needs both distances to be positive.
        if (std::abs(d.x()) > 3 || std::abs(d.y()) > 3) {
            if (d.x() > 0 && d.y() > 0)
                ZoomTo(QRectF(mapToScene(dragStart_), mapToScene(end)));
            else
                emit UndoZoomed();  // dragged the other way: zoom out
        }
        viewport()->update();
        event->accept();
        return;
    }
    // The right button only scrolls; it never zooms out.
    event->accept();
}

// Cuts the rectangle to the plot, then stretches it over the full plot in the direction that is
// not to be zoomed. A drag wholly outside the plot returns before the signal, so the chart does
// not count as zoomed by hand.
void TTimeChartView::ZoomTo(QRectF rect)
{
    const QRectF plot = chart()->plotArea();
    rect = rect.normalized().intersected(plot);
    if (rect.isEmpty()) return;
    if (Direction == ZoomDirection::Vertical) rect = QRectF(plot.left(), rect.top(), plot.width(), rect.height());
    if (Direction == ZoomDirection::Horizontal) rect = QRectF(rect.left(), plot.top(), rect.width(), plot.height());
    chart()->zoomIn(rect);
    // Sent after zoomIn, because the receiver reads and corrects the new axis ranges.
    emit Zoomed();
}

void TTimeChartView::enterEvent(QEnterEvent* event)
{
    QChartView::enterEvent(event);
    emit Entered();
}

void TTimeChartView::leaveEvent(QEvent* event)
{
    QChartView::leaveEvent(event);
    cursorInside_ = false;
    emit Left();
    viewport()->update();
}

// Shown leads to CatchUp, which brings in the updates skipped while the view was hidden.
void TTimeChartView::showEvent(QShowEvent* event)
{
    QChartView::showEvent(event);
    emit Shown();
}

void TTimeChartView::drawBackground(QPainter* painter, const QRectF& rect)
{
    QChartView::drawBackground(painter, rect);
    if (!Show3D) return;
    // Depth of ours: the chart's background is switched off in 3-D, so the walls behind the plot
    // are painted here, below every chart item.
    painter->save();
    painter->fillRect(rect, Qt::white);
    const QRectF p = chart()->plotArea();
    // Back wall and floor are shifted 8 pixels right and 8 up; scene y grows downwards, hence the
    // minus sign.
    const QPointF depth(kDepth, -kDepth);
    QLinearGradient shade(p.topLeft(), p.bottomRight());
    shade.setColorAt(0, QColor(236, 236, 236));
    shade.setColorAt(1, QColor(214, 214, 214));
    painter->setPen(QPen(QColor(160, 160, 160), 1));
    painter->setBrush(QColor(246, 246, 246));
    painter->drawRect(p.translated(depth));  // back wall
    painter->setBrush(shade);
    const QPointF floor[] = {p.bottomLeft(), p.bottomRight(), p.bottomRight() + depth, p.bottomLeft() + depth};
    painter->drawPolygon(floor, 4);
    const QPointF wall[] = {p.topLeft(), p.topLeft() + depth, p.bottomLeft() + depth, p.bottomLeft()};
    painter->drawPolygon(wall, 4);
    painter->restore();
}

// Paints over the finished chart, in this order: the dots from AfterDraw, the cursor line, the
// zoom rectangle and the read-out box. The first three are clipped to the plot area.
void TTimeChartView::drawForeground(QPainter* painter, const QRectF& rect)
{
    QChartView::drawForeground(painter, rect);
    painter->save();
    const QRectF plot = chart()->plotArea();
    painter->setClipRect(plot);
    if (AfterDraw) AfterDraw(*painter);
    if (cursorInside_) {
        const qreal x = mapToScene(QPoint(cursorX_, 0)).x();
        painter->setPen(QPen(QColor(0, 0, 128), 1));
        painter->drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    if (drag_ == Drag::Zoom) {
        painter->setPen(QPen(Qt::black, 1, Qt::DashLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(mapToScene(dragStart_), mapToScene(dragNow_)).normalized());
    }
    // The box may reach beyond the plot when the cursor is near an edge, so clipping ends before
    // it is drawn.
    painter->setClipping(false);
    if (BoxActive) {
        const QRectF box(mapToScene(BoxPos), QSizeF(kBoxWidth, kBoxHeight));
        QColor fill(255, 255, 225);
        fill.setAlphaF(0.79);  // 21 % transparency
        painter->setPen(QPen(QColor(90, 90, 90), 1));
        painter->setBrush(fill);
        painter->drawRect(box);
        painter->setPen(Qt::black);
        painter->drawText(box.adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignVCenter, BoxText);
    }
    painter->restore();
}

// --- Series and chart data ------------------------------------------------------------------------

QAbstractSeries* TTimeSeries::Plotted() const
{
    // An area series wraps its line, and then only the area is in the chart. Name, visibility and
    // axes must therefore be handled through this series, while the points always go into Line.
    return Area ? static_cast<QAbstractSeries*>(Area) : static_cast<QAbstractSeries*>(Line);
}

// False for a series the user has switched off in the legend; such a series counts neither for the
// axis fit nor for the read-out.
bool TTimeSeries::Active() const { return Plotted() && Plotted()->chart() && Plotted()->isVisible(); }

// Both ends are inclusive indexes into Xs, found by binary search, which needs ascending times.
// With times 10, 20, 30, 40 and an axis from 15 to 30 the result is First 1 and Last 2. With an
// axis from 21 to 29 it is First 2 and Last 1: an empty window shows as Last below First.
void TTimeChart::VisibleRange(int& First, int& Last) const
{
    First = static_cast<int>(std::lower_bound(Xs.begin(), Xs.end(), AxisLo) - Xs.begin());
    Last = static_cast<int>(std::upper_bound(Xs.begin(), Xs.end(), AxisHi) - Xs.begin()) - 1;
}

// A window not shown yet (being set up) counts as shown: its charts are made ready for it.
bool TTimeChart::Hidden() const { return View && !View->isVisible() && View->window()->isVisible(); }

// --- The charts -----------------------------------------------------------------------------------

TMonitoringTimeCharts::TMonitoringTimeCharts(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("paChartControl"));
    // The clock and the modal display are replaceable functions. The default display casts to
    // QDialog without a check, so it must be given a dialog.
    NowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    ShowHelpModal = [](QWidget& dialog) { static_cast<QDialog&>(dialog).exec(); };
    // The bar comes first because it creates the grid layout in which BuildCharts places the
    // views.
    BuildBar();
    BuildCharts();
}

TMonitoringTimeCharts::~TMonitoringTimeCharts() = default;

void TMonitoringTimeCharts::BuildBar()
{
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 2, 4, 2);
    // Makes a radio button, joins it to a group, which makes its members exclusive, and appends it
    // to the bar. The two groups are separate, so choosing a window leaves the zoom direction
    // alone.
    auto radio = [this, bar](const char* name, const char* caption, QButtonGroup* group) {
        auto* b = new QRadioButton(Tr(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        group->addButton(b);
        bar->addWidget(b);
        return b;
    };
    auto* windows = new QButtonGroup(this);
    rbChartPageing_10Min = radio("rbChartPageing_10Min", "10 Minuten", windows);
    rbChartPageing_30Min = radio("rbChartPageing_30Min", "30 Minuten", windows);
    rbChartPageing_1h = radio("rbChartPageing_1h", "1 Stunde", windows);
    rbChartPageing_3h = radio("rbChartPageing_3h", "3 Stunden", windows);
    rbChartPageing_6h = radio("rbChartPageing_6h", "6 Stunden", windows);
    rbChartPageing_12h = radio("rbChartPageing_12h", "12 Stunden", windows);
    rbChartPageing_1d = radio("rbChartPageing_1d", "1 Tag", windows);
    rbChartPageing_10Min->setChecked(true);
    // One handler serves the whole group and asks the buttons which of them is checked.
    // buttonClicked answers user clicks only, not setChecked.
    connect(windows, &QButtonGroup::buttonClicked, this, [this] { rbChartPageing_10MinClick(); });
    bar->addSpacing(16);
    auto* directions = new QButtonGroup(this);
    rbChartZoomIn_Both = radio("rbChartZoomIn_Both", "Beide", directions);
    rbChartZoomIn_Vertical = radio("rbChartZoomIn_Vertical", "Vertikal", directions);
    rbChartZoomIn_Horizontal = radio("rbChartZoomIn_Horizontal", "Horizontal", directions);
    rbChartZoomIn_Both->setChecked(true);
    connect(directions, &QButtonGroup::buttonClicked, this, [this] { rbChartZoomIn_BothClick(); });
    bar->addSpacing(16);
    auto button = [this, bar](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        bar->addWidget(b);
        return b;
    };
    btnChartZoomUndo = button("btnChartZoomUndo", QStringLiteral("100 %"));
    btnPauseUpdateCharts = button("btnPauseUpdateCharts", QString::fromStdString(pause_.caption()));
    btnChartHelp = button("btnChartHelp", Tr("Chart Hilfe"));
    bar->addStretch(1);
    connect(btnChartZoomUndo, &QPushButton::clicked, this, &TMonitoringTimeCharts::btnChartZoomUndoClick);
    connect(btnPauseUpdateCharts, &QPushButton::clicked, this, &TMonitoringTimeCharts::btnPauseUpdateChartsClick);
    connect(btnChartHelp, &QPushButton::clicked, this, &TMonitoringTimeCharts::btnChartHelpClick);
    // Ends a pause by itself after kAutoResumeMs. The timer repeats by nature; tiPauseTimer stops
    // it at the first timeout.
    tiPause = new QTimer(this);
    tiPause->setObjectName(QStringLiteral("tiPause"));
    tiPause->setInterval(static_cast<int>(TChartPause::kAutoResumeMs));
    tiPause->setTimerType(Qt::PreciseTimer);
    connect(tiPause, &QTimer::timeout, this, &TMonitoringTimeCharts::tiPauseTimer);

    auto* root = new QGridLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    // The bar spans the three columns of row 0; the charts take rows 1 and 2.
    root->addLayout(bar, 0, 0, 1, 3);
}

// Builds the chart, its axes and its view without series and wires the view's signals to this
// object. The handlers find the entry by index, and AfterDraw keeps a pointer to it, so the
// entries of charts_ must not move in memory.
TTimeChart& TMonitoringTimeCharts::NewChart(TChartIndex index, const char* name, bool rightAxis)
{
    TTimeChart& c = charts_[index];
    c.Name = name;
    c.Chart = new QChart;
    c.Chart->setMargins(QMargins(4, 4, 4, 4));
    c.Chart->legend()->setAlignment(Qt::AlignBottom);
    c.AxisX = new QDateTimeAxis;
    c.AxisX->setFormat(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    c.AxisX->setTickCount(3);
    c.Chart->addAxis(c.AxisX, Qt::AlignBottom);
    c.AxisLeft = new QValueAxis;
    c.Chart->addAxis(c.AxisLeft, Qt::AlignLeft);
    if (rightAxis) {
        c.AxisRight = new QValueAxis;
        c.Chart->addAxis(c.AxisRight, Qt::AlignRight);
    }
    c.View = new TTimeChartView(c.Chart, this);
    c.View->setObjectName(QString::fromLatin1(name));
    c.View->setMinimumSize(200, 150);
    connect(c.View, &TTimeChartView::Zoomed, this, [this, index] { Zoom(index); });
    connect(c.View, &TTimeChartView::Scrolled, this, [this, index] { Scroll(index); });
    connect(c.View, &TTimeChartView::UndoZoomed, this, [this, index] { UndoZoom(index); });
    connect(c.View, &TTimeChartView::CursorMoved, this,
            [this, index](int x, int y, double xValue) { CursorChange(index, x, y, xValue); });
    connect(c.View, &TTimeChartView::Entered, this, [this, index] { ChartEnter(index); });
    connect(c.View, &TTimeChartView::Left, this, [this, index] { ChartExit(index); });
    connect(c.View, &TTimeChartView::Shown, this, [this, index] {
        // Exceptions must not leave a slot and pass through Qt's event loop. A failed catch-up is
        // logged and the chart keeps what it last showed.
        try {
            CatchUp(charts_[index]);
        } catch (const std::exception& e) {
            OutputDebugLine(std::string("Varkest: a shown chart could not catch up: ") + e.what());
        }
    });
    // AxisLo and AxisHi mirror the time axis as doubles in milliseconds, the unit of Xs, so that
    // window searches need no date conversion. They are read once here and from then on kept
    // current by rangeChanged.
    c.AxisLo = double(c.AxisX->min().toMSecsSinceEpoch());
    c.AxisHi = double(c.AxisX->max().toMSecsSinceEpoch());
    connect(c.AxisX, &QDateTimeAxis::rangeChanged, this, [this, index](const QDateTime& min, const QDateTime& max) {
        TTimeChart& chart = charts_[index];
        chart.AxisLo = double(min.toMSecsSinceEpoch());
        chart.AxisHi = double(max.toMSecsSinceEpoch());
        // The mirrored ends must be set before this call, which picks the visible points by them;
        // true tells it that the axis has moved.
        UpdateSeries(chart, true);
    });
    // The thinning depends on the plot's width in pixels.
    connect(c.Chart, &QChart::plotAreaChanged, this, [this, index] { UpdateSeries(charts_[index]); });
    connect(c.Chart, &QChart::plotAreaChanged, this, [this, index] { FitAxisTitles(charts_[index]); });
    TTimeChart* chart = &c;
    // DrawDots runs inside the view's foreground painting and sees the cursor time and data as
    // they are at that repaint.
    c.View->AfterDraw = [this, chart](QPainter& painter) { DrawDots(*chart, painter); };
    return c;
}

namespace {

// How many tick labels the axis shows: up to five, fewer on a plot too short for them to stand
// apart (the chart library cuts labels that touch to "...").
int MaxTicksOf(const QValueAxis* axis)
{
    // The tick limit is kept on the axis as a dynamic property. An axis whose limit was never
    // changed has none and gets 5.
    const QVariant stored = axis->property("maxTicks");
    return stored.isValid() ? stored.toInt() : 5;
}

// Works out the interval from the current range, so it has to run after each change of the range
// or of the tick limit.
void FitWholeTicks(QValueAxis* axis)
{
    axis->setTickInterval(IntegerTickInterval(axis->min(), axis->max(), MaxTicksOf(axis)));
}

// Transaction numbers and object counts: ticks on whole numbers, one label per value.
void KeepWholeTicks(QValueAxis* axis)
{
    axis->setLabelFormat(QStringLiteral("%'.0f"));
    axis->setTickType(QValueAxis::TicksDynamic);
    // Ticks are counted from 0, so they lie on multiples of the interval instead of starting at
    // the lower end of the range.
    axis->setTickAnchor(0);
    // Zooming and scrolling change the range inside the library without going through
    // SetValueRange; the signal covers those changes too.
    QObject::connect(axis, &QValueAxis::rangeChanged, axis, [axis] { FitWholeTicks(axis); });
    FitWholeTicks(axis);
}

// The chart library lays out a label for every tick at each range change, so a whole-number axis
// widened while it still has the interval of its narrower range would shape thousands of labels
// for a moment: a coarser interval goes in before the range, a finer one after it (KeepWholeTicks).
void SetValueRange(QValueAxis* axis, double min, double max)
{
    // An unchanged range returns early and spares the library a new layout at each sample.
    if (axis->min() == min && axis->max() == max) return;
    if (axis->tickType() == QValueAxis::TicksDynamic) {
        const double interval = IntegerTickInterval(min, max, MaxTicksOf(axis));
        // When the range grows from 0-100 to 0-100000, the wider interval goes in first. When it
        // shrinks, nothing is done here, and the rangeChanged handler sets the finer interval
        // after setRange.
        if (interval > axis->tickInterval()) axis->setTickInterval(interval);
    }
    axis->setRange(min, max);
}

// Allows one and a half line heights per label. With 16-pixel lines, a plot 60 pixels high gives
// 60 / 24 = 2, plus 1, so 3 ticks; one of 200 pixels would give 9 and is held to 5. The lower
// bound of 2 also covers a plot that has no height yet.
void FitTickLabels(QValueAxis* axis, qreal height)
{
    if (!axis) return;
    const qreal lineHeight = QFontMetricsF(axis->labelsFont()).height();
    const int ticks = std::clamp(static_cast<int>(height / (1.5 * lineHeight)) + 1, 2, 5);
    if (ticks == MaxTicksOf(axis)) return;
    // Stored before the ticks are refitted, since FitWholeTicks reads the limit back through
    // MaxTicksOf.
    axis->setProperty("maxTicks", ticks);
    if (axis->tickType() == QValueAxis::TicksDynamic)
        FitWholeTicks(axis);
    else
        axis->setTickCount(ticks);
}

constexpr qreal kSmallestTitlePointSize = 6;

// Tries the full size first and goes down in half points until the text fits the length, hiding
// the title if even the smallest size is too long. Because each call starts again from the full
// size, the title grows back when the plot does.
void FitAxisTitle(QValueAxis* axis, qreal length)
{
    if (!axis || axis->titleText().isEmpty()) return;
    // The size the title was made with is the largest it gets.
    QVariant base = axis->property("fullTitlePointSize");
    // Remembered at the first call, before any shrinking. Later the title font may already be a
    // reduced one and no longer tells the original size.
    if (!base.isValid()) {
        base = axis->titleFont().pointSizeF();
        axis->setProperty("fullTitlePointSize", base);
    }
    QFont font = axis->titleFont();
    for (qreal size = base.toReal(); size >= kSmallestTitlePointSize; size -= 0.5) {
        font.setPointSizeF(size);
        if (QFontMetricsF(font).horizontalAdvance(axis->titleText()) <= length) {
            // Font and visibility are set only when they differ. Either change can lay the chart
            // out anew and bring another plotAreaChanged, which leads back here.
            if (font != axis->titleFont()) axis->setTitleFont(font);
            if (!axis->isTitleVisible()) axis->setTitleVisible(true);
            return;
        }
    }
    // Better none than one cut to "...": the chart's title and legend still name the values.
    if (axis->isTitleVisible()) axis->setTitleVisible(false);
}

}  // namespace

// Runs at each change of the plot area. Charts without a right axis pass a null pointer, which
// both helpers skip.
void TMonitoringTimeCharts::FitAxisTitles(TTimeChart& c)
{
    // A value axis title runs along the plot's height; the chart library cuts what does not fit.
    const qreal length = c.Chart->plotArea().height() - 2;
    for (QValueAxis* axis : {c.AxisLeft, c.AxisRight}) {
        FitAxisTitle(axis, length);
        FitTickLabels(axis, length);
    }
}

// Creates the five empty charts and lays them out in the grid. Series, value ranges and visibility
// follow in SetUp, which knows the options.
void TMonitoringTimeCharts::BuildCharts()
{
    NewChart(ciTransactions, "ChartTransactions", false);
    NewChart(ciPending, "ChartPending", false);
    NewChart(ciMemory, "ChartMemory", false);
    NewChart(ciObjects, "ChartObjects", false);
    NewChart(ciIO, "ChartIO", true);
    // Decimal places of the values in the cursor read-out: whole numbers for transactions and
    // objects, two places for MB and GB.
    charts_[ciTransactions].Decimals = charts_[ciPending].Decimals = charts_[ciObjects].Decimals = 0;
    charts_[ciMemory].Decimals = charts_[ciIO].Decimals = 2;
    for (TChartIndex whole : {ciTransactions, ciPending, ciObjects}) KeepWholeTicks(charts_[whole].AxisLeft);
    ChangeLangauge();
    // The cast relies on BuildBar having installed a QGridLayout on this widget.
    auto* grid = static_cast<QGridLayout*>(layout());
    grid->addWidget(charts_[ciTransactions].View, 1, 0);
    grid->addWidget(charts_[ciPending].View, 1, 1);
    grid->addWidget(charts_[ciMemory].View, 1, 2);
    grid->addWidget(charts_[ciObjects].View, 2, 0);
    grid->addWidget(charts_[ciIO].View, 2, 1);
}

// Creates one series, as a line or as a line inside an area, and appends its record to the chart.
// The position in c.Series decides which sample value it gets, see ValuesOf.
void TMonitoringTimeCharts::AddSeries(TTimeChart& c, const char* name, const char* caption, int winColour, bool area,
                                      bool rightAxis)
{
    TTimeSeries s;
    s.Name = name;
    s.Colour = FromWinColour(winColour);
    s.RightAxis = rightAxis;
    s.Line = new QLineSeries;
    s.Line->setObjectName(QString::fromLatin1(name));
    QAbstractSeries* plotted = s.Line;
    QPen pen(s.Colour, area ? 1.5 : 2.0);
    s.Line->setPen(pen);
    if (area) {
        s.Area = new QAreaSeries(s.Line);
        // The chart takes ownership of the area only, so the line is made a child of the area and
        // goes with it.
        s.Line->setParent(s.Area);
        s.Area->setObjectName(QString::fromLatin1(name));
        QColor fill = s.Colour;
        // Partly transparent (110 of 255), so that overlapping areas and the grid remain visible.
        fill.setAlpha(110);
        s.Area->setBrush(fill);
        s.Area->setPen(pen);
        plotted = s.Area;
    }
    plotted->setName(Tr(caption));
    // The series must be in the chart before an axis can be attached to it.
    c.Chart->addSeries(plotted);
    plotted->attachAxis(c.AxisX);
    plotted->attachAxis(rightAxis ? c.AxisRight : c.AxisLeft);
    if (s.Area) {
        // One TAreaPlot per chart, made with its first area series; a chart with lines only keeps
        // a null pointer here.
        if (!c.Areas) c.Areas = new TAreaPlot(c.Chart);
        c.Areas->Add(s.Area);
    }
    c.Series.push_back(std::move(s));
}

// Turns the options into enabled charts, series, titles and first ranges. It adds series without
// removing earlier ones, so it is meant for one call, before the first Sample. The order of the
// AddSeries calls must match ValuesOf.
void TMonitoringTimeCharts::SetUp(const TMonitoringOptions& o, bool FB40)
{
    FB40_ = FB40;
    ChartShowMin = 10;
    charts_[ciTransactions].Enabled = o.OptTransactionActivity;
    charts_[ciPending].Enabled = o.OptPendingTransaction;
    charts_[ciMemory].Enabled = o.OptUsedMemory;
    charts_[ciObjects].Enabled = o.OptDatabaseObjects;
    charts_[ciIO].Enabled = o.OptEIOActivity;
    ChangeLangauge();

    TTimeChart& t = charts_[ciTransactions];
    // Colours are in Windows order: 0xFF0000 has 0 in its low byte and 255 in its high byte, which
    // gives blue, and 0x0000FF gives red.
    AddSeries(t, "Series1", "OAT", 0xFF0000, false, false);
    AddSeries(t, "Series2", "OST", 0x000080, false, false);
    AddSeries(t, "Series3", "OIT", 0x0000FF, false, false);
    AddSeries(t, "Series4", "Next Transaction", 0x008000, false, false);
    // ValuesOf adds its two extra values under the same flag; the number of series and of values
    // must stay equal.
    if (FB40) {
        AddSeries(t, "Series18", "Next Attachment", 0x008080, false, false);
        AddSeries(t, "Series19", "Next Statement", 0x800000, false, false);
    }
    TTimeChart& p = charts_[ciPending];
    // Thin lines replace the filled areas. The series then also carry other object names, so
    // FindSeries finds only the names of the variant in use.
    const bool thinPending = o.OptPendingTransactionThinLines;
    AddSeries(p, thinPending ? "Series13" : "Series5", "Sweep", 0x008080, !thinPending, false);
    AddSeries(p, thinPending ? "Series14" : "Series6", "GC", 0x0000FF, !thinPending, false);
    TTimeChart& m = charts_[ciMemory];
    AddSeries(m, "LineSeries3", "Speicher benutzt", 0x008080, false, false);
    AddSeries(m, "LineSeries4", "Speicher zugewiesen", 0x800000, false, false);
    TTimeChart& ob = charts_[ciObjects];
    AddSeries(ob, "LineSeries5", "Attachments", 0x0000FF, false, false);
    AddSeries(ob, "LineSeries6", "Transactions", 0x00FFFF, false, false);
    AddSeries(ob, "LineSeries7", "Statements", 0xFF0000, false, false);
    AddSeries(ob, "Series12", "Verbundene Benutzer", 0x00FF00, false, false);
    TTimeChart& io = charts_[ciIO];
    const bool thinIO = o.OptEIOActivityThinLines;
    // Cache comes first and is the only series on the right axis; Sample relies on that place when
    // it splits the maxima between the two axes.
    AddSeries(io, thinIO ? "Series15" : "Series8", "Cache", 0x008000, !thinIO, true);
    AddSeries(io, thinIO ? "Series16" : "Series9", "Lesen", 0x0000FF, !thinIO, false);
    AddSeries(io, thinIO ? "Series17" : "Series10", "Schreiben", 0xFF0000, !thinIO, false);
    io.AxisLeft->setTitleText(Tr("Disk MB/s."));
    io.AxisRight->setTitleText(Tr("Cache GB/s."));
    t.AxisLeft->setTitleText(Tr("Transaktionen"));
    p.AxisLeft->setTitleText(Tr("Transaktionen"));
    m.AxisLeft->setTitleText(Tr("Speicher [MB]"));
    ob.AxisLeft->setTitleText(Tr("Objekte"));

    for (TTimeChart& c : charts_) {
        c.Titel.clear();
        // Keeps the plain captions. The cursor read-out rewrites the series names with a value
        // behind them and needs the original text each time.
        for (const TTimeSeries& s : c.Series) c.Titel.push_back(s.Plotted()->name().toStdString());
        // The black points of lost and restored connections, left out of the legend.
        auto black = [&c](QValueAxis* axis) {
            auto* s = new QScatterSeries;
            s->setColor(Qt::black);
            s->setBorderColor(Qt::black);
            s->setMarkerSize(6);
            c.Chart->addSeries(s);
            s->attachAxis(c.AxisX);
            s->attachAxis(axis);
            c.Chart->legend()->markers(s).first()->setVisible(false);
            return s;
        };
        // UpdateSeries takes a set BlackLeft as the sign that the chart is complete and returns
        // before that. It must therefore be assigned after the chart's series have been added.
        c.BlackLeft = black(c.AxisLeft);
        if (c.AxisRight) c.BlackRight = black(c.AxisRight);
        c.View->Show3D = o.OptShow3D;
        // The chart's own background would cover the walls that drawBackground paints in 3-D.
        c.Chart->setBackgroundVisible(!o.OptShow3D);
        c.View->setVisible(c.Enabled);
        c.View->ConnectLegendMarkers();
    }

    // Initial ranges: the transaction axis fits itself; the others start at their minimum ranges.
    p.Min = m.Min = ob.Min = io.Min = io.RightMin = 0;
    // Starting maxima. Sample may replace them with larger ones, and scrolling is held between
    // these minima and maxima.
    p.Max = 100;
    m.Max = 300;
    ob.Max = 10;
    io.Max = 2;
    io.RightMax = 5;
    // Read once, so that all charts start with a window ending at the same instant.
    const int64_t now = NowMs();
    for (TTimeChart& c : charts_) ShowWindow(c, now);
}

// Moves the views into other containers, given in the order of TChartIndex. A null place, or one
// without a layout, leaves its view where it is. The charts are still driven from here afterwards.
void TMonitoringTimeCharts::Place(QWidget* transactions, QWidget* pending, QWidget* memory, QWidget* objects,
                                  QWidget* io)
{
    QWidget* places[ciCount] = {transactions, pending, memory, objects, io};
    for (int i = 0; i < ciCount; ++i) {
        if (!places[i] || !places[i]->layout()) continue;
        places[i]->layout()->addWidget(charts_[i].View);
        // Changing the parent hides a widget, so the visibility is set again from the option.
        charts_[i].View->setVisible(charts_[i].Enabled);
    }
}

void TMonitoringTimeCharts::ChangeLangauge()
{
    for (int i = 0; i < ciCount; ++i) charts_[i].Chart->setTitle(Tr(kChartTitles[i]));
}

void TMonitoringTimeCharts::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) ChangeLangauge();
}

// --- Sampling -------------------------------------------------------------------------------------

std::vector<double> TMonitoringTimeCharts::ValuesOf(TChartIndex i, const TMonitoringState& s) const
{
    // The values stand in the order in which SetUp added the series, since AppendPoint pairs them
    // by position alone. A series added there needs its value at the same place here.
    switch (i) {
    case ciTransactions: {
        std::vector<double> v{double(s.DisplayDatabaseOAT), double(s.DisplayDatabaseOST),
                              double(s.DisplayDatabaseOIT), double(s.DisplayDatabaseNextTransaction)};
        if (FB40_) {
            v.push_back(double(s.DisplayDatabaseNextAttachment));
            v.push_back(double(s.DisplayDatabaseNextStatement));
        }
        return v;
    }
    case ciPending:
        return {double(s.DisplaySweep), double(s.DisplayGC)};
    case ciMemory:
        return {double(s.ChartDispMemUsed), double(s.ChartDispMemAlloc)};
    case ciObjects:
        return {double(s.ChartDispAttachments), double(s.ChartDispTransactions), double(s.ChartDispStatements),
                double(s.DisplayConnectedUsers)};
    case ciIO:
        // Cache fetches are converted to GB for the right axis, reads and writes to MB for the
        // left one.
        return {IOChartGigabytes(s.DisplayCurrentFetches, s.PageSize), IOChartMegabytes(s.DisplayCurrentReads, s.PageSize),
                IOChartMegabytes(s.DisplayCurrentWrites, s.PageSize)};
    default:
        return {};
    }
}

namespace {

// The automatic maximum of a chart not zoomed, which its value axis shows.
void GrowMaximum(double& stored, double M)
{
    // Without a result the stored maximum stays as it is.
    if (const auto grown = GrownAxisMaximum(stored, M)) stored = *grown;
}

}  // namespace

// Takes one measurement into every enabled chart. During a pause it returns false and records
// nothing, so the lines later run straight across the gap.
bool TMonitoringTimeCharts::Sample(const TMonitoringState& s)
{
    if (pause_.paused()) return false;
    const int64_t now = NowMs();
    const TChartIndex order[] = {ciPending, ciTransactions, ciMemory, ciObjects, ciIO};
    for (TChartIndex i : order) {
        TTimeChart& c = charts_[i];
        if (!c.Enabled) continue;
        const std::vector<double> values = ValuesOf(i, s);
        // While a chart is zoomed its maxima stay untouched, as they also bound the scrolling. The
        // transaction axis is left out because it is fitted to its visible points.
        if (!c.ManualZoom && i != ciTransactions) {
            // The connected users do not count for the objects axis; I/O: left MB/s, right GB/s.
            double M = 0;
            const size_t counted = i == ciObjects ? 3 : values.size();
            // Objects of 3, 5 and 4 with 40 users give M = 5, the users being left out. For I/O
            // values of 2.5, 0.8 and 1.2 the left maximum is judged by 1.2, and the right one by
            // 2.5, the cache value at index 0.
            for (size_t k = (i == ciIO ? 1 : 0); k < counted; ++k) M = std::max(M, values[k]);
            GrowMaximum(c.Max, M);
            if (i == ciIO) GrowMaximum(c.RightMax, std::max(0.0, values[0]));
        }
        AppendPoint(c, i == ciTransactions ? NowMs() : now, values, false);
        // A chart following the clock moves its window on. A zoomed one keeps its range but is
        // still refreshed, as the new point may lie inside it.
        if (!c.ManualZoom)
            ShowWindow(c, now);
        else
            UpdateSeries(c);
    }
    return true;
}

// Records a point marked black in every enabled chart, even during a pause. The time window and
// the value maxima stay as they are; the next Sample moves them on.
void TMonitoringTimeCharts::AddChartPoints(const TMonitoringState& s)
{
    const int64_t now = NowMs();
    for (int i = 0; i < ciCount; ++i) {
        TTimeChart& c = charts_[i];
        if (!c.Enabled) continue;
        AppendPoint(c, now, ValuesOf(static_cast<TChartIndex>(i), s), true);
        UpdateSeries(c);
    }
}

// The only place where points enter. Xs, Black and the Ys of every series must grow together,
// because one index addresses the same moment in all of them.
void TMonitoringTimeCharts::AppendPoint(TTimeChart& c, int64_t x, const std::vector<double>& values, bool black)
{
    // A clock set back must not break the ascending order the window search relies on.
    const double X = c.Xs.empty() ? double(x) : std::max(double(x), c.Xs.back());
    // If the last point is at 5000 and the clock now says 4200, the new point is also stored at
    // 5000. Two points may thus share a time.
    c.Xs.push_back(X);
    c.Black.push_back(black ? 1 : 0);
    // Black points are remembered by their number since the start, not by their present index.
    // With 1000 points dropped and 51 held, the newest is 1000 + 51 - 1 = 1050, and that number
    // stays valid when older points go.
    if (black) c.BlackAt.push_back(c.Dropped + int64_t(c.Xs.size()) - 1);
    // A missing value is stored as 0 to keep the arrays equally long.
    for (size_t k = 0; k < c.Series.size(); ++k) c.Series[k].Ys.push_back(k < values.size() ? values[k] : 0.0);
    DropOldPoints(c);
}

// Removes points older than the longest selectable window, so that memory does not grow with the
// running time. The age is measured from the newest point, not from the clock.
void TMonitoringTimeCharts::DropOldPoints(TTimeChart& c)
{
    if (c.Xs.empty()) return;
    const double cutoff = c.Xs.back() - double(kLongestWindowMinutes) * kMinuteMs;
    // The usual case ends here without a search.
    if (c.Xs.front() >= cutoff) return;
    // The number of points before the cutoff. Of 20000 points, 2400 old ones stay for now (2400 *
    // 8 = 19200 is below 20000), while 2500 are dropped. From 4096 old points on, they go whatever
    // the total is.
    const size_t old = std::lower_bound(c.Xs.begin(), c.Xs.end(), cutoff) - c.Xs.begin();
    // Dropped in batches, so the arrays move seldom.
    if (old < 4096 && old * 8 < c.Xs.size()) return;
    c.Xs.erase(c.Xs.begin(), c.Xs.begin() + long(old));
    c.Black.erase(c.Black.begin(), c.Black.begin() + long(old));
    // Raised before BlackAt is cut, because the search needs the number of the first point that
    // remains. With Dropped going from 1000 to 3500, a black point 1050 is removed and 3600 stays.
    c.Dropped += int64_t(old);
    c.BlackAt.erase(c.BlackAt.begin(), std::lower_bound(c.BlackAt.begin(), c.BlackAt.end(), c.Dropped));
    for (TTimeSeries& s : c.Series) {
        s.Ys.erase(s.Ys.begin(), s.Ys.begin() + long(old));
        // Thinning and Extremes work on the same indexes as Ys and must be told of the same cut,
        // or they would no longer match the array.
        s.Thinning.DropFront(old);
        s.Extremes.DropFront(old);
    }
}

// Lets the chart show the last ChartShowMin minutes before now. A hidden chart is only marked as
// behind, which saves plotting that nobody sees; CatchUp does the work once it is shown.
void TMonitoringTimeCharts::ShowWindow(TTimeChart& c, int64_t now)
{
    // Stored even for a hidden chart, so that CatchUp can later show exactly this window.
    c.WindowEnd = now;
    if (c.Hidden()) {
        c.Behind = true;
        return;
    }
    c.Behind = false;
    ShowValueRanges(c);
    const int64_t from = now - int64_t(ChartShowMin) * kMinuteMs;
    // With 10 minutes the window starts 600000 ms before now. If the axis already has these ends,
    // setRange would emit no rangeChanged and new points would not appear, so the series are
    // updated directly.
    if (c.AxisLo == double(from) && c.AxisHi == double(now))
        UpdateSeries(c);
    else
        c.AxisX->setRange(AxisTime(from), AxisTime(now));  // its range change updates the series
}

void TMonitoringTimeCharts::ShowValueRanges(TTimeChart& c)
{
    if (&c == &charts_[ciTransactions]) return;  // fitted to its points
    // Puts back the stored ranges, which also undoes any zoom or scroll of the value axes.
    SetValueRange(c.AxisLeft, c.Min, c.Max);
    if (c.AxisRight) SetValueRange(c.AxisRight, c.RightMin, c.RightMax);
}

// Does nothing unless an update was skipped. It uses the remembered window end rather than the
// present time, so a chart shown during a pause appears as of its last update.
void TMonitoringTimeCharts::CatchUp(TTimeChart& c)
{
    if (!c.Behind || c.Hidden()) return;
    if (c.ManualZoom)
        UpdateSeries(c);
    else
        ShowWindow(c, c.WindowEnd);
}

// --- Plotting the visible window ------------------------------------------------------------------

namespace {

// silent: the chart library recomputes the series from its points right after (the time axis
// moved), so telling it of the new points now would only compute them twice. Not for no points:
// that recompute passes over a series without points, which would keep drawing its old ones.
void ReplacePoints(QXYSeries* series, const QList<QPointF>& points, bool silent)
{
    // Equal points need neither a signal nor a repaint.
    if (series->points() == points) return;
    if (silent && !points.isEmpty()) {
        // The blocker ends with this block, so only the replacement itself goes unannounced.
        const QSignalBlocker quiet(series);
        series->replace(points);
    } else {
        series->replace(points);
    }
}

// The chart library passes over an axis move within its fuzzy compare of the ends (a millisecond
// or two at today's times in ms); a move of a second is one.
bool Moved(double before, double after) { return !qFuzzyCompare(before, after); }

}  // namespace

// Hands the chart library the visible points of every series, thinned to the plot's width, and the
// black points in the window. It is called for new points, for moves of the time axis and for
// changes of the plot area.
void TMonitoringTimeCharts::UpdateSeries(TTimeChart& c, bool axisMoved)
{
    // Fitting the transaction axis can change the label width and so the plot area, whose signal
    // leads back here. The flag turns such a nested call away.
    if (updating_ || !c.BlackLeft) return;  // not before the set-up has made every series
    if (c.Hidden()) {
        c.Behind = true;
        return;
    }
    c.Behind = false;
    updating_ = true;
    int First = 0, Last = -1;
    c.VisibleRange(First, Last);
    const double lo = c.AxisLo, hi = c.AxisHi;
    // The ends are compared with those of the last plotting, so this must come before they are
    // overwritten. A move too small for the library to react to must not be silent, or the new
    // points would never be drawn.
    const bool silent = axisMoved && (Moved(c.PlottedLo, lo) || Moved(c.PlottedHi, hi));
    c.PlottedLo = lo;
    c.PlottedHi = hi;
    // Before the first layout the plot can be 0 pixels wide; the thinning gets at least one
    // column.
    const int columns = std::max(1, int(c.Chart->plotArea().width()));
    std::vector<int> kept;
    for (TTimeSeries& s : c.Series) {
        // Leaves in kept the indexes of the points to draw, which then index Xs and Ys alike. The
        // stored data is not changed, and the vector is reused from series to series.
        s.Thinning.Thin(c.Xs, s.Ys, First, Last, lo, hi, columns, kept);
        QList<QPointF> points;
        points.reserve(qsizetype(kept.size()));
        for (int i : kept) points.append(QPointF(c.Xs[size_t(i)], s.Ys[size_t(i)]));
        ReplacePoints(s.Line, points, silent);
    }
    QList<QPointF> left, right;
    // The window is turned into numbers since the start, to match BlackAt. With 1000 dropped and a
    // window from 5 to 20, black points 1005 to 1020 are taken, and 1010 is read at index 10. An
    // empty window gives an end below its start, and the loop takes nothing.
    const int64_t from = c.Dropped + std::max(0, First), to = c.Dropped + Last;
    for (auto at = std::lower_bound(c.BlackAt.begin(), c.BlackAt.end(), from); at != c.BlackAt.end() && *at <= to;
         ++at) {
        const size_t i = size_t(*at - c.Dropped);
        // A black moment gets one dot at the value of each series, put into the scatter series
        // that uses the same axis.
        for (const TTimeSeries& s : c.Series) (s.RightAxis ? right : left).append(QPointF(c.Xs[i], s.Ys[i]));
    }
    ReplacePoints(c.BlackLeft, left, silent);
    if (c.BlackRight) ReplacePoints(c.BlackRight, right, silent);
    // Done while updating_ is still set, so that the changed value range cannot start another
    // update.
    if (&c == &charts_[ciTransactions]) FitTransactionAxis();
    updating_ = false;
}

void TMonitoringTimeCharts::FitTransactionAxis()
{
    TTimeChart& c = charts_[ciTransactions];
    int First = 0, Last = -1;
    c.VisibleRange(First, Last);
    // In 2-D the first visible point does not count; in 3-D the axis stays automatic and takes
    // every visible point, with rounded ends.
    const int from = c.View->Show3D ? First : First + 1;
    // Opposite extremes as starting values, so that the first series with visible points replaces
    // both.
    double low = std::numeric_limits<double>::max(), high = std::numeric_limits<double>::lowest();
    bool any = false;
    for (TTimeSeries& s : c.Series) {
        double l = 0, h = 0;
        // Series switched off in the legend do not count, so the axis closes in on the remaining
        // ones at the next update.
        if (!s.Active() || !s.Extremes.Of(s.Ys, std::max(0, from), Last, l, h)) continue;
        low = std::min(low, l);
        high = std::max(high, h);
        any = true;
    }
    // Without visible points the axis keeps its range.
    if (!any) return;
    if (c.View->Show3D) {
        // Equal extremes would give a range without height.
        if (low == high) high = low + 1;
        // The rounded range never equals the extremes: it is made again only when they or the
        // axis moved, not at every refresh.
        if (c.NiceFit == std::array{low, high, c.AxisLeft->min(), c.AxisLeft->max()}) return;
        SetValueRange(c.AxisLeft, low, high);
        c.AxisLeft->applyNiceNumbers();
        // Both the extremes and the rounded ends are kept. If the axis was zoomed or scrolled
        // since, its ends differ from these and it is fitted anew.
        c.NiceFit = {low, high, c.AxisLeft->min(), c.AxisLeft->max()};
        return;
    }
    // Leaves 2 % of the span free at both ends: values from 1000 to 1500 give d = 10 and an axis
    // from 990 to 1510.
    const double d = std::abs(high - low) * 0.02;
    SetValueRange(c.AxisLeft, low - d, high + d);
}

// Looks only at the points inside the visible window and estimates the value at X between its
// neighbours. Negative results are shown as 0.
double TMonitoringTimeCharts::GetSeriesValueAt(const TTimeChart& chart, const TTimeSeries& series, double X) const
{
    int First = 0, Last = -1;
    chart.VisibleRange(First, Last);
    const double y = InterpolateSeriesValue(chart.Xs, series.Ys, First, Last, X);
    return y < 0 ? 0 : y;
}

// Marks the value of each visible line at the last cursor time. It uses the same look-up as the
// read-out, so dot and legend value agree. In 3-D nothing is drawn.
void TMonitoringTimeCharts::DrawDots(const TTimeChart& c, QPainter& painter) const
{
    if (c.View->Show3D) return;
    painter.setPen(Qt::NoPen);
    for (const TTimeSeries& s : c.Series) {
        if (s.Area || !s.Active()) continue;  // areas get no dot
        const double y = GetSeriesValueAt(c, s, c.xval);
        // The series passed in decides which value axis is used. Line can serve here because area
        // series, whose line is not itself in the chart, were skipped above.
        const QPointF p = c.Chart->mapToPosition(QPointF(c.xval, y), s.Line);
        if (!std::isfinite(p.x()) || !std::isfinite(p.y())) continue;
        painter.setBrush(s.Colour);
        painter.drawEllipse(QRectF(p.x() - 4, p.y() - 4, 8, 8));
    }
}

// --- Time window, zoom, scroll, undo --------------------------------------------------------------

void TMonitoringTimeCharts::rbChartPageing_10MinClick()
{
    // Window lengths in minutes. None may exceed kLongestWindowMinutes, since DropOldPoints
    // removes older points.
    const std::pair<QRadioButton*, int> windows[] = {
        {rbChartPageing_10Min, 10}, {rbChartPageing_30Min, 30}, {rbChartPageing_1h, 60}, {rbChartPageing_3h, 180},
        {rbChartPageing_6h, 360},   {rbChartPageing_12h, 720},  {rbChartPageing_1d, 1440},
    };
    try {
        // The new length must be set before the loop below, as UndoZoom reaches ShowWindow, which
        // reads it. A new time window thus ends any zoom in all charts.
        for (const auto& [button, minutes] : windows)
            if (button->isChecked()) ChartShowMin = minutes;
        for (int i = 0; i < ciCount; ++i) UndoZoom(static_cast<TChartIndex>(i));
    } catch (...) {
    }
}

void TMonitoringTimeCharts::rbChartZoomIn_BothClick()
{
    const auto direction = rbChartZoomIn_Vertical->isChecked()     ? TTimeChartView::ZoomDirection::Vertical
                           : rbChartZoomIn_Horizontal->isChecked() ? TTimeChartView::ZoomDirection::Horizontal
                                                                   : TTimeChartView::ZoomDirection::Both;
    // Only later drags are affected; a zoom already made keeps its range.
    for (TTimeChart& c : charts_) c.View->Direction = direction;
}

void TMonitoringTimeCharts::btnChartZoomUndoClick()
{
    for (int i = 0; i < ciCount; ++i) UndoZoom(static_cast<TChartIndex>(i));
}

// Follows a zoom the view has already carried out. ManualZoom keeps Sample from moving the window
// until UndoZoom clears it. The lower value ends are lifted to the stored minima if they lie below
// them; the transaction chart has no such limits.
void TMonitoringTimeCharts::Zoom(TChartIndex i)
{
    TTimeChart& c = charts_[i];
    c.ManualZoom = true;
    if (i == ciTransactions) return;
    if (c.Min > c.AxisLeft->min()) c.AxisLeft->setMin(c.Min);
    if (c.AxisRight && c.RightMin > c.AxisRight->min()) c.AxisRight->setMin(c.RightMin);
}

namespace {

// A scrolled value range moved back inside [lo, hi]; one wider than that becomes [lo, hi]. (Cutting
// each end on its own could turn a range scrolled wholly outside upside down.)
void KeepInside(QValueAxis* axis, double lo, double hi)
{
    // The width is kept wherever it fits. Within 0 to 100, a range of -20 to 30 becomes 0 to 50,
    // one of 90 to 140 becomes 50 to 100, and one of -10 to 150 becomes 0 to 100.
    double min = axis->min(), max = axis->max();
    if (max - min >= hi - lo) {
        min = lo;
        max = hi;
    } else if (min < lo) {
        max += lo - min;
        min = lo;
    } else if (max > hi) {
        min -= max - hi;
        max = hi;
    }
    SetValueRange(axis, min, max);
}

}  // namespace

// Follows a scroll the view has already carried out and pulls the ranges back where they went too
// far. Like a zoom, it stops the window from following the clock.
void TMonitoringTimeCharts::Scroll(TChartIndex i)
{
    TTimeChart& c = charts_[i];
    c.ManualZoom = true;
    // Scrolling stays inside the data.
    if (!c.Xs.empty()) {
        const int64_t lo = int64_t(c.AxisLo), hi = int64_t(c.AxisHi);
        const int64_t first = int64_t(c.Xs.front()), last = int64_t(c.Xs.back());
        int64_t shift = 0;
        // For data from 1000 to 9000, a window of 500 to 2500 is shifted by 500 to 1000-3000, and
        // one of 8000 to 10000 by -1000 to 7000-9000. A window at least as long as the data is
        // aligned with the first point. Both ends move equally, so the length stays.
        if (hi - lo >= last - first || lo < first)
            shift = first - lo;
        else if (hi > last)
            shift = last - hi;
        if (shift != 0)
            c.AxisX->setRange(AxisTime(lo + shift), AxisTime(hi + shift));
    }
    if (i == ciTransactions) return;
    KeepInside(c.AxisLeft, c.Min, c.Max);
    if (c.AxisRight) KeepInside(c.AxisRight, c.RightMin, c.RightMax);
}

// Returns the chart to following the clock, with the chosen window length ending now and the
// stored value ranges. The flag is cleared first, so that Sample moves the window again.
void TMonitoringTimeCharts::UndoZoom(TChartIndex i)
{
    TTimeChart& c = charts_[i];
    c.ManualZoom = false;
    ShowWindow(c, NowMs());
}

// --- Cursor read-out ------------------------------------------------------------------------------

void TMonitoringTimeCharts::CursorChange(TChartIndex i, int x, int y, double xValue)
{
    TTimeChart& c = charts_[i];
    // Kept after the mouse has gone: DrawDots draws at this time on each repaint, and ChartEnter
    // decides by it whether the box appears.
    c.xval = xValue;
    const DisplayFormat fmt = DisplayFormat::fromLocale();
    for (size_t k = 0; k < c.Series.size() && k < c.Titel.size(); ++k) {
        const TTimeSeries& s = c.Series[k];
        if (!s.Active()) continue;
        const double value = GetSeriesValueAt(c, s, xValue);
        // Built from the plain caption each time, so values do not pile up: "OAT" becomes "OAT
        // 1234" and at the next move "OAT  1240". The legend shows series names and so serves as
        // the read-out. Hidden series keep their last text.
        s.Plotted()->setName(QString::fromStdString(c.Titel[k] + "  " + FormatNumberN(value, c.Decimals, fmt)));
    }
    c.View->BoxActive = xValue > 0;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(int64_t(xValue));
    c.View->BoxText = Tr("Datum / Zeit:") + QLatin1Char('\n') +
                      at.toString(fmt.shortDateFormat + QLatin1Char(' ') + fmt.longTimeFormat);
    // The box goes to the left when there is room for it. At x = 300 it spans 135 to 295, and at x
    // = 100 it starts at 105.
    c.View->BoxPos = QPoint(x > 199 ? x - kBoxWidth - 5 : x + 5, y + 5);
    c.View->viewport()->update();
}

void TMonitoringTimeCharts::ChartEnter(TChartIndex i)
{
    charts_[i].View->BoxActive = charts_[i].xval > 0;
    charts_[i].View->viewport()->update();
}

void TMonitoringTimeCharts::ChartExit(TChartIndex i)
{
    // Only the box disappears; the cursor time is kept, so the dots stay where they were.
    charts_[i].View->BoxActive = false;
    charts_[i].View->viewport()->update();
}

// --- Pause and help -------------------------------------------------------------------------------

void TMonitoringTimeCharts::btnPauseUpdateChartsClick()
{
    // The new state decides both the caption and the timer, so the toggle has to come first.
    // Stopping the timer when it is not armed keeps an old timeout from toggling once more after
    // the user has resumed by hand.
    pause_.toggle(GetTickCount(), CloseForm);
    btnPauseUpdateCharts->setText(QString::fromStdString(pause_.caption()));
    if (pause_.timerArmed())
        tiPause->start();
    else
        tiPause->stop();
}

void TMonitoringTimeCharts::tiPauseTimer()
{
    // Stopped first, as the timer repeats, while the click handler starts it again only if the new
    // state arms it. The timeout then takes the same path as a click.
    tiPause->stop();
    btnPauseUpdateChartsClick();
}

void TMonitoringTimeCharts::btnChartHelpClick()
{
    // The dialog has no parent and is deleted here as soon as ShowHelpModal returns. A replacement
    // for that function must therefore neither delete it nor keep using it afterwards. The member
    // points to the dialog only while it is open.
    dlgChartHelp = new TdlgChartHelp(nullptr);
    ShowHelpModal(*dlgChartHelp);
    delete dlgChartHelp;
    dlgChartHelp = nullptr;
}

// --- Look-ups -------------------------------------------------------------------------------------

const TTimeSeries* TMonitoringTimeCharts::FindSeries(const std::string& name) const
{
    // A plain search over all charts, returning the first match or null. The pointer leads into
    // c.Series and becomes invalid if series are added to that chart.
    for (const TTimeChart& c : charts_)
        for (const TTimeSeries& s : c.Series)
            if (s.Name == name) return &s;
    return nullptr;
}

int TMonitoringTimeCharts::SeriesPointCount(const std::string& name) const
{
    // Counts the stored points, not the thinned ones handed to the chart. An unknown name gives 0,
    // just like a series without points.
    const TTimeSeries* s = FindSeries(name);
    return s ? static_cast<int>(s->Ys.size()) : 0;
}
