#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class CKLTDoc;

// The text cursor and the selection in the history view, as in a read-only editor. A
// position is a line and a byte in it that starts a character (or the line's end); as every
// byte is one cell on screen, the byte is also the cell column. A double-byte character is
// selected whole or not at all.
namespace histsel {

struct TextPos {
    std::size_t line = 0;
    std::size_t byte = 0;
    friend bool operator==(const TextPos&, const TextPos&) = default;
    friend bool operator<(const TextPos& a, const TextPos& b) {
        return a.line != b.line ? a.line < b.line : a.byte < b.byte;
    }
};

struct Selection {
    TextPos anchor; // where the selection began; stays while it is extended
    TextPos caret;  // the text cursor
    bool Empty() const { return anchor == caret; }
    TextPos Begin() const { return anchor < caret ? anchor : caret; }
    TextPos End() const { return anchor < caret ? caret : anchor; }
    friend bool operator==(const Selection&, const Selection&) = default;
};

// A cell under the pointer: the line under it (clamped to the history) and the cell column
// (which may lie beyond the line's end). x and y are in the document's pixels.
struct Cell {
    std::size_t line = 0;
    std::size_t column = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
    friend bool operator<(const Cell& a, const Cell& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    }
};
Cell CellAt(const CKLTDoc& doc, std::int64_t x, std::int64_t y);

enum class Move {
    CharLeft,
    CharRight,
    LineUp,
    LineDown,
    PageUp,
    PageDown,
    LineStart,
    LineEnd,
    DocumentStart,
    DocumentEnd,
};

// The selection of one view over one document. Every operation first fits the positions to
// the document as it is now (it may have been emptied meanwhile).
class CTextSelection {
public:
    explicit CTextSelection(const CKLTDoc& doc) : m_doc(doc) {}

    const Selection& Get() const { return m_sel; }
    bool Empty() const { return m_sel.Empty(); }

    // Back to the top, nothing selected.
    void Reset();

    // The mouse. Press puts the cursor at the character boundary nearest to the pointer;
    // with extend (Shift) the selection grows from its anchor to the clicked cell instead.
    // Drag: once the pointer has left the pressed cell, the selection covers the pressed cell,
    // the cell under the pointer and everything between them.
    void Press(std::int64_t x, std::int64_t y, bool extend);
    void Drag(std::int64_t x, std::int64_t y);
    void Release() { m_drag = DragMode::None; }
    void SelectWordAt(std::int64_t x, std::int64_t y);
    void SelectLineAt(std::int64_t y);

    // The keys: moves the cursor, extending the selection (Shift) or dropping it. pageLines:
    // the rows the window shows.
    void MoveCaret(Move move, bool extend, std::size_t pageLines);
    void SelectAll();
    void Select(TextPos begin, TextPos end);

    // The selected text for the clipboard: UTF-8, converted from Shift-JIS by the core's
    // table, lineEnd between lines.
    std::string Text(std::string_view lineEnd) const;

    // What of one line is selected, to be drawn so: its bytes [from, to) and whether its line
    // end is (shown as one cell after the text). Nothing when the line has no part in it.
    struct LineCells {
        std::size_t from = 0;
        std::size_t to = 0;
        bool lineEnd = false;
        friend bool operator==(const LineCells&, const LineCells&) = default;
    };
    std::optional<LineCells> OnLine(std::size_t line) const;

private:
    enum class DragMode { None, Caret, Cells, Extend };

    void Fit();
    TextPos Clamp(TextPos pos) const;
    TextPos CharStartAt(Cell cell) const; // the first byte of the character on cell
    TextPos CharEndAt(Cell cell) const;   // the byte after it
    TextPos NearestBoundary(std::int64_t x, std::int64_t y) const;
    void ExtendTo(Cell cell);

    const CKLTDoc& m_doc;
    Selection m_sel;
    DragMode m_drag = DragMode::None;
    Cell m_pressed;
    std::size_t m_nColumn = 0; // the column that up and down keep to
};

// Text as UTF-8 from begin to end (the caller's order), lineEnd between lines.
std::string TextBetween(const CKLTDoc& doc, TextPos begin, TextPos end, std::string_view lineEnd);

} // namespace histsel
