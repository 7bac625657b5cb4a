/*
 * Stands in for a window by writing down what it is told: an operation first appends its line to
 * the shared log and then sets the matching field, if it has one, so a call shows in the log even
 * when it changes nothing. Maximising and full screen emit a signal only on a real change of
 * state. The two ways of closing meet in closeRequest, where the prevent-close flag decides
 * between a signal and a closed window.
 */
#include "support/fake_window_control.h"

namespace {

QString onOff(bool on) {
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

QString sizeText(QSize size) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

} // namespace

void FakeWindowControl::setTitleBarHidden(bool hidden) {
    log << QStringLiteral("setTitleBarHidden ") + onOff(hidden);
    titleBarHidden = hidden;
}

void FakeWindowControl::setSize(QSize newSize) {
    log << QStringLiteral("setSize ") + sizeText(newSize);
    size = newSize;
}

void FakeWindowControl::setMinimumSize(QSize newSize) {
    log << QStringLiteral("setMinimumSize ") + sizeText(newSize);
    minimumSize = newSize;
}

void FakeWindowControl::centre() {
    log << QStringLiteral("centre");
}

void FakeWindowControl::setTitle(const QString& newTitle) {
    log << QStringLiteral("setTitle ") + newTitle;
    title = newTitle;
}

void FakeWindowControl::setResizable(bool on) {
    log << QStringLiteral("setResizable ") + onOff(on);
    resizable = on;
}

void FakeWindowControl::maximise() {
    log << QStringLiteral("maximise");
    // A maximised window that was minimised comes back here without a signal, because minimise
    // leaves m_maximised set.
    minimised = false;
    if (!m_maximised) {
        m_maximised = true;
        emit maximised();
    }
}

void FakeWindowControl::unmaximise() {
    log << QStringLiteral("unmaximise");
    if (m_maximised) {
        m_maximised = false;
        emit unmaximised();
    }
}

void FakeWindowControl::minimise() {
    log << QStringLiteral("minimise");
    minimised = true;
}

void FakeWindowControl::setFullScreen(bool on) {
    log << QStringLiteral("setFullScreen ") + onOff(on);
    // The call is already logged, so a repeat shows in the log but emits nothing.
    if (m_fullScreen == on)
        return;
    // Set before the signal, so a directly connected slot reads the new state through
    // isFullScreen.
    m_fullScreen = on;
    if (on)
        emit enteredFullScreen();
    else
        emit leftFullScreen();
}

void FakeWindowControl::hide() {
    log << QStringLiteral("hide");
    visible = false;
}

void FakeWindowControl::show() {
    log << QStringLiteral("show");
    visible = true;
}

void FakeWindowControl::focus() {
    log << QStringLiteral("focus");
}

bool FakeWindowControl::startDragging() {
    log << QStringLiteral("startDragging");
    return true;
}

void FakeWindowControl::close() {
    log << QStringLiteral("close");
    closeRequest();
}

void FakeWindowControl::requestCloseFromSystem() {
    log << QStringLiteral("system close");
    closeRequest();
}

// Writes no log line, since each caller has written its own. With prevent-close on, closed and
// visible stay as they were.
void FakeWindowControl::closeRequest() {
    if (m_preventClose) {
        emit closeRequested();
        return;
    }
    closed = true;
    visible = false;
}

void FakeWindowControl::setPreventClose(bool prevent) {
    log << QStringLiteral("setPreventClose ") + onOff(prevent);
    m_preventClose = prevent;
}
