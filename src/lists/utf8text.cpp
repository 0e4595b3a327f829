/*
 * Checks UTF-8 bytes and trims blanks off them without building a QString for each text. The check
 * guards the rest: AsQtUtf8 hands its input back only when wellFormed accepts it, and otherwise
 * goes the slower way through QString. decodeAt and lengthAt go by the lead byte alone and do not
 * look for the end of the text, so TrimmedUtf8 needs text that is already well formed.
 */
#include "lists/utf8text.h"

#include <QChar>
#include <QString>

#include <cstdint>
#include <cstring>

namespace lists {
namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Well-formed UTF-8: no overlong form, no surrogate, nothing past U+10FFFF, no stray or
// missing continuation byte.
bool wellFormed(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    while (p < end) {
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            // A set high bit means a non-ASCII byte somewhere in these eight; the code below then
            // takes one character and this loop is tried again. The mask is the same in every
            // byte, so byte order does not matter.
            if (word & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
        } else if (c < 0xC2) {
            // 80 to BF cannot begin a character, and C0 and C1 could only begin overlong forms.
            return false;
        } else if (c < 0xE0) {
            if (end - p < 2 || !continuation(p[1]))
                return false;
            p += 2;
        } else if (c < 0xF0) {
            // E0 with a second byte under A0 would be overlong, as E0 9F BF for U+07FF; ED with A0
            // or more gives surrogates, from U+D800 on.
            if (end - p < 3 || !continuation(p[1]) || !continuation(p[2]) || (c == 0xE0 && p[1] < 0xA0)
                || (c == 0xED && p[1] >= 0xA0))
                return false;
            p += 3;
        } else if (c < 0xF5) {
            // F4 90 80 80 would be U+110000, just past the last code point.
            if (end - p < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])
                || (c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90))
                return false;
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

// The character of well-formed text that begins at byte at.
char32_t decodeAt(std::string_view text, size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
    if (p[0] < 0x80)
        return p[0];
    if (p[0] < 0xE0)
        return char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
    if (p[0] < 0xF0)
        return char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    return char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
}

size_t lengthAt(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

} // namespace

std::string_view AsQtUtf8(std::string_view text, QByteArray& scratch)
{
    // Qt's decoder takes a leading byte order mark away and replaces what is not UTF-8.
    if (!(text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) && wellFormed(text))
        return text;
    scratch = QString::fromUtf8(text.data(), qsizetype(text.size())).toUtf8();
    return std::string_view(scratch.constData(), size_t(scratch.size()));
}

std::string_view TrimmedUtf8(std::string_view text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end) {
        const size_t n = lengthAt(static_cast<unsigned char>(text[begin]));
        if (!QChar::isSpace(decodeAt(text, begin)))
            break;
        begin += n;
    }
    while (end > begin) {
        size_t lead = end - 1;
        while (lead > begin && continuation(static_cast<unsigned char>(text[lead])))
            --lead;
        if (!QChar::isSpace(decodeAt(text, lead)))
            break;
        end = lead;
    }
    return text.substr(begin, end - begin);
}

} // namespace lists
