/*
 * Holds the app's commands, menu bar and toolbar as constant tables and hands them out as spans. A
 * shell finds a command's texts and enabling rule with FindCommand, builds the menu by walking
 * Menu() popup by popup, and lays out buttons from ToolBar(). Every span points into a static
 * array, so it stays valid for the whole run and is never freed.
 */
#include "core/res/Commands.h"

#include "core/res/Strings.h"

#include <algorithm>
#include <array>

namespace res {
namespace {

// Entries without a fifth value get a null accelerator. A text id of 0 means no menu item text or
// no button. ID_FILE_PRINT_DIRECT has both as 0 and is listed in no popup below nor in the
// toolbar.
constexpr Command COMMANDS[] = {
    {ID_FILE_OPEN, IDS_MENU_OPEN, IDS_BUTTON_OPEN, Enabling::WhileIdle},
    {ID_FILE_SAVE_AS, IDS_MENU_SAVE_AS, IDS_BUTTON_SAVE, Enabling::WhileIdle},
    {ID_FILE_PRINT, IDS_MENU_PRINT, IDS_BUTTON_PRINT, Enabling::WhileIdle},
    {ID_FILE_PRINT_DIRECT, 0, 0, Enabling::Always},
    {ID_FILE_PRINT_PREVIEW, IDS_MENU_PRINT_PREVIEW, 0, Enabling::WhileIdle},
    {ID_APP_EXIT, IDS_MENU_EXIT, 0, Enabling::Always},
    {ID_RECEIVE_START, IDS_MENU_RECEIVE_START, IDS_BUTTON_RECEIVE_START, Enabling::WhileIdle},
    {ID_RECEIVE_STOP, IDS_MENU_RECEIVE_STOP, IDS_BUTTON_RECEIVE_STOP, Enabling::WhileReceiving},
    {ID_PORT_SETTINGS, IDS_MENU_PORT_SETTINGS, IDS_BUTTON_PORT_SETTINGS, Enabling::WhileIdle},
    {ID_APP_ABOUT, IDS_MENU_ABOUT, IDS_BUTTON_ABOUT, Enabling::Always},
    // The history is only read, so these stay enabled while a reception runs.
    {ID_EDIT_COPY, IDS_MENU_COPY, 0, Enabling::Always, "Ctrl+C"},
    {ID_EDIT_SELECT_ALL, IDS_MENU_SELECT_ALL, 0, Enabling::Always, "Ctrl+A"},
    {ID_EDIT_FIND, IDS_MENU_FIND, 0, Enabling::Always, "Ctrl+F"},
    {ID_EDIT_REPEAT, IDS_MENU_FIND_NEXT, 0, Enabling::Always, "F3"},
    {ID_EDIT_FIND_PREVIOUS, IDS_MENU_FIND_PREVIOUS, 0, Enabling::Always, "Shift+F3"},
};

// Each popup's items are a separate array so that a Popup can refer to it as a span; SEPARATOR
// entries split the groups.
constexpr unsigned FILE_ITEMS[] = {ID_FILE_OPEN,  ID_FILE_SAVE_AS,       SEPARATOR,
                                   ID_FILE_PRINT, ID_FILE_PRINT_PREVIEW, SEPARATOR,
                                   ID_APP_EXIT};
constexpr unsigned EDIT_ITEMS[] = {ID_EDIT_COPY, ID_EDIT_SELECT_ALL, SEPARATOR,
                                   ID_EDIT_FIND, ID_EDIT_REPEAT,     ID_EDIT_FIND_PREVIOUS};
constexpr unsigned RECEIVE_ITEMS[] = {ID_RECEIVE_START, ID_RECEIVE_STOP};
constexpr unsigned SETTINGS_ITEMS[] = {ID_PORT_SETTINGS};
constexpr unsigned HELP_ITEMS[] = {ID_APP_ABOUT};

constexpr Popup MENU[] = {
    {IDS_POPUP_FILE, FILE_ITEMS},       {IDS_POPUP_EDIT, EDIT_ITEMS},
    {IDS_POPUP_RECEIVE, RECEIVE_ITEMS}, {IDS_POPUP_SETTINGS, SETTINGS_ITEMS},
    {IDS_POPUP_HELP, HELP_ITEMS},
};

// Button order is tied to the toolbar bitmap, so adding, removing or reordering a button here
// needs the bitmap's images changed to match.
constexpr unsigned TOOLBAR[] = {ID_FILE_OPEN,     ID_FILE_SAVE_AS, ID_FILE_PRINT, SEPARATOR,
                                ID_RECEIVE_START, ID_RECEIVE_STOP, SEPARATOR,     ID_PORT_SETTINGS,
                                SEPARATOR,        ID_APP_ABOUT};

} // namespace

// Linear search over the fifteen entries. With duplicate ids the first entry wins; an id not in
// COMMANDS gives null.
const Command* FindCommand(unsigned id) {
    const auto found = std::find_if(std::begin(COMMANDS), std::end(COMMANDS),
                                    [id](const Command& command) { return command.id == id; });
    return found == std::end(COMMANDS) ? nullptr : &*found;
}

std::span<const Command> Commands() {
    return COMMANDS;
}

std::span<const Popup> Menu() {
    return MENU;
}

std::span<const unsigned> ToolBar() {
    return TOOLBAR;
}

} // namespace res
