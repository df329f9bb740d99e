/*
 * Stores lines as bytes packed end to end in large chunks and cuts incoming bytes into such lines.
 * Reserve finds room in the last chunk, then Add copies the bytes there and records where they
 * end; reading goes the other way, from a line index through ChunkOf to a chunk and from its end
 * offsets to a view. Copies, LineHolder and ShareLongLine share chunks between owners, and sealed_
 * keeps the sharing sound: a chunk below it takes no more bytes. The splitter holds an unfinished
 * line between reads, so its last text is taken with TakePending after the final Feed.
 */
#include "trace/TraceLines.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {
constexpr size_t kChunkBytes = TTraceLines::kChunkBytes;
}

TTraceLines::TTraceLines(size_t) {}

TTraceLines::TTraceLines(const TTraceLines& other)
    : chunks_(other.chunks_), firstLines_(other.firstLines_), count_(other.count_), bytes_(other.bytes_)
{
    // Seals the source as well, because both lists would otherwise append into the free room of
    // the same last chunk. Copying therefore writes to the source's sealed_.
    sealed_ = other.sealed_ = chunks_.size();
}

TTraceLines& TTraceLines::operator=(const TTraceLines& other)
{
    if (this != &other) {
        TTraceLines copy(other);
        Swap(copy);
    }
    return *this;
}

TTraceLines::TTraceLines(TTraceLines&& other) noexcept { Swap(other); }

TTraceLines& TTraceLines::operator=(TTraceLines&& other) noexcept
{
    Swap(other);
    return *this;
}

