#include "callerid/dialing.h"

#include "callerid/texts.h"
#include "common/dialogs.h"

#include <QDesktopServices>
#include <QUrl>

namespace callerid {

QString DialableNumber(const QString& written)
{
    // "0212 555 12 34 / 35" and "0212 555 12 34 dahili 12": the first number, without the rest.
    QString out;
    for (const QChar c : written) {
        if (c == u'/' || c == u'#' || c.isLetter())
            break;
        if (c.isDigit() && c.unicode() < 128)
            out += c;
        else if (c == u'+' && out.isEmpty())
            out += c;
    }
    return out == QLatin1String("+") ? QString() : out;
}

bool OpenTelLink(QWidget* parent, const QString& number)
{
    const QString dialable = DialableNumber(number);
    if (dialable.isEmpty()) {
        common::Message(parent, common::Icon::Information, texts::WarningTitle, texts::NothingToDial);
        return false;
    }
    if (QDesktopServices::openUrl(QUrl(QStringLiteral("tel:") + dialable)))
        return true;
    common::Message(parent, common::Icon::Error, QString(), texts::NoTelHandler.arg(dialable));
    return false;
}

} // namespace callerid
