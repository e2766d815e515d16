/*
 * Maps pixel positions in a history view to positions in the CP932 document and keeps the
 * selection built from them. Each byte takes one cell of CELL_WIDTH and each row is ROW_HEIGHT
 * high, so CellAt turns x and y into a line and a byte column that may lie past the line's end.
 * CTextSelection holds anchor and caret, the drag mode that Press sets and Drag follows, and the
 * byte column that vertical moves aim for. The press, drag, word, line and caret handlers first
 * clamp both ends to the document, which may have changed since they were set. TextBetween
 * converts the chosen bytes to UTF-8.
 */
#include "core/layout/Selection.h"

#include "core/document/KLTDoc.h"
#include "core/layout/ViewGeometry.h"
#include "core/text/Cp932.h"
#include "core/text/Cp932Utf8.h"

#include <algorithm>

namespace histsel {
namespace {

// A lead byte counts as a two-byte character only when a byte follows it; a lead byte at the very
// end of the line is one byte.
std::size_t CharLength(std::string_view line, std::size_t pos) {
    return cp932::IsLeadByte(static_cast<unsigned char>(line[pos])) && pos + 1 < line.size() ? 2
                                                                                             : 1;
}

// Characters of one class next to each other make a word for the double-click.
enum class CharClass { Space, Word, Katakana, Hiragana, Kanji, Other };

// A decoded 0 is Other, not Space; full-width letters and digits join the ASCII ones in Word, and
// half-width katakana join Katakana.
CharClass ClassOf(std::string_view line, std::size_t pos) {
    char32_t c = 0;
    cp932::DecodeChar(line, pos, c);
    if (c == U' ' || c == U'\u3000' || c == 0) {
        return c == 0 ? CharClass::Other : CharClass::Space;
    }
    const auto in = [c](char32_t first, char32_t last) { return c >= first && c <= last; };
    if (in(U'0', U'9') || in(U'A', U'Z') || in(U'a', U'z') || c == U'_' || in(U'０', U'９') ||
        in(U'Ａ', U'Ｚ') || in(U'ａ', U'ｚ') || c == U'＿') {
        return CharClass::Word;
    }
    if (in(U'\u30A1', U'\u30FA') || c == U'ー' || in(U'\uFF66', U'\uFF9F')) {
        return CharClass::Katakana;
    }
    if (in(U'\u3041', U'\u3096')) {
        return CharClass::Hiragana;
    }
    if (in(U'\u4E00', U'\u9FFF') || in(U'\uF900', U'\uFAFF') || c == U'々') {
        return CharClass::Kanji;
    }
    return CharClass::Other;
}

} // namespace

Cell CellAt(const CKLTDoc& doc, std::int64_t x, std::int64_t y) {
    const std::size_t lines = doc.GetLineCount();
    Cell cell;
    if (lines == 0) {
        return cell;
    }
    cell.line = y < 0 ? 0 : std::min<std::size_t>(y / viewgeom::ROW_HEIGHT, lines - 1);
    const std::int64_t column = x - viewgeom::TEXT_X;
    cell.column = column < 0 ? 0 : static_cast<std::size_t>(column / viewgeom::CELL_WIDTH);
    return cell;
}

// The drag ends and both ends go to the default position; m_pressed is left as it is, because only
// Press enables the drag modes that read it.
void CTextSelection::Reset() {
    m_sel = {};
    m_drag = DragMode::None;
    m_nColumn = 0;
}

// A position past the last line goes to the end of the last line; a byte inside a line is moved to
// a character start and kept within the line.
TextPos CTextSelection::Clamp(TextPos pos) const {
    const std::size_t lines = m_doc.GetLineCount();
    if (lines == 0) {
        return {};
    }
    if (pos.line >= lines) {
        return {lines - 1, m_doc.GetLine(lines - 1).size()};
    }
    const std::string_view line = m_doc.GetLine(pos.line);
    return {pos.line, std::min(cp932::CharStart(line, pos.byte), line.size())};
}

// A document with fewer lines than before would otherwise leave the anchor or caret on a line that
// no longer exists.
void CTextSelection::Fit() {
    m_sel.anchor = Clamp(m_sel.anchor);
    m_sel.caret = Clamp(m_sel.caret);
}

// A column at or past the line's end gives the line's end; any other column gives the start of the
// character it falls in. An empty document is read as one empty line.
TextPos CTextSelection::CharStartAt(Cell cell) const {
    const std::string_view line = m_doc.GetLineCount() ? m_doc.GetLine(cell.line) : "";
    return {cell.line,
            cell.column >= line.size() ? line.size() : cp932::CharStart(line, cell.column)};
}

// The byte just after the character under the cell, or the line's end when the cell lies past it.
TextPos CTextSelection::CharEndAt(Cell cell) const {
    const std::string_view line = m_doc.GetLineCount() ? m_doc.GetLine(cell.line) : "";
    if (cell.column >= line.size()) {
        return {cell.line, line.size()};
    }
    const std::size_t start = cp932::CharStart(line, cell.column);
    return {cell.line, start + CharLength(line, start)};
}

TextPos CTextSelection::NearestBoundary(std::int64_t x, std::int64_t y) const {
    const Cell cell = CellAt(m_doc, x, y);
    const TextPos start = CharStartAt(cell);
    const TextPos end = CharEndAt(cell);
    // Past the middle of a character the boundary after it is nearer.
    const std::int64_t middle =
        viewgeom::TEXT_X +
        static_cast<std::int64_t>(start.byte + end.byte) * viewgeom::CELL_WIDTH / 2;
    // A double-byte character at bytes 4 to 6 has its middle at TEXT_X + 5 * CELL_WIDTH, and an x
    // there or to its right gives byte 6. Past the line's end start equals end, so the line's end
    // is returned.
    return x >= middle && end != start ? end : start;
}

void CTextSelection::ExtendTo(Cell cell) {
    const TextPos start = CharStartAt(cell);
    // The anchor stays; a cell before it puts the caret at that character's start, and any other
    // cell puts it at the character's end, so the character under the pointer falls inside the
    // selection.
    m_sel.caret = start < m_sel.anchor ? start : CharEndAt(cell);
    m_nColumn = m_sel.caret.byte;
}

void CTextSelection::Press(std::int64_t x, std::int64_t y, bool extend) {
    Fit();
    const Cell cell = CellAt(m_doc, x, y);
    // With extend the anchor stays, and later drags keep extending from it.
    if (extend) {
        ExtendTo(cell);
        m_drag = DragMode::Extend;
        return;
    }
    m_sel.anchor = m_sel.caret = NearestBoundary(x, y);
    m_nColumn = m_sel.caret.byte;
    // The pressed cell is kept so that Drag can tell when the pointer has left it.
    m_pressed = cell;
    m_drag = DragMode::Caret;
}

void CTextSelection::Drag(std::int64_t x, std::int64_t y) {
    Fit();
    const Cell cell = CellAt(m_doc, x, y);
    switch (m_drag) {
    case DragMode::None:
        return;
    case DragMode::Extend:
        ExtendTo(cell);
        return;
    case DragMode::Caret:
        // While the pointer stays in the pressed cell, only the caret set by Press remains; once
        // it leaves, whole characters are selected for the rest of the drag.
        if (cell == m_pressed) {
            return;
        }
        m_drag = DragMode::Cells;
        [[fallthrough]];
    case DragMode::Cells:
        // The anchor goes to the far side of the pressed character, so both end characters are
        // selected: pressed at column 5 and dragged to column 2 selects from the start of column
        // 2's character to the end of column 5's.
        if (cell < m_pressed) {
            m_sel.anchor = CharEndAt(m_pressed);
            m_sel.caret = CharStartAt(cell);
        } else {
            m_sel.anchor = CharStartAt(m_pressed);
            m_sel.caret = CharEndAt(cell);
        }
        m_nColumn = m_sel.caret.byte;
        return;
    }
}

void CTextSelection::SelectWordAt(std::int64_t x, std::int64_t y) {
    Fit();
    m_drag = DragMode::None;
    const Cell cell = CellAt(m_doc, x, y);
    const TextPos at = CharStartAt(cell);
    const std::string_view line = m_doc.GetLineCount() ? m_doc.GetLine(at.line) : "";
    // A double-click past the line's end leaves an empty selection there.
    if (at.byte >= line.size()) {
        m_sel.anchor = m_sel.caret = at;
        return;
    }
    const CharClass kind = ClassOf(line, at.byte);
    std::size_t begin = at.byte;
    // Walks back one character at a time while the class matches; an Other character never joins
    // its neighbours, here or in the forward loop, so it is a word by itself.
    while (begin > 0) {
        const std::size_t previous = cp932::CharStart(line, begin - 1);
        if (ClassOf(line, previous) != kind || kind == CharClass::Other) {
            break;
        }
        begin = previous;
    }
    std::size_t end = at.byte + CharLength(line, at.byte);
    while (kind != CharClass::Other && end < line.size() && ClassOf(line, end) == kind) {
        end += CharLength(line, end);
    }
    Select({at.line, begin}, {at.line, end});
}

void CTextSelection::SelectLineAt(std::int64_t y) {
    Fit();
    m_drag = DragMode::None;
    const std::size_t lines = m_doc.GetLineCount();
    if (lines == 0) {
        return;
    }
    // Only y matters; x is 0 because the column is not used.
    const std::size_t line = CellAt(m_doc, 0, y).line;
    // The line with its line end, as far as the next line's start; the last line has none.
    Select({line, 0},
           line + 1 < lines ? TextPos{line + 1, 0} : TextPos{line, m_doc.GetLine(line).size()});
}

void CTextSelection::MoveCaret(Move move, bool extend, std::size_t pageLines) {
    Fit();
    m_drag = DragMode::None;
    const std::size_t lines = m_doc.GetLineCount();
    if (lines == 0) {
        return;
    }
    TextPos caret = m_sel.caret;
    const std::string_view line = m_doc.GetLine(caret.line);
    // Puts the caret on target at the remembered byte column, or at that line's end when the line
    // is shorter.
    const auto toLine = [&](std::size_t target) {
        const std::string_view text = m_doc.GetLine(target);
        return TextPos{target,
                       m_nColumn >= text.size() ? text.size() : cp932::CharStart(text, m_nColumn)};
    };
    // Vertical moves leave m_nColumn unchanged, so the caret returns to its column after crossing
    // a short line: from byte 10 up to a 4-byte line it lands at 4, and up again to a 20-byte line
    // it lands at 10.
    bool keepColumn = false;
    switch (move) {
    case Move::CharLeft:
        // Without extend, a left move over a selection collapses it to its start instead of
        // moving; at the start of a line the caret goes to the end of the previous line.
        if (!extend && !m_sel.Empty()) {
            caret = m_sel.Begin();
        } else if (caret.byte > 0) {
            caret.byte = cp932::CharStart(line, caret.byte - 1);
        } else if (caret.line > 0) {
            caret = {caret.line - 1, m_doc.GetLine(caret.line - 1).size()};
        }
        break;
    case Move::CharRight:
        if (!extend && !m_sel.Empty()) {
            caret = m_sel.End();
        } else if (caret.byte < line.size()) {
            caret.byte += CharLength(line, caret.byte);
        } else if (caret.line + 1 < lines) {
            caret = {caret.line + 1, 0};
        }
        break;
    case Move::LineUp:
    case Move::PageUp: {
        const std::size_t step = move == Move::LineUp ? 1 : std::max<std::size_t>(pageLines, 1);
        caret = toLine(caret.line > step ? caret.line - step : 0);
        keepColumn = true;
        break;
    }
    case Move::LineDown:
    case Move::PageDown: {
        const std::size_t step = move == Move::LineDown ? 1 : std::max<std::size_t>(pageLines, 1);
        caret = toLine(std::min(caret.line + step, lines - 1));
        keepColumn = true;
        break;
    }
    case Move::LineStart:
        caret.byte = 0;
        break;
    case Move::LineEnd:
        caret.byte = line.size();
        break;
    case Move::DocumentStart:
        caret = {};
        break;
    case Move::DocumentEnd:
        caret = {lines - 1, m_doc.GetLine(lines - 1).size()};
        break;
    }
    m_sel.caret = caret;
    // Without extend the anchor follows the caret, leaving an empty selection.
    if (!extend) {
        m_sel.anchor = caret;
    }
    if (!keepColumn) {
        m_nColumn = caret.byte;
    }
}

void CTextSelection::SelectAll() {
    m_drag = DragMode::None;
    const std::size_t lines = m_doc.GetLineCount();
    m_sel.anchor = {};
    // On an empty document both ends stay at the default position.
    m_sel.caret = lines == 0 ? TextPos{} : TextPos{lines - 1, m_doc.GetLine(lines - 1).size()};
    m_nColumn = m_sel.caret.byte;
}

// Both ends are clamped, and the remembered column becomes the end's byte.
void CTextSelection::Select(TextPos begin, TextPos end) {
    m_drag = DragMode::None;
    m_sel.anchor = Clamp(begin);
    m_sel.caret = Clamp(end);
    m_nColumn = m_sel.caret.byte;
}

std::string CTextSelection::Text(std::string_view lineEnd) const {
    return TextBetween(m_doc, m_sel.Begin(), m_sel.End(), lineEnd);
}

std::optional<CTextSelection::LineCells> CTextSelection::OnLine(std::size_t line) const {
    const TextPos begin = m_sel.Begin();
    const TextPos end = m_sel.End();
    // Gives the selected byte range on line, capped at the line's size, and whether the selection
    // runs past that line's end; nullopt for an empty selection or for a line outside the
    // selection or the document.
    if (m_sel.Empty() || line < begin.line || line > end.line || line >= m_doc.GetLineCount()) {
        return std::nullopt;
    }
    const std::size_t size = m_doc.GetLine(line).size();
    return LineCells{line == begin.line ? std::min(begin.byte, size) : 0,
                     line == end.line ? std::min(end.byte, size) : size, line < end.line};
}

std::string TextBetween(const CKLTDoc& doc, TextPos begin, TextPos end, std::string_view lineEnd) {
    std::string text;
    const std::size_t lines = doc.GetLineCount();
    // Line ends go only between lines, so an end at byte 0 of the next line, as SelectLineAt
    // makes, yields the line followed by lineEnd; each piece is converted from CP932 to UTF-8 on
    // its own.
    for (std::size_t i = begin.line; i <= end.line && i < lines; ++i) {
        const std::string_view line = doc.GetLine(i);
        const std::size_t from = i == begin.line ? std::min(begin.byte, line.size()) : 0;
        const std::size_t to = i == end.line ? std::min(end.byte, line.size()) : line.size();
        if (from < to) {
            text += cp932::ToUtf8(line.substr(from, to - from));
        }
        if (i < end.line) {
            text += lineEnd;
        }
    }
    return text;
}

} // namespace histsel
