/*
 * Paints, scrolls and selects in the history view. Invalidate and scrolling record which parts of
 * the window are to be erased; paintEvent whitens those parts of the screen image, has OnDraw draw
 * the text cells and the inverted selection into it, copies it to the window and puts the caret
 * over it. Mouse and key events act on the CTextSelection and then pass through SelectionChanged,
 * which scrolls the caret into view and repaints. Scrolls not made by FollowTheEnd are reported to
 * m_follower, which then decides whether later refreshes scroll to the end.
 */
#include "shell/qt/view/KLTView.h"

#include "core/document/KLTDoc.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <climits>

namespace {

// Qt's scroll bars take int: a 64-bit pixel value is clamped into 0..INT_MAX, so -5 gives 0 and
// 3,000,000,000 gives INT_MAX.
int ToScrollRange(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, INT_MAX));
}

} // namespace

CKLTView::CKLTView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // The view paints every pixel itself from its screen image; Qt must not clear it first.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // The scroll bars' page step sizes the thumb to the window; a page click moves by the
    // view's own page step, a tenth of the extent.
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { OnScrollAction(horizontalScrollBar(), action, m_sizes.page.cx); });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { OnScrollAction(verticalScrollBar(), action, m_sizes.page.cy); });

    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
}

CKLTView::~CKLTView() = default;

// The selection is bound to this document, so a new document gets a new selection and no document
// gets none; every selection method checks for that null. The find state is reset too.
void CKLTView::SetDocument(CKLTDoc* document) {
    m_pDocument = document;
    m_pSelection = document ? std::make_unique<histsel::CTextSelection>(*document) : nullptr;
    m_search.Reset();
}

std::uint64_t CKLTView::ConvertedBytes() const {
    return m_pCellPainter ? m_pCellPainter->ConvertedBytes() : 0;
}

// Qt emits actionTriggered after it has moved the slider position by its own page step but before
// the value changes, so setting the position here replaces that move: value 100 with a page step
// of 40 goes to 140. A zero page step still moves one pixel.
void CKLTView::OnScrollAction(QScrollBar* bar, int action, std::int64_t pageStep) {
    const std::int64_t step = std::max<std::int64_t>(pageStep, 1);
    if (action == QAbstractSlider::SliderPageStepAdd) {
        bar->setSliderPosition(ToScrollRange(bar->value() + step));
    } else if (action == QAbstractSlider::SliderPageStepSub) {
        bar->setSliderPosition(ToScrollRange(bar->value() - step));
    }
}

// StartAfresh comes first, then the whole window is marked for erasing; with no document the
// extent stays as it was.
void CKLTView::OnInitialUpdate() {
    StartAfresh();
    Invalidate(true);
    if (m_pDocument) {
        SetScrollSizes(
            viewgeom::TotalSize(m_pDocument->GetMaxLength(), m_pDocument->GetLineCount()));
    }
}

void CKLTView::ClearView() {
    StartAfresh();
    EnsureScreenSize();
    m_screen.fill(Qt::white);
    // repaint paints at once, and m_bShowOnly makes that paint only copy the white image to the
    // window instead of drawing the text back. A hidden window is skipped.
    if (viewport()->isVisible()) {
        m_bShowOnly = true;
        viewport()->repaint();
        m_bShowOnly = false;
    }
    // Resetting the range changes the value, which calls scrollContentsBy; the flag stops that
    // call from erasing and redrawing the text and from reporting a user scroll.
    m_bIgnoreScroll = true;
    verticalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setPageStep(0);
    verticalScrollBar()->setValue(0);
    m_bIgnoreScroll = false;
}

// Only records the region for the next paintEvent: a part recorded both ways is erased, and so is
// a part recorded neither way, such as one the system exposed.
void CKLTView::Invalidate(bool bErase) {
    const QRegion all(viewport()->rect());
    if (bErase) {
        m_eraseRegion += all;
    } else {
        m_noEraseRegion += all;
    }
    viewport()->update();
}

// A bar is needed when the extent exceeds the client: a total height of 1600 in a 400-pixel window
// needs the vertical bar.
void CKLTView::CheckScrollBars(bool& bHasHorzBar, bool& bHasVertBar) const {
    const QSize client = viewport()->size();
    bHasHorzBar = m_sizes.total.cx > client.width();
    bHasVertBar = m_sizes.total.cy > client.height();
}

