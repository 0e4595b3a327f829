#pragma once
// The ring (SES_CAL): plays asd.wav of the program folder from its beginning at every call.
// A missing or unplayable file is simply silent.
#include <QObject>

class QSoundEffect;

namespace callerid {

class Ring final : public QObject {
    Q_OBJECT
public:
    explicit Ring(QObject* parent = nullptr);
    void SES_CAL();
    // How often the ring was started; the tests read it.
    int timesStarted() const { return m_started; }

private:
    QSoundEffect* m_effect = nullptr;
    int m_started = 0;
};

} // namespace callerid
