#include "monitoring/ui/AreaPlot.h"

#include <QImage>

#include <QAreaSeries>
#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QValueAxis>

#include <algorithm>

#include "monitoring/ui/AreaCoverage.h"

namespace {

// The chart library lays its grid and axes below 4 and its series at 4: the areas go between.
constexpr qreal kBelowTheSeries = 3.5;

// The axis range as the chart library's domain holds it.
bool RangeOf(const QAbstractAxis* axis, double& lo, double& hi)
{
    if (const auto* time = qobject_cast<const QDateTimeAxis*>(axis)) {
        lo = double(time->min().toMSecsSinceEpoch());
        hi = double(time->max().toMSecsSinceEpoch());
    } else if (const auto* value = qobject_cast<const QValueAxis*>(axis)) {
        lo = value->min();
        hi = value->max();
    } else {
        return false;
    }
    return hi > lo;
}

// One raster and layer for every chart: charts paint one after the other, on the main thread,
// and each needs some megabytes.
struct TCanvas {
    TCoverageRaster Raster;
    QImage Layer;
};

TCanvas& Canvas()
{
    static TCanvas canvas;
    return canvas;
}

}  // namespace

TAreaPlot::TAreaPlot(QChart* chart) : QGraphicsItem(chart), chart_(chart)
{
    setZValue(kBelowTheSeries);
    setFlag(ItemHasNoContents, false);
    QObject::connect(chart, &QChart::plotAreaChanged, chart, [this] { prepareGeometryChange(); });
}

void TAreaPlot::Add(QAreaSeries* series)
{
    areas_.push_back({series, series->brush(), series->pen()});
    const TArea& area = areas_.back();
    for (QLegendMarker* marker : chart_->legend()->markers(series)) {
        marker->setBrush(area.Brush);
        marker->setPen(area.Pen);
    }
    QObject::connect(series, &QAbstractSeries::visibleChanged, chart_, [this] { update(); });
    if (own_) {
        series->setBrush(Qt::NoBrush);
        series->setPen(Qt::NoPen);
    }
    update();
}

void TAreaPlot::SetOwnPainting(bool own)
{
    if (own == own_) return;
    own_ = own;
    for (const TArea& area : areas_) {
        area.Series->setBrush(own ? QBrush(Qt::NoBrush) : area.Brush);
        area.Series->setPen(own ? QPen(Qt::NoPen) : area.Pen);
    }
    update();
}

QRectF TAreaPlot::boundingRect() const { return chart_->plotArea(); }

QPainterPath TAreaPlot::OutlineOf(const QAreaSeries& series, const QSizeF& plot) const
{
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool x = false, y = false;
    for (const QAbstractAxis* axis : const_cast<QAreaSeries&>(series).attachedAxes()) {
        if (axis->orientation() == Qt::Horizontal)
            x = RangeOf(axis, minX, maxX);
        else
            y = RangeOf(axis, minY, maxY);
    }
    QPainterPath outline;
    // Without points the library draws nothing, not even the closing edges.
    if (!x || !y || !series.upperSeries() || series.upperSeries()->count() == 0) return outline;
    // The library's mapping of values to the plot, and its closing of the upper line down to the
    // plot's bottom edge below its first and last point.
    const qreal dx = plot.width() / (maxX - minX), dy = plot.height() / (maxY - minY);
    const QList<QPointF> points = series.upperSeries()->points();
    QPointF first, last;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QPointF p((points[i].x() - minX) * dx, (points[i].y() - minY) * -dy + plot.height());
        if (i == 0) {
            outline.moveTo(p);
            first = p;
        } else {
            outline.lineTo(p);
        }
        last = p;
    }
    outline.lineTo(last.x(), plot.height());
    outline.lineTo(first.x(), plot.height());
    outline.closeSubpath();
    return outline;
}

bool TAreaPlot::PaintByRaster(QPainter& painter, const QRectF& clip, const std::vector<const TArea*>& shown)
{
    // The raster stands in for Qt's anti-aliased fill of solid brushes and wide solid pens on a
    // device that is moved and scaled, not turned; anything else is left to QPainter.
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QTransform toDevice = painter.worldTransform() * QTransform::fromScale(ratio, ratio);
    if (toDevice.type() > QTransform::TxScale || !painter.testRenderHint(QPainter::Antialiasing)) return false;
    const qreal scale = std::min(std::abs(toDevice.m11()), std::abs(toDevice.m22()));
    for (const TArea* area : shown) {
        if (area->Brush.style() != Qt::SolidPattern && area->Brush.style() != Qt::NoBrush) return false;
        // Qt draws pens of a device pixel or less by another rasteriser.
        if (area->Pen.style() != Qt::NoPen &&
            (area->Pen.style() != Qt::SolidLine || area->Pen.isCosmetic() || area->Pen.widthF() * scale <= 1 ||
             area->Pen.brush().style() != Qt::SolidPattern))
            return false;
    }
    const QRect device = toDevice.mapRect(clip).toAlignedRect();
    if (device.isEmpty()) return true;
    const QTransform toRaster = toDevice * QTransform::fromTranslate(-device.x(), -device.y());
    TCanvas& canvas = Canvas();
    const QSize layer = canvas.Layer.size();
    if (layer.width() < device.width() || layer.height() < device.height())
        canvas.Layer = QImage(layer.expandedTo(device.size()), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < device.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(canvas.Layer.scanLine(y)), device.width(), 0u);
    canvas.Raster.Reset(device.width(), device.height());
    for (const TArea* area : shown) {
        const QPainterPath outline = OutlineOf(*area->Series, clip.size());
        if (outline.isEmpty()) continue;
        if (area->Brush.style() == Qt::SolidPattern) {
            canvas.Raster.AddPath(outline, toRaster);
            canvas.Raster.BlendInto(canvas.Layer, area->Brush.color());
        }
        if (area->Pen.style() != Qt::NoPen) {
            canvas.Raster.AddPath(QPainterPathStroker(area->Pen).createStroke(outline), toRaster);
            canvas.Raster.BlendInto(canvas.Layer, area->Pen.color());
        }
    }
    // Pixel for pixel onto the device.
    painter.save();
    painter.resetTransform();
    painter.drawImage(QRectF(QPointF(device.topLeft()) / ratio, QSizeF(device.size()) / ratio), canvas.Layer,
                      QRectF(QPointF(0, 0), QSizeF(device.size())));
    painter.restore();
    return true;
}

void TAreaPlot::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!own_) return;
    std::vector<const TArea*> shown;
    for (const TArea& area : areas_)
        if (area.Series->isVisible() && area.Series->chart()) shown.push_back(&area);
    if (shown.empty()) return;
    const QRectF plot = chart_->plotArea();
    const QRectF clip(QPointF(0, 0), plot.size());
    painter->save();
    // As the library's series: plot coordinates, clipped to the plot.
    painter->translate(plot.topLeft());
    painter->setClipRect(clip);
    if (!PaintByRaster(*painter, clip, shown)) {
        for (const TArea* area : shown) {
            painter->setBrush(area->Brush);
            painter->setPen(area->Pen);
            painter->drawPath(OutlineOf(*area->Series, clip.size()));
        }
    }
    painter->restore();
}
