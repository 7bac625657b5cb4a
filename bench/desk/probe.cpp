// Loaded into the real till (or the bare reference) with LD_PRELOAD by scripts/bench-desk; the program
// itself is not changed. Writes one line per painted frame, per key or button reaching a window and
// per stall of the event loop to the file named by KELVANE_PROBE_OUT, on the monotonic clock the
// driver stamps its injected input with. Frames and input also carry the CPU time of the UI thread and
// of the whole process so far, which a busy machine does not stretch as it stretches wall time. When
// the program opens its stored print queue, the probe also writes the gap between its two event-loop
// ticks around that moment: the UI block that restores the queue. The first socket send after a
// click is written too, with the UI thread's CPU time then: what the UI thread spent from a tap to
// the first byte it put on the wire. A frame names the program's classes it painted and the object
// names of the widgets, and for each item view it painted what the view shows: its cell size and the
// items in view, so the driver can tell a keystroke that changed the tiles from one that left them,
// and a grid laid out again from one that only repainted.
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEvent>
#include <QListView>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

long long clockNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long long nowNs() {
    return clockNs(CLOCK_MONOTONIC);
}

std::FILE* out = nullptr;
const long long loadedAt = nowNs();
// The UI thread's CPU clock, for a send made on another thread.
clockid_t uiClock = CLOCK_THREAD_CPUTIME_ID;
// Set by a click; the next send writes its line and clears it.
std::atomic<bool> sendArmed{false};

// Only network sockets: the X server and the session bus are reached through local ones.
void noteSend(int fd) {
    if (!out || !sendArmed.load())
        return;
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        (address.ss_family != AF_INET && address.ss_family != AF_INET6) || !sendArmed.exchange(false))
        return;
    std::fprintf(out, "wire %lld %lld\n", nowNs(), clockNs(uiClock));
    std::fflush(out);
}
// When the stored print queue was last opened, until the next tick writes its block.
std::atomic<long long> queueOpenedAt{0};

void noteOpen(const char* path) {
    static const char kQueue[] = "pos.printQueue.v1.jsonl";
    if (!out || !path)
        return;
    const std::size_t length = std::strlen(path);
    if (length >= sizeof kQueue - 1 && std::strcmp(path + length - (sizeof kQueue - 1), kQueue) == 0) {
        long long expected = 0;
        queueOpenedAt.compare_exchange_strong(expected, nowNs());
    }
}

// The program's own classes (Qt's start with a Q) the object sits in, itself first; Qt's class when
// there are none.
void addOwners(QObject* object, QSet<QByteArray>& names) {
    bool found = false;
    for (QObject* o = object; o; o = o->parent()) {
        const char* name = o->metaObject()->className();
        if (name[0] != 'Q') {
            names.insert(name);
            found = true;
        }
    }
    if (!found)
        names.insert(object->metaObject()->className());
    if (!object->objectName().isEmpty())
        names.insert('#' + object->objectName().toUtf8().replace(' ', '_').replace(',', '_'));
}

// What an item view shows: its cell size (a list view's grid, else its first item's size hint) and a
// digest of the texts of the first rows that fill the view, as "WxH:digest". Read from the model and
// the view's settings only, never from its item layout: asking for that would lay out here, outside
// the frame, what the program lays out later.
QByteArray inView(QAbstractItemView* view) {
    QAbstractItemModel* model = view->model();
    const QModelIndex root = view->rootIndex();
    const int rows = model->rowCount(root);
    QSize cell;
    if (auto* list = qobject_cast<QListView*>(view))
        cell = list->gridSize();
    if (!cell.isValid() && rows > 0)
        cell = view->sizeHintForIndex(model->index(0, 0, root));
    const QSize shown = view->viewport()->size();
    const int fit = cell.isEmpty() ? rows
                                   : std::max(1, shown.width() / cell.width()) *
                                         (shown.height() / std::max(1, cell.height()) + 1);
    QCryptographicHash digest(QCryptographicHash::Md5);
    for (int row = 0; row < std::min(rows, fit); ++row)
        digest.addData(model->index(row, 0, root).data(Qt::DisplayRole).toString().toUtf8() + '\n');
    return QByteArray::number(cell.width()) + 'x' + QByteArray::number(cell.height()) + ':' +
           digest.result().toHex().left(12);
}

