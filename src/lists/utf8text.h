#pragma once
// Texts handled as the UTF-8 bytes a list holds, giving what Qt's strings of them would give,
// so that files are written without a string per cell.
#include <QByteArray>

#include <string_view>

namespace lists {

// text as QString::fromUtf8(text).toUtf8() gives it: text itself when it is well-formed UTF-8
// and does not begin with a byte order mark (nearly always), else that conversion, held in
// scratch until its next use.
std::string_view AsQtUtf8(std::string_view text, QByteArray& scratch);

// Well-formed text without the blanks QString::trimmed takes off its ends.
std::string_view TrimmedUtf8(std::string_view text);

} // namespace lists
