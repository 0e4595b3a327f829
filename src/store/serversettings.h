#pragma once
// Which database the directory lives in: the desk's own files, or an office server.
#include "common/pgclient.h"

#include <QString>

namespace store {

// Database/Url: a postgresql:// address or libpq keywords; empty keeps the desk's own files.
QString ServerUrl();
// Database/Password: kept sealed in dalora.ini; the plain text back, empty when none is set.
// Raises DbError when the sealed value cannot be opened (another user's or a lost key).
QString ServerPassword();
// Database/CaFile, Database/SslMode, Database/ChannelBinding of dalora.ini.
pgclient::Trust ServerTrust();
// Seals a password into Database/Password (an empty one removes it).
void SetServerPassword(const QString& plain);

} // namespace store
