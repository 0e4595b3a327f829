#include "ui/textwidth.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace ui {

TextWidthEstimator::TextWidthEstimator(const QFont& font)
{
    const QFontMetricsF fm(font);
    for (size_t u = 0; u < m_advance.size(); ++u)
        m_advance[u] = fm.horizontalAdvance(QChar(char16_t(u)));
    // A line break inside a text (an address) adds nothing to its measured width, whatever
    // the font gives the character alone; taken from a measurement, so the bound stays one.
    const QString two = QStringLiteral("AA");
    const QString broken = QStringLiteral("A\nA");
    m_advance[u'\n'] = std::max(0.0, fm.horizontalAdvance(broken) - fm.horizontalAdvance(two));
    m_maxWidth = fm.maxWidth();
    const auto fine = [](double advance) { return std::uint32_t(std::ceil(std::max(0.0, advance) * 1024)); };
    for (size_t u = 0; u < m_advance.size(); ++u)
        m_fineAdvance[u] = fine(m_advance[u]);
    m_fineMaxWidth = fine(m_maxWidth);
    const std::uint32_t widest
        = std::max(m_fineMaxWidth, *std::max_element(m_fineAdvance.begin(), m_fineAdvance.end()));
    m_sixteenthsPerByte = int((widest + 63) / 64);
}

int TextWidthEstimator::estimate(const QString& text) const
{
    double width = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        width += u < m_advance.size() ? m_advance[u] : m_maxWidth;
    }
    return int(std::ceil(width));
}

int TextWidthEstimator::sixteenthBoundUtf8(const char* text, qsizetype length) const
{
    // Whole numbers of 1024ths, each rounded up, so the sum is a bound and runs quickly.
    std::uint64_t width = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + length;
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            width += m_fineAdvance[b];
            ++p;
        } else if ((b & 0xE0) == 0xC0 && end - p >= 2) {
            const unsigned u = ((b & 0x1Fu) << 6) | (p[1] & 0x3Fu);
            width += u < m_fineAdvance.size() ? m_fineAdvance[u] : m_fineMaxWidth;
            p += 2;
        } else if ((b & 0xF0) == 0xE0 && end - p >= 3) {
            width += m_fineMaxWidth; // beyond the table: one UTF-16 unit
            p += 3;
        } else if ((b & 0xF8) == 0xF0 && end - p >= 4) {
            width += 2 * std::uint64_t(m_fineMaxWidth); // a surrogate pair
            p += 4;
        } else {
            return 16 * estimate(QString::fromUtf8(text, length));
        }
    }
    return int((width + 63) / 64);
}

} // namespace ui
