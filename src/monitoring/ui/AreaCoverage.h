#pragma once
// Anti-aliased painting of filled and stroked polygons by a coverage raster of our own.
//
// Why not QPainter: an area series of a noisy day has thousands of edges that each run most of
// the plot's height. Qt's raster engine spends seconds on one such path (its cell lists and span
// hand-over grow with every edge crossing a pixel row), while the coverage itself is a few
// million additions. The raster here sums each edge's signed area into a float per pixel (the
// non-zero rule, as Qt's anti-aliased rasteriser does, with coordinates snapped to the same 1/64
// pixel), so what it paints matches QPainter within the rounding of the 8-bit blend.
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QTransform>

#include <vector>

class QPainterPath;

class TCoverageRaster {
public:
    // A raster of width × height pixels, nothing covered.
    void Reset(int width, int height);
    // One edge of a closed outline, in raster pixels (the outline's edges may come in any order).
    void AddEdge(QPointF a, QPointF b);
    // Every edge of a path mapped into the raster (moved and scaled, never turned); an open
    // subpath is closed, as a fill closes it.
    void AddPath(const QPainterPath& path, const QTransform& toRaster);
    // Blends colour × coverage over the layer (premultiplied ARGB, at least the raster's size;
    // the raster's pixels are its top left ones) and clears the raster for the next outline.
    void BlendInto(QImage& layer, const QColor& colour);

private:
    void ClearTouched();
    void AddRow(int row, float x0, float x1, float dy);
    void AddRowSpan(int row, float x0, float x1, float dy);
    // Column by column: a steep edge, the most common in a noisy plot, writes one column's
    // cells one after the other.
    float& Cell(int x, int row) { return cells_[size_t(x) * size_t(height_) + size_t(row)]; }
    int width_ = 0, height_ = 0;
    std::vector<float> cells_;  // signed area and cover changes, summed along each row from the left
    std::vector<float> sums_;   // the running sums of the rows while blending
    // What was touched since the last blend: rows and, in each of them, cells.
    int firstRow_ = 0, lastRow_ = -1, firstCell_ = 0, lastCell_ = -1;
};
