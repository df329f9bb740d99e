#pragma once
// The parser pipeline of the trace window: one main parsing thread cuts the queued trace lines
// into event blocks and hands them in turn to sixteen event parser workers, which parse each
// block into an RParsed event for ParsedList; one statistics thread folds the events into event
// counts, hotspots and table statistics, with helper threads that each fold the rows of their
// share of the keys (TStatisticShards).
//
// Work moves between the stages in batches: the blocks of a pass go to the workers many at a
// time, a worker packs a batch's events on its own and hands them to ParsedList under one lock,
// and the statistics copy the addresses of many stored events per turn of ParsedLock and fold a
// batch of them per turn of StatisticLock.
//
// Threads wait on condition variables and wake as soon as work arrives. Every block handed out
// carries a sequence number, and a block that yields no record still reports its number, so the
// statistics fold the events in hand-out order whatever order the workers finish in: a run's
// statistics equal those of parsing the same text on one thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "trace/Declaration.h"

// A line of an event block that is not copied into the block's buffer (a line of many megabytes):
// its bytes stay where the line queue put them. Line is its index within the block.
struct TTraceHeldLine {
    uint32_t Line;
    std::string_view Text;
};

// The lines of one event block as the parser reads them, without owning them.
class TTraceBlockView {
public:
    TTraceBlockView(const char* text, const uint32_t* ends, size_t count, uint32_t begin,
                    std::span<const TTraceHeldLine> held = {})
        : text_(text), ends_(ends), count_(count), begin_(begin), held_(held)
    {
    }
    size_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    std::string_view Line(size_t index) const
    {
        if (!held_.empty()) {
            const auto at = std::lower_bound(held_.begin(), held_.end(), index,
                                             [](const TTraceHeldLine& line, size_t i) { return line.Line < i; });
            if (at != held_.end() && at->Line == index) return at->Text;
        }
        const uint32_t begin = index == 0 ? begin_ : ends_[index - 1];
        return {text_ + begin, ends_[index] - begin};
    }
    // The lines in the block's own buffer at once: they stand one after the other, without their
    // line ends; the held lines are not among them.
    std::string_view Text() const { return count_ == 0 ? std::string_view() : std::string_view(text_ + begin_, ends_[count_ - 1] - begin_); }
    std::span<const TTraceHeldLine> HeldLines() const { return held_; }

private:
    const char* text_;
    const uint32_t* ends_;
    size_t count_;
    uint32_t begin_;
    std::span<const TTraceHeldLine> held_;
};

// The lines of one event block in one buffer, header line first. A line that the line queue keeps
// alive may be held instead of copied: a statement line of many megabytes then stands in memory
// once.
class TTraceBlock {
public:
    void Add(std::string_view line)
    {
        if (text_.size() + line.size() > UINT32_MAX) throw std::length_error("event block too large");
        text_.append(line);
        ends_.push_back(static_cast<uint32_t>(text_.size()));
    }
    // A line whose bytes `holder` keeps alive.
    void AddHeld(std::string_view line, std::shared_ptr<const void> holder)
    {
        if (holders_.empty() || holders_.back() != holder) holders_.push_back(std::move(holder));
        held_.push_back({static_cast<uint32_t>(ends_.size()), line});
        ends_.push_back(static_cast<uint32_t>(text_.size()));
    }
    size_t Count() const { return ends_.size(); }
    bool Empty() const { return ends_.empty(); }
    std::string_view Line(size_t index) const { return View().Line(index); }
    TTraceBlockView View() const { return {text_.data(), ends_.data(), ends_.size(), 0, held_}; }
    // The bytes in the block's own buffer.
    size_t Bytes() const { return text_.size(); }
    bool HoldsLines() const { return !held_.empty(); }
    // Where each line ends in the block's own buffer.
    std::span<const uint32_t> Ends() const { return ends_; }
    // Keeps the room, so a block built line by line allocates only while it outgrows the largest;
    // the room of an outsized block is given back.
    void Clear()
    {
        if (text_.capacity() > kKeptRoomBytes) std::string().swap(text_);
        else text_.clear();
        if (ends_.capacity() > kKeptRoomBytes / sizeof(uint32_t)) std::vector<uint32_t>().swap(ends_);
        else ends_.clear();
        std::vector<TTraceHeldLine>().swap(held_);
        holders_.clear();
    }

private:
    static constexpr size_t kKeptRoomBytes = size_t(1) << 20;
    std::string text_;
    std::vector<uint32_t> ends_;
    std::vector<TTraceHeldLine> held_;
    std::vector<std::shared_ptr<const void>> holders_;
};

