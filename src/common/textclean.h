#pragma once
// One rule for every place a text leaves the program (a record saved on either engine, a
// workbook, an import): the characters XML 1.0 does not allow go. They are C0 control
// characters but tab, line feed and carriage return (U+0000 among them, which the server
// and C strings would take for the end of the text), U+FFFE, U+FFFF and halves of a
// surrogate pair standing alone.
#include <QString>

namespace common {

// The text without those characters; *removed (when given) receives how many went.
QString WithoutUnstorable(const QString& text, int* removed = nullptr);
bool HasUnstorable(const QString& text);

} // namespace common
