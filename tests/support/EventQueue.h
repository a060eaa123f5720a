#pragma once

// Waits for what is already on its way through the event queue.

#include <QCoreApplication>
#include <QMetaObject>
#include <QTest>

#include <memory>

namespace glimora_test {

// True once every call queued to this thread before now has been delivered: a marker queued
// behind them has come through. For checks that nothing more arrives once the work that could
// send it has ended.
inline bool QueuedCallsDelivered(int timeoutMs = 30000)
{
    // Shared: a marker still queued when the wait gives up must have somewhere to land.
    const auto arrived = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [arrived] { *arrived = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&arrived] { return *arrived; }, timeoutMs);
}

} // namespace glimora_test
