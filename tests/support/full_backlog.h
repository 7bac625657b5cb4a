#pragma once

#include <QHostAddress>
#include <QTcpSocket>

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
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_fd, 0) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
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
