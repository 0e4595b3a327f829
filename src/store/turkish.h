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

// Turkish alphabetical order (C < Ç, I < İ, S < Ş); one instance per thread.
const QCollator& TurkishCollator();

} // namespace store