// Numbered blocks on their way from the main parsing thread to a worker, handed over together:
// their lines in one buffer, so a hand-over costs one lock and a few allocations however many
// blocks it carries. A large block, or one that holds lines, is moved in whole instead.
class TBlockBatch {
public:
    struct Block {
        int ID;
        uint64_t Sequence;
        uint32_t FirstLine;
        uint32_t LineCount;
        int Whole;  // index in wholeBlocks_ of a block moved in whole, else -1
    };
    // Takes the block's lines; a block moved in is left empty.
    void Add(TTraceBlock& block, int id, uint64_t sequence);
    size_t Count() const { return blocks_.size(); }
    bool Empty() const { return blocks_.empty(); }
    size_t LineCount() const { return lineCount_; }
    size_t Bytes() const { return text_.size() + wholeBytes_; }
    const Block& At(size_t index) const { return blocks_[index]; }
    TTraceBlockView Lines(size_t index) const;

    // A block at least this large is moved in whole.
    static constexpr size_t kWholeBlockBytes = size_t(64) << 10;

private:
    std::string text_;
    std::vector<uint32_t> ends_;
    std::vector<Block> blocks_;
    std::vector<TTraceBlock> wholeBlocks_;
    size_t wholeBytes_ = 0;
    size_t lineCount_ = 0;
};

bool BytesEqual(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength);
bool BytesEqual(std::span<const uint8_t> a, const TDigest& b);
// The event kind of a digest, evUnknown for a name outside the 25.
TraceEventKind EventKindOfDigest(std::span<const uint8_t> digest);

// The worker's parsing of one block into one event, without threads: no record for a block that
// does not begin with a header line of at least three items. A time stamp that cannot be read
// raises TraceFormatError (the block then yields no record either).
std::optional<RParsed> ParseTraceEvent(const TTraceBlockView& block, int eventId, bool withCRLF);
inline std::optional<RParsed> ParseTraceEvent(const TTraceBlock& block, int eventId, bool withCRLF)
{
    return ParseTraceEvent(block.View(), eventId, withCRLF);
}

// The statistics of one event, folded into the five statistics lists under StatisticLock. The
// lists must exist (CreateTraceAnalysisState). The Locked form leaves the lock to the caller, who
// folds many events under one turn of it.
void FoldTraceStatistics(const RParsed& parsed);
void FoldTraceStatisticsLocked(const RParsedStatistics& parsed);
// The rows of a table-statistics text: name and the eight counters, column edges taken from its
// header line when it has one.
struct TraceTableRow {
    std::string TableName;
    std::array<int64_t, 8> Counters{};  // Natural, Index, Update, Insert, Delete, Backout, Purge, Expunge
};
std::vector<TraceTableRow> ParseTableStatisticRows(std::string_view text);
// The same rows one by one, the name a view into the text: fn(name, counters).
void ForEachTableStatisticRow(std::string_view text,
                              const std::function<void(std::string_view, const std::array<int64_t, 8>&)>& fn);

// Start signal and termination shared by the three thread classes.
class TTraceThreadBase {
public:
    virtual ~TTraceThreadBase() = default;
    void Start();
    void Stop();
    bool Active() const;
    // Waits until the start signal is set; false when the thread has been asked to terminate.
    bool WaitForSignal();
    void Terminate();
    bool Terminated() const { return terminated_; }
    void WaitFor();

protected:
    void Launch(const char* name);
    virtual void Execute() = 0;
    void ReportException(const char* name, const std::string& message) const;

