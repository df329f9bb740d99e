/*
 * Drives the monitoring time charts with a clock of its own, so that times, axis ranges and points
 * can be predicted exactly. A test sets values in a TMonitoringState, moves the clock on and calls
 * Sample, which adds a point to the charts and shifts their time window unless they are paused or
 * zoomed. AddChartPoints adds the black points of a lost connection without moving the axes. The
 * later tests compare charts updated step by step with charts redrawn from scratch or never
 * hidden, down to the pixels, so both sides must receive the same values at the same times.
 */
#include "common/GuiTestMain.h"

#include <QAreaSeries>
#include <QDateTimeAxis>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QFontMetricsF>
#include <QLineSeries>
#include <QPushButton>
#include <QRadioButton>
#include <QScatterSeries>
#include <QTabWidget>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

#include "monitoring/MonitoringProfile.h"
#include "monitoring/MonitoringState.h"
#include "monitoring/ui/MonitoringTimeCharts.h"

namespace {

constexpr int64_t kStart = 1710000000000;  // a fixed moment, ms since the epoch

// The clock callback captures this, so an object of this type must stay where it was built: a
// copy's charts would go on reading the first object's time.
struct Charts {
    explicit Charts(TMonitoringOptions o = {}, bool fb40 = true)
    {
        // The clock is set before SetUp and before the first sample, so no point or axis can pick
        // up the real time.
        c.NowMs = [this] { return now; };
        c.SetUp(o, fb40);
        c.resize(1400, 700);
    }
    // Time advances before the sample is taken, so the first point lies at kStart + stepMs and the
    // newest point is always at now when this returns.
    void Cycle(int64_t stepMs = 1000)
    {
        now += stepMs;
        c.Sample(s);
    }
    TMonitoringState s;
    int64_t now = kStart;
    TMonitoringTimeCharts c;
};

std::vector<std::string> SeriesNames(const TTimeChart& chart)
{
    std::vector<std::string> names;
    for (const TTimeSeries& s : chart.Series) names.push_back(s.Name);
    return names;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(TimeCharts, SeriesFollowTheServerVersionAndTheThinLineOptions)
{
    {
        // With the newer server flag the transaction chart has two more series, Series18 and
        // Series19, and its titles grow with it from four to six.
        Charts t({}, true);
        EXPECT_EQ(SeriesNames(t.c.Chart(ciTransactions)),
                  (Names{"Series1", "Series2", "Series3", "Series4", "Series18", "Series19"}));
        EXPECT_EQ(SeriesNames(t.c.Chart(ciPending)), (Names{"Series5", "Series6"}));
        EXPECT_EQ(SeriesNames(t.c.Chart(ciIO)), (Names{"Series8", "Series9", "Series10"}));
        EXPECT_NE(t.c.Chart(ciPending).Series[0].Area, nullptr);
        EXPECT_EQ(t.c.Chart(ciTransactions).Titel.size(), 6u);
    }
    TMonitoringOptions thin;
    thin.OptPendingTransactionThinLines = true;
    thin.OptEIOActivityThinLines = true;
    thin.OptUsedMemory = false;
    // The thin-line options swap in other series under other names and without an area, so code
    // that looks series up by name has to know both sets. The order stays the same: the first I/O
    // series uses the right axis.
    Charts t(thin, false);
    EXPECT_EQ(SeriesNames(t.c.Chart(ciTransactions)), (Names{"Series1", "Series2", "Series3", "Series4"}));
    EXPECT_EQ(t.c.Chart(ciTransactions).Titel, (Names{"OAT", "OST", "OIT", "Next Transaction"}));
    EXPECT_EQ(SeriesNames(t.c.Chart(ciPending)), (Names{"Series13", "Series14"}));
    EXPECT_EQ(SeriesNames(t.c.Chart(ciIO)), (Names{"Series15", "Series16", "Series17"}));
    EXPECT_EQ(t.c.Chart(ciIO).Series[0].Area, nullptr);
    EXPECT_TRUE(t.c.Chart(ciIO).Series[0].RightAxis);
    EXPECT_EQ(t.c.Chart(ciIO).Series[0].Line->attachedAxes().last(), t.c.Chart(ciIO).AxisRight);

    // A chart that is off takes no points.
    t.s.DisplaySweep = 5;
    t.Cycle();
    // Three different cases: LineSeries3 belongs to the memory chart, which is switched off,
    // Series13 is in use and gets its point, and Series18 was not created for this server version.
    // Asking for its count is allowed and gives 0.
    EXPECT_EQ(t.c.SeriesPointCount("LineSeries3"), 0);
    EXPECT_EQ(t.c.SeriesPointCount("Series13"), 1);
    EXPECT_EQ(t.c.SeriesPointCount("Series18"), 0);
}

TEST(TimeCharts, SamplingGrowsTheValueAxesAndSlidesTheWindow)
{
    Charts t;
    TTimeChart& p = t.c.Chart(ciPending);
    EXPECT_DOUBLE_EQ(p.AxisLeft->max(), 100);
    t.s.DisplaySweep = 98;  // 98 × 1.02 stays below 100
    t.Cycle();
    EXPECT_DOUBLE_EQ(p.AxisLeft->max(), 100);
    t.s.DisplayGC = 99;
    // 99 × 1.02 is 100.98 and passes the limit of 100, so the axis grows to 99 × 1.1 = 108.9. The
    // 2 % decides whether to grow and the 10 % sets the new end, which keeps the axis from moving
    // at every small rise.
    t.Cycle();
    EXPECT_NEAR(p.AxisLeft->max(), 108.9, 1e-9);
    EXPECT_NEAR(p.Max, 108.9, 1e-9);
    t.s.DisplaySweep = t.s.DisplayGC = 0;
    t.Cycle();
    EXPECT_NEAR(p.AxisLeft->max(), 108.9, 1e-9);  // never shrinks
    EXPECT_EQ(p.AxisX->max().toMSecsSinceEpoch(), t.now);
    EXPECT_EQ(p.AxisX->min().toMSecsSinceEpoch(), t.now - 10 * 60000);

    // Objects: the connected users do not widen the axis. I/O: reads on the left, fetches right.
    t.s.DisplayConnectedUsers = 500;
    t.s.PageSize = 8192;
    // Pages times page size: 1280 × 8192 bytes are 10 MiB and end the left axis at 11, and 655360
    // × 8192 bytes are 5 GiB and end the right axis at 5.5. Each side has its own unit, so the
    // larger rate does not flatten the smaller one.
    t.s.DisplayCurrentReads = 1280;      // 10 MB/s
    t.s.DisplayCurrentFetches = 655360;  // 5 GB/s
    t.Cycle();
    EXPECT_DOUBLE_EQ(t.c.Chart(ciObjects).AxisLeft->max(), 10);
    EXPECT_NEAR(t.c.Chart(ciIO).AxisLeft->max(), 11, 1e-9);
    EXPECT_NEAR(t.c.Chart(ciIO).AxisRight->max(), 5.5, 1e-9);
    EXPECT_DOUBLE_EQ(t.c.Chart(ciIO).Series[1].Ys.back(), 10);
}

TEST(TimeCharts, WholeQuantityAxesTickOnWholeNumbersInTheirRanges)
{
    TMonitoringOptions flat;
    flat.OptShow3D = false;
    Charts t(flat, false);
    t.s.DisplaySweep = 3993;
    t.s.DisplayConnectedUsers = 7;
    // The transaction axis leaves out the first visible point, 5000. What remains spans 107 to
    // 109, the next transaction included, and this narrow range is the one that would show
    // fractions or repeated labels if ticks were not whole numbers.
    for (int64_t oat : {5000, 107, 108, 107}) {
        t.s.DisplayDatabaseOAT = t.s.DisplayDatabaseOST = t.s.DisplayDatabaseOIT = oat;
        t.s.DisplayDatabaseNextTransaction = oat + 1;
        t.Cycle();
    }
    for (TChartIndex i : {ciTransactions, ciPending, ciObjects}) {
        const QValueAxis* axis = t.c.Chart(i).AxisLeft;
        EXPECT_EQ(axis->tickType(), QValueAxis::TicksDynamic) << i;
        // Anchored at 0, ticks fall on multiples of the interval even if the range itself starts
        // at a fraction such as 106.96.
        EXPECT_EQ(axis->tickAnchor(), 0) << i;
        EXPECT_EQ(axis->tickInterval(), IntegerTickInterval(axis->min(), axis->max(), 5)) << i;
        EXPECT_EQ(axis->labelFormat(), "%'.0f") << i;
    }
    // The ranges stay as they were: pending grown from 0, transactions fitted to the points.
    const QValueAxis* pending = t.c.Chart(ciPending).AxisLeft;
    EXPECT_DOUBLE_EQ(pending->min(), 0);
    EXPECT_NEAR(pending->max(), 3993 * 1.1, 1e-6);
    // The axis ends at 4392.3, so an interval of 1000 gives labels at 0, 1000, 2000, 3000 and
    // 4000. The end itself carries no label, since the range is not rounded up to a tick.
    EXPECT_EQ(pending->tickInterval(), 1000);
    EXPECT_EQ(t.c.Chart(ciTransactions).AxisLeft->tickInterval(), 1);
    EXPECT_EQ(t.c.Chart(ciMemory).AxisLeft->tickType(), QValueAxis::TicksFixed) << "megabytes keep fractions";
}

TEST(TimeCharts, ValueAxisTitlesAreNeverCut)
{
    Charts t;
    t.c.show();
    // A value axis title is drawn turned by 90 degrees, so its text width has to fit the height of
    // the plot area. A hidden title counts as fitting. Pending events run first because the layout
    // after a resize is done there.
    const auto fits = [&](const char* size) {
        QCoreApplication::processEvents();
        for (TChartIndex i : {ciTransactions, ciPending, ciMemory, ciObjects, ciIO})
            for (const QValueAxis* axis : {t.c.Chart(i).AxisLeft, t.c.Chart(i).AxisRight}) {
                if (!axis || !axis->isTitleVisible()) continue;
                EXPECT_LE(QFontMetricsF(axis->titleFont()).horizontalAdvance(axis->titleText()),
                          t.c.Chart(i).Chart->plotArea().height())
                    << axis->titleText().toStdString() << " " << size;
            }
    };
    // Taken before the first resize, while the font still has its full size, to be compared after
    // shrinking and after growing again.
    const qreal full = t.c.Chart(ciMemory).AxisLeft->titleFont().pointSizeF();
    QValueAxis* pending = t.c.Chart(ciPending).AxisLeft;
    pending->setTitleText("Anstehende Transaktionen");  // as long as a translation may make it
    t.c.resize(600, 250);  // the overview's charts in a small main window
    fits("small");
    EXPECT_TRUE(pending->titleFont().pointSizeF() < full || !pending->isTitleVisible()) << "made to fit";
    // Tick labels stand apart: at least one and a half lines between two.
    for (TChartIndex i : {ciTransactions, ciPending, ciMemory, ciObjects, ciIO})
        for (const QValueAxis* axis : {t.c.Chart(i).AxisLeft, t.c.Chart(i).AxisRight}) {
            if (!axis) continue;
            // Dynamic axes have no fixed tick count, so the labels are counted from the range: 0
            // to 108.9 at an interval of 20 gives floor(5.445) + 1 = 6. Fixed axes know their own
            // count.
            const double labels = axis->tickType() == QValueAxis::TicksDynamic
                                      ? std::floor((axis->max() - axis->min()) / axis->tickInterval()) + 1
                                      : axis->tickCount();
            EXPECT_LE((labels - 1) * 1.5 * QFontMetricsF(axis->labelsFont()).height(),
                      t.c.Chart(i).Chart->plotArea().height() + 1e-9)
                << i;
        }
    // Growing again shows that a smaller font or a hidden title is not kept: the fit is worked out
    // anew from the full size at each resize.
    t.c.resize(1400, 900);
    fits("large");
    for (TChartIndex i : {ciTransactions, ciPending, ciMemory, ciObjects, ciIO}) {
        EXPECT_TRUE(t.c.Chart(i).AxisLeft->isTitleVisible()) << i;
        EXPECT_EQ(t.c.Chart(i).AxisLeft->titleFont().pointSizeF(), full) << "back to full size: " << i;
    }
}

TEST(TimeCharts, PauseStopsSamplingButNotTheConnectionPointsAndEndsByItself)
{
    Charts t;
    t.Cycle();
    // The handler is called as a click would call it. The same button ends the pause, so its text
    // names the next action, and the timer ends a forgotten pause after 300000 ms, which is five
    // minutes.
    t.c.btnPauseUpdateChartsClick();
    EXPECT_TRUE(t.c.Paused());
    EXPECT_EQ(t.c.btnPauseUpdateCharts->text(), "Weiter");
    EXPECT_TRUE(t.c.tiPause->isActive());
    EXPECT_EQ(t.c.tiPause->interval(), 300000);
    const QDateTime windowEnd = t.c.Chart(ciMemory).AxisX->max();
    t.Cycle();
    EXPECT_EQ(t.c.SeriesPointCount("LineSeries3"), 1);
    EXPECT_EQ(t.c.Chart(ciMemory).AxisX->max(), windowEnd);

    t.now += 1000;
    // This bypasses the pause that Sample obeys, so the count goes from 1 to 2. The flags run
    // parallel to the points: 0 for the sampled one and 1 for the black one.
    t.c.AddChartPoints(t.s);  // a lost connection: a black point, no axis move
    EXPECT_EQ(t.c.SeriesPointCount("LineSeries3"), 2);
    EXPECT_EQ(t.c.Chart(ciMemory).Black, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(t.c.Chart(ciMemory).AxisX->max(), windowEnd);

    // Called directly instead of waiting. The timer has to be inactive afterwards, or it could
    // fire again into a later pause and cut that one short.
    t.c.tiPauseTimer();  // the five minutes are over
    EXPECT_FALSE(t.c.Paused());
    EXPECT_FALSE(t.c.tiPause->isActive());
    EXPECT_EQ(t.c.btnPauseUpdateCharts->text(), "Pause");
}

TEST(TimeCharts, ZoomAndScrollSetTheManualFlagAndEveryUndoClearsIt)
{
    Charts t;
    for (int i = 0; i < 100; ++i) {
        t.s.DisplaySweep = i;
        t.Cycle();
    }
    TTimeChart& p = t.c.Chart(ciPending);
    t.c.show();
    QCoreApplication::processEvents();
    const QRectF plot = p.Chart->plotArea();

    // A drag from top left to bottom right zooms in.
    p.Chart->zoomIn(QRectF(plot.left() + 10, plot.top() + 10, plot.width() / 2, plot.height() + 50));
    t.c.Zoom(ciPending);
    EXPECT_TRUE(p.ManualZoom);
    EXPECT_GE(p.AxisLeft->min(), 0);  // never below 0
    const QDateTime zoomedEnd = p.AxisX->max();
    // The point is still recorded while the chart is zoomed; just the axes stay. That is why the
    // undo below can jump straight to the present time.
    t.Cycle();
    EXPECT_EQ(p.AxisX->max(), zoomedEnd);  // sampling leaves a zoomed chart alone

    // Scrolling stays inside [0, stored maximum] and inside the data.
    p.Chart->scroll(-5000, -5000);
    t.c.Scroll(ciPending);
    EXPECT_GE(p.AxisLeft->min(), 0);
    EXPECT_LE(p.AxisLeft->max(), p.Max);
    EXPECT_GE(p.AxisX->min().toMSecsSinceEpoch(), int64_t(p.Xs.front()));

    t.c.btnChartZoomUndoClick();
    EXPECT_FALSE(p.ManualZoom);
    EXPECT_DOUBLE_EQ(p.AxisLeft->min(), 0);
    EXPECT_DOUBLE_EQ(p.AxisLeft->max(), p.Max);
    EXPECT_EQ(p.AxisX->max().toMSecsSinceEpoch(), t.now);

    // Every time-window button undoes all zooms; "1 Tag" is 1440 minutes.
    t.c.Zoom(ciTransactions);
    t.c.Zoom(ciIO);
    // setChecked does not run the click handler, so it is called by hand. The buttons share this
    // one handler, which looks up the checked button: that is how the "10Min" handler ends up with
    // 1440 minutes.
    t.c.rbChartPageing_1d->setChecked(true);
    t.c.rbChartPageing_10MinClick();
    EXPECT_EQ(t.c.ChartShowMin, 1440);
    for (int i = 0; i < ciCount; ++i) EXPECT_FALSE(t.c.Chart(TChartIndex(i)).ManualZoom) << i;
    EXPECT_EQ(p.AxisX->min().toMSecsSinceEpoch(), t.now - 1440LL * 60000);
}

TEST(TimeCharts, TheViewZoomsOnlyWhenDraggedDownRightAndTheRightButtonScrolls)
{
    Charts t;
    for (int i = 0; i < 50; ++i) t.Cycle();
    TTimeChart& m = t.c.Chart(ciMemory);
    t.c.show();
    QCoreApplication::processEvents();
    // The two points lie 40 pixels up and left, and 40 pixels down and right, of the plot's
    // centre. They are view coordinates, hence the mapping from the scene.
    const QPoint a = m.View->mapFromScene(m.Chart->plotArea().center()) - QPoint(40, 40);
    const QPoint b = a + QPoint(80, 80);
    auto drag = [&](Qt::MouseButton button, QPoint from, QPoint to) {
        QMouseEvent press(QEvent::MouseButtonPress, from, m.View->mapToGlobal(from), button, button, {});
        // Events go to the viewport because a scroll area receives its mouse input there. A move
        // names no changed button but lists the held one, and a release lists none as held; drag
        // code relies on that difference.
        QCoreApplication::sendEvent(m.View->viewport(), &press);
        QMouseEvent move(QEvent::MouseMove, to, m.View->mapToGlobal(to), Qt::NoButton, button, {});
        QCoreApplication::sendEvent(m.View->viewport(), &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, m.View->mapToGlobal(to), button, {}, {});
        QCoreApplication::sendEvent(m.View->viewport(), &release);
    };
    drag(Qt::LeftButton, a, b);
    // Nothing was set in the state, so the memory axis still has its starting maximum of 300, and
    // any zoom into the middle has to end below it.
    EXPECT_TRUE(m.ManualZoom);
    EXPECT_LT(m.AxisLeft->max(), 300);
    drag(Qt::LeftButton, b, a);  // the other way: zoom out
    EXPECT_FALSE(m.ManualZoom);
    EXPECT_DOUBLE_EQ(m.AxisLeft->max(), 300);
    // The chart view of the library zooms out when the right button is released. If that came
    // through after the scroll, the flag would be cleared again and the check below would fail.
    drag(Qt::RightButton, a, b);  // scroll, and no zoom-out on the release
    EXPECT_TRUE(m.ManualZoom);
}

TEST(TimeCharts, CursorReadOutInterpolatesAndShowsTheDateBox)
{
    // The read-out is formatted with the default locale, so the expected texts need German
    // separators, as in 1.500,00.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TMonitoringOptions o;
    o.OptShow3D = false;
    Charts t(o);
    TTimeChart& m = t.c.Chart(ciMemory);
    EXPECT_FALSE(m.View->BoxActive);  // the cursor has not moved yet
    EXPECT_EQ(m.xval, 0);
    t.s.ChartDispMemUsed = 1000;
    t.Cycle();
    t.s.ChartDispMemUsed = 2000;
    t.Cycle();
    // Halfway between the points 1000 and 2000, which lie one second apart, so the interpolated
    // value is 1500.
    const double middle = double(t.now - 500);
    t.c.CursorChange(ciMemory, 250, 40, middle);
    EXPECT_EQ(m.Series[0].Plotted()->name(), "Speicher benutzt  1.500,00");
    EXPECT_TRUE(m.View->BoxActive);
    // At x = 250 there is room on the left, so the box, 160 wide, sits 5 pixels left of the cursor
    // and 5 below it. At x = 100 the left edge would be at -65, so the box goes to the right, at
    // 105.
    EXPECT_EQ(m.View->BoxPos, QPoint(250 - 160 - 5, 45));
    EXPECT_TRUE(m.View->BoxText.startsWith("Datum / Zeit:\n"));
    EXPECT_TRUE(m.View->BoxText.endsWith(QDateTime::fromMSecsSinceEpoch(int64_t(middle)).toString("HH:mm:ss")));
    t.c.CursorChange(ciMemory, 100, 10, double(t.now + 10000));  // right of the last point: 0 at most
    EXPECT_EQ(m.View->BoxPos, QPoint(105, 15));
    // The line through the last two points is continued: it rises 1000 a second, so ten seconds
    // after 2000 it reads 12000.
    EXPECT_EQ(m.Series[0].Plotted()->name(), "Speicher benutzt  12.000,00");
    t.c.ChartExit(ciMemory);
    EXPECT_FALSE(m.View->BoxActive);
    // The default locale applies to the whole process, so it is put back to C before other tests
    // format numbers.
    QLocale::setDefault(QLocale::c());
}

TEST(TimeCharts, TheTransactionAxisFitsTheVisiblePointsAfterTheFirst)
{
    TMonitoringOptions flat;
    flat.OptShow3D = false;
    Charts t(flat, false);
    const int64_t values[] = {5000, 100, 200, 300};  // the first visible point does not count
    for (int64_t v : values) {
        t.s.DisplayDatabaseOAT = t.s.DisplayDatabaseOST = t.s.DisplayDatabaseOIT = v;
        t.s.DisplayDatabaseNextTransaction = v + 100;
        t.Cycle();
    }
    TTimeChart& tr = t.c.Chart(ciTransactions);
    // The counted points run from 100 to 400, because the next transaction is 100 above the
    // others. The margin is 2 % of that span of 300, so the axis runs from 94 to 406 and the 5000
    // stays outside.
    EXPECT_DOUBLE_EQ(tr.AxisLeft->min(), 100 - 300 * 0.02);
    EXPECT_DOUBLE_EQ(tr.AxisLeft->max(), 400 + 300 * 0.02);

    Charts deep({}, false);  // 3-D: automatic axis over every visible point
    for (int64_t v : values) {
        deep.s.DisplayDatabaseOAT = v;
        deep.Cycle();
    }
    EXPECT_LE(deep.c.Chart(ciTransactions).AxisLeft->min(), 0);
    EXPECT_GE(deep.c.Chart(ciTransactions).AxisLeft->max(), 5000);
}

TEST(TimeCharts, ADayOfPointsIsThinnedForTheSeriesAndBoundedInHistory)
{
    Charts t;
    // Sampling runs with the ten-minute window, which shows about 20 of these points, yet a whole
    // day has to be kept for a later switch to "1 Tag". The single peak at i = 1500 is then about
    // 13.5 hours old and inside the day.
    for (int i = 0; i < 3120; ++i) {  // 26 hours at one point in 30 seconds
        t.s.ChartDispMemUsed = (i == 1500) ? 9999 : i % 100;
        t.Cycle(30000);
    }
    t.c.show();
    QCoreApplication::processEvents();
    t.c.rbChartPageing_1d->setChecked(true);
    t.c.rbChartPageing_10MinClick();
    const TTimeChart& m = t.c.Chart(ciMemory);
    EXPECT_LE(m.Xs.back() - m.Xs.front(), 1440.0 * 60000 * 1.125);  // dropped in batches
    // Points lie 30 seconds apart, so the oldest one kept may miss the full day by one step.
    EXPECT_GE(m.Xs.back() - m.Xs.front(), 1440.0 * 60000 - 30000);
    const int width = int(m.Chart->plotArea().width());
    const auto plotted = m.Series[0].Line->points();
    // A day holds about 2880 points, more than the plot has pixel columns. Thinning keeps up to
    // two points for a column, plus a few at the ends; more than one per column on average shows
    // that it does not thin too much.
    EXPECT_LE(plotted.size(), 2 * width + 4);
    EXPECT_GT(plotted.size(), width);
    double highest = 0;
    for (const QPointF& p : plotted) highest = std::max(highest, p.y());
    EXPECT_EQ(highest, 9999);  // a column's maximum survives the thinning
}

TEST(TimeCharts, SeriesDrawnCycleByCycleAreThoseOfAFreshPlot)
{
    // Each cycle hands the series only what changed; a plot made anew (a resize there and back
    // drops what was kept) must show the very same points and pixels, for the day window that
    // thins, after old points were dropped, and for the ten-minute window that does not thin.
    struct Case {
        const char* what;
        bool day;
        int cycles;
        int64_t step;
        int black;  // the cycle after which a lost connection adds its black points
    } cases[] = {{"1 Tag, the black points left behind", true, 1500, 120000, 100},
                 {"10 Minuten, the black points left behind", false, 400, 2000, 50},
                 {"10 Minuten, the black points shown", false, 400, 2000, 380}};
    for (const Case& k : cases) {
        TMonitoringOptions o;
        o.OptShow3D = false;  // the transaction axis fits the points
        Charts t(o);
        t.c.resize(900, 500);
        t.c.show();
        QCoreApplication::processEvents();
        if (k.day) {
            t.c.rbChartPageing_1d->setChecked(true);
            t.c.rbChartPageing_10MinClick();
        }
        for (int i = 0; i < k.cycles; ++i) {
            // A fixed sequence that jumps around between 0 and 999. It looks irregular, so
            // thinning has real peaks to keep, but repeats exactly in each run.
            const int64_t wave = (i * 7919) % 1000;
            t.s.DisplayDatabaseOAT = 1000 + i;
            t.s.DisplayDatabaseOST = 1000 + i - wave % 3;
            t.s.DisplayDatabaseOIT = 900 + i / 2;
            t.s.DisplayDatabaseNextTransaction = 1100 + i + wave;
            t.s.DisplaySweep = wave;
            t.s.DisplayGC = (i * 13) % 400;
            t.s.ChartDispMemUsed = 100 + wave / 10;
            t.s.ChartDispMemAlloc = 250;
            t.s.ChartDispAttachments = i % 17;
            t.s.ChartDispTransactions = wave % 29;
            t.s.ChartDispStatements = 8;
            t.s.PageSize = 8192;
            t.s.DisplayCurrentReads = wave * 3;
            t.s.DisplayCurrentFetches = wave * 500;
            t.Cycle(k.step);
            if (i == k.black) {
                // The clock moves on by 10 ms so that the black point gets a time of its own after
                // the sampled one.
                t.now += 10;
                t.c.AddChartPoints(t.s);
            }
        }
        QCoreApplication::processEvents();
        auto plotted = [&t] {
            std::vector<QList<QPointF>> all;
            for (int i = 0; i < ciCount; ++i) {
                const TTimeChart& c = t.c.Chart(TChartIndex(i));
                // The points are taken from the drawn series, not from the recorded history, since
                // the two differ once thinning applies.
                for (const TTimeSeries& s : c.Series) all.push_back(s.Line->points());
                all.push_back(c.BlackLeft->points());
                if (c.BlackRight) all.push_back(c.BlackRight->points());
            }
            return all;
        };
        const auto cycled = plotted();
        const QImage cycledImage = t.c.grab().toImage();
        const QValueAxis* axis = t.c.Chart(ciTransactions).AxisLeft;
        const std::pair<double, double> cycledFit{axis->min(), axis->max()};
        const TTimeChart& pending = t.c.Chart(ciPending);
        int First = 0, Last = -1;
        pending.VisibleRange(First, Last);
        // VisibleRange gives both ends inclusive. Fewer drawn than visible points means thinning
        // took place, so this and the next check make sure that each case really exercises what
        // its name says.
        EXPECT_EQ(pending.Series[0].Line->points().size() < Last - First + 1, k.day) << "thinned: " << k.what;
        EXPECT_EQ(pending.Dropped > 0, k.day) << k.what;
        const QSize size = t.c.size();
        // A changed width invalidates what was kept for the old plot. Events run after each step,
        // otherwise the two sizes could merge into no resize at all and nothing would be rebuilt.
        t.c.resize(size + QSize(37, 0));
        QCoreApplication::processEvents();
        t.c.resize(size);
        QCoreApplication::processEvents();
        EXPECT_TRUE(plotted() == cycled) << k.what;
        EXPECT_EQ(std::make_pair(axis->min(), axis->max()), cycledFit) << k.what;
        EXPECT_TRUE(t.c.grab().toImage() == cycledImage) << k.what;
    }
}

namespace {

// The charts on a tab of their own, as the window holds them on its overview page, with another
// tab to hide them behind. (The window's own undo of every zoom at a tab change is not made here.)
struct TabbedCharts {
    explicit TabbedCharts(const TMonitoringOptions& o)
    {
        // The tab widget takes ownership with addTab and deletes the charts. It is declared after
        // the state and the clock, so it is destroyed before them.
        charts = new TMonitoringTimeCharts;
        charts->NowMs = [this] { return now; };
        charts->SetUp(o, true);
        tabs.addTab(charts, "Übersicht");
        tabs.addTab(new QWidget, "Details");
        tabs.resize(900, 560);
        tabs.show();
        QCoreApplication::processEvents();
    }
    void Show(bool shown)
    {
        // Changing the page sends real hide and show events to the charts, which is what makes
        // them stop and resume drawing.
        tabs.setCurrentIndex(shown ? 0 : 1);
        QCoreApplication::processEvents();
    }
    // Values whose maxima keep growing, so the value axes grow while the charts may be hidden.
    void Cycle(int i, int64_t step)
    {
        // Terms that grow with i are added to the irregular ones: the pending value wave + 20 × i,
        // for example, can reach 2979 at i = 99. A chart hidden meanwhile must therefore also
        // catch up on its axis range, not just on its points.
        const int64_t wave = (i * 7919) % 1000;
        s.DisplayDatabaseOAT = 1000 + i;
        s.DisplayDatabaseOST = 1000 + i - wave % 3;
        s.DisplayDatabaseOIT = 900 + i / 2;
        s.DisplayDatabaseNextTransaction = 1100 + 40 * i + wave;
        s.DisplayDatabaseNextAttachment = 50 + i;
        s.DisplayDatabaseNextStatement = 700 + 3 * i;
        s.DisplaySweep = wave + 20 * i;
        s.DisplayGC = (i * 13) % 400;
        s.ChartDispMemUsed = 100 + wave / 10 + i;
        s.ChartDispMemAlloc = 250 + 2 * i;
        s.ChartDispAttachments = i % 17;
        s.ChartDispTransactions = wave % 29 + 5 * i;
        s.ChartDispStatements = 8 + 50 * i;
        s.DisplayConnectedUsers = i % 5;
        s.PageSize = 8192;
        s.DisplayCurrentReads = wave * 3 + 100 * i;
        s.DisplayCurrentFetches = wave * 500 + 20000 * i;
        s.DisplayCurrentWrites = (i * 11) % 100;
        now += step;
        charts->Sample(s);
    }
    TMonitoringState s;
    int64_t now = kStart;
    QTabWidget tabs;
    TMonitoringTimeCharts* charts = nullptr;
};

// All a chart shows: every series' points, the black points, the axes' ranges and ticks.
struct Shown {
    std::vector<QList<QPointF>> points;
    std::vector<double> axes;
    // The comparison is exact, doubles included. Both sides compute from the same inputs, so even
    // a tiny difference means they took different paths.
    bool operator==(const Shown&) const = default;
};

Shown ShownBy(const TMonitoringTimeCharts& charts)
{
    Shown shown;
    for (int i = 0; i < ciCount; ++i) {
        const TTimeChart& c = charts.Chart(TChartIndex(i));
        for (const TTimeSeries& s : c.Series) shown.points.push_back(s.Line->points());
        shown.points.push_back(c.BlackLeft->points());
        if (c.BlackRight) shown.points.push_back(c.BlackRight->points());
        shown.axes.push_back(double(c.AxisX->min().toMSecsSinceEpoch()));
        shown.axes.push_back(double(c.AxisX->max().toMSecsSinceEpoch()));
        // Charts without a right axis have a null pointer here. Interval and tick count are both
        // recorded, because dynamic axes use the first and fixed axes the second.
        for (const QValueAxis* axis : {c.AxisLeft, c.AxisRight})
            if (axis) shown.axes.insert(shown.axes.end(), {axis->min(), axis->max(), axis->tickInterval(),
                                                           double(axis->tickCount())});
    }
    return shown;
}

// The cursor read-out of every chart at the middle of its time window.
std::vector<QString> ReadOut(TMonitoringTimeCharts& charts)
{
    std::vector<QString> texts;
    for (int i = 0; i < ciCount; ++i) {
        TTimeChart& c = charts.Chart(TChartIndex(i));
        const double middle = (double(c.AxisX->min().toMSecsSinceEpoch()) + c.AxisX->max().toMSecsSinceEpoch()) / 2;
        charts.CursorChange(TChartIndex(i), 250, 40, middle);
        for (const TTimeSeries& s : c.Series) texts.push_back(s.Plotted()->name());
        texts.push_back(c.View->BoxText);
        // Leaving the chart takes the date box away again, so that it does not appear in a picture
        // taken afterwards. The texts have to be read before this.
        charts.ChartExit(TChartIndex(i));
    }
    return texts;
}

}  // namespace

TEST(TimeCharts, ChartsHiddenForSomeCyclesShowWhenShownWhatTheyWouldHaveShownAllAlong)
{
    struct Case {
        const char* what;
        bool day;   // the day window, thinned, with old points dropped
        bool deep;  // 3-D: the transaction axis rounded, not fitted
        int cycles;
        int64_t step;
        int hideFrom;  // hidden before this cycle until the last one
        int black;     // the cycle after which a lost connection adds its black points
    } cases[] = {{"10 Minuten, hidden from the first cycle", false, false, 100, 2000, 0, 40},
                 {"10 Minuten, hidden while the shown points slide out", false, false, 600, 2000, 100, 300},
                 {"10 Minuten in 3-D", false, true, 200, 2000, 50, 100},
                 {"1 Tag, hidden while old points are dropped", true, false, 850, 240000, 300, 400}};
    for (const Case& k : cases) {
        TMonitoringOptions o;
        o.OptShow3D = k.deep;
        // Two equal sets with their own state and clock get the same steps. One stays visible
        // throughout and serves as the expected result for the other.
        TabbedCharts along(o), hidden(o);
        for (TabbedCharts* t : {&along, &hidden})
            if (k.day) {
                t->charts->rbChartPageing_1d->setChecked(true);
                t->charts->rbChartPageing_10MinClick();
            }
        const auto cycle = [&](int i) {
            for (TabbedCharts* t : {&along, &hidden}) {
                t->Cycle(i, k.step);
                if (i == k.black) {
                    t->now += 10;
                    t->charts->AddChartPoints(t->s);
                }
            }
        };
        for (int i = 0; i < k.cycles; ++i) {
            if (i == k.hideFrom) hidden.Show(false);
            cycle(i);
        }
        // Without this check the test would prove nothing if hidden charts were simply updated all
        // the time.
        EXPECT_FALSE(ShownBy(*hidden.charts) == ShownBy(*along.charts)) << "hidden charts stood still: " << k.what;
        // Showing the tab alone has to bring everything up to date; waiting for the next sample
        // would leave old content on screen until then.
        hidden.Show(true);  // before any further cycle
        EXPECT_TRUE(ShownBy(*hidden.charts) == ShownBy(*along.charts)) << k.what;
        EXPECT_EQ(ReadOut(*hidden.charts), ReadOut(*along.charts)) << k.what;
        EXPECT_TRUE(hidden.charts->grab().toImage() == along.charts->grab().toImage()) << k.what;
        // A few more cycles show that step-by-step updates continue correctly from the state which
        // catching up left behind.
        for (int i = k.cycles; i < k.cycles + 3; ++i) cycle(i);
        EXPECT_TRUE(ShownBy(*hidden.charts) == ShownBy(*along.charts)) << "shown on: " << k.what;
    }
}

TEST(TimeCharts, WholeQuantityAxesNeverTickOnEveryWholeNumberOfAWideRange)
{
    // The chart library lays out a label for every tick at each range change: a wide range with
    // the interval of a narrow one would lay out thousands of labels, even for a moment.
    TMonitoringOptions flat;
    flat.OptShow3D = false;
    Charts t(flat, false);
    int most = 0;
    for (TChartIndex i : {ciTransactions, ciPending, ciObjects}) {
        QValueAxis* axis = t.c.Chart(i).AxisLeft;
        // Counts the labels the library would lay out for the current range and interval, and
        // keeps the highest number. It runs inside the change signals, so it also sees moments
        // when a new range meets an old interval.
        const auto count = [axis, &most] {
            most = std::max(most, int((axis->max() - axis->min()) / axis->tickInterval()) + 1);
        };
        QObject::connect(axis, &QValueAxis::minChanged, axis, count);
        QObject::connect(axis, &QValueAxis::maxChanged, axis, count);
    }
    for (int i = 0; i < 3; ++i) {  // the first cycles of a large server
        t.s.DisplayDatabaseOIT = 100;
        t.s.DisplayDatabaseOAT = t.s.DisplayDatabaseOST = 60000 + i;
        t.s.DisplayDatabaseNextTransaction = 95000 + i;
        // The pending axis jumps from 100 to 44000 with the first sample. An interval of 20 left
        // in place for that moment would mean 2201 labels, so the interval has to widen before the
        // range and narrow after it.
        t.s.DisplaySweep = 40000 + i;
        t.s.ChartDispStatements = 10000;
        t.Cycle();
    }
    EXPECT_LE(most, 6) << "grown";
    TTimeChart& ob = t.c.Chart(ciObjects);
    ob.AxisLeft->setRange(0, 20);  // a zoom to a narrow range, then its undo
    t.c.Zoom(ciObjects);
    // Reset here so that only the undo is measured. It is the dangerous direction: the range grows
    // from 20 to the stored maximum while the interval still suits the narrow view.
    most = 0;
    t.c.UndoZoom(ciObjects);
    EXPECT_LE(most, 6) << "zoom undone";
    EXPECT_EQ(ob.AxisLeft->tickInterval(), IntegerTickInterval(0, ob.Max, 5));
}

TEST(TimeCharts, AMovedWindowIsComputedOnceFromItsNewPointsAndDrawnAsAFreshPlot)
{
    // When the time window moves, the chart library computes every series anew from its points;
    // telling a series of its new points as well would compute it twice. Below the library's
    // fuzzy compare of the ends (1 ms at today's times) the window does not move for it, and the
    // series must be told.
    struct Case {
        int64_t step;
        bool told;
    } cases[] = {{1, true}, {3, false}, {700, false}, {2000, false}};
    // The library treats two doubles as equal if they differ by about a millionth of a millionth
    // of their size. At 1.71e12 ms that is 1.71 ms, so a step of 1 ms counts as no move and one of
    // 3 ms as a move.
    for (const Case& k : cases) {
        TMonitoringOptions o;
        o.OptShow3D = false;
        Charts t(o);
        t.c.resize(900, 500);
        t.c.show();
        QCoreApplication::processEvents();
        // The first sample comes before the signals are connected, so setting up the initial
        // window is not counted.
        t.Cycle(k.step);
        int told = 0;
        for (int i = 0; i < ciCount; ++i)
            for (const TTimeSeries& s : t.c.Chart(TChartIndex(i)).Series)
                QObject::connect(s.Line, &QXYSeries::pointsReplaced, [&told] { ++told; });
        // The signal is sent when a series is given a new set of points in the normal way. In the
        // cases with a moving window it must stay silent although the points have changed.
        for (int i = 0; i < 30; ++i) {
            // Pending stays below 90 and memory below 150, within their starting ranges of 100 and
            // 300, so their value axes do not move and cannot hide a series that was left out of
            // date.
            t.s.DisplaySweep = (i * 37) % 90;
            t.s.ChartDispMemUsed = 100 + (i * 13) % 50;
            t.s.DisplayDatabaseOAT = t.s.DisplayDatabaseOST = 1000 + i;
            t.s.DisplayDatabaseNextTransaction = 1100 + 3 * i;
            t.Cycle(k.step);
        }
        EXPECT_EQ(told > 0, k.told) << k.step << " ms: " << told;
        QCoreApplication::processEvents();
        // The picture is the real check: a series that was neither told nor computed anew would
        // still show old points here and differ after the forced redraw.
        const QImage cycled = t.c.grab().toImage();
        t.c.resize(937, 500);
        QCoreApplication::processEvents();
        t.c.resize(900, 500);
        QCoreApplication::processEvents();
        EXPECT_TRUE(t.c.grab().toImage() == cycled) << k.step << " ms";
    }
}

// Produces a picture for a person to look at; the only thing checked is that it can be saved.
TEST(TimeCharts, LookOnce)
{
    Charts t;
    // 120 cycles of five seconds fill the ten-minute window exactly. All points are added before
    // the charts are first shown, so the whole drawing happens at once.
    for (int i = 0; i < 120; ++i) {
        t.s.DisplayDatabaseOAT = 1000 + i;
        t.s.DisplayDatabaseOST = 1000 + i;
        t.s.DisplayDatabaseOIT = 990 + i / 2;
        t.s.DisplayDatabaseNextTransaction = 1010 + i * 2;
        t.s.DisplaySweep = i % 30;
        t.s.DisplayGC = (i * 7) % 40;
        t.s.ChartDispMemUsed = 120 + (i % 20);
        t.s.ChartDispMemAlloc = 180;
        t.s.ChartDispAttachments = 5 + i % 4;
        t.s.ChartDispTransactions = 3 + i % 6;
        t.s.ChartDispStatements = 8;
        t.s.DisplayConnectedUsers = 2;
        t.s.PageSize = 8192;
        t.s.DisplayCurrentReads = (i * 37) % 300;
        t.s.DisplayCurrentWrites = (i * 11) % 100;
        t.s.DisplayCurrentFetches = (i * 997) % 90000;
        t.Cycle(5000);
        // The clock does not move here, so the black points share their time with the sample just
        // taken.
        if (i == 60) t.c.AddChartPoints(t.s);
    }
    t.c.show();
    QCoreApplication::processEvents();
    // The file goes to the system's temporary folder under a fixed name, so each run replaces the
    // picture of the one before.
    const QString file = QDir::temp().filePath("varkest-time-charts.png");
    EXPECT_TRUE(t.c.grab().save(file));
    std::printf("screenshot: %s\n", file.toLocal8Bit().constData());
}
