#include "monitoring/ui/AreaCoverage.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

// Qt's rasteriser takes coordinates in 26.6 fixed point; snapping the same way keeps the
// coverage of an edge where Qt puts it.
double Snapped(double v) { return std::round(v * 64.0) / 64.0; }

// x × a / 255 on all four 8-bit channels at once, rounded as Qt's blend rounds.
uint32_t ByteMul(uint32_t x, uint32_t a)
{
    uint64_t t = ((uint64_t(x) | (uint64_t(x) << 24)) & 0x00ff00ff00ff00ffULL) * a;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    return uint32_t(t) | uint32_t(t >> 24);
}

// Qt's anti-aliased rasteriser hands out coverage 0..256 cut to 255, truncated.
int CoverageByte(float area)
{
    const float a = std::min(1.0f, std::abs(area));
    return std::min(255, int(a * 256.0f));
}

}  // namespace

void TCoverageRaster::Reset(int width, int height)
{
    // Blending leaves the cells clear; only what was added since the last blend holds anything.
    ClearTouched();
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    // An edge on the right border writes one and two cells past the last pixel.
    const size_t cells = size_t(width_ + 2) * size_t(height_);
    // Rasters of other sizes take turns (each chart has its own plot size): the cells only grow.
    if (cells_.size() < cells) cells_.assign(cells, 0.0f);
    firstRow_ = height_;
    lastRow_ = -1;
}

void TCoverageRaster::ClearTouched()
{
    if (firstRow_ <= lastRow_)
        for (int x = firstCell_; x <= lastCell_; ++x) std::fill_n(&Cell(x, firstRow_), lastRow_ - firstRow_ + 1, 0.0f);
    firstRow_ = height_;
    lastRow_ = -1;
    firstCell_ = width_ + 2;
    lastCell_ = -1;
}

inline void TCoverageRaster::AddRow(int row, float xa, float xb, float d)
{
    // Most edges of a noisy plot are steep: their part in a row stays inside one pixel.
    const int i0 = int(std::min(xa, xb));  // never negative
    if (std::max(xa, xb) > float(i0 + 1)) return AddRowSpan(row, xa, xb, d);
    const float mid = 0.5f * (xa + xb) - float(i0);
    Cell(i0, row) += d - d * mid;
    Cell(i0 + 1, row) += d * mid;
}

void TCoverageRaster::AddRowSpan(int row, float xa, float xb, float d)
{
    // The edge's part inside one pixel row, leaving the pixel it starts in (AddRow keeps the rest):
    // its signed area goes to the cells it crosses, the rest of its cover to the cell right of
    // them, so that a running sum along the row gives coverage.
    auto line = [this, row](int x) -> float& { return Cell(x, row); };
    const float lo = std::min(xa, xb), hi = std::max(xa, xb);
    const int i0 = int(lo);  // never negative
    const int i1 = int(std::ceil(hi));  // at least i0 + 2
    const float s = 1.0f / (hi - lo);
    const float f0 = lo - float(i0);
    const float a0 = 0.5f * s * (1.0f - f0) * (1.0f - f0);
    const float f1 = hi - float(i1) + 1.0f;
    const float am = 0.5f * s * f1 * f1;
    line(i0) += d * a0;
    if (i1 == i0 + 2) {
        line(i0 + 1) += d * (1.0f - a0 - am);
    } else {
        const float a1 = s * (1.5f - f0);
        line(i0 + 1) += d * (a1 - a0);
        for (int i = i0 + 2; i < i1 - 1; ++i) line(i) += d * s;
        const float a2 = a1 + float(i1 - i0 - 3) * s;
        line(i1 - 1) += d * (1.0f - a2 - am);
    }
    line(i1) += d * am;
}

