#pragma once
// The five time charts of the monitoring window's Overview tab (transactions, pending, memory,
// objects, I/O) with their control bar: time window, zoom direction, undo, pause and help.
//
// History: each chart keeps its own arrays of X values (UTC milliseconds, shown in local time)
// and one Y array per series, bounded to the longest time window. The chart series only ever get
// the visible window, thinned to about two points per pixel column (each column's minimum and
// maximum), so a day of points costs nothing per refresh; the cursor read-out, the interpolation,
// the transaction axis fit and scrolling use the full-resolution arrays.
//
// Mouse (TTimeChartView): left drag from top left to bottom right zooms in, the other way undoes
// the zoom, right drag scrolls, a click on a legend marker hides or shows its series.
#include <QChartView>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitoring/ui/MonitoringChartRules.h"

class QAbstractSeries;
class QAreaSeries;
class TAreaPlot;
class QDateTimeAxis;
class QLineSeries;
class QPushButton;
class QRadioButton;
class QScatterSeries;
class QTimer;
class QValueAxis;
struct TMonitoringOptions;
struct TMonitoringState;

class TTimeChartView : public QChartView {
    Q_OBJECT
public:
    enum class ZoomDirection { Both, Vertical, Horizontal };

    explicit TTimeChartView(QChart* chart, QWidget* parent = nullptr);

    ZoomDirection Direction = ZoomDirection::Both;
    bool Show3D = false;
    // The date/time box (rectangle tool): 160 × 35 pixels at BoxPos (view pixels).
    bool BoxActive = false;
    QString BoxText;
    QPoint BoxPos;
    // The overlay drawn after the chart (the dots); scene coordinates.
    std::function<void(QPainter&)> AfterDraw;

    // The chart's X value (ms since the epoch) under a view position.
    double XValueAt(const QPoint& pos) const;
    // Makes the legend markers of the chart's series act as check boxes.
    void ConnectLegendMarkers();

signals:
    void Zoomed();
    void Scrolled();
    void UndoZoomed();
    void CursorMoved(int x, int y, double xValue);
    void Entered();
    void Left();
    void Shown();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
    void ZoomTo(QRectF rect);

    enum class Drag { None, Zoom, Scroll } drag_ = Drag::None;
    QPoint dragStart_, dragNow_;
    bool cursorInside_ = false;
    int cursorX_ = 0;
};

// One series of a time chart with its full-resolution values.
struct TTimeSeries {
    std::string Name;   // component name ("Series1", "LineSeries3", ...)
    QColor Colour;
    bool RightAxis = false;
    QLineSeries* Line = nullptr;  // the plotted line (the upper line of an area)
    QAreaSeries* Area = nullptr;  // set for the area variants
    std::vector<double> Ys;
    TColumnThinning Thinning;  // of the plotted window, kept from cycle to cycle
    TRangeExtremes Extremes;   // for the transaction axis fit
    QAbstractSeries* Plotted() const;
    bool Active() const;  // in the chart and not hidden by its legend marker
};

struct TTimeChart {
    std::string Name;  // "ChartTransactions", ...
    TTimeChartView* View = nullptr;
    QChart* Chart = nullptr;
    QDateTimeAxis* AxisX = nullptr;
    QValueAxis* AxisLeft = nullptr;
    QValueAxis* AxisRight = nullptr;  // I/O only
    QScatterSeries* BlackLeft = nullptr;  // the points added on lost and restored connections
    QScatterSeries* BlackRight = nullptr;
    TAreaPlot* Areas = nullptr;  // paints the chart's area series; owned by the chart
    std::vector<double> Xs;        // ms since the epoch, ascending
    std::vector<uint8_t> Black;    // per point: added by AddChartPoints
    std::vector<int64_t> BlackAt;  // the black points, counted from the first point ever held
    int64_t Dropped = 0;           // points dropped from the front so far
    double PlottedLo = 0, PlottedHi = -1;  // the time window the series were last given
    // The bottom axis's range in ms, taken at its every change: reading the axis makes a local
    // time of each end and back, each asking the C library for the time zone.
    double AxisLo = 0, AxisHi = 0;
    std::vector<TTimeSeries> Series;
    std::vector<std::string> Titel;  // legend captions taken at set-up, in series order
    int Decimals = 0;                // of the cursor read-out
    bool Enabled = false;
    bool ManualZoom = false;
    double Min = 0, Max = 0, RightMin = 0, RightMax = 0;  // the automatic value ranges
    double xval = 0;                                      // the cursor's last X value
    // A hidden chart keeps its points but leaves its axes and series as they were until it is
    // shown: Behind says it has to catch up then, to the time window ending at WindowEnd.
    bool Behind = false;
    int64_t WindowEnd = 0;
    // The transaction axis in 3-D: the extremes it was last fitted to and the rounded range made of them.
    std::array<double, 4> NiceFit{0, 0, 0, -1};

