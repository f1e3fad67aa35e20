#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "presentation/StyledText.h"

// What the menu's commands do.
enum class MenuAction {
    none, // a reading: no action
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

// The status item and its menu as the application composes them; the front
// end draws them. `menuGeneration` counts the menus built, so that a front
// end replaces its menu only when a new one was built and otherwise just
// retitles the items.
struct StatusItem {
    ondara::StyledText title;
    bool showsIcon = false;
    std::string menuTitle = "UNTITLED";
    std::vector<MenuItem> menu;
    bool hasMenu = false;
    uint64_t menuGeneration = 0;
};
