#include "lists/naturalsort.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace lists {
namespace {

bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// Where the name ends and the extension starts: the last dot after the last separator
// ("\" first, else "/"). nameLength is the whole text when there is no extension.
struct Split {
    qsizetype nameLength;
    qsizetype extensionStart; // -1 without extension
};

Split splitText(const QString& text)
{
    // One pass from the end finds the last dot, backslash and slash.
    const QChar* s = text.constData();
    qsizetype dot = -1, backslash = -1, slash = -1;
    for (qsizetype i = text.size() - 1; i >= 0 && backslash < 0; --i) {
        const char16_t c = s[i].unicode();
        if (c == u'.' && dot < 0)
            dot = i;
        else if (c == u'\\')
            backslash = i;
        else if (c == u'/' && slash < 0)
            slash = i;
    }
    const qsizetype separator = backslash >= 0 ? backslash : slash;
    if (dot < 0 || dot < separator)
        return {text.size(), -1};
    return {dot, dot + 1};
}

int longestDigitRun(const QChar* s, qsizetype n)
{
    int best = 0;
    int run = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (isDigit(s[i])) {
            best = std::max(best, ++run);
        } else {
            run = 0;
        }
    }
    return best;
}

} // namespace

NaturalSortWidths NaturalSortWidthsOf(const QStringList& texts)
{
    int extension = 0;
    int run = 0;
    for (const QString& text : texts) {
        const Split split = splitText(text);
        if (split.extensionStart >= 0)
            extension = std::max(extension, int(text.size() - split.extensionStart));
        run = std::max(run, longestDigitRun(text.constData(), split.nameLength));
    }
    return {extension, run + 1};
}

QString NaturalSortKey(const QString& text, const NaturalSortWidths& widths)
{
    const Split split = splitText(text);
    const QChar* s = text.constData();
    const qsizetype extensionLength = split.extensionStart >= 0 ? text.size() - split.extensionStart : 0;

    QString key;
    key.reserve(widths.extension + 1 + split.nameLength + widths.digits * 4);
    if (extensionLength > 0)
        key.append(s + split.extensionStart, extensionLength);
    key.resize(key.size() + std::max<qsizetype>(1, widths.extension + 1 - extensionLength), u' ');

    qsizetype i = 0;
    while (i < split.nameLength) {
        if (!isDigit(s[i])) {
            const qsizetype start = i;
            while (i < split.nameLength && !isDigit(s[i]))
                ++i;
            key.append(s + start, i - start);
            continue;
        }
        const qsizetype start = i;
        while (i < split.nameLength && isDigit(s[i]))
            ++i;
        const qsizetype length = i - start;
        if (length < widths.digits)
            key.resize(key.size() + widths.digits - length, u'0');
        key.append(s + start, length);
    }
    return key;
}

const QCollator& NaturalSortCollator()
{
    thread_local const QCollator collator = [] {
        QCollator c {QLocale(QLocale::Turkish, QLocale::Turkey)};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(false); // digit runs are already padded to a common width
        c.setIgnorePunctuation(false);
        return c;
    }();
    return collator;
}

namespace {

// The byte each mark stands for in a number key and the first byte of a digit run's
// (that byte plus the count of the value's bytes), ranked as the collator ranks the
// characters one by one. All zero when the collator does not put the digits, in order,
// apart from every mark: then no text gets a number key.
struct NumberKeyBytes {
    std::array<unsigned char, 128> mark {};
    unsigned char digits = 0;
};

NumberKeyBytes numberKeyBytes()
{
    const QString marks = QStringLiteral(" -()+/");
    QString all = marks + QStringLiteral("0123456789");
    const QCollator& collator = NaturalSortCollator();
    std::stable_sort(all.begin(), all.end(),
                     [&](QChar a, QChar b) { return collator.compare(QString(a), QString(b)) < 0; });
    for (qsizetype i = 1; i < all.size(); ++i) {
        if (collator.compare(QString(all[i - 1]), QString(all[i])) >= 0)
            return {};
    }
    const qsizetype zero = all.indexOf(u'0');
    if (all.mid(zero, 10) != QStringLiteral("0123456789") || (zero != 0 && zero != marks.size()))
        return {};
    NumberKeyBytes bytes;
    // Bytes are never zero, so a key that is the start of another sorts first even when
    // padded with zeros.
    const unsigned char firstMark = zero == 0 ? 0x10 : 0x01;
    bytes.digits = zero == 0 ? 0x01 : 0x10;
    unsigned char next = firstMark;
    for (const QChar c : all) {
        if (!isDigit(c))
            bytes.mark[c.unicode()] = next++;
    }
    return bytes;
}

} // namespace

bool AppendNumberSortKey(std::string_view text, std::string& out)
{
    static const NumberKeyBytes bytes = numberKeyBytes();
    if (bytes.digits == 0)
        return false;
    const size_t start = out.size();
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < '0' || c > '9') {
            if (c >= 128 || bytes.mark[c] == 0) {
                out.resize(start);
                return false;
            }
            out.push_back(char(bytes.mark[c]));
            ++i;
            continue;
        }
        // Padded to a common width, digit runs compare by value: leading zeros drop.
        while (i < text.size() && text[i] == '0')
            ++i;
        std::uint64_t value = 0;
        int significant = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            if (++significant > 19) {
                out.resize(start);
                return false;
            }
            value = value * 10 + std::uint64_t(text[i] - '0');
        }
        int length = 0;
        while (length < 8 && (value >> (8 * length)) != 0)
            ++length;
        out.push_back(char(bytes.digits + length));
        for (int b = length - 1; b >= 0; --b)
            out.push_back(char((value >> (8 * b)) & 0xff));
    }
    return true;
}

NaturalSortRowKey PrepareNaturalSortRow(const QString& text, const NaturalSortWidths& widths)
{
    QString key = NaturalSortKey(text, widths);
    QCollatorSortKey collation = NaturalSortCollator().sortKey(key);
    return {std::move(key), std::move(collation)};
}

int CompareCellTexts(const NaturalSortRowKey& a, const NaturalSortRowKey& b)
{
    const int byCollation = a.collation.compare(b.collation);
    if (byCollation != 0)
        return byCollation < 0 ? -1 : 1;
    const qsizetype n = std::min(a.key.size(), b.key.size());
    const QChar* x = a.key.constData();
    const QChar* y = b.key.constData();
    for (qsizetype i = 0; i < n; ++i) {
        if (x[i] != y[i])
            return x[i].unicode() > y[i].unicode() ? -1 : 1;
    }
    if (a.key.size() != b.key.size())
        return a.key.size() < b.key.size() ? -1 : 1;
    return 0;
}

QVector<int> NaturalSortOrder(const QStringList& texts, bool descending)
{
    const NaturalSortWidths widths = NaturalSortWidthsOf(texts);
    std::vector<NaturalSortRowKey> rows;
    rows.reserve(size_t(texts.size()));
    for (const QString& text : texts)
        rows.push_back(PrepareNaturalSortRow(text, widths));

    QVector<int> order(texts.size());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&rows](int a, int b) { return CompareCellTexts(rows[size_t(a)], rows[size_t(b)]) < 0; });
    if (descending)
        std::reverse(order.begin(), order.end());
    return order;
}

QVector<int> SortByColumn(ListSortState& state, int columnFrom1, const QStringList& columnTexts)
{
    state.descending = !state.descending;
    state.column = columnFrom1 - 1;
    return NaturalSortOrder(columnTexts, state.descending);
}

} // namespace lists
