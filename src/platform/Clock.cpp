/*
 * Reads wall time and monotonic ticks from the operating system, and holds the one clock that the
 * global time functions go through. The mutex guards creating and replacing it.
 */
#include "platform/Clock.h"

#include "platform/Variant.h"

#include <ctime>
#include <mutex>

double SystemClock::now() const
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    tm local{};
    ::localtime_r(&secs, &local);
    // tm counts years from 1900 and months from 0; nanoseconds are cut, so 1999999 becomes 1 ms.
    return encodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

uint32_t SystemClock::tickCount() const
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, so the count wraps after about 49.7 days.
    return static_cast<uint32_t>(ms);
}

void ManualClock::advance(uint32_t milliseconds)
{
    ticks_ = ticks_.load() + milliseconds;
    // Wall time is in days: 43200000 ms adds 0.5.
    now_ = now_.load() + milliseconds / 86400000.0;
}

namespace {
std::mutex clockMutex;
std::shared_ptr<Clock> currentClock;
} // namespace

Clock& CurrentClock()
{
    std::lock_guard lock(clockMutex);
    if (!currentClock)
        currentClock = std::make_shared<SystemClock>();
    return *currentClock;
}

void SetClock(std::shared_ptr<Clock> clock)
{
    std::lock_guard lock(clockMutex);
    currentClock = std::move(clock);
}
