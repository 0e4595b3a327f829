#pragma once
// Text width bounds without a window: Qt GUI's font metrics only, so the directory's core
// can size its cells off the window thread.
#include <QString>

#include <array>
#include <cstdint>

class QFont;

namespace ui {

// Upper bounds of text widths from single characters' advances: the sum of fractional
// advances is the shaped width but for kerning, which only narrows. Built on the
// user-interface thread; estimating is plain arithmetic that any thread may do.
class TextWidthEstimator {
public:
    explicit TextWidthEstimator(const QFont& font);
    int estimate(const QString& text) const;
    // The unkerned width of UTF-8 text in sixteenths of a pixel, rounded up: a text whose bound
    // is below 16 * w + 8 is no wider than w pixels when measured.
    int sixteenthBoundUtf8(const char* text, qsizetype length) const;
    // A bound of sixteenthBoundUtf8 from the length alone: no text of length bytes is wider.
    int sixteenthCeilingUtf8(qsizetype length) const { return int(length) * m_sixteenthsPerByte + 16; }

private:
    std::array<double, 0x600> m_advance {};
    double m_maxWidth = 0;
    // The same advances in 64ths of a pixel, where every one is a whole number of them (as
    // the font engines give them): sums of whole numbers, summed faster, to the same bound.
    std::array<std::int32_t, 0x600> m_advance64 {};
    std::int32_t m_maxWidth64 = 0;
    bool m_whole64 = false;
    int m_sixteenthsPerByte = 0; // the widest a byte of UTF-8 can make a text
};

} // namespace ui
