/*
 * Keeps a scripted, in-memory message log and the process-wide pointer to the layer in use. Calls
 * append to one list in order, questions also consume queued answers, and one mutex per recorder
 * guards both.
 */
#include "platform/MessageLayer.h"

bool RecordingMessageLayer::askYesNo(const std::string& text)
{
    std::lock_guard lock(mutex_);
    // Appended here rather than through record(), which would lock the non-recursive mutex_ a
    // second time.
    entries_.push_back({MessageKind::Question, text});
    if (answers_.empty())
        return defaultAnswer_;
    // With only true queued and the default false, two questions return true, then false.
    bool answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void RecordingMessageLayer::queueAnswer(bool yes)
{
    std::lock_guard lock(mutex_);
    answers_.push_back(yes);
}

void RecordingMessageLayer::setDefaultAnswer(bool yes)
{
    std::lock_guard lock(mutex_);
    defaultAnswer_ = yes;
}

std::vector<RecordingMessageLayer::Entry> RecordingMessageLayer::entries() const
{
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> RecordingMessageLayer::texts(MessageKind kind) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Entry& e : entries_)
        if (e.kind == kind)
            out.push_back(e.text);
    return out;
}

int RecordingMessageLayer::count(MessageKind kind) const
{
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const Entry& e : entries_)
        n += e.kind == kind;
    return n;
}

// The default answer survives; only the log and the unused answers go.
void RecordingMessageLayer::clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
    answers_.clear();
}

void RecordingMessageLayer::record(MessageKind kind, const std::string& text)
{
    std::lock_guard lock(mutex_);
    entries_.push_back({kind, text});
}

namespace {
std::mutex layerMutex;
std::shared_ptr<MessageLayer> currentLayer;
} // namespace

// The lock ends on return, so the reference holds only while something still owns that layer.
MessageLayer& Messages()
{
    std::lock_guard lock(layerMutex);
    if (!currentLayer)
        currentLayer = std::make_shared<RecordingMessageLayer>();
    return *currentLayer;
}

// After nullptr, the next Messages() call builds a new recorder with an empty log.
void SetMessageLayer(std::shared_ptr<MessageLayer> layer)
{
    std::lock_guard lock(layerMutex);
    currentLayer = std::move(layer);
}
