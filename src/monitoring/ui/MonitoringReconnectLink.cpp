// The window's side of a lost connection: the connection's lost and restored events brought to the
// main thread, and the reconnect attempts of tiReconnect and its watchdog.
//
// An attempt runs on a fresh attachment in a worker thread (TReconnector); its result comes back by
// a queued call. A successful attempt's connection, with its read-only transaction and queries
// already open once, replaces the window's connection and row source on the main thread while no
// cycle runs; the record lists stay as they were, so the first cycle afterwards turns the rows that
// vanished meanwhile into finished ones.
#include "monitoring/ui/Monitoring.h"

#include <QLabel>
#include <QTimer>

#include <mutex>

#include "monitoring/MonitoringReconnect.h"
#include "platform/FbClient.h"
#include "platform/MessageLayer.h"

namespace {

const char* const kLinkName = "ConnectionLink";

// What a thread other than the main one posts to; emptied when the window goes, under the lock the
// posting thread takes.
struct LinkTarget {
    std::mutex mutex;
    QObject* receiver = nullptr;

    template <class F>
    void post(F f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (receiver) QMetaObject::invokeMethod(receiver, std::move(f), Qt::QueuedConnection);
    }
};

// One per window, a child of it: the target of the posted events and the reconnector.
class TConnectionLink : public QObject {
public:
    explicit TConnectionLink(TfrmMonitoring* window) : QObject(window), window_(window)
    {
        setObjectName(QString::fromLatin1(kLinkName));
        target->receiver = this;
    }
    ~TConnectionLink() override
    {
        {
            std::lock_guard<std::mutex> lock(target->mutex);
            target->receiver = nullptr;
        }
        reconnector.reset();  // a result still under way is dropped; its thread closes its connection
    }

    TfrmMonitoring* window() const { return window_; }

    std::shared_ptr<LinkTarget> target = std::make_shared<LinkTarget>();
    std::unique_ptr<TReconnector> reconnector;
    TMonitoringQueryTexts queries;

private:
    TfrmMonitoring* window_;
};

TConnectionLink& LinkOf(TfrmMonitoring& w)
{
    if (auto* link = w.findChild<QObject*>(QString::fromLatin1(kLinkName), Qt::FindDirectChildrenOnly))
        return *static_cast<TConnectionLink*>(link);
    return *new TConnectionLink(&w);
}

TMonitoringQueryTexts QueriesOf(const TMonitoringEngine& e)
{
    TQueryOptions q;
    q.Version = e.Version;
    q.MaxVarCharLength = e.S.MaxVarCharLength;
    q.isCharsetUTF8 = e.S.isCharsetUTF8;
    q.isCharsetNone = e.S.isCharsetNone;
    q.OptShowStatementCharsetNONE = e.Opt.OptShowStatementCharsetNONE;
    q.OptShowTableStats = e.Opt.OptShowTableStats;
    return BuildMonitoringQueries(q);
}

// Every query the refresh cycle reads, as an attempt opens them once.
std::vector<std::string> QueriesTheCycleReads(const TMonitoringEngine& e, const TMonitoringQueryTexts& t)
{
    std::vector<std::string> texts = {JoinQueryLines(t.Databases), JoinQueryLines(t.Transactions),
                                      JoinQueryLines(t.Attachments), JoinQueryLines(t.Statements)};
    if (e.Version.FB_Version_Greater_or_Equal_50 && !t.Compiled_Statements.empty())
        texts.push_back(JoinQueryLines(t.Compiled_Statements));
    if (e.ShowTableStats() && !t.TableStats.empty()) texts.push_back(JoinQueryLines(t.TableStats));
    return texts;
}

void WatchConnection(TConnectionLink& link, FbConnection& connection)
{
    TfrmMonitoring* w = link.window();
    std::weak_ptr<LinkTarget> target = link.target;
    connection.setLostHandler([target, w] {
        if (auto t = target.lock()) t->post([w] { w->fdConnectionLost(); });
    });
    connection.setRestoredHandler([target, w] {
        if (auto t = target.lock()) t->post([w] { w->fdConnectionRestored(); });
    });
}

// The successful attempt's connection in place of the old one; no cycle runs.
void AdoptConnection(TfrmMonitoring& w, TConnectionLink& link, std::unique_ptr<FbConnection> connection)
{
    TMonitoringEngine& e = *w.Engine;
    if (e.Connection) {
        // The old attachment must not report anything into the window any more.
        e.Connection->setLostHandler({});
        e.Connection->setRestoredHandler({});
    }
    e.Connection = std::shared_ptr<FbConnection>(std::move(connection));
    WatchConnection(link, *e.Connection);
    e.SetRowSource(std::make_unique<TFbRowSource>(e.Connection, link.queries, e.S.MaxVarCharLength, &e.Log));
}

// ReconnectThreadSynchronized: the attempt's outcome on the main thread.
void ReconnectEnded(TfrmMonitoring& w, TConnectionLink& link, TReconnectResult& r)
{
    TMonitoringState& s = w.S();
    w.tiReconnectWatchdog->stop();
    if (s.CloseForm) return;
    if (!r.Error.empty()) {
        // Reopening failed: shown once; the connection stays lost.
        w.tiReconnect->start();
        ShowError(r.Error);
        return;
    }
    if (r.succeeded() && !w.WorkerRunning() && !s.Update) {
        AdoptConnection(w, link, std::move(r.Connection));
        s.ConnectionLost = false;
    } else {
        // Unreachable, or a cycle still holds the old connection: the next attempt in 15 s.
        if (!r.succeeded()) s.ConnectionLost = true;
        w.tiReconnect->start();
    }
    w.lblConnectionLost->setVisible(s.ConnectionLost);
    w.AddChartPoints();
}

}  // namespace

void TfrmMonitoring::AttachConnectionEvents()
{
    if (Engine->Connection) WatchConnection(LinkOf(*this), *Engine->Connection);
}

void TfrmMonitoring::tiReconnectTimer()
{
    TMonitoringState& s = S();
    ++s.ReconnectCount;
    // Until the next display refresh writes the GC gap there again.
    if (auto* awaitingGC = findChild<QLabel*>(QStringLiteral("lblAwaitingGC")))
        awaitingGC->setText(QString::number(s.ReconnectCount));
    tiReconnect->stop();
    tiReconnectWatchdog->stop();
    if (!s.CloseForm) tiReconnectWatchdog->start();
    if (!Engine->Connection) return;  // rows from a recording: nothing to reach

    TConnectionLink& link = LinkOf(*this);
    if (!link.reconnector) {
        link.queries = QueriesOf(*Engine);
        std::weak_ptr<LinkTarget> target = link.target;
        TConnectionLink* receiver = &link;
        link.reconnector = std::make_unique<TReconnector>(
            Engine->Connection->definition(), QueriesTheCycleReads(*Engine, link.queries),
            [target, receiver](TReconnectResult r) {
                auto result = std::make_shared<TReconnectResult>(std::move(r));
                if (auto t = target.lock())
                    t->post([receiver, result] { ReconnectEnded(*receiver->window(), *receiver, *result); });
            });
    }
    link.reconnector->start();
}
