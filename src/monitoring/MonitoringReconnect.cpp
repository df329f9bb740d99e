/*
 * Runs numbered connection attempts on detached threads that share one state block with their
 * owner through a shared pointer, so the block outlives the owner while a worker still needs it.
 * The definition and query texts are written in the constructor, before a thread exists, and only
 * read afterwards, which is why attempt uses them without the lock. The counter and the closed
 * flag change only under the mutex.
 */
#include "monitoring/MonitoringReconnect.h"

#include <pthread.h>

#include <thread>

struct TReconnector::Shared {
    std::mutex mutex;
    FbConnectionDefinition definition;
    std::vector<std::string> queryTexts;
    Done done;
    int started = 0;
    bool closed = false;

    // Hands over the result of the newest attempt; under the lock, so the owner cannot go away
    // while done runs.
    void deliver(TReconnectResult r)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // If attempt 1 ends after attempt 2 has started, started is 2 and result 1 is dropped. The
        // mutex is not recursive, so done must not call start or attempts, nor destroy the
        // TReconnector.
        if (!closed && r.Attempt == started)
            done(std::move(r));
    }
};

namespace {

TReconnectResult attempt(const FbConnectionDefinition& definition, const std::vector<std::string>& queryTexts,
                         int number)
{
    TReconnectResult r;
    r.Attempt = number;
    auto connection = std::make_unique<FbConnection>(definition);
    try {
        connection->open();
    } catch (const std::exception&) {
        r.PingFailed = true;
        return r;
    }
    try {
        connection->readOnly().start();
        for (const std::string& sql : queryTexts) {
            // Each query is closed again at the end of its turn; the transaction stays open in the
            // connection handed over.
            FbQuery q(sql);
            q.open(connection->readOnly());
        }
    } catch (const std::exception& e) {
        r.Error = formatExceptionText(e);
        return r;
    }
    r.Connection = std::move(connection);
    return r;
}

}  // namespace

TReconnector::TReconnector(FbConnectionDefinition definition, std::vector<std::string> queryTexts, Done done)
    : shared_(std::make_shared<Shared>())
{
    shared_->definition = std::move(definition);
    shared_->queryTexts = std::move(queryTexts);
    shared_->done = std::move(done);
}

TReconnector::~TReconnector()
{
    // Waits for a done call in progress.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->closed = true;
}

int TReconnector::start()
{
    int number;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        number = ++shared_->started;
    }
    std::shared_ptr<Shared> shared = shared_;
    std::thread([shared, number] {
        pthread_setname_np(pthread_self(), "tiReconnectTime");  // 15 characters at most
        TReconnectResult r = attempt(shared->definition, shared->queryTexts, number);
        shared->deliver(std::move(r));
        // An abandoned attempt's connection is closed here, on its own thread.
    }).detach();
    return number;
}

int TReconnector::attempts() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->started;
}
