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
    const auto whole64 = [](double advance, std::int32_t* out) {
        const double scaled = advance * 64;
        if (!(scaled >= 0 && scaled < 1 << 24) || scaled != std::floor(scaled))
            return false;
        *out = std::int32_t(scaled);
        return true;
    };
    m_whole64 = whole64(m_maxWidth, &m_maxWidth64);
    for (size_t u = 0; m_whole64 && u < m_advance.size(); ++u)
        m_whole64 = whole64(m_advance[u], &m_advance64[u]);
    const double widest = std::max(m_maxWidth, *std::max_element(m_advance.begin(), m_advance.end()));
    m_sixteenthsPerByte = int(std::ceil(std::max(0.0, widest) * 16)) + 1;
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

namespace {

// Sums the advances of UTF-8 text; false where it is not well-formed UTF-8.
template <typename Width, typename Table>
bool sumUtf8(const char* text, qsizetype length, const Table& advance, Width maxWidth, Width* out)
{
    Width width = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + length;
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            width += advance[b];
            ++p;
        } else if ((b & 0xE0) == 0xC0 && end - p >= 2) {
            const unsigned u = ((b & 0x1Fu) << 6) | (p[1] & 0x3Fu);
            width += u < advance.size() ? Width(advance[u]) : maxWidth;
            p += 2;
        } else if ((b & 0xF0) == 0xE0 && end - p >= 3) {
            width += maxWidth; // beyond the table: one UTF-16 unit
            p += 3;
        } else if ((b & 0xF8) == 0xF0 && end - p >= 4) {
            width += 2 * maxWidth; // a surrogate pair
            p += 4;
        } else {
            return false;
        }
    }
    *out = width;
    return true;
}

} // namespace

int TextWidthEstimator::sixteenthBoundUtf8(const char* text, qsizetype length) const
{
    if (m_whole64) {
        // Exact sums in 64ths: the bound is that of the sum of the fractional advances.
        std::int64_t width = 0;
        if (sumUtf8(text, length, m_advance64, std::int64_t(m_maxWidth64), &width))
            return int((width + 3) / 4);
    } else {
        double width = 0;
        if (sumUtf8(text, length, m_advance, m_maxWidth, &width))
            return int(std::ceil(width * 16));
    }
    return 16 * estimate(QString::fromUtf8(text, length));
}

} // namespace ui
