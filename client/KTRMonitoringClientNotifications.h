#pragma once

#include <string_view>

// The notifications of the monitoring clients, posted on the main thread with
// the client as object (KTRMonitoringClient.h tells when each is posted).
// Observers need only these names, not the client's own header.
inline constexpr std::string_view KTRMonitoringClientIsReady = "KTRMonitoringClientIsReady";
inline constexpr std::string_view KTRMonitoringClientFailed = "KTRMonitoringClientFailed";
inline constexpr std::string_view KTRMonitoringClientEnteredSleepMode =
    "KTRMonitoringClientEnteredSleepMode";
inline constexpr std::string_view KTRMonitoringClientLostConnection =
    "KTRMonitoringClientLostConnection";
// Posted by the connections window, observed by the application.
inline constexpr std::string_view KTRMonitoringClientShouldDisconnect =
    "KTRMonitoringClientShouldDisconnect";