    mutable std::mutex signalMutex_;
    std::condition_variable signalChanged_;
    bool signal_ = false;
    std::atomic<bool> terminated_{false};
    std::thread thread_;
};

class TStatisticShards;

class TParsingStatisticThread : public TTraceThreadBase {
public:
    // Threads that fold at once, this one among them; the rows of a key are all folded by one.
    static constexpr int kStatisticShards = 4;
    // Events folded in one step; the lists are held for the step (a few milliseconds), and fewer,
    // larger steps keep the shard threads' wake-ups rare on a busy machine.
    static constexpr size_t kFoldBatch = 8192;

    explicit TParsingStatisticThread(int shards = kStatisticShards);
    ~TParsingStatisticThread() override;

    // A session start: every event of ParsedList is counted again before the one handed out
    // with this sequence number; lifts the abort.
    void ClearData(uint64_t sequence);
    void AbortAnalysis();
    void ResetAborting();
    // The next run's events begin at this sequence number; anything older is stale.
    void ResetSequence(uint64_t nextSequence);
    // Aborted, or every delivered event folded.
    bool ThreadIsIdle();
    // Wakes the thread after events were delivered.
    void Wake();

private:
    void Execute() override;
    void ReadAndFold();
    bool ReadBatch();
    void FoldReady();
    void Refold(uint64_t beforeSequence);
    // Gathers events in fold order and folds them a batch at a time.
    void Collect(TParsedRecord record);
    // Holds the pin under which records of ParsedList were read (under ParsedLock).
    void KeepReadable(std::shared_ptr<const void> pin);
    void FoldCollected();

    std::atomic<bool> bAbortAnalyise{false};
    std::mutex wakeMutex_;
    std::condition_variable wakeChanged_;
    bool work_ = true;

    // Under ParsedLock.
    int readPosition_ = 0;
    size_t gapPosition_ = 0;
    uint64_t generation_ = 0;
    std::set<uint64_t> clearRequests_;
    std::optional<uint64_t> resetTo_;
    bool busy_ = false;
    size_t pendingCount_ = 0;

    // The thread's own.
    // Events read but not folded yet, by sequence number from nextSequence_ on; the numbers are
    // dense, so a queue indexed by distance serves as the reorder buffer.
    struct Pending {
        bool arrived = false;
        TParsedRecord record;  // none for a block that yielded no record
    };
    std::deque<Pending> pending_;
    size_t pendingArrived_ = 0;
    // The slot of a sequence number, nullptr for a stale or repeated one.
    Pending* PendingSlot(uint64_t sequence);
    std::set<uint64_t> clearsToApply_;
    uint64_t nextSequence_ = 1;
    bool resync_ = false;
    int64_t foldedSinceClear_ = 0;
    std::vector<TParsedRecord> collected_;
    std::vector<std::shared_ptr<const void>> pins_;
    std::unique_ptr<TStatisticShards> shards_;
};

class TParsingThread : public TTraceThreadBase {
public:
    TParsingThread(TParsingStatisticThread* statistics, std::condition_variable_any* dispatchSpace);
    ~TParsingThread() override;

    void SetSettings(bool withCRLF) { bWithCR_LF = withCRLF; }
    void AbortAnalysis() { bAbortAnalyise = true; }
    void ClearAbort() { bAbortAnalyise = false; }
    // Blocks and their lines waiting in the queue.
    int GetCountOfParsingEvents();
    int GetCountOfParsingLines();
    // Takes the batch when the event lock is free at once and the queue has room.
    bool TryEnqueue(TBlockBatch& batch);
    // No block queued, being parsed or waiting for delivery.
    bool IsIdle();
    // Drops the records not yet delivered (the main parsing thread's ResetAborting).
    void DropBacklog();

    static constexpr size_t kMaxQueuedBatches = 4;
    // Called before each event is packed for delivery (tests raise there what a full memory would).
    static inline std::function<void(int eventId)> BeforeDelivery;

private:
    void Execute() override;
    void ParseBatch(const TBlockBatch& batch);
    // Hands the packed records to ParsedList; without `wait` only when its lock is free.
    void Deliver(bool wait);

