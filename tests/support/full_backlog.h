#pragma once

#include <QHostAddress>
#include <QTcpSocket>

#include "support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

// A loopback port whose listener never accepts and whose queue is full: a connection attempt to it
// neither succeeds nor fails, it hangs until the caller's own time-out, like a host that does not
// answer. full() tells whether the queue could be filled.
class FullBacklog {
public:
    FullBacklog() {
        m_fd = listenOnLoopback(0, m_port);
        if (m_fd < 0)
            return;
        // Handshakes complete until the queue is full; the first one that does not is proof.
        for (int i = 0; i < 8 && !m_full; ++i) {
            auto* filler = new QTcpSocket;
            m_fillers.emplace_back(filler);
            filler->connectToHost(QHostAddress::LocalHost, m_port);
            m_full = !filler->waitForConnected(300);
        }
    }
    ~FullBacklog() {
        m_fillers.clear();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FullBacklog(const FullBacklog&) = delete;
    FullBacklog& operator=(const FullBacklog&) = delete;

    bool full() const { return m_full; }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    bool m_full = false;
    std::vector<std::unique_ptr<QTcpSocket>> m_fillers;
};
