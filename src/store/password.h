#pragma once
#include <QString>
#include <optional>

namespace store {

// The canonical decimal text of a typed numeric password ("0580297" and "580297,0"
// give "580297"); nothing when the text holds no digit at all (a lone comma).
std::optional<QString> CanonicalPasswordText(const QString& typed);

// A salted Argon2id record of a canonical password text.
QString HashPasswordRecord(const QString& canonical);

// True when a stored value (a hash record, or a plain number from an older file)
// denotes the same password as the canonical text.
bool StoredPasswordMatches(const QString& stored, const QString& canonical);

// Key filter of every password box: may a character be typed into a box holding current?
bool PasswordKeyAccepted(QChar typed, const QString& current);
inline constexpr int kPasswordMaxLength = 15;

inline const QString kFactoryLoginPassword = QStringLiteral("580297");
// The DefaultLoginPassword setting when it is a password that can be typed into the login
// box (digits and at most one comma, within the box's length), else the factory default:
// a fresh parola.mdb must never hold a password nobody can enter.
QString EffectiveDefaultLoginPassword();
// True when the setting holds a value that EffectiveDefaultLoginPassword refused.
bool DefaultLoginPasswordRefused();

} // namespace store
