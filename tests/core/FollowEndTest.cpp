#include "core/layout/FollowEnd.h"

#include <gtest/gtest.h>

namespace {

using viewgeom::CEndFollower;
using viewgeom::FollowStep;

// A window 100 pixels high (six rows and a bit); lines are 16 pixels.
constexpr std::int64_t CLIENT = 100;

TEST(FollowEnd, ARefreshFollowsOnlyAViewThatShowsTheEnd) {
    struct Case {
        const char* what;
        bool following;
        std::size_t linesBefore, lines;
        std::int64_t y;
        FollowStep step;
    };
    const Case cases[] = {
        {"short text: a new line is painted where it is", true, 3, 4, 0, {false, 0, true, 48, 64}},
        {"at the end, nothing new: nothing to do", true, 10, 10, 60, {false, 60, false}},
        {"at the end, new lines: to the new end", true, 10, 12, 60, {true, 92, true, 160, 192}},
        {"more new lines than it shows: those shown", true, 2, 20, 0, {true, 220, true, 220, 320}},
        {"the first refresh after a resize moves to the end", true, 10, 10, 20, {true, 60, true}},
        {"scrolled up: stays, new lines are out of sight", false, 10, 12, 0, {false, 0, false}},
        {"scrolled up: new lines in its rows, as shown", false, 5, 7, 0, {false, 0, true, 80, 100}},
        {"scrolled up, nothing new", false, 5, 5, 0, {false, 0, false}},
    };
    for (const Case& c : cases) {
        CEndFollower follower;
        if (!c.following) {
            follower.OnMoved(0, 1);
        }
        EXPECT_EQ(follower.Refresh(c.linesBefore, c.lines, c.y, CLIENT), c.step) << c.what;
    }
}

TEST(FollowEnd, FollowingStopsWhenTheViewLeavesTheEndAndResumesThere) {
    struct Move {
        std::int64_t y, limit;
        bool following;
    };
    const Move moves[] = {
        {60, 60, true},  // at the end
        {44, 60, false}, // one line up
        {60, 92, false}, // the old end, but lines have come since
        {92, 92, true},  // back at the end
        {0, 0, true},    // text shorter than the window
    };
    CEndFollower follower;
    for (const Move& move : moves) {
        follower.OnMoved(move.y, move.limit);
        EXPECT_EQ(follower.IsFollowing(), move.following) << move.y << " of " << move.limit;
    }
    follower.OnMoved(0, 92);
    follower.Resume();
    EXPECT_TRUE(follower.IsFollowing());
}

} // namespace
