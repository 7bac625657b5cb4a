// unity-build: own unit
// Defines the name lookups and the socket calls for the test executable: the dynamic linker takes an
// executable's definition before the C library's, so Qt's own lookups and connections come through
// here too. The C library's resolver opens its sockets to the name server inside the library, where
// no definition here reaches them: so no lookup is ever handed to it. Loopback names are answered
// here from their addresses, reverse lookups of loopback give the address itself, and everything else
// is refused.

#include "support/network_guard.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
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

// Other families (local sockets to the session bus, netlink) never leave the machine. `text` gets the
// address (an IPv4 one mapped into IPv6 as the IPv4 address), with its port unless `withPort` is false.
bool staysHere(const sockaddr* address, socklen_t length, std::string* text, bool withPort = true) {
    if (!address || length < socklen_t(sizeof(sa_family_t)))
        return true;
    char buffer[INET6_ADDRSTRLEN] = {};
    const auto port = [withPort](in_port_t value) {
        return withPort ? ":" + std::to_string(ntohs(value)) : std::string();
    };
    if (address->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &v4->sin_addr, buffer, sizeof buffer);
        *text = buffer + port(v4->sin_port);
        return isLoopbackV4(v4->sin_addr);
    }
    if (address->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
            inet_ntop(AF_INET, v6->sin6_addr.s6_addr + 12, buffer, sizeof buffer);
            *text = buffer + port(v6->sin6_port);
        } else {
            inet_ntop(AF_INET6, &v6->sin6_addr, buffer, sizeof buffer);
            *text = withPort ? "[" + std::string(buffer) + "]" + port(v6->sin6_port) : std::string(buffer);
        }
        return isLoopbackV6(v6->sin6_addr);
    }
    return true;
}

template <typename Function> Function realFunction(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using RealGetaddrinfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

RealGetaddrinfo realGetaddrinfo() {
    static const RealGetaddrinfo real = realFunction<RealGetaddrinfo>("getaddrinfo");
    return real;
}

// The address of `node` as the system would give it, without asking anyone: the address itself for a
// loopback address, 127.0.0.1 and ::1 (by the family asked for) for a loopback name.
int answerLoopback(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    addrinfo numeric{};
    if (hints)
        numeric = *hints;
    // Loopback is there whatever else the machine has.
    numeric.ai_flags = (numeric.ai_flags | AI_NUMERICHOST) & ~AI_ADDRCONFIG;
    if (!node)
        return realGetaddrinfo()(node, service, &numeric, result);
    in_addr v4;
    in6_addr v6;
    std::string name(node);
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1 || inet_pton(AF_INET6, name.c_str(), &v6) == 1)
        return realGetaddrinfo()(name.c_str(), service, &numeric, result);
    // A loopback name: each address the family allows, IPv4 first, as one list.
    addrinfo* first = nullptr;
    addrinfo** tail = &first;
    int answer = EAI_NONAME;
    for (const auto& [family, address] : {std::pair{AF_INET, "127.0.0.1"}, std::pair{AF_INET6, "::1"}}) {
        if (numeric.ai_family != AF_UNSPEC && numeric.ai_family != family)
            continue;
        addrinfo one = numeric;
        one.ai_family = family;
        addrinfo* found = nullptr;
        answer = realGetaddrinfo()(address, service, &one, &found);
        if (answer != 0)
            continue;
        *tail = found;
        while (*tail)
            tail = &(*tail)->ai_next;
    }
    if (!first)
        return answer;
    *result = first;
    return 0;
}

bool isLoopbackAddress(const sockaddr* address, socklen_t length) {
    std::string text;
    return address && (address->sa_family == AF_INET || address->sa_family == AF_INET6) &&
           staysHere(address, length, &text);
}

// The sockets this process holds, by inode.
std::set<unsigned long> ownSockets() {
    std::set<unsigned long> inodes;
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return inodes;
    while (const dirent* entry = readdir(folder)) {
        char link[64] = {};
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t size = readlink(path.c_str(), link, sizeof link - 1);
        unsigned long inode = 0;
        if (size > 0 && std::sscanf(link, "socket:[%lu]", &inode) == 1)
            inodes.insert(inode);
    }
    closedir(folder);
    return inodes;
}

// A socket of this process whose far end is outside loopback, however it was made (also inside a
// library, past the definitions here): read from the system's tables of sockets.
void refuseOpenSocketsOutward() {
    const std::set<unsigned long> own = ownSockets();
    if (own.empty())
        return;
    for (const char* table : {"tcp", "udp", "tcp6", "udp6"}) {
        std::ifstream in(std::string("/proc/self/net/") + table);
        const bool v6 = std::strchr(table, '6') != nullptr;
        std::string line;
        std::getline(in, line); // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
            unsigned long inode = 0;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
                inode;
            if (!own.count(inode))
                continue;
            const std::string host = remote.substr(0, remote.find(':'));
            const int port = int(std::strtol(remote.substr(remote.find(':') + 1).c_str(), nullptr, 16));
            if (host.find_first_not_of('0') == std::string::npos)
                continue; // not connected anywhere
            sockaddr_storage address{};
            socklen_t length = 0;
            if (!v6) {
                auto* four = reinterpret_cast<sockaddr_in*>(&address);
                four->sin_family = AF_INET;
                four->sin_addr.s_addr = in_addr_t(std::strtoul(host.c_str(), nullptr, 16));
                four->sin_port = htons(uint16_t(port));
                length = sizeof(sockaddr_in);
            } else {
                auto* six = reinterpret_cast<sockaddr_in6*>(&address);
                six->sin6_family = AF_INET6;
                for (int word = 0; word < 4; ++word) {
                    const uint32_t value =
                        uint32_t(std::strtoul(host.substr(size_t(word) * 8, 8).c_str(), nullptr, 16));
                    std::memcpy(six->sin6_addr.s6_addr + word * 4, &value, 4);
                }
                six->sin6_port = htons(uint16_t(port));
                length = sizeof(sockaddr_in6);
            }
            std::string text;
            if (!staysHere(reinterpret_cast<const sockaddr*>(&address), length, &text))
                refuse("an open socket to " + text);
        }
    }
}

} // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    if (!g_armed.load())
        return realGetaddrinfo()(node, service, hints, result);
    if (!isLoopbackName(node)) {
        refuse(std::string("a name lookup of ") + node);
        return EAI_NONAME;
    }
    return answerLoopback(node, service, hints, result);
}