    // Index range of the points inside the bottom axis (First > Last when none).
    void VisibleRange(int& First, int& Last) const;
    // Its view is not shown while its window is.
    bool Hidden() const;
};

enum TChartIndex { ciTransactions, ciPending, ciMemory, ciObjects, ciIO, ciCount };

class TMonitoringTimeCharts : public QWidget {
    Q_OBJECT
public:
    // Points older than this are dropped: the longest time window.
    static constexpr int kLongestWindowMinutes = 1440;

    explicit TMonitoringTimeCharts(QWidget* parent = nullptr);
    ~TMonitoringTimeCharts() override;

    // The chart preparation of the window set-up. FB40: server 4.0 or later (Series18/19).
    void SetUp(const TMonitoringOptions& options, bool FB40);
    // Puts each chart view into a panel's layout (the window's chart places); without it the
    // bar shows the charts below itself.
    void Place(QWidget* transactions, QWidget* pending, QWidget* memory, QWidget* objects, QWidget* io);

    // The chart step of the display refresh: nothing while paused; otherwise one point per
    // series at Now, the value axes grown and the time window moved (charts not zoomed).
    // True when points were added.
    bool Sample(const TMonitoringState& s);
    // One black point per series at Now, also while paused; no axis moves.
    void AddChartPoints(const TMonitoringState& s);
    void ChangeLangauge();

    // Handlers
    void rbChartPageing_10MinClick();  // all seven time-window buttons; also the main tab's change
    void rbChartZoomIn_BothClick();
    void btnChartZoomUndoClick();
    void btnPauseUpdateChartsClick();
    void tiPauseTimer();
    void btnChartHelpClick();
    void Zoom(TChartIndex chart);
    void Scroll(TChartIndex chart);
    void UndoZoom(TChartIndex chart);
    void CursorChange(TChartIndex chart, int x, int y, double xValue);
    void ChartEnter(TChartIndex chart);
    void ChartExit(TChartIndex chart);

    // GetSeriesValueAt: the value at X between the visible points; 0 for a negative result.
    double GetSeriesValueAt(const TTimeChart& chart, const TTimeSeries& series, double X) const;

    TTimeChart& Chart(TChartIndex i) { return charts_[i]; }
    const TTimeChart& Chart(TChartIndex i) const { return charts_[i]; }
    // The series of a component name, or nullptr when the chart does not have it.
    const TTimeSeries* FindSeries(const std::string& name) const;
    int SeriesPointCount(const std::string& name) const;
    bool Paused() const { return pause_.paused(); }
    int ChartShowMin = 10;

    // The clock of the charts (ms since the epoch); tests drive it.
    std::function<int64_t()> NowMs;

    QRadioButton *rbChartPageing_10Min, *rbChartPageing_30Min, *rbChartPageing_1h, *rbChartPageing_3h,
        *rbChartPageing_6h, *rbChartPageing_12h, *rbChartPageing_1d;
    QRadioButton *rbChartZoomIn_Both, *rbChartZoomIn_Vertical, *rbChartZoomIn_Horizontal;
    QPushButton *btnChartZoomUndo, *btnPauseUpdateCharts, *btnChartHelp;
    QTimer* tiPause = nullptr;
    bool CloseForm = false;  // the window is closing: a pause arms no timer

    // How the help window is shown (modally); tests replace it.
    std::function<void(QWidget&)> ShowHelpModal;

protected:
    void changeEvent(QEvent* event) override;  // a language switch renews the titles

private:
    void BuildBar();
    void BuildCharts();
    TTimeChart& NewChart(TChartIndex index, const char* name, bool rightAxis);
    void AddSeries(TTimeChart& c, const char* name, const char* caption, int winColour, bool area, bool rightAxis);
    void AppendPoint(TTimeChart& c, int64_t x, const std::vector<double>& values, bool black);
    void DropOldPoints(TTimeChart& c);
    // The time window ending at now, with the value ranges of a chart not zoomed; left for
    // CatchUp while the chart is hidden.
    void ShowWindow(TTimeChart& c, int64_t now);
    void ShowValueRanges(TTimeChart& c);
    // A chart just shown takes, in one step, what its hidden cycles would have shown.
    void CatchUp(TTimeChart& c);
    // axisMoved: called from the time axis's range change, after which the chart library
    // recomputes every series of the chart from its points anyway.
    void UpdateSeries(TTimeChart& c, bool axisMoved = false);
    void FitTransactionAxis();
    // Value-axis titles at the largest size up to their own that fits the plot's height, and no
    // more tick labels than stand apart on it.
    void FitAxisTitles(TTimeChart& c);
    void DrawDots(const TTimeChart& c, QPainter& painter) const;
    std::vector<double> ValuesOf(TChartIndex i, const TMonitoringState& s) const;

    std::array<TTimeChart, ciCount> charts_;
    TChartPause pause_;
    bool updating_ = false;
    bool FB40_ = false;
};
