#pragma once
// A window's write or read on a server desk runs beside the window, so that a server that
// does not answer holds no window longer than a moment.
#include "store/connection.h"
#include "store/serverlink.h"
#include "store/serverwait.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace directory {

// What the work gave: its result, or the failure's text.
template <typename Result> struct Written {
    Result result {};
    QString error;
};

// Runs work (on a server desk off the window thread, waited for a moment) and then then on
// the window thread with what it gave. A server that does not answer within the moment leaves
// busy disabled under a busy cursor, with the status line saying so, until the work ends;
// then does not run when busy is gone by then.
template <typename Result>
void RunBesideWindow(QWidget* busy, std::function<Result()> work, std::function<void(const Written<Result>&)> then)
{
    std::function<Written<Result>()> attempt = [work = std::move(work)] {
        Written<Result> w;
        try {
            w.result = work();
        } catch (const store::DbError& e) {
            w.error = e.text();
        }
        return w;
    };
    Written<Result> now;
    if (!store::ServerLink::instance().onServer()) {
        now = attempt();
        then(now);
        return;
    }
    const QPointer<QWidget> target = busy;
    const bool answered = store::AskServer<Written<Result>>(std::move(attempt), now, busy,
                                                            [target, then](const Written<Result>& later) {
                                                                if (target) {
                                                                    target->setEnabled(true);
                                                                    target->unsetCursor();
                                                                }
                                                                then(later);
                                                            });
    if (answered) {
        then(now);
        return;
    }
    busy->setEnabled(false);
    busy->setCursor(Qt::BusyCursor);
}

} // namespace directory
