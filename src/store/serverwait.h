#pragma once
// Work that asks the database server, run on a thread of its own so that a server that does
// not answer holds no window: the window waits a moment for it, and a later answer reaches
// the window when it comes.
#include "store/serverlink.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace store {

// How long a window waits for the server before it goes on with what the desk holds.
inline constexpr int kServerMomentMs = 1500;

template <typename T> struct NotDeduced {
    using type = T;
};

// Runs work on a thread (not joined: a window closed meanwhile must not wait for the server's
// time-out) and waits up to kServerMomentMs. True with its result in now when it ended by
// then; else false, the status line says the server does not answer, and later gets the
// result on context's thread when it comes (not at all when context is gone by then). work
// must not touch context; it runs beside the window.
template <typename Result>
bool AskServer(typename NotDeduced<std::function<Result()>>::type work, Result& now, QObject* context,
               typename NotDeduced<std::function<void(const Result&)>>::type later)
{
    struct Ask {
        Result result {};
        std::mutex lock;
        std::condition_variable ended;
        bool done = false, taken = false;
    };
    auto ask = std::make_shared<Ask>();
    std::thread([ask, work = std::move(work), target = QPointer<QObject>(context), later = std::move(later)] {
        Result result = work();
        {
            const std::lock_guard<std::mutex> held(ask->lock);
            ask->result = std::move(result);
            ask->done = true;
        }
        ask->ended.notify_all();
        if (target)
            QMetaObject::invokeMethod(
                target.data(),
                [ask, later] {
                    if (!ask->taken && later)
                        later(ask->result);
                },
                Qt::QueuedConnection);
    }).detach();
    std::unique_lock<std::mutex> held(ask->lock);
    if (!ask->ended.wait_for(held, std::chrono::milliseconds(kServerMomentMs), [&] { return ask->done; })) {
        ServerLink::instance().noteNoAnswer();
        return false;
    }
    ask->taken = true;
    now = ask->result;
    return true;
}

} // namespace store
