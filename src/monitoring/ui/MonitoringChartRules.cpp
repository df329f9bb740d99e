/*
 * Works out the numbers that the time charts plot and label. The free functions keep nothing
 * between calls; the pause, the thinning and the range extremes do. The last two number their
 * points from the first one ever held, so whoever removes points from the front of the arrays must
 * report the same count through DropFront before the next Thin or Of. They also rely on points
 * only being appended: a value already read into a kept column or block is not read again.
 */
#include "monitoring/ui/MonitoringChartRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/Clock.h"
#include "platform/Localizer.h"

double InterpolateSeriesValue(const std::vector<double>& xs, const std::vector<double>& ys, int First, int Last,
                              double X)
{
    const int count = static_cast<int>(std::min(xs.size(), ys.size()));
    if (count == 0) return 0.0;
    int b = Last + 1;
    for (int i = First; i <= Last; ++i) {
        // b is the right-hand point of the pair, so index 0 cannot be chosen. For X = 4 between
        // the points (0, 0) and (10, 5) it is 1, and the line gives 0 + 5 * 4 / 10 = 2.
        if (i >= 1 && i < count && xs[static_cast<size_t>(i)] > X) {
            b = i;
            break;
        }
    }
    if (b < 1)
        b = 1;
    else if (b >= count)
        b = count - 1;
    if (b < 1) return 0.0;
    const double x0 = xs[static_cast<size_t>(b - 1)], x1 = xs[static_cast<size_t>(b)];
    if (x0 == x1) return 0.0;
    const double y0 = ys[static_cast<size_t>(b - 1)], y1 = ys[static_cast<size_t>(b)];
    const double y = y0 + (y1 - y0) * (X - x0) / (x1 - x0);
    return y < 0.0 ? 0.0 : y;
}

std::optional<double> GrownAxisMaximum(double axisMaximum, double M)
{
    if (M < 0.0) M = 0.0;
    // For M = 100 a maximum of 101 is below 102 and grows to 110, while 103 stays. The gap between
    // the two factors keeps the axis from being rescaled for each slightly larger value.
    if (axisMaximum < M * 1.02) return M * 1.1;
    return std::nullopt;
}

double IOChartMegabytes(int64_t pagesPerSecond, int64_t pageSize)
{
    return pagesPerSecond < 1 ? 0.0 : static_cast<double>(pagesPerSecond) * static_cast<double>(pageSize) / 1048576.0;
}

double IOChartGigabytes(int64_t pagesPerSecond, int64_t pageSize)
{
    // Both factors become double before they are multiplied, so a large rate cannot overflow
    // int64_t. With 4096-byte pages, 262144 pages per second are 1 GB/s.
    return pagesPerSecond < 1 ? 0.0
                              : static_cast<double>(pagesPerSecond) * static_cast<double>(pageSize) / 1073741824.0;
}

std::string TChartPause::caption() const { return paused_ ? Loc("Weiter") : Loc("Pause"); }

void TChartPause::toggle(uint32_t nowTicks, bool closing)
{
    paused_ = !paused_;
    // Only a pause is timed, and none while closing, so tick leaves such a pause alone.
    armed_ = paused_ && !closing;
    since_ = nowTicks;
}

bool TChartPause::tick(uint32_t nowTicks)
{
    if (!armed_ || TicksBetween(since_, nowTicks) < kAutoResumeMs) return false;
    armed_ = false;
    toggle(nowTicks);
    return true;
}

double IntegerTickInterval(double min, double max, int maxTicks)
{
    const double span = std::abs(max - min);
    const int intervals = std::max(1, maxTicks - 1);
    // An infinite or NaN span must not reach the logarithm. Past this line least is 1 or more, so
    // the search starts at a whole power of ten.
    if (!std::isfinite(span) || span < intervals + 1) return 1;
    // With ticks on the multiples of the step there are floor(span / step) + 1 of them at most.
    const double least = span / (intervals + 1);
    // Starts at the power of ten at or below least and climbs. For 0 to 100 with 6 ticks least is
    // 16.7: 10 is too small, 20 fits and gives 0, 20, ... 100.
    double magnitude = std::pow(10.0, std::floor(std::log10(least)));
    for (;; magnitude *= 10)
        for (double factor : {1.0, 2.0, 2.5, 5.0})
            // 2.5 only where the step stays whole (25, 250, ...).
            if ((factor != 2.5 || magnitude >= 10) && magnitude * factor > least)
                return std::max(1.0, magnitude * factor);
}

// --- Thinning by pixel columns --------------------------------------------------------------------

int64_t TColumnThinning::ColumnOf(double x) const { return static_cast<int64_t>(std::floor(x / width_)); }

void TColumnThinning::Thin(const std::vector<double>& xs, const std::vector<double>& ys, int First, int Last,
                           double lo, double hi, int columns, std::vector<int>& out)
{
    out.clear();
    const int n = static_cast<int>(std::min(xs.size(), ys.size()));
    const int from = std::max(0, First - 1), to = std::min(n - 1, Last + 1);
    if (to < from) return;
    First = std::max(First, 0);
    Last = std::min(Last, n - 1);
    if (columns < 1 || to - from + 1 <= 2 * columns || hi <= lo || First > Last) {
        for (int i = from; i <= to; ++i) out.push_back(i);
        return;
    }
    const double width = (hi - lo) / columns;
    if (width != width_) {
        kept_.clear();
        keptFrom_ = 0;
        keptTo_ = -1;
        width_ = width;
    }
    if (First > 0) out.push_back(First - 1);
    const int64_t firstColumn = ColumnOf(xs[size_t(First)]), lastColumn = ColumnOf(xs[size_t(Last)]);
    // The window's edges may cut the first and the last column, so these go straight into out and
    // never enter kept_ half read.
    AddColumns(xs, ys, First, Last, firstColumn, firstColumn, &out);
    if (lastColumn > firstColumn) {
        if (lastColumn - firstColumn > 1) {
            KeepColumns(xs, ys, First, Last, firstColumn + 1, lastColumn - 1);
            for (const Column& c : kept_) {
                out.push_back(static_cast<int>(c.A - dropped_));
                if (c.B != c.A) out.push_back(static_cast<int>(c.B - dropped_));
            }
        }
        AddColumns(xs, ys, First, Last, lastColumn, lastColumn, &out);
    }
    if (Last + 1 < n) out.push_back(Last + 1);
}