class Probe : public QObject {
public:
    Probe() {
        // Every 2 ms; a late tick is the event loop held up by something.
        ping_.setTimerType(Qt::PreciseTimer);
        ping_.setInterval(2);
        connect(&ping_, &QTimer::timeout, this, [this] {
            const long long now = nowNs();
            if (lastPing_ && now - lastPing_ > 4000000)
                std::fprintf(out, "stall %lld %lld\n", lastPing_, now), std::fflush(out);
            if (const long long opened = queueOpenedAt.exchange(0); opened && lastPing_)
                std::fprintf(out, "queue %lld %lld %lld\n", opened, lastPing_, now), std::fflush(out);
            lastPing_ = now;
        });
        // Started from the event loop: the probe is made while the application is still being built.
        QMetaObject::invokeMethod(&ping_, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Expose:
        case QEvent::UpdateRequest:
            // Widgets ask their top-level widget for the repaint, the window system asks the window.
            if (!inFrame_ && (watched->isWindowType() ||
                              (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())))
                return frame(watched, event);
            break;
        case QEvent::Paint:
            if (inFrame_ && watched->isWidgetType())
                painted_.insert(static_cast<QWidget*>(watched));
            break;
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
            if (watched->isWindowType())
                std::fprintf(out, "input %lld %d %lld\n", nowNs(), int(event->type()),
                             clockNs(CLOCK_THREAD_CPUTIME_ID)),
                    std::fflush(out);
            if (watched->isWindowType() && event->type() == QEvent::MouseButtonPress)
                sendArmed = true;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Runs the window's own handling of the event here, so the frame's end is known.
    bool frame(QObject* window, QEvent* event) {
        inFrame_ = true;
        painted_.clear();
        const long long start = nowNs();
        window->event(event);
        const long long end = nowNs();
        inFrame_ = false;
        if (painted_.isEmpty())
            return true;
        QSet<QByteArray> names;
        int rows = -1;
        QSet<QAbstractItemView*> views;
        for (QWidget* w : std::as_const(painted_)) {
            addOwners(w, names);
            auto* view = qobject_cast<QAbstractItemView*>(w);
            if (!view)
                view = qobject_cast<QAbstractItemView*>(w->parentWidget());
            if (view && view->model()) {
                rows = std::max(rows, view->model()->rowCount(view->rootIndex()));
                views.insert(view);
            }
        }
        QByteArray list = QList<QByteArray>(names.begin(), names.end()).join(',');
        // Each item view painted, by its object name (else its class), with what it shows.
        QByteArrayList shown;
        for (QAbstractItemView* view : std::as_const(views)) {
            const QByteArray name = view->objectName().isEmpty() ? QByteArray(view->metaObject()->className())
                                                                 : view->objectName().toUtf8();
            shown.append(QByteArray(name).replace(' ', '_').replace(';', '_') + '=' + inView(view));
        }
        const QByteArray shows = shown.isEmpty() ? QByteArray("-") : shown.join(';');
        std::fprintf(out, "frame %lld %lld %d %lld %lld %s %s\n", start, end, rows,
                     clockNs(CLOCK_THREAD_CPUTIME_ID), clockNs(CLOCK_PROCESS_CPUTIME_ID), list.constData(),
                     shows.constData());
        std::fflush(out);
        return true;
    }

    QTimer ping_;
    long long lastPing_ = 0;
    bool inFrame_ = false;
    QSet<QWidget*> painted_;
};

void startProbe() {
    const QByteArray path = qgetenv("KELVANE_PROBE_OUT");
    if (path.isEmpty() || out)
        return;
    out = std::fopen(path.constData(), "w");
    if (!out)
        return;
    pthread_getcpuclockid(pthread_self(), &uiClock);
    std::fprintf(out, "loaded %lld\napp %lld\n", loadedAt, nowNs());
    std::fflush(out);
    auto* probe = new Probe;
    QCoreApplication::instance()->installEventFilter(probe);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)

// The program's file opens and socket sends pass through here on their way to the C library.
namespace {
template <typename Fn> Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
mode_t modeOf(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}
} // namespace

extern "C" {
int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    noteOpen(path);
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    noteOpen(path);
    static const auto real = next<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    noteOpen(path);
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    noteOpen(path);
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat64");
    return real(dir, path, flags, mode);
}
ssize_t write(int fd, const void* data, size_t length) {
    noteSend(fd);
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    return real(fd, data, length);
}
ssize_t writev(int fd, const iovec* parts, int count) {
    noteSend(fd);
    static const auto real = next<ssize_t (*)(int, const iovec*, int)>("writev");
    return real(fd, parts, count);
}
ssize_t send(int fd, const void* data, size_t length, int flags) {
    noteSend(fd);
    static const auto real = next<ssize_t (*)(int, const void*, size_t, int)>("send");
    return real(fd, data, length, flags);
}
ssize_t sendto(int fd, const void* data, size_t length, int flags, const sockaddr* to, socklen_t size) {
    noteSend(fd);
    static const auto real = next<ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t)>("sendto");
    return real(fd, data, length, flags, to, size);
}
ssize_t sendmsg(int fd, const msghdr* message, int flags) {
    noteSend(fd);
    static const auto real = next<ssize_t (*)(int, const msghdr*, int)>("sendmsg");
    return real(fd, message, flags);
}
}
