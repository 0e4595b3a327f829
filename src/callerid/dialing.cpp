/*
 * Reduces a written number to its dial string and hands it to the desktop as a tel: link.
 */
#include "callerid/dialing.h"

#include "callerid/texts.h"
#include "common/dialogs.h"

#include <QDesktopServices>
#include <QUrl>

namespace callerid {

bool OpenTelLink(QWidget* parent, const QString& number)
{
    const QString dialable = DialableNumber(number);
    // "dahili 12" begins with a letter, so DialableNumber gives nothing and no link is opened.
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