void CKLTView::ScrollToPosition(std::int64_t x, std::int64_t y) {
    horizontalScrollBar()->setValue(ToScrollRange(x));
    verticalScrollBar()->setValue(ToScrollRange(y));
}

QPoint CKLTView::GetScrollPosition() const {
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void CKLTView::SetScrollSizes(viewgeom::Size total) {
    m_sizes = viewgeom::DefaultScrollSizes(total);
    UpdateBars();
}

// The range end comes from ScrollLimit with the client size, so a resize must renew it; Qt's page
// step is the client size, which sizes the thumb, and the arrow step is the line size, at least 1.
void CKLTView::UpdateBars() {
    const QSize client = viewport()->size();
    QScrollBar* horz = horizontalScrollBar();
    horz->setRange(0, ToScrollRange(viewgeom::ScrollLimit(m_sizes.total.cx, client.width())));
    horz->setPageStep(client.width());
    horz->setSingleStep(ToScrollRange(std::max<std::int64_t>(m_sizes.line.cx, 1)));
    QScrollBar* vert = verticalScrollBar();
    vert->setRange(0, ToScrollRange(viewgeom::ScrollLimit(m_sizes.total.cy, client.height())));
    vert->setPageStep(client.height());
    vert->setSingleStep(ToScrollRange(std::max<std::int64_t>(m_sizes.line.cy, 1)));
}

void CKLTView::EnsureScreenSize() {
    // The image has the screen's own pixels (the window's size times the device pixel ratio),
    // so on a scaled display the glyphs are drawn at full resolution, not stretched; it is
    // painted in the window's units, where a cell stays 8 x 16.
    const qreal ratio = viewport()->devicePixelRatioF();
    const QSize size = (QSizeF(viewport()->size()) * ratio).toSize().expandedTo(QSize(1, 1));
    if (m_screen.size() == size && m_screen.devicePixelRatio() == ratio) {
        return;
    }
    QImage screen(size, QImage::Format_RGB32);
    screen.setDevicePixelRatio(ratio);
    screen.fill(Qt::white);
    // The old pixels stay at the top left and the new area is white, as in a window that keeps its
    // pixels; the first image is plain white.
    if (!m_screen.isNull()) {
        QPainter painter(&screen);
        painter.drawImage(0, 0, m_screen);
    }
    m_screen = std::move(screen);
}

void CKLTView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // After a resize the whole window is erased and redrawn, and the bar ranges and page steps are
    // recomputed for the new client size.
    m_eraseRegion += QRegion(viewport()->rect());
    UpdateBars();
}

void CKLTView::scrollContentsBy(int, int) {
    if (m_bIgnoreScroll) {
        return;
    }
    // Scrolls made by FollowTheEnd are not reported; any other scroll, by the user, a key or a
    // find, gives the follower the new position and maximum.
    if (!m_bFollowScrolling) {
        m_follower.OnMoved(verticalScrollBar()->value(), verticalScrollBar()->maximum());
    }
    Invalidate(true);
}

void CKLTView::FollowTheEnd() {
    if (!m_pDocument) {
        return;
    }
    const std::size_t lines = m_pDocument->GetLineCount();
    const viewgeom::Size extent = viewgeom::TotalSize(m_pDocument->GetMaxLength(), lines);
    if (extent != m_sizes.total) {
        SetScrollSizes(extent); // the scroll bar grows whether the view follows or not
    }
    // The follower compares the previous refresh's line count with the current one, given the
    // scroll position and window height, and returns whether to scroll, to where, and whether to
    // repaint; the count is stored first so the next refresh compares with this one.
    const viewgeom::FollowStep step = m_follower.Refresh(
        m_nLinesFollowed, lines, verticalScrollBar()->value(), viewport()->height());
    m_nLinesFollowed = lines;
    if (step.scroll) {
        // The flag keeps scrollContentsBy from reporting this scroll as the user's; it still
        // erases and repaints the whole window.
        m_bFollowScrolling = true;
        verticalScrollBar()->setValue(ToScrollRange(step.y));
        m_bFollowScrolling = false;
    }
    if (step.repaint) {
        // Without erasing: the cells of the new lines are drawn over the pixels already on screen.
        Invalidate(false);
    }
}

