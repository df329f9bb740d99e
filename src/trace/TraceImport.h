#pragma once
// Importing a trace log recorded earlier: the file becomes the raw output of the run and its lines
// are fed to the parser in batches, paced by the parser through the line queue's bound. Runs on a
// thread of its own; the window only starts it, hands it the cancel flag and hears how it ended.
#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "trace/TraceLines.h"

// A log file that could not be read; the message names the file and the reason.
class TraceImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text every log written by the trace tool begins with ("Trace session ID 5 started").
inline constexpr const char* kTraceLogMarker = "Trace session";

// A log is read this many bytes at a time; never more of it is held than the raw output's lines.
inline constexpr size_t kTraceLogPieceBytes = size_t(1) << 20;

// The file's lines, read in pieces. A UTF-8 byte-order mark is dropped and UTF-16 text (by its
// mark) becomes UTF-8; anything else keeps its bytes, as the trace tool wrote them. Raises
// TraceImportError when the file is missing, no regular file or unreadable.
TTraceLines ReadTraceLog(const std::string& fileName);
// The first line holds kTraceLogMarker (case-sensitive, anywhere in the line).
bool IsTraceLog(const TTraceLines& lines);

enum class TTraceImportOutcome {
    Fed,           // every line went to the line queue
    Aborted,       // the cancel flag stopped the feeding
    Empty,         // the file has no line: nothing queued
    NotATraceLog,  // the first line lacks the marker: the raw output was emptied
    Unreadable,    // reading the file failed: Error says why
};

struct TTraceImportResult {
    TTraceImportOutcome Outcome = TTraceImportOutcome::Fed;
    size_t LinesFed = 0;
    std::string Error;
};

// The import's body: the file is read in pieces (kTraceLogPieceBytes); once its first line is read it is checked
// and the raw output emptied, then piece by piece the lines go to the raw output (under
// RawOutputLock) and on to the line queue (FeedLinesToQueue, whose bound paces the reading), until
// the file ends or abort is set; after a cancel no further line reaches either. The two locks are
// never held at once.
TTraceImportResult ImportTraceLog(const std::string& fileName, const std::atomic<bool>& abort);

// One import at a time on its own thread. The owner joins it (WaitFor, or the destructor) before
// the shared analysis state goes, after setting the abort flag it handed in.
class TTraceImportThread {
public:
    // Called on the import thread as its last step, whatever the outcome.
    using FinishedCallback = std::function<void(const TTraceImportResult&)>;

    TTraceImportThread() = default;
    ~TTraceImportThread();
    TTraceImportThread(const TTraceImportThread&) = delete;
    TTraceImportThread& operator=(const TTraceImportThread&) = delete;

    // Joins an earlier import first (it must have been told to stop or be done).
    void Start(std::string fileName, const std::atomic<bool>& abort, FinishedCallback finished);
    void WaitFor();
    bool Running() const { return running_; }

private:
    std::thread thread_;
    std::atomic<bool> running_{false};
};
