/*
 * Turns the command table's key texts into Win32 virtual-key accelerators and builds one
 * accelerator table from them. ParseAccelerator strips a run of modifier prefixes, then accepts
 * one capital letter or digit, or F1 to F24. CreateCommandAccelerators skips commands without a
 * key and texts that don't parse.
 */
#include "shell/win32/Accelerators.h"

#include "core/res/Commands.h"

#include <vector>

namespace w32 {

std::optional<ACCEL> ParseAccelerator(std::string_view text, unsigned command) {
    ACCEL accel{};
    accel.fVirt = FVIRTKEY;
    accel.cmd = static_cast<WORD>(command);
    struct Modifier {
        std::string_view prefix;
        BYTE flag;
    };
    constexpr Modifier MODIFIERS[] = {{"Ctrl+", FCONTROL}, {"Shift+", FSHIFT}, {"Alt+", FALT}};
    // Repeats until a pass finds no prefix, so modifiers may come in any order: "Shift+Ctrl+F3"
    // sets FSHIFT and FCONTROL. Lowercase prefixes and keys are not accepted.
    for (bool found = true; found;) {
        found = false;
        for (const Modifier& modifier : MODIFIERS) {
            if (text.starts_with(modifier.prefix)) {
                accel.fVirt |= modifier.flag;
                text.remove_prefix(modifier.prefix.size());
                found = true;
            }
        }
    }
    if (text.size() == 1 &&
        ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= '0' && text[0] <= '9'))) {
        accel.key = static_cast<WORD>(text[0]);
        return accel;
    }
    if (text.size() >= 2 && text.size() <= 3 && text[0] == 'F') {
        int number = 0;
        for (const char c : text.substr(1)) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            number = number * 10 + (c - '0');
        }
        if (number >= 1 && number <= 24) {
            // The function-key codes are consecutive, so "F12" gives VK_F1 + 11. "F0" and "F25"
            // fall through to nothing.
            accel.key = static_cast<WORD>(VK_F1 + number - 1);
            return accel;
        }
    }
    return std::nullopt;
}

HACCEL CreateCommandAccelerators() {
    std::vector<ACCEL> table;
    for (const res::Command& command : res::Commands()) {
        if (command.accelerator) {
            if (const auto accel = ParseAccelerator(command.accelerator, command.id)) {
                table.push_back(*accel);
            }
        }
    }
    // An empty table gives a null handle instead of a call with no entries.
    return table.empty() ? nullptr
                         : ::CreateAcceleratorTableW(table.data(), static_cast<int>(table.size()));
}

} // namespace w32
