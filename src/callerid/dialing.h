#pragma once
// Calling a number from this desk when no source can dial: the desktop's tel: handler.
#include "callerid/identify.h"

#include <QString>

class QWidget;

namespace callerid {

// Opens tel:<number> with the desktop's handler; says so over parent when nothing takes
// it. True when a handler took the link.
bool OpenTelLink(QWidget* parent, const QString& number);

} // namespace callerid
