#pragma once

#include <optional>

// What a sensor's own hardware states beside its readings, in their physical
// unit: the range it keeps them in or watches them against and, for a fan,
// the speed it drives the fan to. None where the hardware states nothing.
// A family adopts it where its source has such values.
class KTRHardwareLimits {
  public:
    virtual std::optional<double> hardwareMaximum() const = 0;
    virtual std::optional<double> hardwareMinimum() const = 0;
    virtual std::optional<double> hardwareTarget() const { return std::nullopt; }

  protected:
    ~KTRHardwareLimits() = default;
};
