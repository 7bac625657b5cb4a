// unity-build: own unit
// Defines getaddrinfo and connect for the test executable: the dynamic linker takes an executable's
// definition before the C library's, so Qt's own lookups and connections come through here too.

#include "support/network_guard.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

std::atomic<bool> g_armed{false};

std::mutex& refusedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& refusedList() {
    static std::vector<std::string> list;
    return list;
}

void refuse(const std::string& what) {
    std::fprintf(stderr, "network guard: refused %s (tests touch loopback only)\n", what.c_str());
    const std::lock_guard<std::mutex> lock(refusedMutex());
    refusedList().push_back(what);
}

bool isLoopbackV4(const in_addr& address) {
    return (ntohl(address.s_addr) >> 24) == 127;
}

bool isLoopbackV6(const in6_addr& address) {
    if (IN6_IS_ADDR_LOOPBACK(&address))
        return true;
    if (!IN6_IS_ADDR_V4MAPPED(&address))
        return false;
    in_addr v4;
    std::memcpy(&v4, address.s6_addr + 12, sizeof v4);
    return isLoopbackV4(v4);
}

bool isLoopbackName(const char* node) {
    if (!node)
        return true; // the local side of a listening socket
    std::string name(node);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    if (name == "localhost" || (name.size() > 10 && name.compare(name.size() - 10, 10, ".localhost") == 0))
        return true;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    in_addr v4;
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1)
        return isLoopbackV4(v4);
    in6_addr v6;
    if (inet_pton(AF_INET6, name.c_str(), &v6) == 1)
        return isLoopbackV6(v6);
    return false;
}

// Other families (local sockets to the session bus, netlink) never leave the machine.
bool staysHere(const sockaddr* address, socklen_t length, std::string* text) {
    if (!address || length < socklen_t(sizeof(sa_family_t)))
        return true;
    char buffer[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &v4->sin_addr, buffer, sizeof buffer);
        *text = std::string(buffer) + ":" + std::to_string(ntohs(v4->sin_port));
        return isLoopbackV4(v4->sin_addr);
    }
    if (address->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        inet_ntop(AF_INET6, &v6->sin6_addr, buffer, sizeof buffer);
        *text = "[" + std::string(buffer) + "]:" + std::to_string(ntohs(v6->sin6_port));
        return isLoopbackV6(v6->sin6_addr);
    }
    return true;
}

template <typename Function> Function realFunction(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const Real real = realFunction<Real>("getaddrinfo");
    if (g_armed.load() && !isLoopbackName(node)) {
        refuse(std::string("a name lookup of ") + node);
        return EAI_NONAME;
    }
    return real(node, service, hints, result);
}

extern "C" int connect(int socket, const sockaddr* address, socklen_t length) {
    using Real = int (*)(int, const sockaddr*, socklen_t);
    static const Real real = realFunction<Real>("connect");
    std::string text;
    if (g_armed.load() && !staysHere(address, length, &text)) {
        refuse("a connection to " + text);
        errno = ENETUNREACH;
        return -1;
    }
    return real(socket, address, length);
}

namespace kelvane_test {

void guardNetwork() {
    // Names under ".invalid" never resolve anywhere; the guard refuses them before they are asked.
    // The clock probe's host follows the API host.
    for (const char* variable : {"KELVANE_API_HOST", "KELVANE_UPDATE_HOST"}) {
        if (qEnvironmentVariableIsEmpty(variable))
            qputenv(variable, "no-host-given-to-this-test.invalid");
    }
    g_armed.store(true);
}

NoServerHosts::NoServerHosts()
    : m_api(qgetenv("KELVANE_API_HOST")), m_update(qgetenv("KELVANE_UPDATE_HOST")) {
    qputenv("KELVANE_API_HOST", kHost);
    qputenv("KELVANE_UPDATE_HOST", kHost);
}

NoServerHosts::~NoServerHosts() {
    qputenv("KELVANE_API_HOST", m_api);
    qputenv("KELVANE_UPDATE_HOST", m_update);
}

std::vector<std::string> refusedNetworkUse() {
    const std::lock_guard<std::mutex> lock(refusedMutex());
    return refusedList();
}

std::vector<std::string> takeRefusedNetworkUse() {
    const std::lock_guard<std::mutex> lock(refusedMutex());
    return std::exchange(refusedList(), {});
}

} // namespace kelvane_test
