#pragma once
// Wall time and the millisecond tick counter, behind an interface so tests can drive time.
// The tick counter wraps at 2^32 as GetTickCount did: subtract ticks with TicksBetween.
#include <atomic>
#include <cstdint>
#include <memory>

class Clock {
public:
    virtual ~Clock() = default;
    // Local date and time as days since 1899-12-30 (the value cell's date-time).
    virtual double now() const = 0;
    // Milliseconds since an arbitrary start, modulo 2^32.
    virtual uint32_t tickCount() const = 0;
};

class SystemClock : public Clock {
public:
    double now() const override;
    uint32_t tickCount() const override;
};

// A clock that only moves when told to.
class ManualClock : public Clock {
public:
    explicit ManualClock(double now = 0.0, uint32_t ticks = 0) : now_(now), ticks_(ticks) {}
    double now() const override { return now_.load(); }
    uint32_t tickCount() const override { return ticks_.load(); }
    void setNow(double days) { now_ = days; }
    void setTicks(uint32_t ticks) { ticks_ = ticks; }
    // Moves both the tick counter (wrapping) and the wall time.
    void advance(uint32_t milliseconds);

private:
    std::atomic<double> now_;
    std::atomic<uint32_t> ticks_;
};

// Milliseconds from one tick reading to a later one, right across a wrap-around.
inline uint32_t TicksBetween(uint32_t earlier, uint32_t later) { return later - earlier; }

Clock& CurrentClock();
// nullptr goes back to the system clock.
void SetClock(std::shared_ptr<Clock> clock);
inline double Now() { return CurrentClock().now(); }
inline uint32_t GetTickCount() { return CurrentClock().tickCount(); }
