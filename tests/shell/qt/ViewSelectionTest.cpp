/*
 * Tests drive a shown CKLTView over a three-line document with mouse events sent to its viewport,
 * key clicks and the clipboard, then check the selection through SelectedText, Copy, the caret and
 * the painted screen image. Every point and area is worked out from a left margin of 4 and cells
 * of 8 by 16 units, so CellPoint and the inverted check depend on that geometry. SetUp shows the
 * view before it fills the document and calls OnInitialUpdate, so the lines are painted before any
 * input arrives.
 */
#include "GuiTestSupport.h"

#include "core/document/KLTDoc.h"
#include "core/text/Cp932Utf8.h"
#include "shell/qt/print/CellText.h"
#include "shell/qt/view/KLTView.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

using histsel::TextPos;

// The view's mapping of the mouse, the keys, the clipboard and the inverted painting onto
// the core's selection; the selection's rules themselves are tested in the core.
class ViewSelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_view.SetDocument(&m_doc);
        m_view.resize(300, 200);
        m_view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view));
        // Line 0 "AＢC" (A on cell 0, Ｂ on cells 1 and 2); line 1 "段取り替え B205".
        for (const char* line : {"AＢC", "段取り替え B205", "異常発生"}) {
            // Each line is converted by cp932::FromUtf8 and ends in CRLF; cell numbers in the
            // tests count cells of the converted text, so a full-width character spans two.
            m_doc.AppendText(cp932::FromUtf8(line) + "\r\n");
        }
        // Flush after this update lets the repaint finish before any test input or screen read.
        m_view.OnInitialUpdate();
        Flush();
    }

    // The middle of a cell on the window.
    static QPoint CellPoint(int line, int cell) { return {4 + 8 * cell + 4, 16 * line + 8}; }

    // Mouse events as the window system sends them, with the buttons held.
    void Mouse(QEvent::Type type, const QPoint& at, Qt::MouseButtons held,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Mouse input goes to the viewport, not to the view itself.
        QWidget* target = m_view.viewport();
        // The event's own button is Left for a press or release and none for a move; held is the
        // state after the event, which is why a release passes Qt::NoButton.
        QMouseEvent event(type, at, target->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                          modifiers);
        QApplication::sendEvent(target, &event);
    }

    // Flush at the end so the inverted painting is finished before a test reads ScreenImage.
    void DragCells(QPoint from, QPoint to) {
        Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        Mouse(QEvent::MouseMove, to, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
        Flush();
    }

    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&m_view, static_cast<Qt::Key>(key), modifiers);
        Flush();
    }

    // Clearing first makes a Copy that writes nothing read back as an empty string, not as an
    // earlier test's text.
    QString Copied() {
        QGuiApplication::clipboard()->clear();
        m_view.Copy();
        return QGuiApplication::clipboard()->text();
    }

    // TextPos is line then cell: two Shift+Right from the top give {0, 3}, past A (cell 0) and Ｂ
    // (cells 1 and 2).
    TextPos Caret() const { return m_view.Selection()->Get().caret; }

    CKLTDoc m_doc;
    CKLTView m_view;
};

TEST_F(ViewSelectionTest, DraggingCopiesExactlyTheCellsBetweenPressAndRelease) {
    DragCells(CellPoint(0, 2), CellPoint(1, 3));
    EXPECT_EQ(Copied(), QString::fromUtf8("ＢC\n段取"));

    // Shift with the press moves only the far end to cell 12, the 2 of B205; the start stays on Ｂ.
    Mouse(QEvent::MouseButtonPress, CellPoint(1, 12), Qt::LeftButton, Qt::ShiftModifier);
    Mouse(QEvent::MouseButtonRelease, CellPoint(1, 12), Qt::NoButton, Qt::ShiftModifier);
    EXPECT_EQ(Copied(), QString::fromUtf8("ＢC\n段取り替え B2")) << "Shift+click extends";

    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    DragCells(CellPoint(0, 0), CellPoint(0, 0));
    m_view.Copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"))
        << "a click selects nothing, and copying nothing leaves the clipboard alone";
}

TEST_F(ViewSelectionTest, DoubleClickTakesAWordAndATripleClickTheLine) {
    // Cell 12 lies inside B205 (cells 11 to 14), so the double click takes that word alone.
    QTest::mouseDClick(m_view.viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(1, 12));
    EXPECT_EQ(m_view.SelectedText(), QStringLiteral("B205"));
    // A third press on the same spot right after the double click takes the whole line, including
    // its line end, which comes back as the final "\n".
    Mouse(QEvent::MouseButtonPress, CellPoint(1, 12), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, CellPoint(1, 12), Qt::NoButton);
    EXPECT_EQ(m_view.SelectedText(), QString::fromUtf8("段取り替え B205\n"));
}

