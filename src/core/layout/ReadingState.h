#pragma once

#include "core/document/HistorySearch.h"
#include "core/layout/FollowEnd.h"
#include "core/layout/Selection.h"

#include <cstddef>
#include <memory>

// What a history view keeps of the user's reading besides where it is scrolled: the selection
// with its cursor, the find term's counts, and following the end with the lines it had shown
// at the last refresh. Both shells' views hold it, and a history made new, opened or cleared
// starts it afresh the same way in both.
class CReadingState {
public:
    // Nothing selected and the cursor at the top, the counts dropped, following the end
    // again from no lines shown.
    void StartAfresh() {
        if (m_pSelection) {
            m_pSelection->Reset();
        }
        m_search.Reset();
        m_follower.Resume();
        m_nLinesFollowed = 0;
    }

protected:
    std::unique_ptr<histsel::CTextSelection> m_pSelection; // over the view's document, if any
    CHistorySearch m_search;
    viewgeom::CEndFollower m_follower;
    std::size_t m_nLinesFollowed = 0; // the document's lines at the last refresh
};
