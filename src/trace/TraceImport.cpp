#include "trace/TraceImport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Localizer.h"
#include "platform/MemoryStatus.h"
#include "trace/Declaration.h"

namespace {

void AppendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// UTF-16 after its byte-order mark, converted piece by piece: a code unit or a surrogate pair
// split between two reads waits for the next. A lone surrogate becomes U+FFFD, an odd last byte
// is dropped.
class TUtf16ToUtf8 {
public:
    explicit TUtf16ToUtf8(bool bigEndian) : bigEndian_(bigEndian) {}

    void Convert(std::string_view bytes, std::string& out)
    {
        size_t at = 0;
        if (carry_ >= 0 && !bytes.empty()) {
            const char pair[2] = {char(carry_), bytes[0]};
            Unit(UnitAt(pair), out);
            carry_ = -1;
            at = 1;
        }
        for (; at + 1 < bytes.size(); at += 2) Unit(UnitAt(bytes.data() + at), out);
        if (at < bytes.size()) carry_ = uint8_t(bytes[at]);
    }
    void Finish(std::string& out)
    {
        if (high_ != 0) AppendUtf8(out, 0xFFFD);
        high_ = 0;
        carry_ = -1;
    }

private:
    uint32_t UnitAt(const char* two) const
    {
        const auto first = uint8_t(two[0]), second = uint8_t(two[1]);
        return bigEndian_ ? uint32_t(first << 8 | second) : uint32_t(second << 8 | first);
    }
    void Unit(uint32_t code, std::string& out)
    {
        const bool low = code >= 0xDC00 && code < 0xE000;
        if (high_ != 0) {
            const uint32_t high = high_;
            high_ = 0;
            if (low) {
                AppendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (code - 0xDC00));
                return;
            }
            AppendUtf8(out, 0xFFFD);
        }
        if (code >= 0xD800 && code < 0xDC00) {
            high_ = code;
            return;
        }
        AppendUtf8(out, low ? 0xFFFD : code);
    }

    bool bigEndian_;
    int carry_ = -1;     // the first byte of a unit the last read cut
    uint32_t high_ = 0;  // a high surrogate waiting for its low half
};

// A trace log's text in pieces: a UTF-8 byte-order mark is dropped, UTF-16 (by its mark) becomes
// UTF-8, anything else keeps its bytes. The file is never held whole.
class TTraceLogReader {
public:
    explicit TTraceLogReader(const std::string& fileName) : fileName_(fileName)
    {
        fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw Failure(errno);
        struct stat info {};
        if (::fstat(fd_, &info) != 0) throw Failure(errno);
        if (!S_ISREG(info.st_mode)) throw Failure(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    ~TTraceLogReader()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    TTraceLogReader(const TTraceLogReader&) = delete;
    TTraceLogReader& operator=(const TTraceLogReader&) = delete;

    // The next piece of text, empty once the file is read to its end.
    std::string_view Next()
    {
        const size_t got = Fill();
        std::string_view bytes(buffer_.get(), got);
        if (first_) {
            first_ = false;
            SelectEncoding(bytes);
        }
        if (!utf16_) return bytes;
        converted_.clear();
        utf16_->Convert(bytes, converted_);
        if (got == 0) utf16_->Finish(converted_);
        return converted_;
    }

private:
    TraceImportError Failure(int error) const
    {
        return TraceImportError("\"" + fileName_ + "\": " + std::strerror(error));
    }
    // Reads until the piece is full or the file ends, so that a mark is never cut.
    size_t Fill()
    {
        if (!buffer_) buffer_.reset(new char[kTraceLogPieceBytes]);
        size_t got = 0;
        while (got < kTraceLogPieceBytes) {
            const ssize_t n = ::read(fd_, buffer_.get() + got, kTraceLogPieceBytes - got);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw Failure(errno);
            }
            if (n == 0) break;
            got += size_t(n);
        }
        return got;
    }
    void SelectEncoding(std::string_view& bytes)
    {
        if (StartsWith(bytes, "\xEF\xBB\xBF")) {
            bytes.remove_prefix(3);
        } else if (StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF")) {
            utf16_.emplace(bytes[0] == '\xFE');
            bytes.remove_prefix(2);
        }
    }

    std::string fileName_;
    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    bool first_ = true;
    std::optional<TUtf16ToUtf8> utf16_;
    std::string converted_;
};

// The free memory the monitoring windows keep for themselves, and what an import takes: the read
// bytes, the raw output's lines and the parser's copies, about three times the file.
constexpr uint64_t kFreeMemoryKept = 200ull * 1024 * 1024;
constexpr uint64_t kImportMemoryFactor = 3;

// Why the file is not imported at all, or nothing: measured before a byte of it is read.
std::optional<std::string> TooLargeToImport(const std::string& fileName)
{
    struct stat info {};
    if (::stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;  // the read says why
    const uint64_t available = CurrentMemoryStatus().availablePhysical();
    const uint64_t needed = uint64_t(info.st_size) * kImportMemoryFactor;
    if (available == 0 || needed + kFreeMemoryKept <= available) return std::nullopt;
    constexpr uint64_t MiB = 1024 * 1024;
    std::string text = Loc("zu groß für den freien Arbeitsspeicher (der Import braucht etwa %s MiB, frei sind %s MiB)");
    for (const uint64_t value : {needed / MiB, available / MiB}) {
        const size_t at = text.find("%s");
        if (at != std::string::npos) text.replace(at, 2, std::to_string(value));
    }
    return "\"" + fileName + "\": " + text;
}

}  // namespace

// The lines of a log as its pieces are read: each piece's complete lines, and at the file's end
// the text after its last line end.
class TTraceLogLines {
public:
    explicit TTraceLogLines(const std::string& fileName) : reader_(fileName) {}

