/*
 * Drives the edit keys of the real main window (select all, copy, the find dialog, F3 and
 * Shift+F3) by clicking keys into whichever widget has focus, then reads the clipboard and the
 * text of the first status pane. SetUp fills the history with four lines in CP932, the same
 * encoding received text uses, and mixes full-width, half-width and kana forms. It waits until the
 * frame is the active window, so the keys reach its view. It also empties the clipboard, so a copy
 * left over from an earlier run can't make a check pass.
 */
#include "GuiTestSupport.h"

#include "core/document/KLTDoc.h"
#include "core/res/Strings.h"
#include "core/text/Cp932Utf8.h"
#include "shell/qt/app/KLTApp.h"
#include "shell/qt/app/MainFrame.h"
#include "shell/qt/view/KLTView.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace {

// The edit menu as the Qt shell maps it: its keys, the find dialog and the clipboard. What a
// find matches, what a selection holds and what a copy gives are tested in the core.
class FindCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_app.OnFileNew());
        m_frame = m_app.GetMainWnd();
        ASSERT_TRUE(WaitUntil([this] { return m_frame->isVisible(); }));
        CKLTDoc& doc = *m_frame->GetActiveDocument();
        // Lines two and four hold B205 in full-width and in lowercase, so a find for "B205"
        // matches two lines across width and case; line three is half-width katakana, which is
        // found by a full-width term in the last test.
        for (const char* line : {"段取り替え", "品番 Ｂ２０５ 異常", "ﾃﾝﾄｳ", "品番 b205"}) {
            doc.AppendText(cp932::FromUtf8(line) + "\r\n");
        }
        m_frame->ResetView();
        m_frame->activateWindow();
        m_frame->GetActiveView()->setFocus();
        // Keys go to the focus widget, so the frame must be active before any test presses one.
        ASSERT_TRUE(WaitUntil([this] { return QApplication::activeWindow() == m_frame; }));
        // Emptied so that only a copy made by the test itself can put text on the clipboard.
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override { m_frame->GetActiveDocument()->SetModifiedFlag(false); }

    // A key as the user presses it in the window that has the keys.
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Targets the current focus widget, so once the find dialog is open the keys reach its
        // term field and not the view.
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        // Sent without text: QTest has no ASCII for every key (F3).
        QTest::sendKeyEvent(QTest::Click, target, static_cast<Qt::Key>(key), QString(), modifiers);
        // Runs the posted events so that the effect of the key is visible before the next check.
        Flush();
    }

    QString Clipboard() const { return QGuiApplication::clipboard()->text(); }
    QString Pane0() const { return m_frame->GetPaneText(0); }
    // Looked up by object name; it is null until the dialog has been opened once.
    QDialog* FindDialog() const { return m_frame->findChild<QDialog*>("findDialog"); }

    CKLTApp m_app;
    CMainFrame* m_frame = nullptr;
};

TEST_F(FindCopyTest, SelectAllThenCopyPutsTheWholeHistoryOnTheClipboard) {
    Press(Qt::Key_A, Qt::ControlModifier);
    Press(Qt::Key_C, Qt::ControlModifier);
    // The copy joins lines with "\n" and has no line end after the last line.
    EXPECT_EQ(Clipboard(), QString::fromUtf8("段取り替え\n品番 Ｂ２０５ 異常\nﾃﾝﾄｳ\n品番 b205"));
}

TEST_F(FindCopyTest, TheFindDialogFindsAcrossWidthsAndCopyTakesWhatWasFound) {
    Press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_NE(FindDialog(), nullptr);
    ASSERT_TRUE(WaitUntil([this] { return QApplication::activeWindow() == FindDialog(); }));
    auto* term = FindDialog()->findChild<QLineEdit*>("findText");
    // The dialog opens with focus in its term field, so the typed keys land there.
    ASSERT_EQ(QApplication::focusWidget(), term);
    QTest::keyClicks(term, QStringLiteral("B205"));
    // Return in the dialog runs the find; the pane reports the first of two matches.
    Press(Qt::Key_Return);
    EXPECT_EQ(Pane0(), QString::fromUtf8("2 件中 1 件目"));
    EXPECT_TRUE(FindDialog()->isVisible()) << "the dialog stays for the next find";
    // Escape hides the dialog but keeps it as a child of the frame, so FindDialog() still finds
    // it.
    Press(Qt::Key_Escape);
    EXPECT_FALSE(FindDialog()->isVisible());
    ASSERT_TRUE(WaitUntil([this] { return QApplication::activeWindow() == m_frame; }));

    // Copy takes the matched text exactly as it stands in the history, full-width.
    Press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), QString::fromUtf8("Ｂ２０５"));
    // Shift+End extends the found selection to the end of its line.
    Press(Qt::Key_End, Qt::ShiftModifier);
    Press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), QString::fromUtf8("Ｂ２０５ 異常")) << "the rest of the line";

    // F3 moves on to the next match; at 413 it wraps from the last match back to the first.
    Press(Qt::Key_F3);
    EXPECT_EQ(Pane0(), QString::fromUtf8("2 件中 2 件目"));
    Press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), QStringLiteral("b205"));
    Press(Qt::Key_F3);
    EXPECT_EQ(Pane0(), QString::fromUtf8("2 件中 1 件目")) << "round from the end";
    // Shift+F3 goes back, wrapping from the first match to the last.
    Press(Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(Pane0(), QString::fromUtf8("2 件中 2 件目"));
}

TEST_F(FindCopyTest, ATermThatIsNowhereIsReportedAndTheSelectionStays) {
    // F3 with no term yet opens the dialog instead of searching.
    Press(Qt::Key_F3);
    ASSERT_NE(FindDialog(), nullptr) << "F3 without a term asks for one";
    ASSERT_TRUE(WaitUntil([this] { return QApplication::activeWindow() == FindDialog(); }));
    auto* term = FindDialog()->findChild<QLineEdit*>("findText");
    term->insert(QString::fromUtf8("テントウ")); // as an input method commits it
    Press(Qt::Key_Return);
    // The full-width term finds the half-width line, one match in all.
    EXPECT_EQ(Pane0(), QString::fromUtf8("1 件中 1 件目"));
    term->clear();
    QTest::keyClicks(term, QStringLiteral("XYZ"));
    Press(Qt::Key_Return);
    // A term with no match is reported in the pane, and the selection from the earlier find is
    // left as it was.
    EXPECT_EQ(Pane0(), QString::fromUtf8("「XYZ」は見つかりませんでした。"));
    EXPECT_EQ(m_frame->GetActiveView()->SelectedText(), QString::fromUtf8("ﾃﾝﾄｳ"));
}

} // namespace
