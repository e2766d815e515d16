/*
 * Draws Shift-JIS history text on a fixed cell grid with GDI. DrawCells decodes only the bytes of
 * the requested cells into UTF-16 and gives each character an advance of its byte width times
 * cellWidth. It then paints the cells' box opaque, black on white. CreateHistoryFont supplies the
 * fixed-pitch Shift-JIS face drawn with.
 */
#include "shell/win32/CellText.h"

#include "core/text/Cp932.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace w32 {

HFONT CreateHistoryFont(int cellHeight, int cellWidth) {
    return ::CreateFontW(cellHeight, cellWidth, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                         SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         FIXED_PITCH | FF_MODERN,
                         L"\xFF2D\xFF33 \x30B4\x30B7\x30C3\x30AF"); // ＭＳ ゴシック
}

RECT DrawCells(HDC dc, std::int64_t x, int y, std::string_view text, int cellWidth, int cellHeight,
               std::size_t firstCell, std::size_t endCell) {
    endCell = std::min(endCell, text.size());
    if (firstCell >= endCell) {
        return RECT{0, 0, 0, 0};
    }
    // A double-byte character may begin one cell before the range.
    const std::size_t begin = cp932::CharStart(text, firstCell);
    std::wstring characters;
    std::vector<INT> advances;
    std::int64_t start = -1;
    std::size_t pos = begin;
    while (pos < endCell) {
        char32_t codePoint = 0;
        const std::size_t width = cp932::DecodeChar(text, pos, codePoint);
        // Only nonzero code points that fit one UTF-16 unit are drawn. Others before the first
        // drawn character get no advance but still widen the box through pos.
        if (codePoint != 0 && codePoint <= 0xFFFF) {
            if (start < 0) {
                start = static_cast<std::int64_t>(pos);
            }
            characters += static_cast<wchar_t>(codePoint);
            // With cellWidth 8, a double-byte character gets an advance of 16 and a single-byte
            // one gets 8.
            advances.push_back(static_cast<INT>(width) * cellWidth);
        } else if (!advances.empty()) {
            // Nothing to draw (a control byte): its cells widen the character before.
            advances.back() += static_cast<INT>(width) * cellWidth;
        }
        // pos can pass endCell when the last character straddles it, so the box then covers that
        // character whole.
        pos += width;
    }
    // Cells are placed in 64 bits and clamped to half the int range, so a far-left x cannot
    // overflow GDI's int coordinates. For example, x = -10000000000 clamps to INT_MIN / 2.
    const auto deviceX = [&](std::int64_t cell) {
        return static_cast<int>(
            std::clamp<std::int64_t>(x + cell * cellWidth, INT_MIN / 2, INT_MAX / 2));
    };
    // The box spans from the character start, which may be one cell before firstCell, to where
    // decoding stopped.
    const RECT box{deviceX(static_cast<std::int64_t>(begin)), y,
                   deviceX(static_cast<std::int64_t>(pos)), y + cellHeight};
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::SetBkColor(dc, RGB(255, 255, 255));
    // The box is filled whole; the characters start at the first one drawn.
    ::ExtTextOutW(dc, characters.empty() ? box.left : deviceX(start), y, ETO_OPAQUE | ETO_CLIPPED,
                  &box, characters.empty() ? L"" : characters.data(),
                  static_cast<UINT>(characters.size()),
                  characters.empty() ? nullptr : advances.data());
    return box;
}

} // namespace w32