TEST_F(ViewSelectionTest, KeysMoveAndExtendLikeAnEditor) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        TextPos caret;
        const char* selected;
    };
    // One after the other, from the top.
    const Case cases[] = {
        {Qt::Key_Right, Qt::ShiftModifier, {0, 1}, "A"},
        {Qt::Key_Right, Qt::ShiftModifier, {0, 3}, "AＢ"},
        {Qt::Key_Down, Qt::ShiftModifier, {1, 2}, "AＢC\n段"},
        {Qt::Key_End, Qt::ShiftModifier, {1, 15}, "AＢC\n段取り替え B205"},
        {Qt::Key_Home, Qt::ShiftModifier, {1, 0}, "AＢC\n"},
        {Qt::Key_Left, Qt::NoModifier, {0, 0}, ""},
        {Qt::Key_End,
         Qt::ControlModifier | Qt::ShiftModifier,
         {2, 8},
         "AＢC\n段取り替え B205\n異常発生"},
        {Qt::Key_Home, Qt::ControlModifier, {0, 0}, ""},
        {Qt::Key_PageDown, Qt::ShiftModifier, {2, 0}, "AＢC\n段取り替え B205\n"},
        {Qt::Key_PageUp, Qt::NoModifier, {0, 0}, ""},
        {Qt::Key_Up, Qt::NoModifier, {0, 0}, ""},
    };
    for (const Case& c : cases) {
        Key(c.key, c.modifiers);
        EXPECT_EQ(Caret(), c.caret) << c.key;
        EXPECT_EQ(m_view.SelectedText(), QString::fromUtf8(c.selected)) << c.key;
    }
}

TEST_F(ViewSelectionTest, TheSelectionIsDrawnInvertedAndGoesAwayWithoutATrace) {
    const QImage plain = m_view.ScreenImage();
    DragCells(CellPoint(0, 1), CellPoint(1, 0)); // Ｂ, C, the line end and 段
    const QImage& screen = m_view.ScreenImage();
    const qreal ratio = screen.devicePixelRatio();
    // The cell's rectangle is scaled by the image's device pixel ratio, so the check also holds on
    // a scaled display; it compares the screen with the unselected image inverted pixel for pixel.
    const auto inverted = [&](int line, int cell) {
        const QRect area =
            QRectF(QRectF(4 + 8 * cell, 16 * line, 8, 16).topLeft() * ratio, QSizeF(8, 16) * ratio)
                .toRect();
        return screen.copy(area) == [&] {
            QImage expected = plain.copy(area);
            expected.invertPixels();
            return expected;
        }();
    };
    EXPECT_FALSE(inverted(0, 0)) << "A is not selected";
    EXPECT_TRUE(inverted(0, 1) && inverted(0, 2) && inverted(0, 3)) << "Ｂ and C";
    EXPECT_TRUE(inverted(0, 4)) << "the line end";
    EXPECT_TRUE(inverted(1, 0) && inverted(1, 1)) << "段";
    EXPECT_FALSE(inverted(1, 2));

    DragCells(CellPoint(2, 0), CellPoint(2, 0));
    EXPECT_EQ(m_view.ScreenImage(), plain);
}

TEST_F(ViewSelectionTest, AFindSelectsTheMatchAndScrollsItIntoView) {
    for (int i = 0; i < 200; ++i) {
        m_doc.AppendText("filler\r\n");
    }
    m_doc.AppendText(cp932::FromUtf8("品番 Ｂ２０５ 異常\r\n"));
    Flush();
    ASSERT_TRUE(m_view.SetFindTerm(QString::fromUtf8("b205")));
    ASSERT_TRUE(m_view.FindNext(true).found);
    EXPECT_EQ(m_view.SelectedText(), QStringLiteral("B205"));
    const CHistorySearch::Result far = m_view.FindNext(true);
    EXPECT_EQ(far.index, 2u);
    EXPECT_EQ(m_view.SelectedText(), QString::fromUtf8("Ｂ２０５"));
    const int top = m_view.verticalScrollBar()->value();
    EXPECT_LE(top, 203 * 16);
    EXPECT_GE(top + m_view.viewport()->height(), 204 * 16) << "the match's line is in view";

    // Shift+End and Shift+Home both extend from the match's start, which stays the anchor.
    Key(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(m_view.SelectedText(), QString::fromUtf8("Ｂ２０５ 異常")) << "the rest of the line";
    Key(Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(m_view.SelectedText(), QString::fromUtf8("品番 "));
}

} // namespace
