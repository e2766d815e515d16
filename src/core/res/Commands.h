#pragma once

#include <span>

// The commands as data: the menu, the toolbar and when each command may be given. Every
// shell builds its menu and toolbar from these tables; texts are string ids (Strings.h).
namespace res {

// When a command is enabled.
enum class Enabling {
    Always,         // exit, About, direct printing, the edit commands
    WhileIdle,      // withheld while a reception runs (and before the window is ready)
    WhileReceiving, // only while a reception runs: stop
};

struct Command {
    unsigned id;
    unsigned menuTextId;   // its item's text, "&" before the mnemonic letter
    unsigned buttonTextId; // 0 when it has no toolbar button
    Enabling enabling;
    // Its key, in portable text ("Ctrl+C", "Shift+F3"); null when it has none.
    const char* accelerator = nullptr;
};

// 0 in a popup's items or in the toolbar is a separator.
constexpr unsigned SEPARATOR = 0;

struct Popup {
    unsigned textId;
    std::span<const unsigned> items;
};

// Every command the app knows; null for an unknown id.
const Command* FindCommand(unsigned id);
std::span<const Command> Commands();

// The menu bar's popups in order, each with its items in order.
std::span<const Popup> Menu();

// The toolbar's items in order. The n-th button (separators not counted) shows the n-th
// image of the toolbar bitmap.
std::span<const unsigned> ToolBar();

} // namespace res
