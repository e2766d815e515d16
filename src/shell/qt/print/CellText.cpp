/*
 * Draws Shift-JIS history text on a fixed grid of cells. ChooseFamily picks a Japanese face once
 * per process, and CreateHistoryFont sizes that face to the cell height. CCellTextPainter places
 * each decoded character at the left edge of its first byte's cell. It draws the characters the
 * raw font holds as one glyph run, and the rest through QPainter's font fallback.
 */
#include "shell/qt/print/CellText.h"

#include "core/text/Cp932.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QPainter>
#include <QVector>

#include <algorithm>

namespace {

QString ChooseFamily() {
    // Computed once and cached, so fonts installed later are not seen.
    static const QString chosen = [] {
        const QStringList installed = QFontDatabase::families();
        for (const QString& wanted : {QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"),
                                      QStringLiteral("IPAGothic"), QStringLiteral("IPAゴシック")}) {
            if (installed.contains(wanted)) {
                return wanted;
            }
        }
        // If none of the named faces is installed, the first fixed-pitch family with Japanese
        // glyphs wins, then the first Japanese family of any pitch, then the system's fixed font.
        QString anyJapanese;
        for (const QString& family : installed) {
            if (!QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese)) {
                continue;
            }
            if (QFontDatabase::isFixedPitch(family)) {
                return family;
            }
            if (anyJapanese.isEmpty()) {
                anyJapanese = family;
            }
        }
        return anyJapanese.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont).family()
                                     : anyJapanese;
    }();
    return chosen;
}

} // namespace

QFont CreateHistoryFont(int cellHeight, int cellWidth) {
    Q_UNUSED(cellWidth); // the width comes from the cells, not from stretching the face
    QFont font(ChooseFamily());
    // At least one pixel, so a zero or negative height still gives a usable size.
    font.setPixelSize(qMax(1, cellHeight));
    font.setWeight(QFont::Normal);
    font.setFixedPitch(true);
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    font.setKerning(false);
    return font;
}

CCellTextPainter::CCellTextPainter(const QFont& font, int cellWidth, int cellHeight)
    : m_font(font), m_rawFont(QRawFont::fromFont(font)), m_nCellWidth(cellWidth),
      m_nCellHeight(cellHeight) {
    // Put the baseline so that ascent and descent share the cell like the face intends.
    const qreal ascent = m_rawFont.isValid() ? m_rawFont.ascent() : cellHeight * 0.88;
    const qreal descent = m_rawFont.isValid() ? m_rawFont.descent() : cellHeight * 0.12;
    const qreal total = ascent + descent;
    // Example: ascent 14 and descent 2 in a 20-pixel cell put the baseline 20*14/16 = 17.5 below
    // the cell's top. A total of zero falls back to 88 percent of the cell.
    m_ascent = total > 0 ? cellHeight * ascent / total : cellHeight * 0.88;
}

void CCellTextPainter::DrawCells(QPainter& painter, qint64 x, int y, std::string_view text,
                                 bool opaque, std::size_t firstCell, std::size_t endCell) const {
    endCell = std::min(endCell, text.size());
    if (firstCell >= endCell) {
        return;
    }
    // A double-byte character may begin one cell before the range.
    const std::size_t begin = cp932::CharStart(text, firstCell);
    if (opaque) {
        painter.fillRect(QRectF(x + static_cast<qreal>(begin) * m_nCellWidth, y,
                                static_cast<qreal>(endCell - begin) * m_nCellWidth, m_nCellHeight),
                         Qt::white);
    }

    QString characters;
    QVector<QPointF> positions;
    characters.reserve(static_cast<qsizetype>(endCell - begin));
    positions.reserve(static_cast<qsizetype>(endCell - begin));
    const qreal baseline = y + m_ascent;
    std::size_t pos = begin;
    // A character whose lead byte lies before endCell is drawn whole, so pos may end one past
    // endCell.
    while (pos < endCell) {
        char32_t codePoint = 0;
        const std::size_t width = cp932::DecodeChar(text, pos, codePoint);
        // A character decoded as 0 takes up its cells but gets no glyph.
        if (codePoint != 0) {
            const char32_t one[] = {codePoint};
            characters += QString::fromUcs4(one, 1);
            positions.append(QPointF(x + static_cast<qreal>(pos) * m_nCellWidth, baseline));
        }
        pos += width;
    }
    m_nConvertedBytes += pos - begin;
    if (characters.isEmpty()) {
        return;
    }

    painter.save();
    painter.setPen(Qt::black);
    const QVector<quint32> glyphs =
        m_rawFont.isValid() ? m_rawFont.glyphIndexesForString(characters) : QVector<quint32>();
    // Glyphs can be paired with positions only when there is exactly one glyph per decoded
    // character; otherwise every character goes through the fallback.
    const bool mapped = glyphs.size() == positions.size();
    QVector<quint32> found;
    QVector<QPointF> foundAt;
    if (mapped) {
        found.reserve(glyphs.size());
        foundAt.reserve(glyphs.size());
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            // Glyph index 0 means the raw font lacks the character.
            if (glyphs.at(i) != 0) {
                found.append(glyphs.at(i));
                foundAt.append(positions.at(i));
            }
        }
    }
    if (!found.isEmpty()) {
        QGlyphRun run;
        run.setRawFont(m_rawFont);
        run.setGlyphIndexes(found);
        run.setPositions(foundAt);
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    if (found.size() != positions.size()) {
        // The characters missing from the face: Qt's font fallback draws them one by one,
        // each still at its own cell.
        painter.setFont(m_font);
        qsizetype index = 0;
        // i walks UTF-16 units and index walks characters, so a surrogate pair advances i by two
        // but index by one.
        for (qsizetype i = 0; i < characters.size(); ++index) {
            const qsizetype length = characters.at(i).isHighSurrogate() ? 2 : 1;
            if (!mapped || glyphs.at(index) == 0) {
                painter.drawText(positions.at(index), characters.mid(i, length));
            }
            i += length;
        }
    }
    painter.restore();
}
