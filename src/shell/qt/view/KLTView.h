#pragma once

#include "core/layout/ReadingState.h"
#include "core/layout/ViewGeometry.h"
#include "shell/qt/print/CellText.h"
#include "shell/qt/print/PrintPage.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QImage>
#include <QRegion>

#include <memory>

class CKLTDoc;

// The history view: the document's lines top to bottom, one 16-pixel row each, in the
// fixed-pitch history font, in a scrolling window whose extent follows the document as of
// the latest paint.
//
// Painting works like a window that keeps its pixels: a repaint asked for without erasing
// draws the text cells over what is already on screen, so only ClearView's white fill (or
// an erasing repaint) removes old text. The screen is kept in an image of the window's size
// (in device pixels) that every paint updates and then shows.
//
// The user reads it as in a read-only editor: a text cursor, a selection made with the mouse
// or the keys and drawn inverted, copying, and finding text. The cursor is drawn over the
// window like a system caret, not into the screen image.
//
// It also prints the history (the printing members come from CHistoryPrinter).
class CKLTView : public QAbstractScrollArea, public CHistoryPrinter, private CReadingState {
    Q_OBJECT
public:
    explicit CKLTView(QWidget* parent = nullptr);
    ~CKLTView() override;

    void SetDocument(CKLTDoc* document);

    // After the document was made new or opened: repaint everything with erasing, and take
    // the document's extent.
    void OnInitialUpdate();

    // Blanks the window at once (white) and resets the vertical scroll bar to an empty range;
    // the stored extent stays until the next paint.
    void ClearView();

    // Asks for a repaint of the whole window, with or without erasing the background first.
    void Invalidate(bool bErase = true);

    // A refresh while text arrives: the view follows the end only while it shows the end;
    // scrolled elsewhere (by the user or a find) it stays there, its scroll bar still growing,
    // and it is repainted only when new lines reach the rows it shows.
    void FollowTheEnd();
    bool IsFollowing() const { return m_follower.IsFollowing(); }

    // The scroll view's operations used to follow the end of the text.
    viewgeom::Size GetTotalSize() const { return m_sizes.total; }
    viewgeom::ScrollSizes GetScrollSizes() const { return m_sizes; }
    void CheckScrollBars(bool& bHasHorzBar, bool& bHasVertBar) const;
    void ScrollToPosition(std::int64_t x, std::int64_t y);
    QPoint GetScrollPosition() const;
    void SetScrollSizes(viewgeom::Size total);

    // The selection and the cursor.
    const histsel::CTextSelection* Selection() const { return m_pSelection.get(); }
    void SelectAll();
    // Selects begin..end and scrolls the cursor (at end) into view.
    void Select(histsel::TextPos begin, histsel::TextPos end);
    // The selected text for the clipboard, as Unicode.
    QString SelectedText() const;
    // Puts the selected text on the clipboard; nothing selected leaves the clipboard alone.
    void Copy();

    // Finding: the term (false when it can find nothing: empty or malformed), then the next
    // or previous match from the selection, which becomes the selection and is scrolled
    // into view; when there is none the selection stays.
    bool SetFindTerm(const QString& term);
    bool HasFindTerm() const { return m_search.HasTerm(); }
    QString FindTerm() const { return QString::fromStdString(m_search.Term()); }
    CHistorySearch::Result FindNext(bool forward);

    // What the window shows right now, at the screen's device pixel ratio.
    const QImage& ScreenImage() const { return m_screen; }

    // Bytes of history text converted for painting so far: a paint converts only the cells
    // it shows.
    std::uint64_t ConvertedBytes() const;

    // Printing and its preview.
    void OnFilePrint();
    void OnFilePrintPreview();

    // Fixes the page count and asks for the pages to print (false: the user cancelled,
    // nothing is printed).
    bool OnPreparePrinting(CPrintInfo* pInfo);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    // Draws the lines that intersect updateRect (window coordinates) and renews the extent.
    void OnDraw(QPainter& painter, const QRect& updateRect);

private:
    bool DoPreparePrinting(CPrintInfo* pInfo);
    static void TakeChosenRange(const QPrinter& printer, CPrintInfo* pInfo);
    bool RunPrintLoop(CPrintInfo* pInfo);

    void UpdateBars();
    void EnsureScreenSize();
    void OnScrollAction(QScrollBar* bar, int action, std::int64_t pageStep);

    // The document's pixel under a point of the window.
    QPoint ToDocument(const QPoint& windowPoint) const;
    // After the selection changed: the cursor into view, the window repainted.
    void SelectionChanged();
    void EnsureVisible(histsel::TextPos pos);
    QRect CaretRect() const; // in the window's coordinates
    void DrawSelection(QPainter& painter, std::size_t line, const QPoint& origin);

    CKLTDoc* m_pDocument = nullptr;
    viewgeom::ScrollSizes m_sizes;
    std::unique_ptr<CCellTextPainter> m_pCellPainter;

    QImage m_screen;
    QRegion m_eraseRegion;    // invalidated with erasing since the last paint
    QRegion m_noEraseRegion;  // invalidated without erasing since the last paint
    bool m_bShowOnly = false; // the next paint only shows the screen image
    bool m_bIgnoreScroll = false;
    bool m_bFollowScrolling = false; // the refresh itself is scrolling

    QRect m_caretShown;            // where the cursor was last drawn, in the window
    QElapsedTimer m_doubleClicked; // since the last double-click, for the third click
    QPoint m_doubleClickPoint;
};
