/*
 * Exercises the history search, which matches a term in Shift-JIS lines while folding letter case,
 * character width and the half-width katakana voicing marks. A term is set first. `ScanLine` then
 * reports matches in a single line, and `Find` steps through a `CKLTDoc` from a selection,
 * returning the match, its place among all matches, their count and whether it wrapped. `Fill`
 * converts UTF-8 test text to Shift-JIS, so every expected offset is a Shift-JIS byte offset.
 * `Reset` is used once the history is replaced.
 */
#include "core/document/HistorySearch.h"
#include "core/document/KLTDoc.h"
#include "core/text/Cp932Utf8.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using histsel::Selection;
using histsel::TextPos;

// A history of the given lines, written as UTF-8 and kept as Shift-JIS.
void Fill(CKLTDoc& doc, std::initializer_list<const char*> lines) {
    for (const char* line : lines) {
        // The CR LF ends each line, so the document holds it as a whole line rather than as text
        // after the last.
        doc.AppendText(cp932::FromUtf8(line) + "\r\n");
    }
}

// A match as a byte offset and byte length in the Shift-JIS line; the defaulted equality lets
// whole vectors of expected matches compare at once.
struct Found {
    std::size_t byte, length;
    friend bool operator==(const Found&, const Found&) = default;
};

// Collects the matches in the order `ScanLine` reports them; a term that `SetTerm` refuses fails
// the test and prints the term.
std::vector<Found> MatchesIn(const char* line, const char* term) {
    CHistorySearch search;
    EXPECT_TRUE(search.SetTerm(term)) << term;
    std::vector<Found> found;
    search.ScanLine(cp932::FromUtf8(line), [&](std::size_t byte, std::size_t length) {
        found.push_back({byte, length});
    });
    return found;
}

TEST(HistorySearch, FoldsCaseAndWidthAndMatchesWholeCharacters) {
    struct Case {
        const char* what;
        const char* line;
        const char* term;
        std::vector<Found> found;
    };
    // Offsets count Shift-JIS bytes. In "品番 Ｂ２０５" the two kanji take 4 bytes and the space 1, so Ｂ
    // starts at 5, and four full-width characters span 8. Half-width katakana take one byte each,
    // so データ in "ﾃﾞｰﾀ異常" spans 4.
    const Case cases[] = {
        {"half-width term, full-width text", "品番 Ｂ２０５", "B205", {{5, 8}}},
        {"full-width lower case term, ASCII text", "B205", "ｂ２０５", {{0, 4}}},
        {"letter case", "Error error ERROR", "eRRor", {{0, 5}, {6, 5}, {12, 5}}},
        {"full-width katakana term, half-width text", "ﾃﾝﾄｳ", "テントウ", {{0, 4}}},
        {"half-width katakana term, full-width text", "テントウ", "ﾃﾝﾄｳ", {{0, 8}}},
        {"voiced full-width term, half-width text", "ﾃﾞｰﾀ異常", "データ", {{0, 4}}},
        {"voiced half-width term, full-width text", "データ", "ﾃﾞｰﾀ", {{0, 6}}},
        {"semi-voiced marks", "ﾊﾟﾙｽ パルス", "パルス", {{0, 4}, {5, 6}}},
        {"a base kana is not its voiced form", "ダ", "タ", {}},
        {"nor the half-width base before its mark", "ﾀﾞ ﾀ", "ﾀ", {{3, 1}}},
        {"ideographic space is a space", "停止\u3000中", "停止 中", {{0, 8}}},
        {"Greek case", "ΑΒΓ", "αβγ", {{0, 6}}},
        {"never a character's trail byte (ア is 83 41)", "アイ", "a", {}},
        {"never a trail byte and the next lead byte (メモ: 81 83 is ＜)", "メモ", "＜", {}},
        {"the same character in its own place", "メモ＜", "<", {{4, 2}}},
        {"overlapping matches all count", "AAA", "aa", {{0, 2}, {1, 2}}},
        {"a term longer than the line", "AB", "ABC", {}},
        {"hiragana stays apart from katakana", "てんとう", "テントウ", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesIn(c.line, c.term), c.found) << c.what;
    }
}

TEST(HistorySearch, RefusesTermsThatCannotMatch) {
    CHistorySearch search;
    EXPECT_FALSE(search.SetTerm(""));
    // Bytes that cannot be read as a term are refused as well, and after two refusals no term is
    // set, so `Find` reports nothing.
    EXPECT_FALSE(search.SetTerm("\xFF\xFE"));
    EXPECT_FALSE(search.HasTerm());
    CKLTDoc doc;
    Fill(doc, {"A"});
    EXPECT_FALSE(search.Find(doc, {}, true).found);
}

