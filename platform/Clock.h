#pragma once

#include <chrono>
#include <memory>

namespace ondara::platform {

// The time source of every Part that reasons about seconds. Tests install a
// ManualClock so that nothing ever sleeps for real.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds on a monotonic scale (only differences mean anything).
    virtual double now() const = 0;
    // The calendar time, for dates shown to people.
    virtual std::chrono::system_clock::time_point wallTime() const = 0;
};

class SystemClock final : public Clock {
public:
    double now() const override;
    std::chrono::system_clock::time_point wallTime() const override;
};

// A clock whose source can be replaced later (tests swap in a ManualClock after
// the machine's entries have taken their handle on it).
class SwitchableClock final : public Clock {
public:
    explicit SwitchableClock(std::shared_ptr<Clock> target) : target_(std::move(target)) {}
    double now() const override { return target_->now(); }
    std::chrono::system_clock::time_point wallTime() const override { return target_->wallTime(); }
    void setTarget(std::shared_ptr<Clock> target) { target_ = std::move(target); }

private:
    std::shared_ptr<Clock> target_;
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 1000.0,
                         std::chrono::system_clock::time_point wallStart =
                             std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)))
        : now_(start), wallStart_(wallStart), start_(start) {}

    double now() const override { return now_; }
    std::chrono::system_clock::time_point wallTime() const override {
        return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                std::chrono::duration<double>(now_ - start_));
    }
    void advance(double seconds) { now_ += seconds; }
    void set(double seconds) { now_ = seconds; }

private:
    double now_;
    std::chrono::system_clock::time_point wallStart_;
    double start_;
};

} // namespace ondara::platform
