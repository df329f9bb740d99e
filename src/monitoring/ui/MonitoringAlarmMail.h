#pragma once
// The queue of alarm mails of a monitoring window. Mails go out one after another from a worker
// thread, in the order they were raised, so a slow or unreachable mail server never holds up the
// main thread. A mail that fails stays at the head of the queue and is tried again, ahead of the
// newer ones, when the next mail is queued; the failure is reported once on the main thread. While
// mails fail, at most kAlarmMailQueueLimit wait.
#include <QString>

#include "shell/ZVK_Mail.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The unsent mails a queue keeps at most: the newest; the next mail that goes out then starts with
// the count of the older ones dropped.
inline constexpr size_t kAlarmMailQueueLimit = 100;

struct TAlarmMail {
    QString Title;  // the database caption
    QString AlarmTyp;
    QString DescriptionHtml;
    TAlarmMailSettings Settings;  // as they were when the alarm was raised
};

class TAlarmMailQueue {
public:
    // Sends one mail; raises on failure. Runs on the worker thread.
    using Sender = std::function<void(const TAlarmMail&)>;
    // The failure of a mail, on the main thread: the exception's class name and message.
    using FailureReport = std::function<void(const std::string& className, const std::string& message)>;

    // The default sender is SendAlarmMail.
    explicit TAlarmMailQueue(Sender send = {}, FailureReport onFailure = {});
    // Stops after the mail being sent; the unsent ones are dropped with the window.
    ~TAlarmMailQueue();
    TAlarmMailQueue(const TAlarmMailQueue&) = delete;
    TAlarmMailQueue& operator=(const TAlarmMailQueue&) = delete;

    // Appends the mails and has the worker send from the head of the queue.
    void Enqueue(std::vector<TAlarmMail> mails);
    // Mails not yet sent (a failed one included).
    size_t Pending() const;
    // Waits until the worker has nothing to do or timeoutMs passed; true when idle (tests).
    bool WaitIdle(int timeoutMs) const;

    // Shows the failure as the cycle's exception handling does: one error message.
    static void ReportFailure(const std::string& className, const std::string& message);

    struct State;  // shared with the worker, which may outlive the queue

private:
    std::shared_ptr<State> state_;
};
