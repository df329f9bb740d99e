#include "monitoring/ui/MonitoringChartRules.h"

#include <algorithm>
#include <cmath>

#include "platform/Clock.h"
#include "platform/Localizer.h"

double InterpolateSeriesValue(const std::vector<double>& xs, const std::vector<double>& ys, int First, int Last,
                              double X)
{
    const int count = static_cast<int>(std::min(xs.size(), ys.size()));
    if (count == 0) return 0.0;
    int b = Last + 1;
    for (int i = First; i <= Last; ++i) {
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
    if (axisMaximum < M * 1.02) return M * 1.1;
    return std::nullopt;
}

double IOChartMegabytes(int64_t pagesPerSecond, int64_t pageSize)
{
    return pagesPerSecond < 1 ? 0.0 : static_cast<double>(pagesPerSecond) * static_cast<double>(pageSize) / 1048576.0;
}

double IOChartGigabytes(int64_t pagesPerSecond, int64_t pageSize)
{
    return pagesPerSecond < 1 ? 0.0
                              : static_cast<double>(pagesPerSecond) * static_cast<double>(pageSize) / 1073741824.0;
}

std::string TChartPause::caption() const { return paused_ ? Loc("Weiter") : Loc("Pause"); }

void TChartPause::toggle(uint32_t nowTicks, bool closing)
{
    paused_ = !paused_;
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
    if (!std::isfinite(span) || span < intervals + 1) return 1;
    // With ticks on the multiples of the step there are floor(span / step) + 1 of them at most.
    const double least = span / (intervals + 1);
    double magnitude = std::pow(10.0, std::floor(std::log10(least)));
    for (;; magnitude *= 10)
        for (double factor : {1.0, 2.0, 2.5, 5.0})
            // 2.5 only where the step stays whole (25, 250, ...).
            if ((factor != 2.5 || magnitude >= 10) && magnitude * factor > least)
                return std::max(1.0, magnitude * factor);
}
