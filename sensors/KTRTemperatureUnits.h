#pragma once

#include <cstdint>
#include <string_view>

enum KTRTemperatureDisplayUnit : int32_t {
    KTRTemperatureUnitCelsius = 0,
    KTRTemperatureUnitFahrenheit = 1,
    KTRTemperatureUnitKelvin = 2,
    KTRTemperatureUnitCelsiusAndFahrenheit = 3,
    KTRTemperatureUnitFahrenheitAndCelsius = 4,
};

// Each is one double-precision step after another, left to right, so that every
// program gets the same bits for the same reading.
double KTRCelsiusToFahrenheit(double celsius);
double KTRCelsiusToKelvin(double celsius);
double KTRFahrenheitToCelsius(double fahrenheit);
double KTRKelvinToCelsius(double kelvin);
double KTRKelvinToFahrenheit(double kelvin);
double KTRFahrenheitToKelvin(double fahrenheit);

// A Celsius temperature in the given display unit (the first unit of the
// combined ones); unknown units leave it unchanged.
double temperatureInDisplayUnit(double celsius, int32_t displayUnit);

// "C", "F" or "K".
std::string_view temperatureUnitLetter(int32_t displayUnit);
