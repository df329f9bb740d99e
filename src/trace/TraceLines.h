#pragma once
// Storage for many trace lines and the one splitter that turns tool output or a log file into them.
// Lines live in large byte chunks with an offset table, so millions of lines cost no allocation
// each; a copy shares the chunks written so far.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TTraceLines {
public:
    // A line longer than this has a chunk of its own, which lists share instead of copying it.
    static constexpr size_t kChunkBytes = size_t(4) << 20;

    explicit TTraceLines(size_t lineCapacity = 0);
    TTraceLines(const TTraceLines& other);
    TTraceLines& operator=(const TTraceLines& other);
    TTraceLines(TTraceLines&& other) noexcept;
    TTraceLines& operator=(TTraceLines&& other) noexcept;

    void Add(std::string_view line);
    // The other list's line after this list's; a line longer than a chunk is shared, not copied.
    void AddFrom(const TTraceLines& other, size_t index);
    // Every line of the other list after this list's, as AddFrom adds them.
    void Append(const TTraceLines& other);
    size_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    // Valid until the list is cleared or destroyed.
    std::string_view operator[](size_t index) const;
    // What keeps the bytes of a line alive after the list lets it go: its chunk, which the list
    // then writes no further.
    std::shared_ptr<const void> LineHolder(size_t index) const;
    // Every line followed by the separator.
    std::string Text(std::string_view separator = "\r\n") const;
    void Clear();
    void Swap(TTraceLines& other) noexcept;
    size_t ByteSize() const { return bytes_; }
    // What the list holds in memory: its chunks' room and their indexes.
    size_t MemoryBytes() const;

private:
    // A chunk holds its lines' bytes and where each ends, so a copy shares both; four bytes of
    // index a line.
    struct Chunk {
        std::unique_ptr<char[]> data;
        size_t size = 0;
        size_t capacity = 0;
        std::vector<uint32_t> ends;
    };

    // Room for a line of this length, in a new chunk when the last one is full or shared.
    char* Reserve(size_t length);
    // Takes a line that has a chunk of its own (one longer than a chunk) by sharing that chunk;
    // false for any other line.
    bool ShareLongLine(const TTraceLines& other, size_t chunk);
    size_t ChunkOf(size_t index) const;

    std::vector<std::shared_ptr<Chunk>> chunks_;
    std::vector<size_t> firstLines_;  // per chunk the index of its first line
    // The chunk of the line read last, so that reading in order finds each chunk at once.
    mutable std::atomic<size_t> lastChunk_{0};
    // Chunks below this index may be shared with a copy and are never written again.
    mutable size_t sealed_ = 0;
    size_t count_ = 0;
    size_t bytes_ = 0;
};

// Bytes to lines: every CR and every LF ends a line, but an LF right after a CR belongs to that
// CR's line end, also when a read ends with the CR and the next begins with the LF. So CR LF, CR
// and LF each end one line, CR CR LF is a line and an empty line, and blank lines survive in
// every form; a line may span any number of reads.
class TTraceLineSplitter {
public:
    template <class OnLine>
    void Feed(std::string_view bytes, OnLine&& onLine)
    {
        size_t from = 0;
        if (afterCR_ && !bytes.empty()) {
            afterCR_ = false;
            if (bytes[0] == '\n') from = 1;
        }
        while (from < bytes.size()) {
            const size_t end = NextLineEnd(bytes, from);
            if (end == bytes.npos) {
                pending_.append(bytes.substr(from));
                return;
            }
            std::string_view line = bytes.substr(from, end - from);
            if (!pending_.empty()) {
                pending_.append(line);
                line = pending_;
            }
            onLine(line);
            ReleasePending();
            from = end + 1;
            if (bytes[end] == '\r') {
                if (from == bytes.size()) afterCR_ = true;
                else if (bytes[from] == '\n') ++from;
            }
        }
    }
    // Text after the last line end.
    bool HasPending() const { return !pending_.empty(); }
    std::string TakePending();

private:
    // The first CR or LF at or after `from`.
    static size_t NextLineEnd(std::string_view bytes, size_t from);
    // Empties the pending text; the room a huge line needed is given back.
    void ReleasePending();

    std::string pending_;
    bool afterCR_ = false;
};

// A whole text (a log file's content) as lines; a last line without terminator is kept.
TTraceLines SplitTraceLines(std::string_view bytes);
