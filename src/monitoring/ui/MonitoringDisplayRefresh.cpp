/*
 * Brings the monitoring window in line with the shared monitoring state. A run gets a snapshot of
 * which main tab, level, detail tab and pie are in front and passes data on for those; a list out
 * of sight keeps its modified mark until a later run finds it shown. Grids come first, then the
 * header labels, the charts and last the alarm notices. The window is reached through optional
 * pointers and callbacks, and one that is not set is skipped. The header labels remember the texts
 * they last wrote, so an unchanged value costs no repaint.
 */
#include "monitoring/ui/MonitoringDisplayRefresh.h"
#include "platform/qt/QtLocalizer.h"

#include <QGridLayout>
#include <QLabel>
#include <QLocale>

#include "monitoring/MonitoringAlarms.h"
#include "monitoring/MonitoringLog.h"
#include "monitoring/MonitoringProfile.h"
#include "monitoring/MonitoringState.h"
#include "monitoring/ui/MonitoringAlarmMail.h"
#include "monitoring/ui/MonitoringTimeCharts.h"
#include "platform/Clock.h"
#include "platform/Localizer.h"
#include "shell/ZVK_Declaration.h"
#include "shell/ui/Main.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The low byte is red and the third byte blue, the reverse of the usual RRGGBB: 33023 (0x0080FF)
// gives red 255, green 128, blue 0.
QColor FromWinColour(int bbggrr) { return QColor(bbggrr & 0xFF, (bbggrr >> 8) & 0xFF, (bbggrr >> 16) & 0xFF); }

constexpr int kBalloonMs = 60000;

}  // namespace

// --- Header labels --------------------------------------------------------------------------------

TMonitoringHeaderLabels::TMonitoringHeaderLabels(QWidget* parent, QLabel* serverTimestamp, QLabel* cacheHitRatio)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("paHeaderLabels"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(1);
    int index = 0;
    // A label handed in is moved under this widget, which then owns it; without one a new label is
    // made. The order of the calls decides the place, so a new call in the middle shifts all pairs
    // after it.
    auto add = [&](const char* name, const char* caption, QLabel* given = nullptr) {
        QLabel* value = given ? given : new QLabel(this);
        value->setParent(this);
        value->setObjectName(QString::fromLatin1(name));
        value->setTextFormat(Qt::PlainText);  // the server's values
        auto* text = new QLabel(Tr(caption), this);
        // Six rows of three pairs.
        const int row = index % 6, column = index / 6 * 2;
        grid->addWidget(text, row, column, Qt::AlignRight);
        grid->addWidget(value, row, column + 1, Qt::AlignLeft);
        ++index;
        return value;
    };
    lblTableScan = add("lblTableScan", "Tabellenscan:");
    lblCacheHitRatio = add("lblCacheHitRatio", "Cache-Treffer-Verhältnis:", cacheHitRatio);
    lblFileSize = add("lblFileSize", "Dateigrösse:");
    lblMonitoringTime = add("lblMonitoringTime", "Überwachungszeit:");
    lblServerTimestamp = add("lblServerTimestamp", "Serverzeit:", serverTimestamp);
    lblUpdateTime = add("lblUpdateTime", "Aktualisierungszeit:");
    lblOpenDatabase = add("lblOpenDatabase", "Offen:");
    lblAwaitingSweep = add("lblAwaitingSweep", "Erwartet Sweep:");
    lblAwaitingGC = add("lblAwaitingGC", "Erwartet GC:");
    lblCurrentTpm = add("lblCurrentTpm", "Momentan:");
    lblAvarageTpm = add("lblAvarageTpm", "Durchschnitt:");
    lblTIPSize = add("lblTIPSize", "TIP Grösse:");
    lblCurrentWrites = add("lblCurrentWrites", "Momentan:");
    lblAvarageWrites = add("lblAvarageWrites", "Durchschnitt Schreiben:");
    lblCurrentReads = add("lblCurrentReads", "Momentan:");
    lblAvarageReads = add("lblAvarageReads", "Durchschnitt Lesen:");
    lblCurrentFetches = add("lblCurrentFetches", "Momentan:");
    lblAvarageFetches = add("lblAvarageFetches", "Durchschnitt Cache:");
    // Column 6 lies right of the three pairs (columns 0 to 5) and takes the spare width, so
    // captions stay next to their values.
    grid->setColumnStretch(6, 1);
}

