#pragma once
// Secrets at rest (the SMTP password): sealed with a per-user key kept in the user's
// configuration folder, so a copied database alone does not give the password away.
#include <QString>
#include <optional>

namespace common {

inline const QString kSealedPrefix = QStringLiteral("sealed1:");

QString SealSecret(const QString& plain);
// The plain text back; a value without the prefix is a plain value of an older file.
// Nothing when the value cannot be opened (another user, lost key).
std::optional<QString> OpenSecret(const QString& stored);
QString SecretKeyFilePath();

} // namespace common
