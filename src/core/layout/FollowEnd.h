#pragma once

#include "core/layout/ViewGeometry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// Whether the view keeps the end of a growing history in sight. It follows the end only
// while it shows the end: once the user scrolls up (or a find shows an earlier line) the
// view stays where it was put while lines arrive, and it follows again once it is back at
// the end. Positions are vertical scroll positions in pixels.
namespace viewgeom {

struct FollowStep {
    bool scroll = false; // scroll vertically to y
    std::int64_t y = 0;
    bool repaint = false; // what the window shows has changed
    // The rows [newTop, newBottom) that new lines take in the view at y, in the document's
    // pixels (empty when none shows). Lines already shown never change, so a view that moves
    // its pixels when it scrolls needs to paint only these and what the scroll uncovers.
    std::int64_t newTop = 0;
    std::int64_t newBottom = 0;
    friend bool operator==(const FollowStep&, const FollowStep&) = default;
};

class CEndFollower {
public:
    // The view was moved by anything but Refresh (scroll bar, wheel, keys, a find): it
    // follows from now on only when it rests at the end, limit being its largest position.
    void OnMoved(std::int64_t y, std::int64_t limit) { m_bFollowing = y >= limit; }
    // Following starts again without looking (a new history, the user's Ctrl+End).
    void Resume() { m_bFollowing = true; }
    bool IsFollowing() const { return m_bFollowing; }

    // A refresh while text arrives: the view at y, clientHeight pixels high, showed
    // linesBefore lines at the last refresh and the document has lines now. A view that
    // follows is scrolled to the new end; one that does not keeps its place and is painted
    // only when new lines come into its rows.
    FollowStep Refresh(std::size_t linesBefore, std::size_t lines, std::int64_t y,
                       std::int64_t clientHeight) const {
        FollowStep step;
        step.y = y;
        if (m_bFollowing) {
            const std::int64_t end = ScrollLimit(LineTop(lines), clientHeight);
            if (end != y) {
                step.scroll = true;
                step.y = end;
            }
        }
        if (lines > linesBefore) {
            const std::int64_t top = std::max(LineTop(linesBefore), step.y);
            const std::int64_t bottom = std::min(LineTop(lines), step.y + clientHeight);
            if (top < bottom) {
                step.newTop = top;
                step.newBottom = bottom;
            }
        }
        step.repaint = step.scroll || step.newTop < step.newBottom;
        return step;
    }

private:
    bool m_bFollowing = true;
};

} // namespace viewgeom