void TTraceLines::Swap(TTraceLines& other) noexcept
{
    chunks_.swap(other.chunks_);
    firstLines_.swap(other.firstLines_);
    const size_t last = lastChunk_.load(std::memory_order_relaxed);
    lastChunk_.store(other.lastChunk_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    other.lastChunk_.store(last, std::memory_order_relaxed);
    std::swap(sealed_, other.sealed_);
    std::swap(count_, other.count_);
    std::swap(bytes_, other.bytes_);
}

char* TTraceLines::Reserve(size_t length)
{
    // Ends are stored as 32-bit offsets, so a longer line could not be indexed.
    if (length > UINT32_MAX) throw std::length_error("trace line too long");
    // A line longer than a chunk gets a chunk of its own, which other lists can share whole.
    if (chunks_.size() <= sealed_ || chunks_.back()->capacity > kChunkBytes ||
        chunks_.back()->capacity - chunks_.back()->size < length) {
        if (chunks_.size() > sealed_) chunks_.back()->ends.shrink_to_fit();  // full: its index is final
        auto fresh = std::make_shared<Chunk>();
        fresh->capacity = std::max(kChunkBytes, length);
        fresh->data.reset(new char[fresh->capacity]);
        chunks_.push_back(std::move(fresh));
        firstLines_.push_back(count_);
    }
    Chunk& last = *chunks_.back();
    char* at = last.data.get() + last.size;
    last.size += length;
    return at;
}

void TTraceLines::Add(std::string_view line)
{
    char* at = Reserve(line.size());
    if (!line.empty()) std::memcpy(at, line.data(), line.size());
    Chunk& last = *chunks_.back();
    last.ends.push_back(static_cast<uint32_t>(last.size));
    ++count_;
    bytes_ += line.size();
}

size_t TTraceLines::MemoryBytes() const
{
    size_t bytes = firstLines_.capacity() * sizeof(size_t) + chunks_.capacity() * sizeof(chunks_[0]);
    for (const auto& chunk : chunks_) bytes += sizeof(Chunk) + chunk->capacity + chunk->ends.capacity() * sizeof(uint32_t);
    return bytes;
}

bool TTraceLines::ShareLongLine(const TTraceLines& other, size_t chunk)
{
    const std::shared_ptr<Chunk>& c = other.chunks_[chunk];
    if (c->capacity <= kChunkBytes || c->ends.size() != 1) return false;
    // Neither list writes into a shared chunk again.
    other.sealed_ = std::max(other.sealed_, chunk + 1);
    chunks_.push_back(c);
    firstLines_.push_back(count_);
    // Seals this list up to the shared chunk, so the next Add opens a new chunk even if an earlier
    // one had room.
    sealed_ = chunks_.size();
    ++count_;
    bytes_ += c->ends[0];
    return true;
}

std::shared_ptr<const void> TTraceLines::LineHolder(size_t index) const
{
    if (index >= count_) throw std::out_of_range("trace line index out of range");
    const size_t chunk = ChunkOf(index);
    // Sealing also keeps Clear from reusing the chunk, which would overwrite bytes the holder
    // still needs.
    sealed_ = std::max(sealed_, chunk + 1);
    return chunks_[chunk];
}

void TTraceLines::AddFrom(const TTraceLines& other, size_t index)
{
    if (!ShareLongLine(other, other.ChunkOf(index))) Add(other[index]);
}

void TTraceLines::Append(const TTraceLines& other)
{
    for (size_t chunk = 0; chunk < other.chunks_.size(); ++chunk) {
        if (ShareLongLine(other, chunk)) continue;
        const Chunk& c = *other.chunks_[chunk];
        uint32_t begin = 0;
        for (const uint32_t end : c.ends) {
            Add(std::string_view(c.data.get() + begin, end - begin));
            begin = end;
        }
    }
}

size_t TTraceLines::ChunkOf(size_t index) const
{
    const size_t hint = lastChunk_.load(std::memory_order_relaxed);
    // Tries the hinted chunk and the one after it, enough for reading in order. Both are checked
    // against firstLines_, so a stale hint costs only the search below.
    for (size_t chunk = hint; chunk < hint + 2 && chunk < firstLines_.size(); ++chunk) {
        if (firstLines_[chunk] <= index && (chunk + 1 == firstLines_.size() || index < firstLines_[chunk + 1])) {
            if (chunk != hint) lastChunk_.store(chunk, std::memory_order_relaxed);
            return chunk;
        }
    }
    // Finds the last chunk starting at or before the index: with starts 0, 100 and 250, index 120
    // stops at 250 and steps back to chunk 1. Equal starts, left when a long line follows the
    // empty chunk kept by Clear, resolve to the later chunk, which holds the line.
    const size_t chunk = size_t(std::upper_bound(firstLines_.begin(), firstLines_.end(), index) - firstLines_.begin()) - 1;
    lastChunk_.store(chunk, std::memory_order_relaxed);
    return chunk;
}

std::string_view TTraceLines::operator[](size_t index) const
{
    if (index >= count_) throw std::out_of_range("trace line index out of range");
    const size_t chunk = ChunkOf(index);
    const Chunk& c = *chunks_[chunk];
    const size_t at = index - firstLines_[chunk];
    const uint32_t begin = at == 0 ? 0 : c.ends[at - 1];
    const uint32_t end = c.ends[at];
    if (end == begin) return {};
    return {c.data.get() + begin, end - begin};
}

std::string TTraceLines::Text(std::string_view separator) const
{
    std::string text;
    text.reserve(bytes_ + count_ * separator.size());
    for (size_t i = 0; i < count_; ++i) {
        text.append((*this)[i]);
        text.append(separator);
    }
    return text;
}

void TTraceLines::Clear()
{
    firstLines_.clear();
    count_ = 0;
    bytes_ = 0;
    lastChunk_.store(0, std::memory_order_relaxed);
    // Keep one unshared chunk for the next lines; a queue that fills and drains all day then
    // does not allocate again.
    std::shared_ptr<Chunk> keep;
    // Tested before sealed_ is reset: a sealed chunk may still be read through a copy or a
    // LineHolder. A long line's chunk is dropped rather than kept.
    if (chunks_.size() > sealed_ && chunks_.back()->capacity == kChunkBytes) keep = std::move(chunks_.back());
    chunks_.clear();
    sealed_ = 0;
    if (keep) {
        keep->size = 0;
        keep->ends.clear();
        chunks_.push_back(std::move(keep));
        firstLines_.push_back(0);
    }
}

size_t TTraceLineSplitter::NextLineEnd(std::string_view bytes, size_t from)
{
    // LF ends nearly every line; a CR is looked for only in the stretch before it.
    const char* begin = bytes.data() + from;
    const size_t rest = bytes.size() - from;
    const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', rest));
    const size_t span = lf ? size_t(lf - begin) : rest;
    // A CR before the LF wins: in "ab\r\ncd" the LF is at 3 and the CR at 2, so 2 is returned and
    // Feed steps over the LF.
    if (const auto* cr = static_cast<const char*>(std::memchr(begin, '\r', span))) return from + size_t(cr - begin);
    return lf ? from + span : std::string_view::npos;
}

// Feed calls this only after onLine returns, since the line handed out may be a view of pending_.
void TTraceLineSplitter::ReleasePending()
{
    if (pending_.capacity() > kChunkBytes)
        std::string().swap(pending_);
    else
        pending_.clear();
}

std::string TTraceLineSplitter::TakePending()
{
    std::string text;
    text.swap(pending_);
    return text;
}

TTraceLines SplitTraceLines(std::string_view bytes)
{
    TTraceLines lines;
    TTraceLineSplitter splitter;
    splitter.Feed(bytes, [&](std::string_view line) { lines.Add(line); });
    // The text "a\nb" leaves b pending and adds it here; "a\n" leaves nothing, so no empty line
    // follows.
    if (splitter.HasPending()) lines.Add(splitter.TakePending());
    return lines;
}
