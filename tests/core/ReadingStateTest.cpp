#include "core/layout/ReadingState.h"
#include "core/document/KLTDoc.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The reading state as a view holds it, over its document.
class ReadingView : public CReadingState {
public:
    explicit ReadingView(const CKLTDoc& doc) {
        m_pSelection = std::make_unique<histsel::CTextSelection>(doc);
    }
    histsel::CTextSelection& Selection() { return *m_pSelection; }
    CHistorySearch& Search() { return m_search; }
    viewgeom::CEndFollower& Follower() { return m_follower; }
    std::size_t& LinesFollowed() { return m_nLinesFollowed; }
};

TEST(ReadingState, ANewHistoryStartsEveryPartAfresh) {
    CKLTDoc doc;
    doc.AppendText("B205 a\r\n");
    ReadingView view(doc);
    view.Selection().SelectAll();
    ASSERT_TRUE(view.Search().SetTerm("B205"));
    ASSERT_EQ(view.Search().Count(doc), 1u);
    view.Follower().OnMoved(0, 100); // scrolled up
    view.LinesFollowed() = 1;

    // As many lines or more: nothing in the history itself tells that they were replaced.
    doc.ClearHistory();
    doc.AppendText("x\r\nB205 b\r\nB205 c\r\n");
    view.StartAfresh();

    EXPECT_TRUE(view.Selection().Empty());
    EXPECT_EQ(view.Selection().Get().caret, (histsel::TextPos{0, 0}));
    EXPECT_TRUE(view.Follower().IsFollowing());
    EXPECT_EQ(view.LinesFollowed(), 0u);
    EXPECT_EQ(view.Search().Term(), "B205") << "F3 finds it again in the new history";
    EXPECT_EQ(view.Search().Count(doc), 2u);

    CReadingState withoutDocument; // a view not yet given its document
    withoutDocument.StartAfresh();
}

} // namespace
