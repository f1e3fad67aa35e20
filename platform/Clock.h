#pragma once

#include <chrono>
#include <memory>

namespace ondara::platform {

// The time source of everything that reasons about seconds (cache lifetimes,
// refresh intervals, dates). Tests hand a ManualClock to the platform they
// make, so that nothing ever sleeps for real.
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

// The system's time of the moment it was made, standing still: for a run
// that shows one snapshot (`ondara`), in which a reading taken once stays the
// reading however long the run takes, and no request asks the system for
// the time.
class SnapshotClock final : public Clock {
  public:
    SnapshotClock() : now_(SystemClock().now()), wallTime_(SystemClock().wallTime()) {}
    double now() const override { return now_; }
    std::chrono::system_clock::time_point wallTime() const override { return wallTime_; }

  private:
    double now_;
    std::chrono::system_clock::time_point wallTime_;
};

class ManualClock final : public Clock {
  public:
    explicit ManualClock(double start = 1000.0, std::chrono::system_clock::time_point wallStart =
                                                    std::chrono::system_clock::time_point(
                                                        std::chrono::seconds(1767225600)))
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
