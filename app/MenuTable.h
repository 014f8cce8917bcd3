#pragma once
#include <optional>
#include <span>

#include "app/RunningCommand.h"

namespace k2f {

// One item of the main window's menu bar, as both hosts build it: its object name, its
// caption and the command it runs (none for an item that has no command yet).
struct MenuItem {
    const char* objectName;
    const char* caption;
    std::optional<MenuCommand> command;
};

// A menu of the bar with its items in order; a menu without items is an item of the bar
// itself, which runs `command` when chosen.
struct BarMenu {
    const char* objectName;
    const char* caption;
    std::span<const MenuItem> items;
    std::optional<MenuCommand> command;
};

// The whole bar, left to right.
std::span<const BarMenu> MainMenuBar();

}  // namespace k2f
