#pragma once
// Diagnostics of the store. Warnings show by default; the rest is switched on with
// QT_LOGGING_RULES (see the README's troubleshooting). Bound values are never logged.
#include <QLoggingCategory>

namespace store {
// dalora.store: the desk's files opened, statements a file refused, number keys rebuilt.
Q_DECLARE_LOGGING_CATEGORY(lcStore)
// dalora.store.server: connections to the office server, its loss and return, other desks' notices.
Q_DECLARE_LOGGING_CATEGORY(lcServer)
} // namespace store
