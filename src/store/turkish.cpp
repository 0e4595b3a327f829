#include "store/turkish.h"

#include <QCollator>
#include <QLocale>
#include <string>

namespace store {

namespace {

// Upper case of one UTF-16 unit the Turkish way; surrogates are left to the caller.
inline char16_t upperUnit(char16_t c)
{
    if (c < 0x80) {
        if (c == u'i')
            return 0x0130;
        if (c >= u'a' && c <= u'z')
            return char16_t(c - 32);
        return c;
    }
    switch (c) {
    case 0x0131:
        return u'I';
    case 0x015F:
        return 0x015E;
    case 0x00F6:
        return 0x00D6;
    case 0x011F:
        return 0x011E;
    case 0x00E7:
        return 0x00C7;
    case 0x00FC:
        return 0x00DC;
    default:
        return QChar(c).isSurrogate() ? c : QChar(c).toUpper().unicode();
    }
}

// Whether the needle occurs in the haystack upper-cased unit by unit.
bool containsUpperUnits(const char16_t* h, qsizetype n, const char16_t* k, qsizetype m)
{
    if (m > n)
        return false;
    for (qsizetype i = 0; i + m <= n; ++i) {
        if (upperUnit(h[i]) != k[0])
            continue;
        qsizetype j = 1;
        while (j < m && upperUnit(h[i + j]) == k[j])
            ++j;
        if (j == m)
            return true;
    }
    return false;
}

} // namespace

bool ContainsTurkishUpper(const QString& haystack, const QString& upperNeedle)
{
    const qsizetype m = upperNeedle.size();
    const qsizetype n = haystack.size();
    if (m == 0)
        return true;
    if (m > n)
        return false;
    const char16_t* h = reinterpret_cast<const char16_t*>(haystack.constData());
    const char16_t* k = reinterpret_cast<const char16_t*>(upperNeedle.constData());
    bool plain = true; // no surrogates: unit-by-unit upper casing is exact
    for (qsizetype i = 0; i < n && plain; ++i)
        plain = !QChar::isSurrogate(h[i]);
    if (!plain)
        return TurkishUpper(haystack).contains(upperNeedle);
    return containsUpperUnits(h, n, k, m);
}

bool ContainsTurkishUpperUtf8(const char* haystack, int length, const QString& upperNeedle)
{
    if (upperNeedle.isEmpty())
        return true;
    // Decoded into a buffer kept between calls; only plain BMP text takes this path.
    thread_local std::u16string units;
    units.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(haystack);
    const auto* end = p + length;
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            units.push_back(b);
            ++p;
        } else if ((b & 0xE0) == 0xC0 && p + 1 < end) {
            units.push_back(char16_t(((b & 0x1F) << 6) | (p[1] & 0x3F)));
            p += 2;
        } else if ((b & 0xF0) == 0xE0 && p + 2 < end) {
            units.push_back(char16_t(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)));
            p += 3;
        } else {
            return ContainsTurkishUpper(QString::fromUtf8(haystack, length), upperNeedle);
        }
    }
    return containsUpperUnits(units.data(), qsizetype(units.size()),
                              reinterpret_cast<const char16_t*>(upperNeedle.constData()), upperNeedle.size());
}

QString TurkishUpper(const QString& text)
{
    QString out(text.size(), Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    const QChar* src = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (src[i].isHighSurrogate() && i + 1 < n && src[i + 1].isLowSurrogate()) {
            const char32_t up = QChar::toUpper(QChar::surrogateToUcs4(src[i], src[i + 1]));
            dst[i] = QChar::highSurrogate(up);
            dst[i + 1] = QChar::lowSurrogate(up);
            ++i;
            continue;
        }
        // One-to-one mapping keeps the length; letters whose upper case is longer (ß)
        // stay as they are, like upper case letters.
        dst[i] = upperUnit(src[i].unicode());
    }
    // A text already in upper case is given back itself, sharing its data: a large import
    // keeps one copy of each text, not two.
    if (std::char_traits<char16_t>::compare(dst, reinterpret_cast<const char16_t*>(src), size_t(n)) == 0)
        return text;
    return out;
}

int TurkishCompare(const QString& a, const QString& b)
{
    int order = 0;
    if (QuickTurkishOrder(reinterpret_cast<const char16_t*>(a.constData()), a.size(),
                          reinterpret_cast<const char16_t*>(b.constData()), b.size(), &order))
        return order;
    const int r = TurkishCollator().compare(a, b);
    return r != 0 ? r : a.compare(b);
}

const QCollator& TurkishCollator()
{
    thread_local const QCollator collator = [] {
        QCollator c {QLocale(QLocale::Turkish, QLocale::Turkey)};
        c.setCaseSensitivity(Qt::CaseSensitive);
        return c;
    }();
    return collator;
}

} // namespace store
