#include "trace/TraceImport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Localizer.h"
#include "platform/MemoryStatus.h"
#include "trace/Declaration.h"

namespace {

std::string ReadWholeFile(const std::string& fileName)
{
    const auto fail = [&](int error) {
        return TraceImportError("\"" + fileName + "\": " + std::strerror(error));
    };
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw fail(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw fail(errno);
    if (!S_ISREG(info.st_mode)) throw fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    std::string bytes;
    bytes.reserve(size_t(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw fail(errno);
        }
        if (got == 0) break;
        bytes.append(buffer, size_t(got));
    }
    return bytes;
}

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

// UTF-16 after its byte-order mark; a lone surrogate becomes U+FFFD, an odd last byte is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian)
{
    std::string out;
    out.reserve(bytes.size() / 2 + bytes.size() / 8);
    const auto unit = [&](size_t at) {
        const auto hi = uint8_t(bytes[bigEndian ? at : at + 1]), lo = uint8_t(bytes[bigEndian ? at + 1 : at]);
        return uint32_t(hi << 8 | lo);
    };
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t code = unit(i);
        if (code >= 0xD800 && code < 0xDC00 && i + 3 < bytes.size()) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                code = 0xFFFD;
            }
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        AppendUtf8(out, code);
    }
    return out;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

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

std::string DecodeTraceLogBytes(std::string bytes)
{
    if (StartsWith(bytes, "\xEF\xBB\xBF")) return std::move(bytes.erase(0, 3));  // no second copy of the file
    if (StartsWith(bytes, "\xFF\xFE")) return Utf16ToUtf8(std::string_view(bytes).substr(2), false);
    if (StartsWith(bytes, "\xFE\xFF")) return Utf16ToUtf8(std::string_view(bytes).substr(2), true);
    return bytes;
}

TTraceLines ReadTraceLog(const std::string& fileName)
{
    return SplitTraceLines(DecodeTraceLogBytes(ReadWholeFile(fileName)));
}

bool IsTraceLog(const TTraceLines& lines)
{
    return !lines.Empty() && lines[0].find(kTraceLogMarker) != std::string_view::npos;
}

TTraceImportResult ImportTraceLog(const std::string& fileName, const std::atomic<bool>& abort)
{
    TTraceImportResult result;
    if (auto refused = TooLargeToImport(fileName)) {
        result.Outcome = TTraceImportOutcome::Unreadable;
        result.Error = std::move(*refused);
        return result;
    }
    TTraceLines lines;
    {
        std::unique_lock<TCriticalSection> lock(RawOutputLock);
        try {
            lines = ReadTraceLog(fileName);
        } catch (const std::exception& e) {
            result.Outcome = TTraceImportOutcome::Unreadable;
            result.Error = e.what();
            return result;
        }
        if (lines.Empty()) {
            result.Outcome = TTraceImportOutcome::Empty;
            return result;
        }
        if (!IsTraceLog(lines)) {
            RawOutputList->Clear();
            result.Outcome = TTraceImportOutcome::NotATraceLog;
            return result;
        }
        // The raw output shares the loaded text with the feeding copy instead of doubling it.
        *RawOutputList = lines;
    }
    result.LinesFed = FeedLinesToQueue(lines, abort);
    result.Outcome = result.LinesFed < lines.Count() ? TTraceImportOutcome::Aborted : TTraceImportOutcome::Fed;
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
