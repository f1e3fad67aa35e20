#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "presentation/StyledText.h"

// What the menu's commands do.
enum class MenuAction {
    none,    // a reading: no action
    heading, // the name of the computer whose readings follow: no action
    separator,
    updateReadings,
    toggleLoginItem,
    openRemoteConnectPanel,
    openRemoteConnectionWindow,
    showHistory, // opens the history window of the full edition's stand-in
    launchFullEdition,
    quit,
};

struct MenuItem {
    MenuAction action = MenuAction::none;
    std::string title;
    // The reading items' titles with the menu-bar font; empty for the others.
    ondara::StyledText styledTitle;
    bool checked = false;
};

// One position of the title as the title shows it, for front ends that show
// each reading on its own (one tray icon per reading) or colour an icon.
struct TitleReading {
    std::string shortName;
    // The reading's text ("48C"); empty when the position has no value.
    std::string text;
    // The colour in force for this position (black with colours off).
    ondara::Color color = ondara::Color::black();
    bool hasValue = false;
    bool isTemperature = false;
    // The reading was outside an enabled limit at the last alert check.
    bool alert = false;
};

// The status item and its menu as the application composes them; the front
// end draws them. `menuGeneration` counts the menus built, so that a front
// end replaces its menu only when a new one was built and otherwise just
// retitles the items.
struct StatusItem {
    ondara::StyledText title;
    // The title's positions one by one (empty while the title is a notice
    // such as the wait text, or shows the icon).
    std::vector<TitleReading> titleReadings;
    bool titleUsesColor = false;
    bool showsIcon = false;
    std::string menuTitle = "UNTITLED";
    std::vector<MenuItem> menu;
    bool hasMenu = false;
    uint64_t menuGeneration = 0;
};