void CKLTView::paintEvent(QPaintEvent* event) {
    EnsureScreenSize();
    const QRegion region = event->region();
    if (!m_bShowOnly) {
        // Everything being painted is whitened except what was invalidated only without erasing;
        // both pending regions then drop the painted area so it is not handled twice.
        const QRegion erase = (region - m_noEraseRegion) + (region & m_eraseRegion);
        m_eraseRegion -= region;
        m_noEraseRegion -= region;
        QPainter painter(&m_screen);
        painter.setClipRegion(region);
        for (const QRect& rect : erase) {
            painter.fillRect(rect, Qt::white);
        }
        OnDraw(painter, region.boundingRect());
    }
    QPainter window(viewport());
    const qreal ratio = m_screen.devicePixelRatio();
    // Each rect is read from the image's device pixels: at a ratio of 2 the window rect (10, 20,
    // 30 x 16) reads the image rect (20, 40, 60 x 32).
    for (const QRect& rect : region) {
        window.drawImage(QRectF(rect), m_screen,
                         QRectF(rect.x() * ratio, rect.y() * ratio, rect.width() * ratio,
                                rect.height() * ratio));
    }
    // The cursor goes over the window only, so the screen image stays the text alone.
    m_caretShown = hasFocus() && m_pSelection ? CaretRect() : QRect();
    if (region.intersects(m_caretShown)) {
        // Difference with white inverts the pixels under the caret; every paint copies the rect
        // fresh from the image first, so the inversion never adds up.
        window.setCompositionMode(QPainter::CompositionMode_Difference);
        window.fillRect(m_caretShown, Qt::white);
    }
}

void CKLTView::OnDraw(QPainter& painter, const QRect& updateRect) {
    if (!m_pDocument) {
        return;
    }
    if (!m_pCellPainter) {
        m_pCellPainter = std::make_unique<CCellTextPainter>(
            CreateHistoryFont(viewgeom::ROW_HEIGHT, viewgeom::CELL_WIDTH), viewgeom::CELL_WIDTH,
            viewgeom::ROW_HEIGHT);
    }
    const QPoint origin = GetScrollPosition();
    // Adding the scroll origin turns the update rect into document pixels; QRect's bottom and
    // right are inclusive, hence the + 1 to make half-open ranges.
    const viewgeom::LineRange lines = viewgeom::LinesIntersecting(
        std::int64_t{updateRect.top()} + origin.y(),
        std::int64_t{updateRect.bottom()} + 1 + origin.y(), m_pDocument->GetLineCount());
    const viewgeom::CellRange cells =
        viewgeom::CellsIntersecting(std::int64_t{updateRect.left()} + origin.x(),
                                    std::int64_t{updateRect.right()} + 1 + origin.x());
    for (std::size_t i = lines.first; i < lines.last; ++i) {
        m_pCellPainter->DrawCells(painter, viewgeom::TEXT_X - origin.x(),
                                  static_cast<int>(viewgeom::LineTop(i) - origin.y()),
                                  m_pDocument->GetLine(i), true, cells.first, cells.last);
        DrawSelection(painter, i, origin);
    }
    SetScrollSizes(viewgeom::TotalSize(m_pDocument->GetMaxLength(), m_pDocument->GetLineCount()));
}

