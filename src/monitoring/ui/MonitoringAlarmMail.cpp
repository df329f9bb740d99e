#include "monitoring/ui/MonitoringAlarmMail.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/FbClient.h"
#include "platform/LogSink.h"
#include "platform/MessageLayer.h"
#include "platform/qt/QtLocalizer.h"
#include "shell/ZVK_Mail.h"

struct TAlarmMailQueue::State {
    Sender send;
    FailureReport onFailure;  // touched on the main thread only
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<TAlarmMail> queue;
    int dropped = 0;  // older mails dropped since the last one went out
    bool wake = false;
    bool busy = false;
    bool stop = false;
};

namespace {

const char* const rsOlderAlarmsNotMailed = "%d ältere Alarme konnten nicht per E-Mail gesendet werden.";

// The mail as it goes out: after drops, led by the line that says how many older alarms were lost.
TAlarmMail MailToSend(const TAlarmMail& mail, int dropped)
{
    if (dropped == 0) return mail;
    TAlarmMail led = mail;
    QString line = Tr(rsOlderAlarmsNotMailed);
    line.replace(QStringLiteral("%d"), QString::number(dropped));
    led.DescriptionHtml = QStringLiteral("<p>") + line + QStringLiteral("</p>\r\n") + mail.DescriptionHtml;
    return led;
}

// The worker is a QThread so that the sender may run an event loop of its own.
class MailWorker : public QThread {
public:
    explicit MailWorker(std::shared_ptr<void> keep, std::function<void()> loop)
        : keep_(std::move(keep)), loop_(std::move(loop))
    {
        setObjectName(QStringLiteral("AlarmMail"));
        connect(this, &QThread::finished, this, &QObject::deleteLater);
    }

protected:
    void run() override { loop_(); }

private:
    std::shared_ptr<void> keep_;
    std::function<void()> loop_;
};

void RunQueue(const std::shared_ptr<TAlarmMailQueue::State>& s)
{
    std::unique_lock lock(s->mutex);
    for (;;) {
        s->changed.wait(lock, [&] { return s->stop || s->wake; });
        if (s->stop) break;
        s->wake = false;
        s->busy = true;
        while (!s->stop && !s->queue.empty()) {
            const TAlarmMail mail = MailToSend(s->queue.front(), s->dropped);
            const int droppedBefore = s->dropped;
            lock.unlock();
            std::string failureClass, failureText;
            bool failed = false;
            try {
                s->send(mail);
            } catch (const std::exception& e) {
                failed = true;
                failureClass = exceptionClassName(e);
                failureText = e.what();
            } catch (...) {
                failed = true;
                failureClass = "unknown";
            }
            lock.lock();
            if (failed) {
                // Stays at the head; the next queued mail brings the next try.
                std::weak_ptr<TAlarmMailQueue::State> weak = s;
                if (QCoreApplication::instance())
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [weak, failureClass, failureText] {
                            if (auto alive = weak.lock(); alive && !alive->stop && alive->onFailure)
                                alive->onFailure(failureClass, failureText);
                        },
                        Qt::QueuedConnection);
                break;
            }
            // Mails dropped while this one was out lead the next one.
            s->dropped -= droppedBefore;
            if (!s->queue.empty()) s->queue.pop_front();
        }
        s->busy = false;
        s->changed.notify_all();
    }
    s->busy = false;
    s->changed.notify_all();
}

}  // namespace

TAlarmMailQueue::TAlarmMailQueue(Sender send, FailureReport onFailure) : state_(std::make_shared<State>())
{
    state_->send = send ? std::move(send) : [](const TAlarmMail& m) {
        SendAlarmMail(m.Settings, m.Title, m.AlarmTyp, m.DescriptionHtml);
    };
    state_->onFailure = onFailure ? std::move(onFailure) : &TAlarmMailQueue::ReportFailure;
    std::shared_ptr<State> s = state_;
    auto* worker = new MailWorker(s, [s] { RunQueue(s); });
    worker->start();
}

TAlarmMailQueue::~TAlarmMailQueue()
{
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
    state_->queue.clear();
    state_->changed.notify_all();
}

void TAlarmMailQueue::Enqueue(std::vector<TAlarmMail> mails)
{
    if (mails.empty()) return;
    std::lock_guard lock(state_->mutex);
    for (auto& m : mails) state_->queue.push_back(std::move(m));
    // A mail server that stays unreachable must not make the queue grow without end. The head may
    // be out with the worker right now, so it is dropped last.
    int dropped = 0;
    while (state_->queue.size() > kAlarmMailQueueLimit) {
        const bool headOut = state_->busy && state_->queue.size() > 1;
        state_->queue.erase(state_->queue.begin() + (headOut ? 1 : 0));
        ++dropped;
    }
    if (dropped > 0) {
        state_->dropped += dropped;
        OutputDebugLine("Varkest: alarm mail: " + std::to_string(dropped) +
                        " unsent older alarms dropped, the queue keeps the newest " +
                        std::to_string(kAlarmMailQueueLimit));
    }
    state_->wake = true;
    state_->changed.notify_all();
}

size_t TAlarmMailQueue::Pending() const
{
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
}

bool TAlarmMailQueue::WaitIdle(int timeoutMs) const
{
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return !state_->wake && !state_->busy; });
}

// The application's exception handling shows the message of what was raised.
void TAlarmMailQueue::ReportFailure(const std::string& /*className*/, const std::string& message)
{
    ShowError(message);
}
