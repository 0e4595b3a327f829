#pragma once
// The sync layer's diagnostics; never a password or a card's content.
#include <QLoggingCategory>

namespace esitle {
Q_DECLARE_LOGGING_CATEGORY(lcSync)
}