void CKLTView::DrawSelection(QPainter& painter, std::size_t line, const QPoint& origin) {
    // OnLine returns the selected byte columns from..to of this line and whether its line end is
    // selected, or nothing.
    const auto selected = m_pSelection ? m_pSelection->OnLine(line) : std::nullopt;
    if (!selected) {
        return;
    }
    const auto [from, to, lineEnd] = *selected;
    const std::size_t size = m_pDocument->GetLine(line).size();
    const std::int64_t left = viewgeom::TEXT_X - std::int64_t{origin.x()};
    const int top = static_cast<int>(viewgeom::LineTop(line) - origin.y());
    const auto cellRect = [&](std::size_t first, std::size_t last) {
        const std::int64_t x = left + std::int64_t{viewgeom::CELL_WIDTH} * first;
        const std::int64_t right = left + std::int64_t{viewgeom::CELL_WIDTH} * last;
        // Cells far outside the window are cut to it, so no coordinate overflows.
        const std::int64_t limit = std::int64_t{m_screen.width()} + viewgeom::CELL_WIDTH;
        // Example: a selection starting a million cells to the right gets x0 and x1 both at the
        // limit, an empty rect.
        const int x0 = static_cast<int>(std::clamp<std::int64_t>(x, -viewgeom::CELL_WIDTH, limit));
        const int x1 =
            static_cast<int>(std::clamp<std::int64_t>(right, -viewgeom::CELL_WIDTH, limit));
        return QRect(x0, top, x1 - x0, viewgeom::ROW_HEIGHT);
    };
    if (from < to) {
        // The text cells were just drawn opaque, so inverting them is right at every paint
        // (the difference with white is the inverse).
        painter.save();
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
        painter.fillRect(cellRect(from, to), Qt::white);
        painter.restore();
    }
    if (lineEnd) {
        // The line end is one selected cell after the text; no text repaints it, so it is
        // filled, not inverted.
        painter.fillRect(cellRect(size, size + 1), Qt::black);
    }
}

QPoint CKLTView::ToDocument(const QPoint& windowPoint) const {
    return windowPoint + GetScrollPosition();
}

// Needs a selection, which paintEvent checks first. The caret is 2 pixels wide and one row high at
// the left edge of its cell; the rect is empty only when wholly outside the window, so a partly
// visible caret keeps it.
QRect CKLTView::CaretRect() const {
    const histsel::TextPos caret = m_pSelection->Get().caret;
    const QPoint origin = GetScrollPosition();
    const std::int64_t x =
        viewgeom::TEXT_X + std::int64_t{viewgeom::CELL_WIDTH} * caret.byte - origin.x();
    const std::int64_t y = viewgeom::LineTop(caret.line) - origin.y();
    if (x < -2 || x > viewport()->width() || y < -viewgeom::ROW_HEIGHT ||
        y > viewport()->height()) {
        return {};
    }
    return QRect(static_cast<int>(x), static_cast<int>(y), 2, viewgeom::ROW_HEIGHT);
}

void CKLTView::EnsureVisible(histsel::TextPos pos) {
    const QSize client = viewport()->size();
    const std::int64_t x = viewgeom::TEXT_X + std::int64_t{viewgeom::CELL_WIDTH} * pos.byte;
    const std::int64_t y = viewgeom::LineTop(pos.line);
    // The extent may lag the document until the next paint; the cursor's line must fit.
    const viewgeom::Size total =
        viewgeom::TotalSize(m_pDocument->GetMaxLength(), m_pDocument->GetLineCount());
    if (total != m_sizes.total) {
        SetScrollSizes(total);
    }
    const QPoint origin = GetScrollPosition();
    std::int64_t left = origin.x();
    std::int64_t top = origin.y();
    // A caret left of the window or in its first cell scrolls back to 0 when it fits in the first
    // window width and is centred otherwise; a caret past the right edge is centred.
    if (x < left + viewgeom::CELL_WIDTH) {
        left = x < client.width() ? 0 : x - client.width() / 2;
    } else if (x + 2 > left + client.width()) {
        left = x - client.width() / 2;
    }
    // Vertically the move is the least that shows the caret's row: in a 400-pixel window a row at
    // y = 1000 puts the top at 1000 + ROW_HEIGHT - 400.
    if (y < top) {
        top = y;
    } else if (y + viewgeom::ROW_HEIGHT > top + client.height()) {
        top = y + viewgeom::ROW_HEIGHT - client.height();
    }
    if (left != origin.x() || top != origin.y()) {
        ScrollToPosition(left, top);
    }
}

void CKLTView::SelectionChanged() {
    EnsureVisible(m_pSelection->Get().caret);
    Invalidate(true);
}

void CKLTView::SelectAll() {
    if (!m_pSelection) {
        return;
    }
    m_pSelection->SelectAll();
    Invalidate(true); // the cursor goes to the end, but the view stays where it is
}

void CKLTView::Select(histsel::TextPos begin, histsel::TextPos end) {
    if (!m_pSelection) {
        return;
    }
    m_pSelection->Select(begin, end);
    SelectionChanged();
}

