/*
 * Checks CTextSelection over a CKLTDoc of four CP932 lines: mouse presses, drags and multi-clicks,
 * cursor keys with and without Shift, the Unicode text a copy yields, and the byte range each line
 * reports. Pointer positions are document pixels built from viewgeom sizes. Document positions are
 * TextPos values of a line and a byte offset, so a double-byte character spans two bytes and two
 * cells. Cases within a test share m_sel, so each case sets its own selection first.
 */
#include "core/layout/Selection.h"
#include "core/document/KLTDoc.h"
#include "core/layout/ViewGeometry.h"
#include "core/text/Cp932Utf8.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

namespace {

using histsel::CTextSelection;
using histsel::Move;
using histsel::TextPos;

void Fill(CKLTDoc& doc, std::initializer_list<const char*> lines) {
    for (const char* line : lines) {
        // Each UTF-8 literal is converted to CP932 and given a CR LF line end before it is
        // appended.
        doc.AppendText(cp932::FromUtf8(line) + "\r\n");
    }
}

// The middle of a cell, and a point in its left or right quarter, in document pixels.
std::int64_t CellX(std::size_t column, int offset = 4) {
    // Returns the cell's left edge plus offset. The click cases show that offset 3 rounds to the
    // cell's left boundary and the default 4 rounds to its right.
    return viewgeom::TEXT_X + static_cast<std::int64_t>(column) * viewgeom::CELL_WIDTH + offset;
}
std::int64_t RowY(std::size_t line) {
    return viewgeom::LineTop(line) + viewgeom::ROW_HEIGHT / 2;
}

// Line 0 "AＢC": A on cell 0, Ｂ on cells 1 and 2, C on cell 3. Line 1 "漢字xy".
class SelectionTest : public ::testing::Test {
protected:
    SelectionTest() { Fill(m_doc, {"AＢC", "漢字xy", "", "ﾃﾞｰﾀ 異常発生 B205_x, 停止"}); }
    std::string Text() const { return m_sel.Text("\n"); }

