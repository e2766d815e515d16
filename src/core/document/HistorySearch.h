#pragma once

#include "core/layout/Selection.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CKLTDoc;

// Finding text in the history the way a reader of Japanese histories types it: letter case
// and the full-width and half-width forms of a character are one (B205 finds Ｂ２０５, テントウ
// finds ﾃﾝﾄｳ, データ finds ﾃﾞｰﾀ), and a match covers whole characters only, never the second
// byte of one character and the first of the next. The lines are searched where the document
// keeps them, in their Shift-JIS bytes; nothing is converted beforehand.
class CHistorySearch {
public:
    struct Match {
        histsel::TextPos begin; // a character's first byte
        std::size_t length = 0; // in bytes, within the line
        histsel::TextPos End() const { return {begin.line, begin.byte + length}; }
    };
    struct Result {
        bool found = false;
        Match match;
        std::size_t index = 0; // 1 for the history's first match
        std::size_t count = 0; // matches in the whole history
        bool wrapped = false;  // the search went round the history's end
    };

    // The term in UTF-8. False (and no term) when it is empty or not well-formed UTF-8.
    bool SetTerm(std::string_view utf8Term);
    bool HasTerm() const { return !m_units.empty(); }
    const std::string& Term() const { return m_strTerm; }

    // The next match after the current selection (forward: the first one starting after the
    // selection's start, or at the caret when nothing is selected; backward: the last one
    // starting before it), going round the ends of the history when none is left that way.
    Result Find(const CKLTDoc& doc, const histsel::Selection& current, bool forward);

    // The document's lines were removed (a reception starts, a file is opened): counts made
    // so far are dropped.
    void Reset();

    // Calls onMatch(byte, length) for each match in line, in order: the scan every search uses.
    template <typename OnMatch> void ScanLine(std::string_view line, OnMatch&& onMatch) const;

    // Matches in the whole history (kept up to date as lines are appended).
    std::size_t Count(const CKLTDoc& doc);

private:
    // Whether the term matches at pos (a character's first byte); its length in bytes.
    bool MatchAt(std::string_view line, std::size_t pos, std::size_t& length) const;
    std::size_t CountBefore(const CKLTDoc& doc, histsel::TextPos pos) const;

    // A byte's role at a character's start: a lead byte, a single character that may start
    // a match, a lead byte some of whose characters may.
    static constexpr std::uint8_t LEAD = 1;
    static constexpr std::uint8_t CANDIDATE = 2;

    std::string m_strTerm;
    std::vector<char32_t> m_units; // the term folded
    std::array<std::uint8_t, 256> m_kind{};
    // For lead bytes marked CANDIDATE: the trail bytes whose characters may start a match.
    std::vector<std::array<std::uint64_t, 4>> m_trails =
        std::vector<std::array<std::uint64_t, 4>>(256);

    // Matches in lines [0, m_nCountedLines).
    std::size_t m_nCountedLines = 0;
    std::size_t m_nCount = 0;
    // The last match found and its index, so that stepping from it needs no recount.
    bool m_bHaveLast = false;
    Match m_last;
    std::size_t m_nLastIndex = 0;
};

template <typename OnMatch>
void CHistorySearch::ScanLine(std::string_view line, OnMatch&& onMatch) const {
    if (m_units.empty()) {
        return;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    const std::size_t size = line.size();
    std::size_t pos = 0;
    while (pos < size) {
        const unsigned char byte = bytes[pos];
        const std::uint8_t kind = m_kind[byte];
        if (kind == 0) {
            ++pos;
            continue;
        }
        std::size_t length = 0;
        if (kind & LEAD) {
            if (pos + 1 == size) {
                return; // a lone lead byte matches nothing
            }
            const unsigned char trail = bytes[pos + 1];
            if ((kind & CANDIDATE) && (m_trails[byte][trail >> 6] >> (trail & 63) & 1) &&
                MatchAt(line, pos, length)) {
                onMatch(pos, length);
            }
            pos += 2;
            continue;
        }
        if (MatchAt(line, pos, length)) {
            onMatch(pos, length);
        }
        ++pos;
    }
}

// What the status bar says after a find: which match of how many ("12 件中 3 件目"), or that
// the term (UTF-8) is nowhere in the history.
std::string FindStatusText(const CHistorySearch::Result& result, std::string_view term);
