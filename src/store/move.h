#pragma once
// Moving an office onto its server: the directory of one desk's file copied into an empty
// server database, keys kept, in one transaction.
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

namespace store {

class Connection;

// Copies every directory table of source (a desk's file) into target (a server), which must
// hold no directory rows yet; creates the tables it lacks. Keys are kept, and the server's
// counters continue after them. Returns the rows copied per table, in copying order.
// Raises DbError and changes nothing when the target is not empty or anything fails.
// progress, when given, hears (table, rows so far, rows of the table) now and then.
QList<QPair<QString, int>> MoveToServer(Connection& source, Connection& target,
                                        const std::function<void(const QString&, int, int)>& progress = {});

} // namespace store
