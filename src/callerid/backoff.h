#pragma once
// A one-shot retry whose pause doubles after each try up to a ceiling and starts over once a
// try succeeds, so that a server that stays away is not called at a steady rate.
#include <QTimer>

#include <algorithm>

namespace callerid {

class Backoff {
public:
    Backoff() { m_timer.setSingleShot(true); }

    // The first pause; it doubles up to maxMs.
    void configure(int firstMs, int maxMs)
    {
        m_first = firstMs;
        m_max = maxMs;
        m_pause = firstMs;
    }
    // Starts the next retry; false when one is already waiting (one drop may be reported twice).
    bool schedule()
    {
        if (m_timer.isActive())
            return false;
        m_timer.start(m_pause);
        m_pause = std::min(m_pause * 2, m_max);
        return true;
    }
    void succeeded() { m_pause = m_first; }
    // Its timeout is the moment to try again.
    QTimer& timer() { return m_timer; }

private:
    QTimer m_timer;
    int m_first = 1000;
    int m_max = 60000;
    int m_pause = 1000;
};

} // namespace callerid
