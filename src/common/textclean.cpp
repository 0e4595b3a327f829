/*
 * Walks UTF-16 text for units that may not be stored, and either drops them or reports whether
 * there are any. Both public functions rely on one helper that judges a position and sets how far
 * to step, so they agree on what goes.
 */
#include "common/textclean.h"

namespace common {
namespace {

bool unstorableUnit(const QString& text, qsizetype i, qsizetype* width)
{
    // A valid surrogate pair is judged as one step of two units, so its low half is not taken for
    // a lone one.
    const QChar c = text.at(i);
    *width = 1;
    if (c.isHighSurrogate()) {
        if (i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            *width = 2;
            return false;
        }
        return true;
    }
    if (c.isLowSurrogate())
        return true;
    const char16_t u = c.unicode();
    if (u < 0x20)
        return u != u'\t' && u != u'\n' && u != u'\r';
    return u == 0xFFFE || u == 0xFFFF;
}

} // namespace

QString WithoutUnstorable(const QString& text, int* removed)
{
    QString out;
    int gone = 0;
    for (qsizetype i = 0, width = 1; i < text.size(); i += width) {
        if (unstorableUnit(text, i, &width)) {
            // The first removal copies what stood before it; a text with nothing to remove is
            // returned unchanged.
            if (gone++ == 0)
                out = text.left(i);
            continue;
        }
        if (gone)
            out += QStringView(text).mid(i, width);
    }
    if (removed)
        *removed = gone;
    return gone ? out : text;
}

bool HasUnstorable(const QString& text)
{
    for (qsizetype i = 0, width = 1; i < text.size(); i += width) {
        if (unstorableUnit(text, i, &width))
            return true;
    }
    return false;
}

} // namespace common
