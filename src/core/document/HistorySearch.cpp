#include "core/document/HistorySearch.h"

#include "core/document/KLTDoc.h"
#include "core/res/Strings.h"
#include "core/text/Cp932.h"
#include "core/text/Cp932Utf8.h"

namespace {

// A character nothing in a term can equal: control bytes, undefined pairs.
constexpr char32_t NO_MATCH = 0xFFFFFFFF;
constexpr char32_t VOICED_MARK = U'\u309B';      // ゛
constexpr char32_t SEMI_VOICED_MARK = U'\u309C'; // ゜

// Half-width katakana U+FF61..U+FF9F as their full-width forms; the two sound marks become
// the spacing marks that full-width voiced katakana are folded into.
constexpr char32_t HALF_WIDTH_KANA[] = {
    U'。', U'「', U'」', U'、', U'・', U'ヲ', U'ァ', U'ィ',       U'ゥ',
    U'ェ', U'ォ', U'ャ', U'ュ', U'ョ', U'ッ', U'ー', U'ア',       U'イ',
    U'ウ', U'エ', U'オ', U'カ', U'キ', U'ク', U'ケ', U'コ',       U'サ',
    U'シ', U'ス', U'セ', U'ソ', U'タ', U'チ', U'ツ', U'テ',       U'ト',
    U'ナ', U'ニ', U'ヌ', U'ネ', U'ノ', U'ハ', U'ヒ', U'フ',       U'ヘ',
    U'ホ', U'マ', U'ミ', U'ム', U'メ', U'モ', U'ヤ', U'ユ',       U'ヨ',
    U'ラ', U'リ', U'ル', U'レ', U'ロ', U'ワ', U'ン', VOICED_MARK, SEMI_VOICED_MARK,
};
static_assert(std::size(HALF_WIDTH_KANA) == 0xFF9F - 0xFF61 + 1);

// One character as the units a search compares: case and width folded, a voiced katakana
// split into its base and its mark (half-width text writes デ as ﾃ and ﾞ). Returns the count.
int Fold(char32_t c, char32_t (&out)[2]) {
    if (c == 0) {
        out[0] = NO_MATCH;
        return 1;
    }
    if (c >= U'！' && c <= U'～') {
        c -= 0xFEE0; // full-width ASCII
    } else if (c == U'\u3000') {
        c = U' ';
    } else if (c >= 0xFF61 && c <= 0xFF9F) {
        c = HALF_WIDTH_KANA[c - 0xFF61];
    } else if (c == U'\u3099' || c == U'\u309A') {
        c += 2; // combining sound marks, as typed on some systems
    }
    if (c >= U'a' && c <= U'z') {
        c -= 0x20;
    } else if ((c >= U'α' && c <= U'ω' && c != U'ς') || (c >= U'а' && c <= U'я')) {
        c -= 0x20;
    } else if (c == U'ς') {
        c = U'Σ';
    } else if (c == U'ё') {
        c = U'Ё';
    }
    // Voiced katakana: カ..ト take ゛ one code point up (ッ ツ ヅ break the pattern at 0x30C3),
    // ハ..ホ take ゛ one and ゜ two code points up.
    if ((c >= U'ガ' && c <= U'ヂ' && c % 2 == 0) || c == U'ヅ' || c == U'デ' || c == U'ド') {
        out[0] = c - 1;
        out[1] = VOICED_MARK;
        return 2;
    }
    if (c >= U'ハ' && c <= U'ポ' && (c - U'ハ') % 3 != 0) {
        const char32_t mark = (c - U'ハ') % 3;
        out[0] = c - mark;
        out[1] = mark == 1 ? VOICED_MARK : SEMI_VOICED_MARK;
        return 2;
    }
    if (c == U'ヴ') {
        out[0] = U'ウ';
        out[1] = VOICED_MARK;
        return 2;
    }
    out[0] = c;
    return 1;
}

bool IsSoundMark(char32_t unit) {
    return unit == VOICED_MARK || unit == SEMI_VOICED_MARK;
}

// Folds the character at pos; returns its length in bytes.
std::size_t FoldAt(std::string_view line, std::size_t pos, char32_t (&units)[2], int& count) {
    char32_t codePoint = 0;
    const std::size_t length = cp932::DecodeChar(line, pos, codePoint);
    count = Fold(codePoint, units);
    return length;
}

} // namespace

bool CHistorySearch::SetTerm(std::string_view utf8Term) {
    std::vector<char32_t> units;
    for (std::size_t pos = 0; pos < utf8Term.size();) {
        char32_t codePoint = 0;
        const std::size_t length = cp932::ReadUtf8(utf8Term, pos, codePoint);
        if (length == 0) {
            units.clear();
            break;
        }
        pos += length;
        char32_t folded[2];
        const int count = Fold(codePoint, folded);
        units.insert(units.end(), folded, folded + count);
    }
    Reset();
    m_units = std::move(units);
    m_strTerm = m_units.empty() ? std::string() : std::string(utf8Term);
    m_kind.fill(0);
    for (auto& trails : m_trails) {
        trails = {};
    }
    if (m_units.empty()) {
        return false;
    }
    // Which characters may start a match: those whose first unit is the term's first. The
    // scan then looks closer only at bytes that begin such a character.
    std::string bytes(2, '\0');
    char32_t folded[2];
    int count = 0;
    for (int first = 0; first < 256; ++first) {
        bytes[0] = static_cast<char>(first);
        if (!cp932::IsLeadByte(static_cast<unsigned char>(first))) {
            FoldAt(std::string_view(bytes.data(), 1), 0, folded, count);
            m_kind[first] = folded[0] == m_units[0] ? CANDIDATE : 0;
            continue;
        }
        m_kind[first] = LEAD;
        for (int trail = 0; trail < 256; ++trail) {
            bytes[1] = static_cast<char>(trail);
            FoldAt(bytes, 0, folded, count);
            if (folded[0] == m_units[0]) {
                m_kind[first] |= CANDIDATE;
                m_trails[first][trail >> 6] |= std::uint64_t{1} << (trail & 63);
            }
        }
    }
    return true;
}