// Slides the kept columns to from..to. With 5 to 20 kept and 8 to 22 wanted, 5 to 7 are dropped
// and only 21 and 22 are read. A range that starts earlier, or leaves a gap after the kept one, is
// read from scratch, since kept_ must stay in order without unread columns.
void TColumnThinning::KeepColumns(const std::vector<double>& xs, const std::vector<double>& ys, int First, int Last,
                                  int64_t from, int64_t to)
{
    // Columns inside the window are complete: new points come after the last shown one.
    if (keptTo_ < keptFrom_ || from < keptFrom_ || from > keptTo_ + 1) {
        kept_.clear();
        AddColumns(xs, ys, First, Last, from, to, nullptr);
    } else {
        while (!kept_.empty() && kept_.front().Index < from) kept_.pop_front();
        if (to <= keptTo_) {
            while (!kept_.empty() && kept_.back().Index > to) kept_.pop_back();
        } else {
            AddColumns(xs, ys, First, Last, keptTo_ + 1, to, nullptr);
        }
    }
    keptFrom_ = from;
    keptTo_ = to;
}

void TColumnThinning::AddColumns(const std::vector<double>& xs, const std::vector<double>& ys, int First, int Last,
                                 int64_t from, int64_t to, std::vector<int>* out)
{
    int i = static_cast<int>(std::partition_point(xs.begin() + First, xs.begin() + Last + 1,
                                                  [this, from](double x) { return ColumnOf(x) < from; }) -
                             xs.begin());
    while (i <= Last) {
        const int64_t column = ColumnOf(xs[size_t(i)]);
        if (column > to) break;
        int low = i, high = i, j = i;
        for (; j <= Last && ColumnOf(xs[size_t(j)]) == column; ++j) {
            // Strict comparisons keep the earliest point on a tie, so a flat column ends with a ==
            // b and yields one index.
            if (ys[size_t(j)] < ys[size_t(low)]) low = j;
            if (ys[size_t(j)] > ys[size_t(high)]) high = j;
        }
        const int a = std::min(low, high), b = std::max(low, high);
        if (out) {
            out->push_back(a);
            if (b != a) out->push_back(b);
        } else {
            kept_.push_back({column, a + dropped_, b + dropped_});
        }
        i = j;
    }
}

// --- Extremes over index ranges -------------------------------------------------------------------

bool TRangeExtremes::Of(const std::vector<double>& ys, int from, int to, double& low, double& high)
{
    const int64_t n = static_cast<int64_t>(ys.size());
    from = std::max(from, 0);
    to = static_cast<int>(std::min<int64_t>(to, n - 1));
    if (from > to) return false;
    // Blocks are counted from the first point ever held; one that lost points to a drop is gone.
    const int64_t firstWhole = (dropped_ + kBlock - 1) / kBlock, endWhole = (dropped_ + n) / kBlock;
    // With 300 points dropped and 1000 held, the whole blocks are 2 to 4, points 512 to 1279 since
    // the start; block 2 then begins at index 512 - 300 = 212.
    while (!blocks_.empty() && firstBlock_ < firstWhole) {
        blocks_.pop_front();
        ++firstBlock_;
    }
    if (blocks_.empty()) firstBlock_ = firstWhole;
    while (firstBlock_ + static_cast<int64_t>(blocks_.size()) < endWhole) {
        const int64_t start = (firstBlock_ + static_cast<int64_t>(blocks_.size())) * kBlock - dropped_;
        double l = ys[size_t(start)], h = l;
        for (int64_t i = start + 1; i < start + kBlock; ++i) {
            l = std::min(l, ys[size_t(i)]);
            h = std::max(h, ys[size_t(i)]);
        }
        blocks_.emplace_back(l, h);
    }
    low = std::numeric_limits<double>::max();
    high = std::numeric_limits<double>::lowest();
    const int64_t last = to + dropped_;
    for (int64_t i = from + dropped_; i <= last;) {
        const int64_t block = i / kBlock;
        // i counts from the first point ever held. In the same example the range 200 to 999
        // becomes 500 to 1299: 500 to 511 and 1280 to 1299 are read singly, the rest comes from
        // blocks 2 to 4.
        if (i % kBlock == 0 && i + kBlock - 1 <= last && block >= firstBlock_ &&
            block < firstBlock_ + static_cast<int64_t>(blocks_.size())) {
            const auto& [l, h] = blocks_[size_t(block - firstBlock_)];
            low = std::min(low, l);
            high = std::max(high, h);
            i += kBlock;
        } else {
            low = std::min(low, ys[size_t(i - dropped_)]);
            high = std::max(high, ys[size_t(i - dropped_)]);
            ++i;
        }
    }
    return true;
}