QString CKLTView::SelectedText() const {
    // Qt turns "\n" into the line ends the platform's clipboard expects.
    return m_pSelection ? QString::fromUtf8(m_pSelection->Text("\n")) : QString();
}

void CKLTView::Copy() {
    if (m_pSelection && !m_pSelection->Empty()) {
        QGuiApplication::clipboard()->setText(SelectedText());
    }
}

bool CKLTView::SetFindTerm(const QString& term) {
    return m_search.SetTerm(term.toStdString());
}

CHistorySearch::Result CKLTView::FindNext(bool forward) {
    if (!m_pDocument || !m_pSelection) {
        return {};
    }
    // The search starts from the current selection, so repeated calls step from match to match; a
    // match becomes the selection with the caret at its end, scrolled into view.
    const CHistorySearch::Result result = m_search.Find(*m_pDocument, m_pSelection->Get(), forward);
    if (result.found) {
        Select(result.match.begin, result.match.End());
    }
    return result;
}

void CKLTView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pSelection) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint at = ToDocument(event->position().toPoint());
    // A third click soon after a double-click, near it, takes the whole line.
    if (m_doubleClicked.isValid() &&
        m_doubleClicked.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        (event->position().toPoint() - m_doubleClickPoint).manhattanLength() <=
            QGuiApplication::styleHints()->startDragDistance()) {
        // Invalidating the timer turns the next click into a plain press; the distance is measured
        // in window coordinates, as mouseDoubleClickEvent stored the point.
        m_doubleClicked.invalidate();
        m_pSelection->SelectLineAt(at.y());
    } else {
        m_pSelection->Press(at.x(), at.y(), event->modifiers() & Qt::ShiftModifier);
    }
    SelectionChanged();
}

void CKLTView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !m_pSelection) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    const QPoint at = ToDocument(event->position().toPoint());
    const histsel::Selection before = m_pSelection->Get();
    m_pSelection->Drag(at.x(), at.y());
    if (!(m_pSelection->Get() == before)) {
        SelectionChanged();
    }
}

void CKLTView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_pSelection) {
        m_pSelection->Release();
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void CKLTView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pSelection) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const QPoint at = ToDocument(event->position().toPoint());
    m_pSelection->SelectWordAt(at.x(), at.y());
    m_doubleClicked.start();
    m_doubleClickPoint = event->position().toPoint();
    SelectionChanged();
}

void CKLTView::keyPressEvent(QKeyEvent* event) {
    using histsel::Move;
    const bool control = event->modifiers() & Qt::ControlModifier;
    Move move;
    switch (event->key()) {
    case Qt::Key_Left:
        move = Move::CharLeft;
        break;
    case Qt::Key_Right:
        move = Move::CharRight;
        break;
    case Qt::Key_Up:
        move = Move::LineUp;
        break;
    case Qt::Key_Down:
        move = Move::LineDown;
        break;
    case Qt::Key_PageUp:
        move = Move::PageUp;
        break;
    case Qt::Key_PageDown:
        move = Move::PageDown;
        break;
    case Qt::Key_Home:
        move = control ? Move::DocumentStart : Move::LineStart;
        break;
    case Qt::Key_End:
        move = control ? Move::DocumentEnd : Move::LineEnd;
        break;
    default:
        // Other keys go to the base class; the navigation keys are taken even when there is no
        // selection, and then do nothing.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (!m_pSelection) {
        return;
    }
    // A page is the number of whole rows the window shows, at least 1, so a window lower than one
    // row still moves a line.
    const auto pageLines =
        static_cast<std::size_t>(std::max(viewport()->height() / viewgeom::ROW_HEIGHT, 1));
    m_pSelection->MoveCaret(move, event->modifiers() & Qt::ShiftModifier, pageLines);
    SelectionChanged();
    if (move == Move::DocumentEnd) {
        m_follower.Resume(); // the end is in sight again: follow it
    }
}

void CKLTView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void CKLTView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // Only the caret's last rect is repainted; neither pending region holds it, so paintEvent
    // erases it and redraws the text there, now without the caret.
    viewport()->update(m_caretShown);
}
