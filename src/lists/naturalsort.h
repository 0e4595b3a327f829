#pragma once
// Natural order of list cells: digit runs compare by value, the part after a last dot
// compares first, letter case is ignored (Turkish alphabet).
#include <QCollatorSortKey>
#include <QString>
#include <QStringList>
#include <QVector>

#include <string>
#include <string_view>

class QCollator;

namespace lists {

// The widths every key of one sort shares: E, the length of the longest extension, and
// W, the length of the longest digit run plus one, both taken over all texts sorted
// together. With common widths each text needs one key per sort, not one per comparison.
struct NaturalSortWidths {
    int extension = 0; // E
    int digits = 1;    // W
};

NaturalSortWidths NaturalSortWidthsOf(const QStringList& texts);

// The key of a text: its extension padded with blanks to E + 1 characters, then its
// name with every digit run zero-padded to W characters.
QString NaturalSortKey(const QString& text, const NaturalSortWidths& widths);

// A row prepared for sorting: its key and the collation key of that, built once.
struct NaturalSortRowKey {
    QString key;
    QCollatorSortKey collation;
};

NaturalSortRowKey PrepareNaturalSortRow(const QString& text, const NaturalSortWidths& widths);

// -1 when row a goes before row b, +1 when after, 0 for identical keys (the caller keeps
// their original order). Case-insensitive Turkish collation first; keys equal under it
// go by exact character codes, the higher code at the first difference first («a» before «A»).
int CompareCellTexts(const NaturalSortRowKey& a, const NaturalSortRowKey& b);

// Appends to out a short key of a UTF-8 text made of digits, blanks and the telephone
// marks - ( ) + / only: each mark by its place in the collation, each digit run by its
// value. Such keys compared bytewise, a key that is the start of another first, order the
// texts as CompareCellTexts orders their rows under any common widths; identical keys
// stand for rows it calls equal. Returns false, out unchanged, for any other text or a
// digit run past 19 significant digits.
bool AppendNumberSortKey(std::string_view text, std::string& out);

// Turkish, case-insensitive; one instance per thread.
const QCollator& NaturalSortCollator();

// The order of the texts: position i of the result is the index of the text that goes
// i-th. Stable ascending; descending is its exact reverse.
QVector<int> NaturalSortOrder(const QStringList& texts, bool descending);

// Sort state of one list, kept for as long as its window lives; a refill leaves it alone.
struct ListSortState {
    bool descending = false;
    int column = 0; // zero-based column last sorted by
};

// One header click: flips the direction, remembers the column and returns the new row
// order of the given column texts (the caller reorders its rows by it).
QVector<int> SortByColumn(ListSortState& state, int columnFrom1, const QStringList& columnTexts);

} // namespace lists
