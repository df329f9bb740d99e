/*
 * Reads memory sizes in bytes from a text in the style of /proc/meminfo. ProcMemoryStatus reads
 * its file anew on each call and passes the text to the parsers; CurrentMemoryStatus creates such
 * a reader unless SetMemoryStatus has supplied another source.
 */
#include "platform/MemoryStatus.h"

#include <fstream>
#include <mutex>
#include <sstream>

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

std::optional<uint64_t> ParseMeminfoField(const std::string& text, const std::string& field)
{
    std::istringstream in(text);
    std::string line;
    const std::string head = field + ":";
    while (std::getline(in, line)) {
        // The name must start the line and be followed by a colon, so "Cached" does not match
        // "SwapCached:". The first matching line decides the result.
        if (line.compare(0, head.size(), head) != 0)
            continue;
        std::istringstream rest(line.substr(head.size()));
        uint64_t value = 0;
        std::string unit;
        if (!(rest >> value))
            return std::nullopt;
        rest >> unit;
        // "MemFree: 100 kB" gives 102400. A number without a unit is taken as bytes, and any other
        // unit gives no value.
        if (unit == "kB")
            return value * 1024u;
        if (unit.empty())
            return value;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<uint64_t> ParseMeminfoAvailable(const std::string& text)
{
    if (auto available = ParseMeminfoField(text, "MemAvailable"))
        return available;
    auto free = ParseMeminfoField(text, "MemFree");
    if (!free)
        return std::nullopt;
    // Estimate for texts without MemAvailable: 100 kB free, 20 kB buffers and 30 kB cached give
    // 153600 bytes. Missing buffers or cache count as 0, but MemFree is required.
    return *free + ParseMeminfoField(text, "Buffers").value_or(0) + ParseMeminfoField(text, "Cached").value_or(0);
}

uint64_t ProcMemoryStatus::availablePhysical() const
{
    // 0 stands for unknown: an unreadable file yields an empty text and so no field.
    return ParseMeminfoAvailable(readFile(path_)).value_or(0);
}

uint64_t ProcMemoryStatus::totalPhysical() const
{
    return ParseMeminfoField(readFile(path_), "MemTotal").value_or(0);
}

namespace {
std::mutex statusMutex;
std::shared_ptr<MemoryStatus> currentStatus;
} // namespace

MemoryStatus& CurrentMemoryStatus()
{
    std::lock_guard lock(statusMutex);
    if (!currentStatus)
        currentStatus = std::make_shared<ProcMemoryStatus>();
    return *currentStatus;
}

void SetMemoryStatus(std::shared_ptr<MemoryStatus> status)
{
    std::lock_guard lock(statusMutex);
    currentStatus = std::move(status);
}
