/*
 * Carries out window operations on one top-level widget and reports its state changes as signals.
 * Calls go straight to the widget, and the changes come back through the event filter, so a
 * maximise asked for here and one made by the window manager are announced the same way. The
 * widget is held by a guarded pointer, and operations do nothing once it is gone. A first frame
 * prepared ahead leaves a mapping running on another thread, which is waited for before the window
 * shows and before this object ends.
 */
#include "core/window/window_control.h"

#include "platform/heap.h"

#include <QBackingStore>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>

QtWindowControl::QtWindowControl(QWidget* window, QObject* parent) : WindowControl(parent), m_window(window) {
    Q_ASSERT(window && window->isWindow());
    // setFixedSize overwrites the widget's own minimum, so the one it came with is kept here for
    // applySizeLimits to restore.
    m_minimumSize = window->minimumSize();
    window->installEventFilter(this);
}

QtWindowControl::~QtWindowControl() {
    settleFirstFrame();
    if (m_window)
        m_window->removeEventFilter(this);
}

void QtWindowControl::setTitleBarHidden(bool hidden) {
    if (!m_window || m_window->windowFlags().testFlag(Qt::FramelessWindowHint) == hidden)
        return;
    // Changing the flags re-creates the native window hidden; put it back as it was.
    const bool wasVisible = m_window->isVisible();
    m_window->setWindowFlag(Qt::FramelessWindowHint, hidden);
    if (wasVisible)
        m_window->show();
}

void QtWindowControl::setSize(QSize size) {
    if (!m_window)
        return;
    // While resizing is off, minimum and maximum both equal the present size and a plain resize
    // would be clamped to them: a window fixed at 400x300 would ignore 800x600. setFixedSize moves
    // the limits along with the size.
    if (!m_resizable)
        m_window->setFixedSize(size);
    else
        m_window->resize(size);
}

void QtWindowControl::setMinimumSize(QSize size) {
    // Remembered even while the size is fixed; it then takes effect when resizing is allowed
    // again.
    m_minimumSize = size;
    applySizeLimits();
}

void QtWindowControl::applySizeLimits() {
    if (!m_window)
        return;
    if (m_resizable) {
        m_window->setMinimumSize(m_minimumSize);
        // Lifts the maximum that an earlier setFixedSize left behind.
        m_window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        m_window->setFixedSize(m_window->size());
    }
}

void QtWindowControl::setResizable(bool resizable) {
    m_resizable = resizable;
    applySizeLimits();
}

void QtWindowControl::centre() {
    if (!m_window)
        return;
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // move() places the frame's corner, not the content's, so the size must include the title bar
    // and borders. On a free area of 1920x1040 at the origin, an 800x600 frame lands at (560,
    // 220).
    QRect frame(QPoint(), m_window->frameGeometry().size());
    frame.moveCenter(screen->availableGeometry().center());
    m_window->move(frame.topLeft());
}

void QtWindowControl::setTitle(const QString& title) {
    if (m_window)
        m_window->setWindowTitle(title);
}

void QtWindowControl::maximise() {
    // A minimised window would stay down if only the maximised flag were added. The other flags,
    // such as full screen, are kept.
    if (m_window)
        m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

void QtWindowControl::unmaximise() {
    if (m_window)
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMaximized);
}

void QtWindowControl::minimise() {
    if (m_window)
        m_window->setWindowState(m_window->windowState() | Qt::WindowMinimized);
}

void QtWindowControl::setFullScreen(bool fullScreen) {
    if (!m_window)
        return;
    const auto state = m_window->windowState();
    // The maximised flag is left alone, so a window that was maximised before full screen goes
    // back to maximised.
    m_window->setWindowState(fullScreen ? state | Qt::WindowFullScreen : state & ~Qt::WindowFullScreen);
}

void QtWindowControl::hide() {
    if (m_window)
        m_window->hide();
}

void QtWindowControl::show() {
    settleFirstFrame();
    if (m_window)
        m_window->show();
}

void QtWindowControl::focus() {
    if (!m_window)
        return;
    m_window->raise();
    m_window->activateWindow();
}

bool QtWindowControl::startDragging() {
    // There is no window handle until the native window has been created.
    if (!m_window || !m_window->windowHandle())
        return false;
    return m_window->windowHandle()->startSystemMove();
}

void QtWindowControl::close() {
    if (m_window)
        m_window->close();
}

void QtWindowControl::setPreventClose(bool prevent) {
    m_preventClose = prevent;
}

bool QtWindowControl::isMaximised() const {
    return m_window && m_window->windowState().testFlag(Qt::WindowMaximized);
}

bool QtWindowControl::isFullScreen() const {
    return m_window && m_window->windowState().testFlag(Qt::WindowFullScreen);
}

bool QtWindowControl::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Close:
        if (m_preventClose) {
            // Returning true keeps the event from the widget, whose default handler would accept
            // it and close. This also covers close() above, which sends the same event.
            event->ignore();
            emit closeRequested();
            return true;
        }
        break;
    case QEvent::WindowStateChange: {
        const auto before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        const auto now = m_window->windowState();
        // Each flag is compared on its own: minimising a maximised window leaves the maximised
        // flag set, so nothing is emitted.
        const auto changed = [&](Qt::WindowState flag) {
            return before.testFlag(flag) != now.testFlag(flag);
        };
        if (changed(Qt::WindowMaximized)) {
            if (now.testFlag(Qt::WindowMaximized))
                emit maximised();
            else
                emit unmaximised();
        }
        if (changed(Qt::WindowFullScreen)) {
            if (now.testFlag(Qt::WindowFullScreen))
                emit enteredFullScreen();
            else
                emit leftFullScreen();
        }
        break;
    }
    default:
        break;
    }
    return false;
}

void QtWindowControl::prepareFirstFrame() {
    // Where nothing maps the pages ahead, a frame made early is only one more to throw away when a
    // maximised window shows at its real size.
    if (!m_window || m_window->isVisible() || !mapsAheadForWriting())
        return;
    // A mapping from an earlier call must end before the resize below can release the memory it
    // works on.
    settleFirstFrame();
    // Called for its side effect: it creates the native window, and the backing store with it.
    m_window->winId();
    QBackingStore* store = m_window->backingStore();
    if (!store)
        return;
    store->resize(m_window->size());
    // A fresh frame's pages are mapped one fault at a time as the first paint touches them, a good
    // part of that paint; another thread maps them meanwhile. Only an image of the new size is the
    // frame's own memory: with a scale factor the store hands out its last frame until it paints.
    QPaintDevice* device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return;
    const auto* image = static_cast<const QImage*>(device);
    // The image is measured in device pixels: an 800x600 window at a ratio of 1.5 needs 1200x900.
    if (image->size() != m_window->size() * m_window->devicePixelRatio())
        return;
    m_firstFrameMapped = mapAheadForWriting(image->constBits(), std::size_t(image->sizeInBytes()));
}

void QtWindowControl::settleFirstFrame() {
    if (m_firstFrameMapped.valid()) {
        m_firstFrameMapped.wait();
        // An empty future is no longer valid, so a second call returns at once.
        m_firstFrameMapped = {};
    }
}
