#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sensors/KTRSensor.h"
#include "sensors/KTRTemperatureUnits.h"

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

// What the command line asks for.
struct OndaraOptions {
    enum class Mode { Default, List, Header, Value };
    int32_t displayUnit = KTRTemperatureUnitCelsius;
    Mode mode = Mode::Default;
    bool showLabels = false;
    bool skipSMART = false;
};

// The options of a command line (without the program name); none after an
// argument error, whose message and the usage text then are on `err`.
std::optional<OndaraOptions> parseOndaraArguments(const std::vector<std::string>& arguments,
                                                  std::string& err);
std::optional<OndaraOptions> parseOndaraArguments(const std::vector<std::string>& arguments,
                                                  std::ostream& err);

// One run of `ondara` over the registered sensor families with accepted
// options; `dateText` supplies the value mode's time stamp. What it prints is
// appended to `out` and `err`: the program itself never touches the
// streams library, whose start-up (locales) would cost every run.
int runOndara(const OndaraOptions& options, std::string& out, std::string& err,
              const std::function<std::string()>& dateText = currentDateText);
// The same over sensors already gathered (sensorsInDisplayOrder), which the
// caller keeps.
int runOndara(const OndaraOptions& options, const KTRSensorList& sensors, std::string& out,
              std::string& err, const std::function<std::string()>& dateText = currentDateText);
int runOndara(const OndaraOptions& options, std::ostream& out, std::ostream& err,
              const std::function<std::string()>& dateText = currentDateText);
// The same from a command line: an argument error ends it with status 1
// before any sensor is asked for.
int runOndara(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
              const std::function<std::string()>& dateText = currentDateText);

// What `ondara --version` prints: the name and short version of the tool's
// information property list on one line ("Ondara Command-Line Edition 4.98");
// none when the list does not give both.
std::optional<std::string> versionText(std::string_view infoPropertyList);

} // namespace ondara::cli
