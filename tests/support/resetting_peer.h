#pragma once

#include "support/loopback_listener.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A loopback listener that takes a waiting connection and resets it (a TCP reset, no data read) at
// the moment the test chooses: a printer that drops the line after the handshake, before the
// client's first byte reaches it.
class ResettingPeer {
public:
    ResettingPeer() { m_fd = listenOnLoopback(8, m_port); }
    ~ResettingPeer() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ResettingPeer(const ResettingPeer&) = delete;
    ResettingPeer& operator=(const ResettingPeer&) = delete;

    quint16 port() const { return m_port; }
    int resets() const { return m_resets; }

    // Resets the connection the kernel completed for a client; false when none came within a second.
    bool resetWaiting() {
        pollfd waiting{m_fd, POLLIN, 0};
        if (::poll(&waiting, 1, 1000) != 1)
            return false;
        const int connection = ::accept(m_fd, nullptr, nullptr);
        if (connection < 0)
            return false;
        const linger abortive{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        ::close(connection);
        ++m_resets;
        return true;
    }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    int m_resets = 0;
};
