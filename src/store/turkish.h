#pragma once
#include <QString>

class QCollator;

namespace store {

// Upper case the Turkish way: i -> İ and ı -> I whatever the user's locale,
// every other letter by the general Unicode mapping.
QString TurkishUpper(const QString& text);

// True when upperNeedle (already in Turkish upper case) occurs in TurkishUpper(haystack);
// compares on the fly, without building the upper-cased copy.
bool ContainsTurkishUpper(const QString& haystack, const QString& upperNeedle);

// The same test on UTF-8 text, without building a string for it.
bool ContainsTurkishUpperUtf8(const char* haystack, int length, const QString& upperNeedle);

// Turkish alphabetical order of two texts, the order of the TURKCE collation:
// negative, zero or positive.
int TurkishCompare(const QString& a, const QString& b);

// The quick part of that order, for texts as UTF-16 or UTF-8 units: ASCII digits, capitals
// and the blank sort alike in binary and in Turkish order, and an equal prefix decides
// nothing, so when the first difference lies between two of them (or at a text's end) it
// settles the order. Returns false when the collator must decide.
template <typename Unit>
bool QuickTurkishOrder(const Unit* a, qsizetype lengthA, const Unit* b, qsizetype lengthB, int* order)
{
    const qsizetype n = lengthA < lengthB ? lengthA : lengthB;
    qsizetype i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    const bool endA = i == lengthA;
    const bool endB = i == lengthB;
    auto plain = [](Unit c) {
        const auto u = static_cast<unsigned>(c);
        return u == ' ' || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z');
    };
    if (endA && endB)
        *order = 0;
    else if ((endA || plain(a[i])) && (endB || plain(b[i])))
        *order = endA ? -1 : endB ? 1 : (static_cast<unsigned>(a[i]) < static_cast<unsigned>(b[i]) ? -1 : 1);
    else
        return false;
    return true;
}

// Turkish alphabetical order (C < Ç, I < İ, S < Ş); one instance per thread.
const QCollator& TurkishCollator();

} // namespace store