void TMonitoringHeaderLabels::ShowTexts(const THeaderTexts& t)
{
    // Most values stand still from cycle to cycle: only a changed text is handed to its label
    // (which lays itself out and tells accessibility anew).
    const std::pair<QLabel*, std::string THeaderTexts::*> labels[] = {
        {lblTableScan, &THeaderTexts::TableScan},          {lblCacheHitRatio, &THeaderTexts::CacheHitRatio},
        {lblFileSize, &THeaderTexts::FileSize},            {lblMonitoringTime, &THeaderTexts::MonitoringTime},
        {lblServerTimestamp, &THeaderTexts::ServerTimestamp}, {lblUpdateTime, &THeaderTexts::UpdateTime},
        {lblOpenDatabase, &THeaderTexts::OpenDatabase},    {lblAwaitingSweep, &THeaderTexts::AwaitingSweep},
        {lblAwaitingGC, &THeaderTexts::AwaitingGC},        {lblCurrentTpm, &THeaderTexts::CurrentTpm},
        {lblAvarageTpm, &THeaderTexts::AvarageTpm},        {lblCurrentWrites, &THeaderTexts::CurrentWrites},
        {lblAvarageWrites, &THeaderTexts::AvarageWrites},  {lblCurrentReads, &THeaderTexts::CurrentReads},
        {lblAvarageReads, &THeaderTexts::AvarageReads},    {lblCurrentFetches, &THeaderTexts::CurrentFetches},
        {lblAvarageFetches, &THeaderTexts::AvarageFetches}, {lblTIPSize, &THeaderTexts::TIPSize},
    };
    // Entry i of the table belongs to shown_[i], so a label added here needs the count raised too;
    // otherwise the build stops.
    static_assert(std::size(labels) == kHeaderLabels);
    for (size_t i = 0; i < kHeaderLabels; ++i) {
        auto [label, field] = labels[i];
        // Known tells "never written" from "written as empty", so the first pass writes even an
        // empty text. The converted label text is kept so that an unchanged value needs no new
        // conversion from UTF-8.
        TShownText& shown = shown_[i];
        // A label another hand wrote since is written again.
        if (shown.Known && shown.Text == t.*field && label->text() == shown.Label) continue;
        shown = {true, t.*field, Q(t.*field)};
        label->setText(shown.Label);
    }
}

void TMonitoringHeaderLabels::SetPercentColours(const TPercentColours& c)
{
    auto colour = [](QLabel* label, int win) {
        const QColor wanted = FromWinColour(win);
        // Setting a palette makes the label repaint even when the colour is the same.
        if (label->palette().color(QPalette::WindowText) == wanted) return;
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, wanted);
        label->setPalette(p);
    };
    colour(lblTableScan, c.TableScan);
    colour(lblCacheHitRatio, c.CacheHitRatio);
}

