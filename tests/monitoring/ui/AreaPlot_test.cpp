#include "common/GuiTestMain.h"

#include <QAreaSeries>
#include <QCoreApplication>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QPainter>
#include <QRadioButton>
#include <QValueAxis>

#include <cstdlib>
#include <functional>
#include <string>

#include "monitoring/MonitoringProfile.h"
#include "monitoring/MonitoringState.h"
#include "monitoring/ui/AreaPlot.h"
#include "monitoring/ui/MonitoringTimeCharts.h"

namespace {

constexpr int64_t kStart = 1710000000000;

// How far two renderings lie apart: pixels whose largest channel difference is above one level,
// and the largest difference of any channel.
struct Apart {
    int Pixels = 0;
    int Largest = 0;
};

Apart Compare(const QImage& a, const QImage& b)
{
    Apart d;
    if (a.size() != b.size()) return {a.width() * a.height(), 255};
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int diff = std::max({std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                                       std::abs(qBlue(pa[x]) - qBlue(pb[x]))});
            if (diff > 1) ++d.Pixels;
            d.Largest = std::max(d.Largest, diff);
        }
    }
    return d;
}

// The chart rendered onto an image of a given device pixel ratio, its scene scaled by scale.
QImage Render(const TTimeChart& c, bool own, qreal ratio, qreal scale)
{
    c.Areas->SetOwnPainting(own);
    QCoreApplication::processEvents();
    const QRectF scene = c.Chart->sceneBoundingRect();
    QImage image((scene.size() * scale * ratio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    c.Chart->scene()->render(&painter, QRectF(QPointF(0, 0), scene.size() * scale), scene);
    painter.end();
    return image;
}

QImage Grab(const TTimeChart& c, bool own)
{
    c.Areas->SetOwnPainting(own);
    QCoreApplication::processEvents();
    return c.View->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

struct Values {
    int64_t Sweep, GC, Reads, Writes, Fetches;
};

// Time charts shown on a clock of the test's own, fed the pending and I/O values of each cycle.
struct Charts {
    explicit Charts(QSize size)
    {
        c.NowMs = [this] { return now; };
        c.SetUp(TMonitoringOptions{}, true);
        c.resize(size);
        c.show();
        QCoreApplication::processEvents();
        s.PageSize = 8192;
    }
    void Cycle(const Values& v, int64_t stepMs)
    {
        s.DisplaySweep = v.Sweep;
        s.DisplayGC = v.GC;
        s.DisplayCurrentReads = v.Reads;
        s.DisplayCurrentWrites = v.Writes;
        s.DisplayCurrentFetches = v.Fetches;
        now += stepMs;
        c.Sample(s);
    }
    TMonitoringState s;
    int64_t now = kStart;
    TMonitoringTimeCharts c;
};

void ExpectAlike(const QImage& ours, const QImage& library, const std::string& what)
{
    const Apart d = Compare(ours, library);
    EXPECT_LE(d.Largest, 6) << what;
    EXPECT_LE(d.Pixels, ours.width() * ours.height() / 50) << what;
}

}  // namespace

TEST(AreaPlot, AreasPaintAsTheChartLibraryPaintsThem)
{
    // The chart library's own painting of the same series is the reference. Both are
    // anti-aliased, but ours sums coverage in floats and blends the areas in a layer of their own
    // before they meet the plot: along the edges a pixel may lie a few levels off (of 255), while
    // a shifted, missing or extra edge, fill or stroke lies far off.
    struct Case {
        const char* what;
        bool day;
        int cycles;
        int64_t step;
        std::function<Values(int)> values;
        std::function<void(TMonitoringTimeCharts&)> then;
    } cases[] = {
        {"a noisy day", true, 1440, 60000,
         [](int i) {
             const int64_t r = (int64_t(i) * 7919 + 13) % 1000;
             return Values{r % 300, (r * 7) % 200, r * 3, (r * 11) % 1000, r * 900};
         },
         nullptr},
        {"flat series", false, 600, 1000, [](int) { return Values{40, 40, 640, 128, 65536}; }, nullptr},
        {"gaps of zeros", false, 600, 1000,
         [](int i) {
             const bool gap = (i / 40) % 2 == 1;
             return gap ? Values{0, 0, 0, 0, 0} : Values{20 + i % 7, 60, 300 + (i % 5) * 40, 64, 120000};
         },
         nullptr},
        {"ten minutes, one series hidden, values above the zoomed axis", false, 600, 1000,
         [](int i) { return Values{(i * 37) % 90, (i * 13) % 70, (i * 37) % 300, (i * 11) % 100, (i * 997) % 90000}; },
         [](TMonitoringTimeCharts& c) {
             c.Chart(ciIO).Chart->legend()->markers(c.Chart(ciIO).Series[1].Area).first()->clicked();
             c.Chart(ciPending).AxisLeft->setRange(10, 50);
             c.Chart(ciIO).AxisLeft->setRange(0.5, 1.5);
         }},
        {"no point in the window", false, 0, 1000, [](int) { return Values{}; }, nullptr},
    };
    for (const Case& k : cases) {
        Charts t(QSize(1300, 640));
        if (k.day) {
            t.c.rbChartPageing_1d->setChecked(true);
            t.c.rbChartPageing_10MinClick();
        }
        for (int i = 0; i < k.cycles; ++i) {
            t.Cycle(k.values(i), k.step);
            if (i == k.cycles / 2) t.c.AddChartPoints(t.s);  // black points, drawn above the areas
        }
        if (k.then) k.then(t.c);
        for (TChartIndex i : {ciPending, ciIO}) {
            const TTimeChart& chart = t.c.Chart(i);
            ASSERT_NE(chart.Areas, nullptr);
            ExpectAlike(Grab(chart, true), Grab(chart, false), std::string(k.what) + ", " + chart.Name);
        }
    }
}

TEST(AreaPlot, AreasPaintAsTheChartLibraryPaintsThemOnScaledDevices)
{
    // A high-density screen (two device pixels a point) and a painter that scales the chart
    // (a printout): the raster works in device pixels, with the pen as wide as Qt makes it there.
    Charts t(QSize(900, 500));
    for (int i = 0; i < 600; ++i)
        t.Cycle({(i * 37) % 90, (i * 13) % 70, (i * 37) % 300, (i * 11) % 100, (i * 997) % 90000}, 1000);
    const struct {
        qreal ratio, scale;
    } devices[] = {{2, 1}, {1, 1.5}, {1.25, 0.8}};
    for (const auto& device : devices) {
        const TTimeChart& io = t.c.Chart(ciIO);
        ExpectAlike(Render(io, true, device.ratio, device.scale), Render(io, false, device.ratio, device.scale),
                    "ratio " + std::to_string(device.ratio) + ", scale " + std::to_string(device.scale));
    }
}
