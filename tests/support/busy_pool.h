#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <utility>

namespace kelvane_test {

// Every thread of the global pool kept busy, as on a loaded computer, until release() or the end of
// the scope: work handed to the pool meanwhile waits in its queue.
class BusyPool {
public:
    BusyPool() : m_pool(QThreadPool::globalInstance()), m_threads(m_pool->maxThreadCount()) {
        for (int i = 0; i < m_threads; ++i) {
            m_pool->start([this] {
                m_busy.release();
                m_release.acquire();
            });
        }
        m_busy.acquire(m_threads);
    }
    ~BusyPool() {
        release();
        m_pool->waitForDone();
    }
    BusyPool(const BusyPool&) = delete;
    BusyPool& operator=(const BusyPool&) = delete;

    void release() {
        if (!std::exchange(m_released, true))
            m_release.release(m_threads);
    }

private:
    QThreadPool* m_pool;
    int m_threads;
    QSemaphore m_busy;
    QSemaphore m_release;
    bool m_released = false;
};

} // namespace kelvane_test