TEST(HistorySearch, StepsThroughMatchesWrapsAtTheEndsAndCountsThem) {
    CKLTDoc doc;
    Fill(doc, {"段取り替え B205", "異常発生", "品番 ｂ２０５", "b205 b205"});
    CHistorySearch search;
    ASSERT_TRUE(search.SetTerm("B205"));

    struct Step {
        bool forward;
        TextPos begin;
        std::size_t index;
        bool wrapped;
    };
    // Starting from the top there are four matches. Forward from the last, (3,5), it wraps to the
    // first, (0,11), with wrapped set. Backward from the first, it wraps to the last.
    const Step steps[] = {
        {true, {0, 11}, 1, false}, {true, {2, 5}, 2, false}, {true, {3, 0}, 3, false},
        {true, {3, 5}, 4, false},  {true, {0, 11}, 1, true}, {false, {3, 5}, 4, true},
        {false, {3, 0}, 3, false},
    };
    Selection current; // the cursor at the top
    for (const Step& step : steps) {
        const CHistorySearch::Result result = search.Find(doc, current, step.forward);
        ASSERT_TRUE(result.found);
        EXPECT_EQ(result.match.begin, step.begin) << step.index;
        EXPECT_EQ(result.index, step.index);
        EXPECT_EQ(result.count, 4u);
        EXPECT_EQ(result.wrapped, step.wrapped) << step.index;
        // The next search starts from a selection covering this match, so it moves past the match
        // instead of finding it again.
        current = {result.match.begin, result.match.End()};
    }

    // From a cursor the user put somewhere: the next match after it, counted anew.
    const CHistorySearch::Result fromCursor = search.Find(doc, {{1, 2}, {1, 2}}, true);
    // The cursor at (1,2) lies between the first and second matches, so the second is found and
    // numbered 2.
    EXPECT_EQ(fromCursor.match.begin, (TextPos{2, 5}));
    EXPECT_EQ(fromCursor.index, 2u);
    // A cursor inside the match that starts at (2,5) finds that same match going backward.
    const CHistorySearch::Result back = search.Find(doc, {{2, 6}, {2, 6}}, false);
    EXPECT_EQ(back.match.begin, (TextPos{2, 5}));
    EXPECT_EQ(back.index, 2u);
}

TEST(HistorySearch, CountFollowsLinesAppendedAndStartsAgainForANewHistory) {
    CKLTDoc doc;
    Fill(doc, {"ERR 1", "ok"});
    CHistorySearch search;
    ASSERT_TRUE(search.SetTerm("err"));
    EXPECT_EQ(search.Find(doc, {}, true).count, 1u);
    Fill(doc, {"ERR 2", "ERR 3"});
    // Without `Reset`, the count includes the lines appended since the last search.
    EXPECT_EQ(search.Find(doc, {}, true).count, 3u);

    doc.ClearHistory();
    Fill(doc, {"ok", "ok", "ok", "ok", "ERR 4"});
    search.Reset();
    const CHistorySearch::Result result = search.Find(doc, {}, true);
    EXPECT_EQ(result.count, 1u);
    EXPECT_EQ(result.match.begin, (TextPos{4, 0}));

    doc.ClearHistory();
    // An empty history yields no match even though a term is set.
    EXPECT_FALSE(search.Find(doc, {}, true).found) << "an empty history";
}

TEST(HistorySearch, NothingFoundLeavesNoMatch) {
    CKLTDoc doc;
    Fill(doc, {"異常発生", "段取り替え"});
    CHistorySearch search;
    ASSERT_TRUE(search.SetTerm("B205"));
    const CHistorySearch::Result result = search.Find(doc, {{1, 2}, {1, 4}}, true);
    EXPECT_FALSE(result.found);
    EXPECT_EQ(result.count, 0u);
    // With nothing found, the status text quotes the term; otherwise it is built from the count
    // and the index.
    EXPECT_EQ(FindStatusText(result, "B205"), "「B205」は見つかりませんでした。");

    // This result is built by hand, so only the status wording is checked, with no search behind
    // it.
    CHistorySearch::Result third;
    third.found = true;
    third.index = 3;
    third.count = 12;
    EXPECT_EQ(FindStatusText(third, "B205"), "12 件中 3 件目");
}

} // namespace
