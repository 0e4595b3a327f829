#pragma once
// Calling a number from this desk when no source can dial: the desktop's tel: handler.
#include <QString>

class QWidget;

namespace callerid {

// The number as a tel: link takes it: the first number of the field, its digits and a
// leading plus; empty when there is nothing to dial.
QString DialableNumber(const QString& written);
// Opens tel:<number> with the desktop's handler; says so over parent when nothing takes
// it. True when a handler took the link.
bool OpenTelLink(QWidget* parent, const QString& number);

} // namespace callerid
