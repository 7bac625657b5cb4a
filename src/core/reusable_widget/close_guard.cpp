/*
 * Turns a request to close the window into a question, and ends the process when the answer is
 * yes. onWindowClose sets m_asking and queues ask(), which reads the unsent count, awaits
 * confirmQuit, clears the flag and leaves through leaveTill and endProcess. A request that arrives
 * while m_asking is set skips the question. The process ends through the installed handler, or
 * through QCoreApplication::exit when there is none.
 */
#include "core/reusable_widget/close_guard.h"

#include "core/reusable_widget/confirm_action.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/window/route_host.h"
#include "core/window/window_control.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace {

// A static inside the function is built at first use, whatever the order of start-up. The
// reference lets setProcessExitHandler replace the same object that endProcess calls.
std::function<void(int)>& exitHandler() {
    static std::function<void(int)> handler;
    return handler;
}

void endProcess(int code) {
    if (exitHandler()) {
        exitHandler()(code);
        return;
    }
    QCoreApplication::exit(code);
}

// Hides the window and, without waiting for that, ends the process.
void leaveTill(WindowControl* window) {
    // The window may already be gone; the process is ended all the same.
    if (window)
        window->hide();
    endProcess(0);
}

QString quitMessage(int count) {
    return QStringLiteral(
               "The %1 %2 on the current bill have not been sent and will be lost. Tables and sent "
               "orders are safe.")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("item") : QStringLiteral("items"));
}

} // namespace

void setProcessExitHandler(std::function<void(int code)> handler) {
    exitHandler() = std::move(handler);
}

void quitApp(WindowControl& window) {
    leaveTill(&window);
}

// ------------------------------------------------------------------------------------------ CloseGuard

CloseGuard::CloseGuard(WindowControl& window, std::function<int()> unsentItems, QWidget* child,
                       QWidget* parent)
    : QWidget(parent), m_window(&window), m_unsentItems(std::move(unsentItems)) {
    setObjectName(QStringLiteral("closeGuard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
    connect(&window, &WindowControl::closeRequested, this, &CloseGuard::onWindowClose);
    window.setPreventClose(true);
}

CloseGuard::~CloseGuard() {
    // The window may outlive the guard, so prevention is lifted here; otherwise it would stay on
    // with no guard left to ask. If the window went first, there is nothing to undo.
    if (m_window) {
        disconnect(m_window, nullptr, this, nullptr);
        m_window->setPreventClose(false);
    }
}

void CloseGuard::onWindowClose() {
    if (m_asking) {
        // Asked twice: the cashier means it.
        leaveTill(m_window);
        return;
    }
    // Set before the question is queued, so a second request that comes before the card is up
    // already counts as the second.
    m_asking = true;
    // Asked from the loop, not from inside the close event.
    QMetaObject::invokeMethod(
        this, [this] { runDetached(ask(), QStringLiteral("close guard")); }, Qt::QueuedConnection);
}

QCoro::Task<> CloseGuard::ask() {
    // The coroutine resumes after the question, when this widget or the window may have been
    // destroyed. After co_await, members are therefore reached only through `self`, and the window
    // has a guard of its own so that leaving does not depend on this widget.
    LiveGuard<CloseGuard> self(this);
    LiveGuard window(m_window.data());
    bool leave = false;
    try {
        // Read at the moment of asking; without a callback the count is 0. A callback that throws
        // ends in the catch below, which leaves.
        const int count = m_unsentItems ? m_unsentItems() : 0;
        const std::optional<bool> answer = co_await confirmQuit(this, count);
        // No answer, as after a tap outside, counts as staying.
        leave = answer.value_or(false);
    } catch (...) {
        // Better to close than to leave a window that can no longer be closed.
        leave = true;
    }
    if (self)
        self->m_asking = false;
    if (leave)
        leaveTill(window.get());
}

// ----------------------------------------------------------------------------------------- confirmQuit

QCoro::Task<std::optional<bool>> confirmQuit(QWidget* context, int unsentItems) {
    // The host around the context comes first, then the global one. Without either, nothing is
    // asked and the result is none.
    RouteHost* host = context ? RouteHost::enclosing(context) : nullptr;
    if (!host)
        host = RouteHost::instance();
    if (!host)
        co_return std::nullopt;

    // A count of 3 gives the title about losing the bill and "The 3 items" in the message; 0 or
    // less gives the plain question.
    const bool losesBill = unsentItems > 0;
    auto* card = new QuestionCard(
        losesBill ? QStringLiteral("Close and lose this bill?") : QStringLiteral("Close Kelvane?"),
        losesBill ? quitMessage(unsentItems)
                  : QStringLiteral("Orders already sent are safe. This just closes the window."),
        412);
    card->setMaximumWidth(460);
    QHBoxLayout* row = card->buttonRow();
    row->setContentsMargins(24, 4, 24, 20);
    row->setSpacing(12);
    // The stretch pushes both buttons to the right. At 150 each, with 12 between and 24 at either
    // side, they need 360, within the card's maximum of 460.
    row->addStretch(1);
    DialogButton* keep = card->addButton(QStringLiteral("Keep working"), QStringLiteral("keepWorkingButton"),
                                         DialogButtonStyle::outlined);
    DialogButton* close = card->addButton(QStringLiteral("Close"), QStringLiteral("closeTillButton"),
                                          DialogButtonStyle::danger);
    for (DialogButton* button : {keep, close})
        button->setFixedWidth(150);
    keep->setFocus(); // the route hands the focus on to it when it opens
    // The type given to finish has to match the push<bool> below, which hands the value to the
    // awaiting coroutine. The route is looked up at the click, once the card is in it.
    QObject::connect(keep, &QAbstractButton::clicked, card, [card] { Route::of(card)->finish<bool>(false); });
    QObject::connect(close, &QAbstractButton::clicked, card, [card] { Route::of(card)->finish<bool>(true); });

    RouteSpec spec;
    spec.placement = RoutePlacement::centre;
    spec.opener = context;
    spec.name = QStringLiteral("confirmQuit");
    co_return co_await host->push<bool>(std::move(spec), card);
}
