#include "callerid/ring.h"

#include "common/appfolder.h"
#include "common/clock.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace callerid {

Ring::Ring(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("SES_CAL")); }

void Ring::SES_CAL()
{
    ++m_started;
    const QString path = common::DataFilePath(QStringLiteral("asd.wav"));
    if (!QFileInfo(path).isFile())
        return;
    // Created on the first ring: a program that never rings never opens the audio output.
    if (!m_effect) {
        m_effect = new QSoundEffect(this);
        m_effect->setObjectName(QStringLiteral("MMC1"));
    }
    const QUrl url = QUrl::fromLocalFile(path);
    if (m_effect->source() != url || m_effect->status() == QSoundEffect::Error) {
        // Setting the same source again does not reload it; a replaced file should be heard.
        m_effect->setSource(QUrl());
        m_effect->setSource(url);
    }
    m_effect->stop();
    m_effect->play();
}

} // namespace callerid
