#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "sensors/KTRSensor.h"

namespace ondara::cli {

// Exit statuses of `ondara`.
inline constexpr int kStatusOK = 0;
inline constexpr int kStatusArgumentError = 1;
inline constexpr int kStatusNoSensors = 2;

// The current date and time in the platform's default textual form,
// "2013-05-06 12:03:27 +0000", in the local time zone.
std::string currentDateText();

// The sensors `ondara` shows, in the order it shows them: every registered
// family's sensors (without the S.M.A.R.T. family when `skipSMART`), sorted by
// quantity type and location.
KTRSensorList sensorsInDisplayOrder(bool skipSMART);

// One run of `ondara` over the registered sensor families. `arguments` excludes
// the program name; `dateText` supplies the value mode's time stamp.
int runOndara(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
              const std::function<std::string()>& dateText = currentDateText);

} // namespace ondara::cli
