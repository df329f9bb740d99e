#pragma once
// The parent's ends of a child process's standard streams. Each stream owns its descriptor and
// closes it when destroyed; closing the input end is how the child sees the end of its input.
#include <cstdint>
#include <stdexcept>

class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EPipeError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EPipeSeek : public EPipeError {
public:
    using EPipeError::EPipeError;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class THandleStream {
public:
    explicit THandleStream(int handle) : FHandle(handle) {}
    virtual ~THandleStream();
    THandleStream(const THandleStream&) = delete;
    THandleStream& operator=(const THandleStream&) = delete;

    int Handle() const { return FHandle; }
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

protected:
    int FHandle;
};

// Reads what the child writes to its standard output or error.
class TInputPipeStream : public THandleStream {
public:
    using THandleStream::THandleStream;

    // Blocks until bytes arrive or every writing end is closed, also on a descriptor someone made
    // non-blocking; 0 means the end of the output. A failed read raises EPipeError: a caller that
    // took it for the end would report a tool that broke off as one that finished.
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    // Forward only, by reading and discarding; seek 0 from the current position tells the bytes read so far.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    uint32_t NumBytesAvailable() const;

private:
    void Discard(int64_t count);
    void WaitUntilReadable() const;

    int64_t FPos = 0;
};

// Writes into the child's standard input.
class TOutputPipeStream : public THandleStream {
public:
    using THandleStream::THandleStream;

    int64_t Read(void* buffer, int64_t count) override;
    // Returns the bytes written; a closed reading end gives a short count instead of a signal.
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
};