    // Replaces `lines` by the next piece's lines; false once the file is read to its end.
    bool Next(TTraceLines& lines)
    {
        lines.Clear();
        if (ended_) return false;
        const std::string_view text = reader_.Next();
        if (text.empty()) {
            ended_ = true;
            if (splitter_.HasPending()) lines.Add(splitter_.TakePending());
            return !lines.Empty();
        }
        splitter_.Feed(text, [&](std::string_view line) { lines.Add(line); });
        return true;
    }

private:
    TTraceLogReader reader_;
    TTraceLineSplitter splitter_;
    bool ended_ = false;
};

TTraceLines ReadTraceLog(const std::string& fileName)
{
    TTraceLogLines log(fileName);
    TTraceLines all, piece;
    while (log.Next(piece)) all.Append(piece);
    return all;
}

bool IsTraceLog(const TTraceLines& lines)
{
    return !lines.Empty() && lines[0].find(kTraceLogMarker) != std::string_view::npos;
}

namespace {

// The raw output takes a piece's lines unless the import was cancelled: the cancel empties the
// raw output, and a line added after it would outlive the run.
bool AddToRawOutput(const TTraceLines& piece, const std::atomic<bool>& abort, bool replace)
{
    std::lock_guard<TCriticalSection> lock(RawOutputLock);
    if (replace) RawOutputList->Clear();
    if (abort) return false;
    RawOutputList->Append(piece);
    return true;
}

}  // namespace

TTraceImportResult ImportTraceLog(const std::string& fileName, const std::atomic<bool>& abort)
{
    TTraceImportResult result;
    const auto unreadable = [&](const std::exception& e) {
        result.Outcome = TTraceImportOutcome::Unreadable;
        result.Error = e.what();
        return result;
    };
    if (auto refused = TooLargeToImport(fileName)) {
        result.Outcome = TTraceImportOutcome::Unreadable;
        result.Error = std::move(*refused);
        return result;
    }
    // Piece by piece: each piece's lines go to the raw output and then to the line queue, whose
    // bound holds the reading back while the parser is behind. So reading, splitting and parsing
    // overlap, and the file is never held a second time.
    std::optional<TTraceLogLines> log;
    TTraceLines piece;
    try {
        log.emplace(fileName);
        while (piece.Empty())
            if (!log->Next(piece)) break;
    } catch (const std::exception& e) {
        return unreadable(e);
    }
    if (piece.Empty()) {
        result.Outcome = TTraceImportOutcome::Empty;
        return result;
    }
    if (!IsTraceLog(piece)) {
        std::lock_guard<TCriticalSection> lock(RawOutputLock);
        RawOutputList->Clear();
        result.Outcome = TTraceImportOutcome::NotATraceLog;
        return result;
    }
    bool more = true;
    for (bool first = true; more; first = false) {
        if (!piece.Empty()) {
            if (!AddToRawOutput(piece, abort, first)) break;
            const size_t fed = FeedLinesToQueue(piece, abort);
            result.LinesFed += fed;
            if (fed < piece.Count()) break;
        }
        if (abort) break;
        try {
            more = log->Next(piece);
        } catch (const std::exception& e) {
            return unreadable(e);
        }
    }
    result.Outcome = more ? TTraceImportOutcome::Aborted : TTraceImportOutcome::Fed;
    return result;
}

TTraceImportThread::~TTraceImportThread() { WaitFor(); }

void TTraceImportThread::Start(std::string fileName, const std::atomic<bool>& abort, FinishedCallback finished)
{
    WaitFor();
    running_ = true;
    thread_ = std::thread([this, fileName = std::move(fileName), &abort, finished = std::move(finished)] {
        pthread_setname_np(pthread_self(), "TraceImport");
        TTraceImportResult result;
        try {
            result = ImportTraceLog(fileName, abort);
        } catch (const std::exception& e) {
            // Out of memory for a huge log, for instance: reported like an unreadable file.
            result.Outcome = TTraceImportOutcome::Unreadable;
            result.Error = "\"" + fileName + "\": " + e.what();
        }
        if (finished) finished(result);
        running_ = false;
    });
}

void TTraceImportThread::WaitFor()
{
    if (thread_.joinable()) thread_.join();
}
