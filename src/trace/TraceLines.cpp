#include "trace/TraceLines.h"

#include <cstring>
#include <stdexcept>

namespace {
constexpr size_t kChunkBytes = size_t(4) << 20;
}

TTraceLines::TTraceLines(size_t lineCapacity) : capacity_(lineCapacity) { lines_.reserve(lineCapacity); }

TTraceLines::TTraceLines(const TTraceLines& other)
    : chunks_(other.chunks_), lines_(other.lines_), capacity_(other.capacity_), bytes_(other.bytes_)
{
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
    lines_.swap(other.lines_);
    std::swap(sealed_, other.sealed_);
    std::swap(capacity_, other.capacity_);
    std::swap(bytes_, other.bytes_);
}

char* TTraceLines::Reserve(size_t length, uint32_t& chunk, uint32_t& offset)
{
    if (length > UINT32_MAX) throw std::length_error("trace line too long");
    if (chunks_.size() <= sealed_ || chunks_.back()->capacity - chunks_.back()->size < length) {
        auto fresh = std::make_shared<Chunk>();
        fresh->capacity = std::max(kChunkBytes, length);
        fresh->data.reset(new char[fresh->capacity]);
        chunks_.push_back(std::move(fresh));
    }
    Chunk& last = *chunks_.back();
    chunk = static_cast<uint32_t>(chunks_.size() - 1);
    offset = static_cast<uint32_t>(last.size);
    last.size += length;
    return last.data.get() + offset;
}

void TTraceLines::Add(std::string_view line)
{
    LineRef ref{0, 0, static_cast<uint32_t>(line.size())};
    if (!line.empty()) std::memcpy(Reserve(line.size(), ref.chunk, ref.offset), line.data(), line.size());
    else if (!chunks_.empty()) ref.chunk = static_cast<uint32_t>(chunks_.size() - 1);
    lines_.push_back(ref);
    bytes_ += line.size();
}

std::string_view TTraceLines::operator[](size_t index) const
{
    const LineRef& ref = lines_.at(index);
    if (ref.length == 0) return {};
    return {chunks_[ref.chunk]->data.get() + ref.offset, ref.length};
}

std::string TTraceLines::Text(std::string_view separator) const
{
    std::string text;
    text.reserve(bytes_ + lines_.size() * separator.size());
    for (size_t i = 0; i < lines_.size(); ++i) {
        text.append((*this)[i]);
        text.append(separator);
    }
    return text;
}

void TTraceLines::Clear()
{
    lines_.clear();
    bytes_ = 0;
    // Keep one unshared chunk for the next lines; a queue that fills and drains all day then
    // does not allocate again.
    std::shared_ptr<Chunk> keep;
    if (chunks_.size() > sealed_ && chunks_.back()->capacity == kChunkBytes) keep = std::move(chunks_.back());
    chunks_.clear();
    sealed_ = 0;
    if (keep) {
        keep->size = 0;
        chunks_.push_back(std::move(keep));
    }
    if (lines_.capacity() < capacity_) lines_.reserve(capacity_);
}

size_t TTraceLineSplitter::NextLineEnd(std::string_view bytes, size_t from)
{
    // LF ends nearly every line; a CR is looked for only in the stretch before it.
    const char* begin = bytes.data() + from;
    const size_t rest = bytes.size() - from;
    const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', rest));
    const size_t span = lf ? size_t(lf - begin) : rest;
    if (const auto* cr = static_cast<const char*>(std::memchr(begin, '\r', span))) return from + size_t(cr - begin);
    return lf ? from + span : std::string_view::npos;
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
    if (splitter.HasPending()) lines.Add(splitter.TakePending());
    return lines;
}
