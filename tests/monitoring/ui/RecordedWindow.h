#pragma once
// A monitoring window whose cycles read recorded rows, set up as the program's set-up does once
// the server is connected (engine look-ups, grid columns, first load, charts, filters, the detail
// page), for window tests and the window benchmarks. Install it as TfrmMonitoring::SetUpReplacement:
//   TfrmMonitoring::SetUpReplacement = [&](TfrmMonitoring& w) {
//       auto rows = std::make_unique<TRecordedRowSource>();
//       const TMonitoringQueryTexts q = PrepareRecordedEngine(*w.Engine);
//       ... fill rows in q's column order ...
//       SetUpRecordedWindow(w, std::move(rows));
//   };
#include <condition_variable>
#include <memory>
#include <mutex>

#include "../RecordedEngine.h"
#include "monitoring/MonitoringEngine.h"
#include "monitoring/MonitoringRowSource.h"
#include "monitoring/ui/Monitoring.h"
#include "monitoring/ui/MonitoringDetailPage.h"

#include <QLabel>
#include <QTabWidget>
#include <QTimer>

// Recorded rows whose attachment fetch waits, while held, until the test lets it go, so that a
// cycle is held inside its data refresh.
class HeldRowSource : public TRecordedRowSource {
public:
    explicit HeldRowSource(bool heldFromStart = true) : held_(heldFromStart) {}
    const std::vector<FbRow>& Fetch(TMonitoringTable table) override
    {
        if (table == TMonitoringTable::Attachments) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (held_) {
                inside_ = true;
                wake_.notify_all();
                wake_.wait(lock, [this] { return !held_; });
            }
        }
        return TRecordedRowSource::Fetch(table);
    }
    // The next fetch of the attachments waits.
    void Hold()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = true;
        inside_ = false;
    }
    void WaitInside()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return inside_; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        wake_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool held_, inside_ = false;
};

// The window's set-up steps over the rows; the pie charts' timer stays off (a caller that shows
// the pies runs their step itself).
inline void SetUpRecordedWindow(TfrmMonitoring& w, std::unique_ptr<TRecordedRowSource> rows)
{
    TMonitoringEngine& e = *w.Engine;
    e.SetRowSource(std::move(rows));
    e.Bind();
    w.lblDatabase->setText(QStringLiteral("recorded.fdb"));
    w.CreateGridColumns();
    TSetUpFacts facts;
    e.FirstLoad(w.ShownAggregates(), facts);
    w.pcGridOverview->setCurrentIndex(0);
    w.SetUpCharts();
    w.SetGridFilters();
    w.PublishAllLists();
    w.SetGridColumnsVisible();
    w.SetRealTimeFilters();
    AttachDetailNavigation(w);
    w.tiUpdatePieChart->stop();
    w.S().FirstUpdate = true;
}
