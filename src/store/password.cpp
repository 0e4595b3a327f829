/*
 * Turns a typed decimal number into one canonical text, hashes that text with libsodium and checks
 * it against a stored value, which may be a hash record or plain text. Hashing and matching both
 * work on the exact characters, so callers pass them the result of CanonicalPasswordText, not the
 * raw input. The configured default password is used only if it could be entered key by key;
 * otherwise the factory one takes its place.
 */
#include "store/password.h"

#include "common/settings.h"

#include <QRegularExpression>
#include <sodium.h>

namespace store {

std::optional<QString> CanonicalPasswordText(const QString& typed)
{
    QString text = typed.trimmed();
    // An older file may hold the number with a dot as its separator.
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    // Both digit groups may be empty, so "" and "," match here and are turned away by the check
    // below.
    static const QRegularExpression form(QStringLiteral("^([0-9]*)(?:,([0-9]*))?$"));
    const auto m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    QString whole = m.captured(1);
    QString fraction = m.captured(2);
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    // Keeps the last digit, so "000" becomes "0"; "007.50" ends up as "7,5" and ",5" as "0,5".
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    return fraction.isEmpty() ? whole : whole + QLatin1Char(',') + fraction;
}

QString HashPasswordRecord(const QString& canonical)
{
    if (sodium_init() < 0)
        qFatal("libsodium could not be initialised");
    const QByteArray utf8 = canonical.toUtf8();
    char record[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(record, utf8.constData(), utf8.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        qFatal("out of memory while hashing the password");
    // The record carries its own random salt, so hashing the same text twice gives different
    // records; compare through StoredPasswordMatches, never by equality.
    return QString::fromLatin1(record);
}

bool StoredPasswordMatches(const QString& stored, const QString& canonical)
{
    const QString value = stored.trimmed();
    if (value.startsWith(QLatin1Char('$'))) {
        if (sodium_init() < 0)
            return false;
        const QByteArray record = value.toLatin1();
        const QByteArray utf8 = canonical.toUtf8();
        return crypto_pwhash_str_verify(record.constData(), utf8.constData(), utf8.size()) == 0;
    }
    // Plain values are brought to canonical form first, so a stored "05.0" matches "5".
    const auto plain = CanonicalPasswordText(value);
    return plain && *plain == canonical;
}

bool PasswordKeyAccepted(QChar typed, const QString& current)
{
    if (typed.unicode() >= u'0' && typed.unicode() <= u'9')
        return true;
    return typed == QLatin1Char(',') && !current.contains(QLatin1Char(','));
}

namespace {

bool typeable(const QString& value)
{
    if (value.isEmpty() || value.size() > kPasswordMaxLength || !CanonicalPasswordText(value))
        return false;
    QString typed;
    // Replays the value as keystrokes: "1.5" has a canonical form but is refused, since the dot is
    // not an accepted key.
    for (const QChar c : value) {
        if (!PasswordKeyAccepted(c, typed))
            return false;
        typed += c;
    }
    return true;
}

} // namespace

QString EffectiveDefaultLoginPassword()
{
    const QString value = common::settings::DefaultLoginPassword();
    return typeable(value) ? value : kFactoryLoginPassword;
}

bool DefaultLoginPasswordRefused() { return !typeable(common::settings::DefaultLoginPassword()); }

} // namespace store