    std::atomic<bool> bAbortAnalyise{false};
    std::atomic<bool> bWithCR_LF{true};
    TParsingStatisticThread* statistics_;
    std::condition_variable_any* dispatchSpace_;

    std::mutex EventLock;
    std::condition_variable eventChanged_;
    std::deque<TBlockBatch> EventList;
    size_t queuedBlocks_ = 0;
    size_t queuedLines_ = 0;
    std::atomic<int> inFlight_{0};  // blocks taken out of the queue, not yet in ParsedList

    // The records parsed and packed but not yet in ParsedList, with the worker's own text table.
    std::mutex backlogMutex_;
    TParsedBatch ParsedInternalList;
};

class TParsingMainThread : public TTraceThreadBase {
public:
    static constexpr int kWorkerCount = 16;
    // A hand-over to a worker carries up to this many blocks or bytes; the rest of a pass's lines
    // go out when the pass ends.
    static constexpr size_t kBatchBlocks = 128;
    static constexpr size_t kBatchBytes = size_t(128) << 10;

    // The program runs kWorkerCount workers; another count serves only to measure the scaling.
    explicit TParsingMainThread(int workerCount = kWorkerCount);
    // Ends and frees the workers and the statistics thread; the caller terminates and waits for
    // this thread first (the destructor does it when the caller did not).
    ~TParsingMainThread() override;

    void SetCountOfAutomaticStopEvents(int events, bool withCRLF);
    void ResetAborting();
    void AbortAnalysis();
    int GetCountOfParsingEvents();
    int GetCountOfParsingLines();
    // Every line read, no block queued, parsed or waiting for delivery, every delivered event
    // folded. The block still being built is not counted.
    bool ThreadIsIdle();
    // Polls ThreadIsIdle until it holds or the time is up.
    bool WaitUntilIdle(std::chrono::milliseconds timeout);
    // Queues the end of an input behind the lines queued so far (and behind lastLines, queued with
    // it in one step): when this thread reaches it, the block still being built is handed on and
    // TraceStopped is set. A mark still queued when the next run is armed (ResetAborting) or when
    // an abort empties the queue is dropped.
    void QueueEndOfInput(const std::vector<std::string>& lastLines = {});
    // End marks reached since this thread was created.
    uint64_t EndsOfInput() const { return endsOfInput_; }

    int CurrentEventID() const { return currentEventId_; }

private:
    void Execute() override;
    // Line `index` of `lines`, which a block may hold instead of copying.
    void ProcessLine(const TTraceLines& lines, size_t index);
    void AddToEventList();
    void DispatchEvent(TTraceBlock& block, int id);
    // Hands the blocks gathered so far to a worker.
    void SendBatch();
    void AddSessionEvent(RParsed parsed, bool sessionStart);
    void CarryOutAbort();
    void EndOfInput();
    // Line counts of LineQueue at which end marks stand, under LineQueueLock.
    std::vector<size_t> endMarks_;
    std::atomic<uint64_t> endsOfInput_{0};
    std::atomic<size_t> takenMarks_{0};  // taken out with a batch, not reached yet

    std::atomic<bool> bAbortAnalyise{false};
    std::atomic<bool> bImpulseAbortAnalyise{false};
    TTraceBlock ExtractedTextList;
    std::atomic<int> FStopEvents{0};
    std::atomic<int> currentEventId_{0};
    std::atomic<bool> TriggerStopTrace{false};
    int CurrentParsingThread = 1;
    std::condition_variable_any dispatchSpace_;
    std::unique_ptr<TParsingStatisticThread> ParsingStatisticThread;
    std::vector<std::unique_ptr<TParsingThread>> ParsingThread;  // [0] is worker 1
    std::atomic<uint64_t> nextSequence_{1};
    std::atomic<size_t> takenLines_{0};  // taken out of LineQueue, not yet processed
    TBlockBatch batch_;
    std::atomic<size_t> heldBlocks_{0};  // in batch_, not yet handed to a worker
    std::atomic<bool> newRun_{false};
};