// A reverse lookup of a loopback address gives the address as text; of any other, nothing.
extern "C" int getnameinfo(const sockaddr* address, socklen_t length, char* host, socklen_t hostLength,
                           char* service, socklen_t serviceLength, int flags) {
    using Real = int (*)(const sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t, int);
    static const Real real = realFunction<Real>("getnameinfo");
    if (g_armed.load() && host && hostLength > 0 && !(flags & NI_NUMERICHOST)) {
        if (!isLoopbackAddress(address, length)) {
            std::string text;
            staysHere(address, length, &text, false);
            refuse("a reverse lookup of " + text);
            return EAI_NONAME;
        }
        flags = (flags | NI_NUMERICHOST) & ~NI_NAMEREQD;
    }
    return real(address, length, host, hostLength, service, serviceLength, flags);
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

// A datagram names its address itself, without a connection.
extern "C" ssize_t sendto(int socket, const void* data, size_t size, int flags, const sockaddr* address,
                          socklen_t length) {
    using Real = ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t);
    static const Real real = realFunction<Real>("sendto");
    std::string text;
    if (g_armed.load() && !staysHere(address, length, &text)) {
        refuse("a datagram to " + text);
        errno = ENETUNREACH;
        return -1;
    }
    return real(socket, data, size, flags, address, length);
}

extern "C" ssize_t sendmsg(int socket, const msghdr* message, int flags) {
    using Real = ssize_t (*)(int, const msghdr*, int);
    static const Real real = realFunction<Real>("sendmsg");
    std::string text;
    if (g_armed.load() && message &&
        !staysHere(static_cast<const sockaddr*>(message->msg_name), message->msg_namelen, &text)) {
        refuse("a datagram to " + text);
        errno = ENETUNREACH;
        return -1;
    }
    return real(socket, message, flags);
}

extern "C" int sendmmsg(int socket, mmsghdr* messages, unsigned int count, int flags) {
    using Real = int (*)(int, mmsghdr*, unsigned int, int);
    static const Real real = realFunction<Real>("sendmmsg");
    for (unsigned int i = 0; g_armed.load() && messages && i < count; ++i) {
        std::string text;
        const msghdr& header = messages[i].msg_hdr;
        if (!staysHere(static_cast<const sockaddr*>(header.msg_name), header.msg_namelen, &text)) {
            refuse("a datagram to " + text);
            errno = ENETUNREACH;
            return -1;
        }
    }
    return real(socket, messages, count, flags);
}

// The older lookups go to the same resolver: refused, loopback or not (nothing here uses them).
extern "C" hostent* gethostbyname(const char* name) {
    if (g_armed.load()) {
        refuse(std::string("a name lookup of ") + (name ? name : ""));
        h_errno = HOST_NOT_FOUND;
        return nullptr;
    }
    using Real = hostent* (*)(const char*);
    static const Real real = realFunction<Real>("gethostbyname");
    return real(name);
}

extern "C" hostent* gethostbyaddr(const void* address, socklen_t length, int type) {
    if (g_armed.load()) {
        refuse("a reverse lookup by gethostbyaddr");
        h_errno = HOST_NOT_FOUND;
        return nullptr;
    }
    using Real = hostent* (*)(const void*, socklen_t, int);
    static const Real real = realFunction<Real>("gethostbyaddr");
    return real(address, length, type);
}

namespace {

using ResolverCall = int (*)(const char*, int, int, unsigned char*, int);

// glibc's resolver asked straight, past getaddrinfo.
int guardedResolverCall(ResolverCall real, const char* name, int type, int kind, unsigned char* answer,
                        int length) {
    if (g_armed.load()) {
        refuse(std::string("a name lookup of ") + (name ? name : ""));
        h_errno = HOST_NOT_FOUND;
        return -1;
    }
    return real(name, type, kind, answer, length);
}

} // namespace

extern "C" int res_query(const char* name, int type, int kind, unsigned char* answer, int length) {
    static const ResolverCall real = realFunction<ResolverCall>("res_query");
    return guardedResolverCall(real, name, type, kind, answer, length);
}

extern "C" int res_search(const char* name, int type, int kind, unsigned char* answer, int length) {
    static const ResolverCall real = realFunction<ResolverCall>("res_search");
    return guardedResolverCall(real, name, type, kind, answer, length);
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
    refuseOpenSocketsOutward();
    const std::lock_guard<std::mutex> lock(refusedMutex());
    return refusedList();
}

std::vector<std::string> takeRefusedNetworkUse() {
    refuseOpenSocketsOutward();
    const std::lock_guard<std::mutex> lock(refusedMutex());
    return std::exchange(refusedList(), {});
}

} // namespace kelvane_test
