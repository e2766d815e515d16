#pragma once

#include "core/layout/ReadingState.h"
#include "core/layout/ViewGeometry.h"

#include "shell/win32/WinApi.h"

#include <cstdint>
#include <memory>
#include <string>

class CKLTDoc;

// The history view: a child window that draws the document's lines in 8 x 16 cells of
// "ＭＳ ゴシック" (at 96 dpi; every measure scales with the window's DPI) and scrolls over
// them. Positions and sizes are in the layout's units, pixels at 96 dpi.
class CKLTView : private CReadingState {
public:
    static constexpr const wchar_t* CLASS_NAME = L"KLTView";

    CKLTView() = default;
    ~CKLTView();
    CKLTView(const CKLTView&) = delete;
    CKLTView& operator=(const CKLTView&) = delete;

    bool Create(HWND parent, int id, CKLTDoc& document);
    HWND Handle() const { return m_hWnd; }
    void SetDpi(unsigned dpi);

    // The document's lines were replaced: extent anew, back to the top.
    void OnInitialUpdate();
    // Blank at once, with no vertical extent.
    void ClearView();
    // The document may have changed: the extent follows it and the whole view is painted
    // anew (never erased first: painting covers every pixel).
    void Invalidate();

    void SetScrollSizes(viewgeom::Size total);
    viewgeom::Size GetTotalSize() const { return m_sizes.total; }
    viewgeom::ScrollSizes GetScrollSizes() const { return m_sizes; }
    // Whether the extent is wider or taller than the window shows.
    void CheckScrollBars(bool& hasHorzBar, bool& hasVertBar) const;
    void ScrollToPosition(std::int64_t x, std::int64_t y);
    POINT GetScrollPosition() const { return m_position; }
    // The largest scroll positions now.
    POINT GetScrollLimit() const;

    // While text arrives: the view keeps the end in sight while it shows the end; scrolled up
    // by the user (or to a match), it stays there until it is back at the end or Ctrl+End.
    void FollowTheEnd();
    bool IsFollowing() const { return m_follower.IsFollowing(); }

    // Draws the lines that meet update (device pixels of the window) into dc, as WM_PAINT
    // does, and the background around them: every pixel of update. Tests draw into a bitmap
    // of their own with it.
    void Draw(HDC dc, const RECT& update);

    // The selection (the core's rules): the keys and the mouse move it (a double-click takes
    // a word, a third click soon after it the line), the frame's edit commands use it. While
    // the view has the focus, the text cursor shows where the selection's cursor is. Copy puts the
    // selected text on the clipboard as UTF-16 with CR LF line ends; false when nothing is selected
    // or the clipboard refused it.
    const histsel::CTextSelection* Selection() const { return m_pSelection.get(); }
    void SelectAll();
    void Select(histsel::TextPos begin, histsel::TextPos end);
    bool Copy();

    // Finding: the term (false when it can find nothing), then the next match after the
    // selection, which becomes the selection, scrolled into view.
    bool SetFindTerm(const std::string& utf8Term) { return m_search.SetTerm(utf8Term); }
    bool HasFindTerm() const { return m_search.HasTerm(); }
    const std::string& FindTerm() const { return m_search.Term(); }
    CHistorySearch::Result FindNext(bool forward);

    // Cells, device pixels.
    int CellWidth() const;
    int RowHeight() const;

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnScroll(int bar, int request);
    // Sets the scroll bars to the extent and the position; redraw false leaves a changed bar
    // to be drawn by the next call with true.
    void UpdateBars(bool redraw = true);
    // Sets the extent when the document's lines or its longest line have changed.
    void SyncExtent();
    // After a scroll from position from: moves the pixels the window shows where the scroll
    // takes them, so only what it uncovers is painted; everything is painted anew when they
    // cannot be moved exactly.
    void MoveContents(POINT from);
    // Paints anew the rows top..bottom (exclusive) of the document's pixels.
    void InvalidateRows(std::int64_t top, std::int64_t bottom);
    SIZE ClientSize() const; // in layout units
    // A point of the window (device pixels) in the document's pixels.
    POINT ToDocument(LPARAM point) const;
    void SelectionChanged();
    void EnsureVisible(histsel::TextPos pos);
    bool OnKeyDown(WPARAM key);
    void DrawSelection(HDC dc, const RECT& update, std::size_t line, std::int64_t left, int top);
    // A press that is the third click of a double-click: soon after it, near it (the system's
    // double-click time and rectangle).
    bool IsThirdClick(POINT client) const;
    // The system caret: made on focus, gone on its loss, moved with the cursor and the scroll.
    void CreateTextCursor();
    void PlaceTextCursor();

    HWND m_hWnd = nullptr;
    CKLTDoc* m_pDocument = nullptr;
    unsigned m_nDpi = 96;
    HFONT m_hFont = nullptr;
    viewgeom::ScrollSizes m_sizes;
    POINT m_position{0, 0};
    bool m_bInUpdateBars = false;
    // What the scroll bars were last given (device pixels), so that an unchanged bar is not
    // set and redrawn again.
    struct BarState {
        int max = -1;
        UINT page = 0;
        int pos = 0;
        bool undrawn = false; // set without being drawn
    };
    BarState m_bars[2];
    bool m_bFollowScrolling = false; // the follower itself moves the view
    bool m_bDoubleClicked = false;   // the last click was a double-click, at:
    POINT m_doubleClickPoint{0, 0};
    DWORD m_nDoubleClickTime = 0;
    bool m_bHasCaret = false;
};