void CHistorySearch::Reset() {
    m_nCountedLines = 0;
    m_nCount = 0;
    m_bHaveLast = false;
}

bool CHistorySearch::MatchAt(std::string_view line, std::size_t pos, std::size_t& length) const {
    std::size_t next = 0; // units of the term matched so far
    std::size_t at = pos;
    char32_t folded[2];
    int count = 0;
    while (next < m_units.size()) {
        if (at >= line.size()) {
            return false;
        }
        at += FoldAt(line, at, folded, count);
        for (int i = 0; i < count; ++i) {
            // A term that ends inside a character (タ against ダ) does not match it.
            if (next == m_units.size() || folded[i] != m_units[next]) {
                return false;
            }
            ++next;
        }
    }
    // Nor does one that ends before the sound mark of a half-width voiced character.
    if (at < line.size()) {
        FoldAt(line, at, folded, count);
        if (IsSoundMark(folded[0])) {
            return false;
        }
    }
    length = at - pos;
    return true;
}

std::size_t CHistorySearch::Count(const CKLTDoc& doc) {
    const std::size_t lines = doc.GetLineCount();
    if (lines < m_nCountedLines) {
        Reset(); // the lines were replaced since
    }
    for (; m_nCountedLines < lines; ++m_nCountedLines) {
        ScanLine(doc.GetLine(m_nCountedLines), [this](std::size_t, std::size_t) { ++m_nCount; });
    }
    return m_nCount;
}

std::size_t CHistorySearch::CountBefore(const CKLTDoc& doc, histsel::TextPos pos) const {
    std::size_t count = 0;
    for (std::size_t i = 0; i < pos.line; ++i) {
        ScanLine(doc.GetLine(i), [&count](std::size_t, std::size_t) { ++count; });
    }
    ScanLine(doc.GetLine(pos.line),
             [&](std::size_t byte, std::size_t) { count += byte < pos.byte ? 1 : 0; });
    return count;
}

CHistorySearch::Result CHistorySearch::Find(const CKLTDoc& doc, const histsel::Selection& current,
                                            bool forward) {
    Result result;
    const std::size_t lines = doc.GetLineCount();
    if (m_units.empty() || lines == 0) {
        return result;
    }
    result.count = Count(doc);
    if (result.count == 0) {
        return result;
    }
    // Matches start at characters, so one byte past the selection's start is past its match.
    histsel::TextPos from = current.Begin();
    if (from.line >= lines) {
        from = {lines - 1, doc.GetLine(lines - 1).size() + 1};
    }
    if (forward && !current.Empty()) {
        ++from.byte;
    }
    bool found = false;
    Match match;
    const auto scan = [&](std::size_t line, auto&& accept) {
        ScanLine(doc.GetLine(line), [&](std::size_t byte, std::size_t length) {
            if (accept(byte)) {
                match = {{line, byte}, length};
                found = true;
            }
        });
    };
    if (forward) {
        // The first match at or after from, else the history's first.
        for (std::size_t line = from.line; line < lines && !found; ++line) {
            scan(line, [&](std::size_t byte) {
                return !found && (line > from.line || byte >= from.byte);
            });
        }
        for (std::size_t line = 0; line <= from.line && !found; ++line) {
            result.wrapped = true;
            scan(line, [&](std::size_t) { return !found; });
        }
    } else {
        // The last match before from, else the history's last.
        for (std::size_t line = from.line + 1; line-- > 0 && !found;) {
            scan(line, [&](std::size_t byte) { return line < from.line || byte < from.byte; });
        }
        for (std::size_t line = lines; line-- > from.line && !found;) {
            result.wrapped = true;
            scan(line, [](std::size_t) { return true; });
        }
    }
    if (!found) {
        return result;
    }
    // The index: one step from the last match found needs no counting.
    if (m_bHaveLast && current.Begin() == m_last.begin && current.End() == m_last.End()) {
        if (forward) {
            result.index = result.wrapped ? 1 : m_nLastIndex + 1;
        } else {
            result.index = result.wrapped ? result.count : m_nLastIndex - 1;
        }
    } else {
        result.index = CountBefore(doc, match.begin) + 1;
    }
    result.found = true;
    result.match = match;
    m_bHaveLast = true;
    m_last = match;
    m_nLastIndex = result.index;
    return result;
}

std::string FindStatusText(const CHistorySearch::Result& result, std::string_view term) {
    if (!result.found) {
        return res::FormatString(res::IDS_FIND_NOT_FOUND, term);
    }
    std::string text = res::LoadString(res::IDS_FIND_MATCH);
    const auto put = [&text](std::string_view mark, std::size_t value) {
        const std::size_t at = text.find(mark);
        if (at != std::string::npos) {
            text.replace(at, mark.size(), std::to_string(value));
        }
    };
    put("%1", result.count);
    put("%2", result.index);
    return text;
}
