#pragma once

#include "shell/win32/WinApi.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace w32 {

// The fixed-pitch Japanese face for history text, cellHeight device units high: "ＭＳ ゴシック".
HFONT CreateHistoryFont(int cellHeight, int cellWidth = 0);

// Draws the Shift-JIS characters of text that cover cells [firstCell, endCell) with the font
// selected into dc, each at its own cell (one byte one cell, so a double-byte character covers
// two) whatever the font's advances, black on the white box of those cells. x is the left edge
// of cell 0 and may lie far left of the device; only the cells asked for are converted.
// Returns the box filled (empty when the text has none of those cells).
RECT DrawCells(HDC dc, std::int64_t x, int y, std::string_view text, int cellWidth, int cellHeight,
               std::size_t firstCell, std::size_t endCell);

} // namespace w32