// Reverses FromWinColour: red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023.
int TMonitoringHeaderLabels::TextColour(const QLabel* label)
{
    const QColor c = label->palette().color(QPalette::WindowText);
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// --- Display refresh ------------------------------------------------------------------------------

TDisplayRefresh::TDisplayRefresh(TMonitoringState& s, const TMonitoringOptions& options,
                                 TMonitoringDataSources& sources, TMonitoringAlarms& alarms, TTimingLog& log)
    : s_(s), o_(options), ds_(sources), alarms_(alarms), log_(log)
{
}

TDisplayRefresh::~TDisplayRefresh() = default;

// The grids are told of new data before RefreshCharts moves the OAT on, which is why rows affected
// by the move alone need the OATMoved callback. While the charts are absent or paused, no sample
// is taken and the OAT stays where it is.
void TDisplayRefresh::Run(const TDisplayView& view)
{
    uint32_t start = GetTickCount();
    s_.TotalMs = 0;
    log_.TotalMs = 0;
    RefreshAggregates(view);
    RefreshAlarmPage(view);
    RefreshDetailGrids(view);
    log_.LogEventTime("Refresh TableViews", start, GetTickCount(), true);
    RefreshHeader();
    start = GetTickCount();
    if (Charts && !Charts->Paused()) {
        RefreshCharts();
        log_.LogEventTime("Refresh Charts", start, GetTickCount(), true);
    }
    if (RefreshMemoryWindow) RefreshMemoryWindow();
    if (lblWaitForCompleteUpdate) lblWaitForCompleteUpdate->hide();
    NotifyAlarms();
    log_.LogEvent("");
    // Copied after NotifyAlarms, so that whatever its log entry adds to the total is included.
    s_.TotalMs = log_.TotalMs;
}

void TDisplayRefresh::RefreshAggregates(const TDisplayView& v)
{
    // A list counts as shown either through its pie on the overview or through its level on the
    // detail page. With the overview in front and the roles pie chosen, only the roles list is
    // rebuilt, whatever level is active behind it.
    auto shown = [&v](bool pie, const char* level) {
        return (v.OverviewShown && pie) || (v.DetailShown && v.ActiveLevel == QLatin1String(level));
    };
    auto refresh = [](auto& working, auto& list, auto& source) {
        // The rebuild must come before the question for changes, since the mark is read from the
        // list just rebuilt.
        RebuildShownList(working, list);
        if (list.Modified()) {
            source.DataChanged();
            list.SetModified(false);
        }
    };
    if (shown(v.PieUsers, "lvUsers")) refresh(s_.UsersList2, s_.UsersList, ds_.UsersDataSource);
    if (shown(v.PieProcesses, "lvProcesses")) refresh(s_.ProcessesList2, s_.ProcessesList, ds_.ProcessesDataSource);
    if (shown(v.PieClients, "lvClients")) refresh(s_.ClientsList2, s_.ClientsList, ds_.ClientsDataSource);
    if (shown(v.PieRoles, "lvRoles")) refresh(s_.RolesList2, s_.RolesList, ds_.RolesDataSource);
}

void TDisplayRefresh::RefreshAlarmPage(const TDisplayView& v)
{
    // The request stays pending until the alarm level and its description tab are both chosen, so
    // a change made while another tab is open is not lost.
    if (!alarms_.RefreshAlarm || v.ActiveLevel != QLatin1String("lvAlarms") ||
        v.DetailTab != QLatin1String("tsDetailAlarmDescription"))
        return;
    // Lowered before the reload, so a request raised during it survives for the next run.
    alarms_.RefreshAlarm = false;
    if (ReloadAlarmPage) ReloadAlarmPage();
}

void TDisplayRefresh::RefreshDetailGrids(const TDisplayView& v)
{
    if (!v.DetailShown) return;
    // The mark is cleared only once the source was told; a hidden list keeps it and catches up
    // when shown.
    auto notify = [](bool visible, auto& list, auto& source) {
        if (!visible || !list.Modified()) return;
        source.DataChanged();
        list.SetModified(false);
    };
    const QString& level = v.ActiveLevel;
    if (level == QLatin1String("lvAlarms")) {
        // Up only during the notification, so code running inside DataChanged can tell this update
        // from other changes. It is lowered even when the list had nothing new.
        s_.UpdateAlarms = true;
        notify(true, s_.AlarmsList, ds_.AlarmsDataSource);
        s_.UpdateAlarms = false;
    }
    // Level and detail tab are asked independently, so one run can serve a master and its detail:
    // level lvTransactions with tab tsStatements notifies TransactionsList and StatementsList2.
    notify(level == QLatin1String("lvDatabases"), s_.DatabasesList, ds_.DatabasesDataSource);
    notify(level == QLatin1String("lvTransactions"), s_.TransactionsList, ds_.TransactionsDataSource);
    notify(level == QLatin1String("lvAttachments"), s_.AttachmentsList, ds_.AttachmentsDataSource);
    notify(v.DetailTab == QLatin1String("tsAttachments"), s_.AttachmentsList2, ds_.AttachmentsDataSource2);
    notify(level == QLatin1String("lvStatements"), s_.StatementsList, ds_.StatementsDataSource);
    notify(v.DetailTab == QLatin1String("tsStatements"), s_.StatementsList2, ds_.StatementsDataSource2);
    notify(v.DetailTab == QLatin1String("tsCompiled_Statements"), s_.CompiledStatementsList2,
           ds_.CompiledStatementsDataSource2);
    notify(FB_Version_Greater_or_Equal_30 && o_.OptShowTableStats && v.DetailTab == QLatin1String("tsTableStats"),
           s_.TableStatsList2, ds_.TableStatsDataSource2);
    notify(level == QLatin1String("lvSQL"), s_.SQLList, ds_.SQLDataSource);
}

void TDisplayRefresh::RefreshHeader()
{
    if (!Header) return;
    const THeaderTexts texts =
        HeaderLabelTexts(s_, DisplayFormat::current(), QLocale().timeFormat(QLocale::ShortFormat));
    Header->ShowTexts(texts);
    // Without a result the two labels keep the colours they have.
    if (const auto colours = PercentLabelColours(s_, o_)) Header->SetPercentColours(*colours);
}

// Needs Charts to be set, which Run checks. When no sample is taken, the OAT is left alone as
// well.
void TDisplayRefresh::RefreshCharts()
{
    if (!Charts->Sample(s_)) return;
    if (o_.OptTransactionActivity) {
        s_.FirstUpdate = false;
        // The callback needs both ends of the move: from 1200 to 1350 it is passed 1200 while
        // s_.OAT already holds 1350. An unchanged OAT recolours nothing.
        const int64_t previous = s_.OAT;
        s_.OAT = s_.DisplayDatabaseOAT;
        if (s_.OAT != previous && OATMoved) OATMoved(previous);
    }
}

void TDisplayRefresh::NotifyAlarms()
{
    if (!alarms_.AlarmChanged) return;
    const uint32_t start = GetTickCount();
    alarms_.AlarmChanged = false;
    const QString caption = DatabaseCaption ? DatabaseCaption() : QString();
    TTrayIcon* tray = Tray ? Tray() : nullptr;
    const DisplayFormat fmt = DisplayFormat::fromLocale();
    std::vector<TAlarmMail> mails;
    // Read once, so all mails of one batch go out with the same settings.
    const TAlarmMailSettings mailSettings = CurrentAlarmMailSettings();
    for (const RAlarm& alarm : s_.EmailAlarmList) {
        if (mailSettings.Send)
            mails.push_back({caption, Q(alarm.Typ.displayText()), Q(AlarmPageText(alarm)), mailSettings});
        if (tray) tray->SetAnimate(true);
        if (MarkAlarmLevel) MarkAlarmLevel();
        // Each alarm gets its own balloon call, while the mails are collected and queued together
        // after the loop.
        if (ShowAlarms && !MinimizeToTaskbar && tray)
            tray->ShowBalloon(QStringLiteral("Alarm"), Q(AlarmBalloonText(caption.toStdString(), alarm, fmt)),
                              kBalloonMs);
    }
    // Emptied even when mails are switched off, so switching them on later does not send old
    // alarms.
    s_.EmailAlarmList.clear();
    if (!mails.empty()) {
        // The queue is made with the first mail and then kept for later batches.
        if (!MailQueue) MailQueue = std::make_shared<TAlarmMailQueue>();
        MailQueue->Enqueue(std::move(mails));
    }
    log_.LogEventTime("Alarm Changed", start, GetTickCount(), true);
}
