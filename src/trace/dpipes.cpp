/*
 * Moves bytes through the pipe ends that the parent holds. Reading retries interrupted calls,
 * waits when the descriptor has nothing yet and adds each result to FPos, which is what Seek
 * measures against. Since a pipe cannot be repositioned, a forward seek goes through Discard,
 * which calls Read until the distance is used up. Writing loops over partial writes and reports
 * how far it got.
 */
#include "trace/dpipes.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <system_error>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

THandleStream::~THandleStream()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

namespace {

[[noreturn]] void RaiseReadError(int error)
{
    throw EPipeError("Pipe read error: " + std::generic_category().message(error));
}

}  // namespace

int64_t TInputPipeStream::Read(void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    for (;;) {
        const ssize_t got = ::read(FHandle, buffer, static_cast<size_t>(count));
        if (got >= 0) {
            FPos += got;
            return got;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            WaitUntilReadable();
        else if (errno != EINTR)
            RaiseReadError(errno);
    }
}

void TInputPipeStream::WaitUntilReadable() const
{
    // A hang-up is reported without being asked for, so a closing writer also ends this wait; the
    // next read then returns 0.
    pollfd ready{FHandle, POLLIN, 0};
    while (::poll(&ready, 1, -1) < 0)
        if (errno != EINTR)
            RaiseReadError(errno);
}

int64_t TInputPipeStream::Write(const void*, int64_t)
{
    throw EStreamError("Cannot write to this stream, not implemented");
}

void TInputPipeStream::Discard(int64_t count)
{
    constexpr int64_t block = 32768;
    std::vector<char> buffer(static_cast<size_t>(std::min(count, block)));
    while (count > 0) {
        // If each read fills its request, 70000 bytes go as 32768, 32768 and 4464. An early end
        // throws, with FPos already advanced.
        const int64_t want = std::min(count, block);
        const int64_t got = Read(buffer.data(), want);
        if (got <= 0)
            throw EStreamError("Stream read error");
        count -= got;
    }
}

int64_t TInputPipeStream::Seek(int64_t offset, TSeekOrigin origin)
{
    if (origin == TSeekOrigin::soEnd)
        throw EPipeSeek("Cannot seek on pipes");
    // At FPos 40, offset 100 from the beginning leaves 60 to skip; offset 10 gives -30 and is
    // refused.
    const int64_t distance = origin == TSeekOrigin::soBeginning ? offset - FPos : offset;
    if (distance < 0)
        throw EPipeSeek("Cannot seek on pipes");
    if (distance > 0)
        Discard(distance);
    return FPos;
}

uint32_t TInputPipeStream::NumBytesAvailable() const
{
    int available = 0;
    if (::ioctl(FHandle, FIONREAD, &available) != 0 || available < 0)
        return 0;
    return static_cast<uint32_t>(available);
}

int64_t TOutputPipeStream::Read(void*, int64_t)
{
    throw EStreamError("Cannot read from this stream, not implemented");
}

int64_t TOutputPipeStream::Write(const void* buffer, int64_t count)
{
    const char* data = static_cast<const char*>(buffer);
    int64_t written = 0;
    while (written < count) {
        const ssize_t put = ::write(FHandle, data + written, static_cast<size_t>(count - written));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        written += put;
    }
    return written;
}

int64_t TOutputPipeStream::Seek(int64_t, TSeekOrigin)
{
    throw EStreamError("Invalid seek in TProcess");
}
