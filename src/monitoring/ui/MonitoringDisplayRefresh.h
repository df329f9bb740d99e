#pragma once
// The display refresh of a monitoring window: the main-thread half of every refresh cycle. It
// rebuilds the shown aggregate lists (only those shown), tells the visible grids of their lists'
// changes (hidden lists keep their modified mark), writes the eighteen header labels with the
// colour rules of the two percentage labels, runs the chart step (which also takes OAT over),
// refreshes an open memory window, and hands every newly queued alarm to the mail queue, the
// tray animation and a balloon.
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <memory>

#include "monitoring/MonitoringDisplay.h"

class QLabel;
class TAlarmMailQueue;
class TMonitoringAlarms;
class TMonitoringTimeCharts;
class TTimingLog;
class TTrayIcon;
struct TMonitoringDataSources;
struct TMonitoringOptions;
struct TMonitoringState;

// The header's eighteen value labels, each with its caption beside it.
class TMonitoringHeaderLabels : public QWidget {
    Q_OBJECT
public:
    // Labels the window has already made may be handed in; they move into this panel.
    explicit TMonitoringHeaderLabels(QWidget* parent = nullptr, QLabel* serverTimestamp = nullptr,
                                     QLabel* cacheHitRatio = nullptr);
    QLabel *lblTableScan, *lblCacheHitRatio, *lblFileSize, *lblMonitoringTime, *lblServerTimestamp, *lblUpdateTime,
        *lblOpenDatabase, *lblAwaitingSweep, *lblAwaitingGC, *lblCurrentTpm, *lblAvarageTpm, *lblCurrentWrites,
        *lblAvarageWrites, *lblCurrentReads, *lblAvarageReads, *lblCurrentFetches, *lblAvarageFetches, *lblTIPSize;
    // Writes the texts and colours that differ from those shown.
    void ShowTexts(const THeaderTexts& t);
    void SetPercentColours(const TPercentColours& c);
    // A label's text colour as a Windows colour value (tests).
    static int TextColour(const QLabel* label);

private:
    static constexpr size_t kHeaderLabels = 18;
    struct TShownText {
        bool Known = false;
        std::string Text;
        QString Label;
    };
    std::array<TShownText, kHeaderLabels> shown_;
};

// What the window shows at the moment of the refresh.
struct TDisplayView {
    bool OverviewShown = false;
    bool DetailShown = false;
    QString ActiveLevel;  // "lvAlarms", "lvUsers", ...
    QString DetailTab;    // "tsAttachments", "tsStatements", "tsCompiled_Statements", "tsTableStats", ...
    bool PieUsers = false, PieProcesses = false, PieClients = false, PieRoles = false;
};

class TDisplayRefresh {
public:
    TDisplayRefresh(TMonitoringState& s, const TMonitoringOptions& options, TMonitoringDataSources& sources,
                    TMonitoringAlarms& alarms, TTimingLog& log);
    ~TDisplayRefresh();

    // Parts of the window; each may be left empty.
    TMonitoringHeaderLabels* Header = nullptr;
    TMonitoringTimeCharts* Charts = nullptr;
    QLabel* lblWaitForCompleteUpdate = nullptr;
    std::function<TTrayIcon*()> Tray;               // the main window's notification-area icon
    std::function<QString()> DatabaseCaption;       // lblDatabase
    std::function<void()> ReloadAlarmPage;          // the alarm navigator's reload, keeping the scroll
    std::function<void()> MarkAlarmLevel;           // lvAlarms.ImageIndex := 0
    std::function<void()> RefreshMemoryWindow;      // the memory window's fill when due
    std::function<void(int64_t)> OATMoved;          // OAT changed; given the previous value
    bool FB_Version_Greater_or_Equal_30 = false;
    // The alarm mails; made on the first alarm to mail unless given.
    std::shared_ptr<TAlarmMailQueue> MailQueue;

    // DisplayRefresh: one pass after a data refresh.
    void Run(const TDisplayView& view);

    // The steps, in the order Run takes them.
    void RefreshAggregates(const TDisplayView& view);
    void RefreshAlarmPage(const TDisplayView& view);
    void RefreshDetailGrids(const TDisplayView& view);
    void RefreshHeader();
    void RefreshCharts();
    void NotifyAlarms();

private:
    TMonitoringState& s_;
    const TMonitoringOptions& o_;
    TMonitoringDataSources& ds_;
    TMonitoringAlarms& alarms_;
    TTimingLog& log_;
};
