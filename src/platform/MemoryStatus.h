#pragma once
// Free physical memory, read from /proc/meminfo (MemAvailable), behind an interface tests replace.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class MemoryStatus {
public:
    virtual ~MemoryStatus() = default;
    // Bytes of physical memory available to new work; 0 when it cannot be read.
    virtual uint64_t availablePhysical() const = 0;
    // Bytes of physical memory in all; 0 when it cannot be read.
    virtual uint64_t totalPhysical() const = 0;
};

class ProcMemoryStatus : public MemoryStatus {
public:
    explicit ProcMemoryStatus(std::string path = "/proc/meminfo") : path_(std::move(path)) {}
    uint64_t availablePhysical() const override;
    uint64_t totalPhysical() const override;

private:
    std::string path_;
};

class FixedMemoryStatus : public MemoryStatus {
public:
    explicit FixedMemoryStatus(uint64_t available, uint64_t total = 0) : available_(available), total_(total) {}
    uint64_t availablePhysical() const override { return available_; }
    uint64_t totalPhysical() const override { return total_; }

private:
    uint64_t available_;
    uint64_t total_;
};

// One field of meminfo text in bytes ("MemAvailable:  123 kB"); nullopt when absent.
std::optional<uint64_t> ParseMeminfoField(const std::string& text, const std::string& field);
// MemAvailable, or on old kernels without it MemFree + Buffers + Cached.
std::optional<uint64_t> ParseMeminfoAvailable(const std::string& text);

MemoryStatus& CurrentMemoryStatus();
// nullptr goes back to /proc/meminfo.
void SetMemoryStatus(std::shared_ptr<MemoryStatus> status);
