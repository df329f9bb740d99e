#pragma once
// The rules of the time charts that do not depend on the chart widgets: the cursor read-out's
// interpolation, the growth of a chart's value axis, the I/O chart's units, and the pause that
// ends by itself after five minutes.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

// The Y value at X between the points First..Last of a series (X ascending): the straight line
// through the two points around X, through the first or last two points outside them. 0 for a
// series without points, for two points with the same X and for a negative result.
double InterpolateSeriesValue(const std::vector<double>& xs, const std::vector<double>& ys, int First, int Last,
                              double X);

// The new maximum of a value axis for the largest value M about to be plotted: M × 1.1 when the
// maximum is below M × 1.02, otherwise none (the maximum only grows while sampling).
std::optional<double> GrownAxisMaximum(double axisMaximum, double M);

// The step between the tick labels of an axis over whole quantities: a whole 1, 2, 2.5 or 5 × 10^k,
// the smallest that puts at most maxTicks ticks on the multiples of the step in [min, max]; so no
// two labels read the same and none has a fraction, whatever range the axis has.
double IntegerTickInterval(double min, double max, int maxTicks);

// I/O chart values: a rate below 1 page per second plots 0; reads and writes in MB/s, fetches in GB/s.
double IOChartMegabytes(int64_t pagesPerSecond, int64_t pageSize);
double IOChartGigabytes(int64_t pagesPerSecond, int64_t pageSize);

// The points of one series that a plot of the X range [lo, hi] over `columns` pixel columns
// draws, as indexes into xs: all of First-1..Last+1 while they are no more than two per column;
// otherwise the neighbours First-1 and Last+1 (so the line reaches the plot's edges) and, of the
// points First..Last, each column's lowest and highest point in their order. A column is a whole
// multiple of the column width on the X scale, so a window sliding on keeps its columns: the
// columns between the first and the last shown one are taken from the call before, and only the
// two at the ends are read again. The result is the one a first call gives for the same points.
class TColumnThinning {
public:
    void Thin(const std::vector<double>& xs, const std::vector<double>& ys, int First, int Last, double lo, double hi,
              int columns, std::vector<int>& out);
    // The arrays lost their first `count` points.
    void DropFront(size_t count) { dropped_ += static_cast<int64_t>(count); }

private:
    struct Column {
        int64_t Index;  // X / width, rounded down
        int64_t A, B;   // its lowest and highest point in their order, counted from the first point ever held
    };
    void KeepColumns(const std::vector<double>& xs, const std::vector<double>& ys, int First, int Last, int64_t from,
                     int64_t to);
    void AddColumns(const std::vector<double>& xs, const std::vector<double>& ys, int First, int Last, int64_t from,
                    int64_t to, std::vector<int>* out);
    int64_t ColumnOf(double x) const;

    std::deque<Column> kept_;
    int64_t keptFrom_ = 0, keptTo_ = -1;  // the column range kept_ covers (columns without points have no entry)
    double width_ = 0;
    int64_t dropped_ = 0;
};

// The lowest and highest of ys over an index range, from the extremes of whole blocks of points
// kept between calls, so a range over a day of points reads only its two partial blocks.
class TRangeExtremes {
public:
    // False when the range holds no point.
    bool Of(const std::vector<double>& ys, int from, int to, double& low, double& high);
    void DropFront(size_t count) { dropped_ += static_cast<int64_t>(count); }

private:
    static constexpr int64_t kBlock = 256;
    std::deque<std::pair<double, double>> blocks_;  // block firstBlock_ + i: its lowest and highest
    int64_t firstBlock_ = 0;
    int64_t dropped_ = 0;
};

// The charts' pause: the button toggles it, and a pause left alone ends after 300,000 ms.
class TChartPause {
public:
    static constexpr uint32_t kAutoResumeMs = 300000;

    bool paused() const { return paused_; }
    // The button's caption: "Pause" while running, "Weiter" while paused (translated).
    std::string caption() const;
    // The button: toggles; a pause is timed from nowTicks unless the window is closing.
    void toggle(uint32_t nowTicks, bool closing = false);
    // The pause timer's tick: ends a pause that has lasted its five minutes; true when it did.
    bool tick(uint32_t nowTicks);
    bool timerArmed() const { return armed_; }

private:
    bool paused_ = false;
    bool armed_ = false;
    uint32_t since_ = 0;
};