    CKLTDoc m_doc;
    CTextSelection m_sel{m_doc};
};

TEST_F(SelectionTest, DraggingSelectsTheCellsBetweenPressAndPointerWithWholeCharacters) {
    struct Case {
        const char* what;
        std::size_t pressLine, pressCell, dragLine, dragCell;
        const char* text;
    };
    const Case cases[] = {
        {"onto the first half of a double-byte character", 0, 0, 0, 1, "AＢ"},
        {"onto its second half", 0, 0, 0, 2, "AＢ"},
        {"from its second half", 0, 2, 0, 3, "ＢC"},
        {"backwards", 0, 3, 0, 2, "ＢC"},
        {"backwards over a line end", 1, 1, 0, 3, "C\n漢"},
        {"past the line's end", 0, 1, 0, 40, "ＢC"},
        {"down to the next line", 0, 3, 1, 4, "C\n漢字x"},
        {"below the last line", 2, 0, 30, 1, "\nﾃﾞ"},
    };
    // Each case starts with a fresh Press, which replaces the last selection. Every character the
    // press and pointer cells touch is taken whole, so either half of Ｂ takes all of it. A drag
    // past a line's end stops at that end.
    for (const Case& c : cases) {
        m_sel.Press(CellX(c.pressCell), RowY(c.pressLine), false);
        m_sel.Drag(CellX(c.dragCell), RowY(c.dragLine));
        m_sel.Release();
        EXPECT_EQ(Text(), c.text) << c.what;
    }
}

TEST_F(SelectionTest, AClickPlacesTheCursorAtTheNearestBoundaryAndSelectsNothing) {
    struct Case {
        std::int64_t x;
        std::size_t byte;
    };
    // Offset 7 in cell 1 still gives byte 1, since Ｂ has no boundary inside it. The left edge of
    // cell 2, Ｂ's middle, gives 3. Cell 9 lies past the end and gives byte 4.
    const Case cases[] = {
        {CellX(0, 3), 0}, {CellX(0, 4), 1}, {CellX(1, 7), 1}, {CellX(2, 0), 3}, {CellX(9), 4},
    };
    for (const Case& c : cases) {
        m_sel.Press(c.x, RowY(0), false);
        m_sel.Drag(c.x, RowY(0)); // still in the pressed cell
        m_sel.Release();
        EXPECT_TRUE(m_sel.Empty());
        EXPECT_EQ(m_sel.Get().caret, (TextPos{0, c.byte})) << c.x;
    }

    // Leaving the pressed cell and coming back selects that one character.
    m_sel.Press(CellX(1), RowY(0), false);
    m_sel.Drag(CellX(3), RowY(0));
    m_sel.Drag(CellX(1), RowY(0));
    EXPECT_EQ(Text(), "Ｂ");
}

TEST_F(SelectionTest, ShiftClickExtendsFromTheAnchor) {
    m_sel.Press(CellX(1), RowY(1), false); // cursor after 漢's first cell: boundary 2
    m_sel.Release();
    // With Shift the anchor stays at byte 2 and the cursor goes to byte 5, after x.
    m_sel.Press(CellX(4), RowY(1), true);
    EXPECT_EQ(Text(), "字x");
    m_sel.Drag(CellX(3), RowY(0)); // dragging on with Shift held
    EXPECT_EQ(Text(), "C\n漢");
}

TEST_F(SelectionTest, DoubleClickSelectsAWordAndTripleClickALine) {
    struct Case {
        std::size_t line, cell;
        const char* word;
    };
    const Case cases[] = {
        {3, 1, "ﾃﾞｰﾀ"}, {3, 7, "異常発生"}, {3, 15, "B205_x"},
        {3, 20, ","},   {1, 4, "xy"},       {0, 9, ""},
    };
    for (const Case& c : cases) {
        m_sel.SelectWordAt(CellX(c.cell), RowY(c.line));
        EXPECT_EQ(Text(), c.word) << c.line << ":" << c.cell;
    }
    m_sel.SelectLineAt(RowY(1));
    EXPECT_EQ(Text(), "漢字xy\n");
    m_sel.SelectLineAt(RowY(3));
    EXPECT_EQ(Text(), "ﾃﾞｰﾀ 異常発生 B205_x, 停止") << "the last line has no line end";
}

TEST_F(SelectionTest, KeysMoveTheCursorByCharactersAndLines) {
    struct Case {
        const char* what;
        TextPos from;
        Move move;
        TextPos to;
    };
    const Case cases[] = {
        {"right over a double-byte character", {0, 1}, Move::CharRight, {0, 3}},
        {"left over it", {0, 3}, Move::CharLeft, {0, 1}},
        {"right at a line's end", {0, 4}, Move::CharRight, {1, 0}},
        {"left at a line's start", {1, 0}, Move::CharLeft, {0, 4}},
        {"down into a character: its start", {0, 3}, Move::LineDown, {1, 2}},
        {"down to a shorter line", {1, 6}, Move::LineDown, {2, 0}},
        {"up at the top", {0, 3}, Move::LineUp, {0, 3}},
        {"line end", {1, 2}, Move::LineEnd, {1, 6}},
        {"line start", {1, 2}, Move::LineStart, {1, 0}},
        {"page down stops at the last line", {0, 0}, Move::PageDown, {3, 0}},
        {"page up stops at the first", {3, 4}, Move::PageUp, {0, 4}},
        {"document end", {1, 2}, Move::DocumentEnd, {3, 26}},
        {"document start", {3, 2}, Move::DocumentStart, {0, 0}},
    };
    for (const Case& c : cases) {
        m_sel.Select(c.from, c.from);
        m_sel.MoveCaret(c.move, false, 10);
        EXPECT_EQ(m_sel.Get().caret, c.to) << c.what;
        EXPECT_TRUE(m_sel.Empty()) << c.what;
    }

    // Up and down keep the column they started from across a shorter line.
    m_sel.Select({1, 6}, {1, 6});
    m_sel.MoveCaret(Move::LineDown, false, 10);
    m_sel.MoveCaret(Move::LineDown, false, 10);
    EXPECT_EQ(m_sel.Get().caret, (TextPos{3, 5})) << "column 6 is inside 異";
}

TEST_F(SelectionTest, ShiftKeysExtendAndPlainArrowsDropTheSelection) {
    m_sel.Select({1, 2}, {1, 2});
    m_sel.MoveCaret(Move::LineEnd, true, 10);
    EXPECT_EQ(Text(), "字xy");
    m_sel.MoveCaret(Move::CharRight, true, 10);
    m_sel.MoveCaret(Move::CharRight, true, 10);
    EXPECT_EQ(Text(), "字xy\n\n");
    m_sel.MoveCaret(Move::LineUp, true, 10);
    EXPECT_EQ(Text(), "字xy\n");

    m_sel.MoveCaret(Move::CharLeft, false, 10);
    EXPECT_EQ(m_sel.Get().caret, (TextPos{1, 2})) << "left: to the selection's start";
    m_sel.Select({0, 1}, {1, 2});
    m_sel.MoveCaret(Move::CharRight, false, 10);
    EXPECT_EQ(m_sel.Get().caret, (TextPos{1, 2})) << "right: to its end";
    EXPECT_TRUE(m_sel.Empty());
}

TEST_F(SelectionTest, CopiedTextIsUnicodeWithTheGivenLineEnds) {
    m_sel.SelectAll();
    EXPECT_EQ(m_sel.Text("\r\n"), "AＢC\r\n漢字xy\r\n\r\nﾃﾞｰﾀ 異常発生 B205_x, 停止");

    // Bytes CP932 leaves undefined stay visible as U+FFFD; nothing is dropped.
    CKLTDoc odd;
    // The literal is split so that B is not read as part of the preceding hex escape.
    odd.AppendText(std::string("A\x85\x40"
                               "B\xFD\r\n",
                               7));
    CTextSelection all(odd);
    all.SelectAll();
    EXPECT_EQ(all.Text("\n"), "A\uFFFDB\uFFFD");
}

TEST_F(SelectionTest, ASelectionOfAnEmptiedHistoryIsEmpty) {
    m_sel.SelectAll();
    m_doc.ClearHistory();
    EXPECT_EQ(Text(), "");
    m_sel.MoveCaret(Move::CharRight, true, 10);
    m_sel.Press(CellX(3), RowY(2), false);
    m_sel.Drag(CellX(5), RowY(4));
    EXPECT_EQ(m_sel.Get().caret, (TextPos{0, 0}));
    EXPECT_EQ(Text(), "");
}

TEST_F(SelectionTest, EachLineShowsItsSelectedBytesAndWhetherItsLineEndIsSelected) {
    using Cells = CTextSelection::LineCells;
    struct Case {
        const char* what;
        TextPos begin, end;
        std::size_t line;
        std::optional<Cells> cells;
    };
    const Case cases[] = {
        {"inside one line", {0, 1}, {0, 3}, 0, Cells{1, 3, false}},
        {"the first of two lines", {0, 1}, {1, 2}, 0, Cells{1, 4, true}},
        {"the last of two lines", {0, 1}, {1, 2}, 1, Cells{0, 2, false}},
        {"a line after it", {0, 1}, {1, 2}, 2, std::nullopt},
        {"a line before it", {1, 0}, {3, 2}, 0, std::nullopt},
        {"from a line's end", {1, 6}, {3, 2}, 1, Cells{6, 6, true}},
        {"an empty line within", {1, 6}, {3, 2}, 2, Cells{0, 0, true}},
        {"nothing selected", {1, 2}, {1, 2}, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        m_sel.Select(c.begin, c.end);
        EXPECT_EQ(m_sel.OnLine(c.line), c.cells) << c.what;
    }
}

} // namespace