void TCoverageRaster::AddEdge(QPointF a, QPointF b)
{
    double x0 = Snapped(a.x()), y0 = Snapped(a.y()), x1 = Snapped(b.x()), y1 = Snapped(b.y());
    if (y0 == y1 || !std::isfinite(x0 + y0 + x1 + y1)) return;
    // Left of the raster an edge still covers every pixel right of it: it counts as lying on the
    // left border. Right of the raster it covers nothing inside. Edges across a border are split.
    const double W = width_;
    for (const double border : {0.0, W}) {
        if ((x0 - border) * (x1 - border) < 0) {
            const double y = y0 + (y1 - y0) * (border - x0) / (x1 - x0);
            AddEdge(QPointF(x0, y0), QPointF(border, y));
            AddEdge(QPointF(border, y), QPointF(x1, y1));
            return;
        }
    }
    x0 = std::clamp(x0, 0.0, W);
    x1 = std::clamp(x1, 0.0, W);
    float d = 1.0f;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        d = -1.0f;
    }
    const double top = std::max(y0, 0.0), bottom = std::min(y1, double(height_));
    if (top >= bottom) return;
    // The cells an edge writes lie between its ends, and one or two to the right.
    firstCell_ = std::min(firstCell_, int(std::min(x0, x1)));
    lastCell_ = std::max(lastCell_, std::min(width_ + 1, int(std::max(x0, x1)) + 2));
    const double dxdy = (x1 - x0) / (y1 - y0);
    double x = x0 + (top - y0) * dxdy;
    const int firstRow = int(top), endRow = int(std::ceil(bottom));
    for (int row = firstRow; row < endRow; ++row) {
        const double dy = std::min(double(row + 1), bottom) - std::max(double(row), top);
        // The line stays between its clamped ends; the clamp only catches rounding.
        const double next = std::clamp(x + dxdy * dy, 0.0, W);
        AddRow(row, float(x), float(next), float(dy) * d);
        x = next;
    }
    firstRow_ = std::min(firstRow_, firstRow);
    lastRow_ = std::max(lastRow_, endRow - 1);
}

void TCoverageRaster::AddPath(const QPainterPath& path, const QTransform& toRaster)
{
    // Qt's stroker and our outlines hold lines only; curves are flattened.
    bool lines = true;
    for (int i = 0; i < path.elementCount() && lines; ++i) lines = !path.elementAt(i).isCurveTo();
    if (!lines) {
        for (const QPolygonF& polygon : path.toSubpathPolygons())
            for (qsizetype i = 0; i < polygon.size(); ++i)
                AddEdge(toRaster.map(polygon[i]), toRaster.map(polygon[(i + 1) % polygon.size()]));
        return;
    }
    QPointF start, at;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element& e = path.elementAt(i);
        const QPointF p = toRaster.map(QPointF(e.x, e.y));
        if (e.isMoveTo()) {
            AddEdge(at, start);
            start = at = p;
        } else {
            AddEdge(at, p);
            at = p;
        }
    }
    AddEdge(at, start);
}

void TCoverageRaster::BlendInto(QImage& layer, const QColor& colour)
{
    const uint32_t premultiplied = qPremultiply(colour.rgba());
    const int rows = lastRow_ - firstRow_ + 1, last = std::min(lastCell_, width_ - 1);
    if (rows <= 0) return ClearTouched();
    sums_.assign(size_t(rows), 0.0f);
    uchar* const bits = layer.bits() + layer.bytesPerLine() * firstRow_;
    const qsizetype perLine = layer.bytesPerLine();
    auto blend = [](uint32_t& pixel, uint32_t c) { pixel = c + ByteMul(pixel, 255 - (c >> 24)); };
    // Column by column, every touched row at once: a column's cells lie side by side, and the
    // pixels of one column and the next share their cache lines.
    for (int x = firstCell_; x <= last; ++x) {
        const float* column = &Cell(x, firstRow_);
        for (int r = 0; r < rows; ++r) {
            sums_[size_t(r)] += column[r];
            if (const int coverage = CoverageByte(sums_[size_t(r)])) {
                auto& pixel = reinterpret_cast<uint32_t*>(bits + perLine * r)[x];
                blend(pixel, coverage == 255 ? premultiplied : ByteMul(premultiplied, uint32_t(coverage)));
            }
        }
    }
    // Past the last touched cell a row's coverage stays what it is up to the right border.
    for (int r = 0; r < rows && last + 1 < width_; ++r) {
        if (const int coverage = CoverageByte(sums_[size_t(r)])) {
            const uint32_t c = coverage == 255 ? premultiplied : ByteMul(premultiplied, uint32_t(coverage));
            auto* line = reinterpret_cast<uint32_t*>(bits + perLine * r);
            for (int x = last + 1; x < width_; ++x) blend(line[x], c);
        }
    }
    ClearTouched();
}
