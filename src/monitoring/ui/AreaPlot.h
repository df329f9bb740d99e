#pragma once
// The area series of a time chart, painted by our own coverage raster instead of the chart
// library's (see AreaCoverage.h for why). The series stay in the chart for the legend, the axes
// and visibility, but draw nothing themselves; this item, just below the chart's series, paints
// for each visible one what the library would: the polygon through its points, closed down to
// the plot's bottom edge, filled with its brush and outlined with its pen, clipped to the plot.
#include <QColor>
#include <QGraphicsItem>
#include <QPen>

#include <vector>

class QAreaSeries;
class QChart;

class TAreaPlot : public QGraphicsItem {
public:
    explicit TAreaPlot(QChart* chart);

    // Takes over the series' painting with its present brush and pen; its legend marker keeps
    // them.
    void Add(QAreaSeries* series);
    // Off: the chart library paints the series again (the reference the raster is held to).
    void SetOwnPainting(bool own);
    bool OwnPainting() const { return own_; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    struct TArea {
        QAreaSeries* Series;
        QBrush Brush;
        QPen Pen;
    };
    // The library's outline of one series in plot coordinates (origin at the plot's top left).
    QPainterPath OutlineOf(const QAreaSeries& series, const QSizeF& plot) const;
    bool PaintByRaster(QPainter& painter, const QRectF& clip, const std::vector<const TArea*>& shown);

    QChart* chart_;
    std::vector<TArea> areas_;
    bool own_ = true;
};
