/*
 * Shows the offline notice with two ways out and keeps them from overlapping. Retrying is left to
 * the callback, whose owner reports progress through setBusy; signing in again is done here by a
 * detached coroutine that signs out and then clears the session providers. Two flags, one for each
 * action, feed refreshButtons, which derives the look of both buttons from them. The coroutine may
 * outlive the screen, so it reaches back only through a live guard.
 */
#include "features/boot/unreachable_screen.h"

#include "core/file_log/file_log.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/window_chrome.h"
#include "core/state/provider.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "features/auth/model/auth_service.h"
#include "features/auth/model/session_provider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// Takes its arguments by value, because they must last in the coroutine after signInAgain has
// returned and perhaps after the screen is gone. The guard covers only the callback; the providers
// are reset whether or not the screen still exists.
QCoro::Task<> endStoredSession(ContainerHandle container, std::shared_ptr<AuthService> auth,
                               LiveGuard<QWidget> screen, std::function<void()> done) {
    try {
        co_await auth->signOut();
    } catch (const std::exception& error) {
        // The cashier asked to leave: the session ends for this run even when the store could not be
        // emptied.
        FileLog::write(QStringLiteral("error"),
                       QStringLiteral("sign out failed\n") + QString::fromUtf8(error.what()));
    }
    // Called before the session is cleared: a listener to the session may take the screen down,
    // and done uses the screen's members.
    if (screen)
        done();
    // Reached after a logged failure too, so the run ends up signed out in both cases.
    container->set(sessionProvider, std::optional<PosSession>());
    container->set(startedOfflineProvider, false);
}

} // namespace

UnreachableScreen::UnreachableScreen(ProviderContainer& container, WindowControl& window,
                                     std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent), m_container(container), m_onRetry(std::move(onRetry)) {
    setObjectName(QStringLiteral("UnreachableScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The strip the window is dragged by, with the caption buttons at its right.
    auto* strip = new QWidget;
    strip->setFixedHeight(44);
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(0, 0, 0, 0);
    stripRow->addStretch(1);
    stripRow->addWidget(new WindowButtons(window, 32), 0, Qt::AlignTop);
    outer->addWidget(new WindowDragArea(window, strip));

    auto* body = new QWidget;
    body->setMaximumWidth(460);
    auto* column = new QVBoxLayout(body);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(12);

    auto* icon = new QLabel(QStringLiteral("cloud_off"));
    icon->setFont(AppFonts::icons(Metrics::IconSize::hero));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);

    auto* headline = new QLabel(QStringLiteral("Cannot reach the server."));
    headline->setObjectName(QStringLiteral("unreachableHeadline"));
    headline->setFont(AppFonts::text(Metrics::TextSize::headline, QFont::Bold));
    headline->setAlignment(Qt::AlignCenter);
    column->addWidget(headline);

    auto* text =
        new QLabel(QStringLiteral("This machine is signed in, but nothing can be sold until it is back "
                                  "online. Check the network cable or the Wi-Fi, then try again."));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setFont(AppFonts::text(Metrics::TextSize::body));
    column->addWidget(text);
    column->addSpacing(12);

    m_retry = new QPushButton(QStringLiteral("Try again"));
    m_retry->setObjectName(QStringLiteral("tryAgainButton"));
    setButtonVariant(m_retry, ButtonVariant::filled);
    m_retry->setFixedSize(220, 50);
    // A layout on the button itself centres the spinner over it; refreshButtons blanks the label
    // while the spinner shows.
    auto* spinnerRow = new QHBoxLayout(m_retry);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    m_spinner = new Spinner(20, 2.5, Spinner::Tone::quiet, m_retry);
    m_spinner->setObjectName(QStringLiteral("retrySpinner"));
    spinnerRow->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_spinner->hide();
    // An empty callback makes the tap do nothing.
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (!m_busy && m_onRetry)
            m_onRetry();
    });
    column->addWidget(m_retry, 0, Qt::AlignHCenter);

    m_signInAgain = new QPushButton(QStringLiteral("Sign in again"));
    m_signInAgain->setObjectName(QStringLiteral("signInAgainButton"));
    connect(m_signInAgain, &QPushButton::clicked, this, &UnreachableScreen::signInAgain);
    column->addWidget(m_signInAgain, 0, Qt::AlignHCenter);

    // Equal stretches on both sides keep the body, at most 460 wide, in the middle of a wider
    // window.
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addWidget(body);
    centre->addStretch(1);
    outer->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(1);
    outer->addSpacing(44); // the strip's height again, so the column sits in the window's middle
}

void UnreachableScreen::setBusy(bool busy) {
    m_busy = busy;
    refreshButtons();
}

// Either flag turns both buttons off, but only m_busy swaps the label for the spinner. While
// signing out the main button therefore still reads "Try again", just disabled.
void UnreachableScreen::refreshButtons() {
    const bool off = m_busy || m_signingOut;
    m_retry->setEnabled(!off);
    m_signInAgain->setEnabled(!off);
    m_retry->setText(m_busy ? QString() : QStringLiteral("Try again"));
    m_spinner->setVisible(m_busy);
}

void UnreachableScreen::signInAgain() {
    if (m_busy || m_signingOut)
        return;
    // Set before the coroutine starts, so a second tap returns above; the callback below resets it
    // if the screen is still there when the sign-out ends.
    m_signingOut = true;
    refreshButtons();
    runDetached(endStoredSession(m_container.handle(), m_container.read(authServiceProvider),
                                 LiveGuard<QWidget>(this),
                                 [this] {
                                     m_signingOut = false;
                                     refreshButtons();
                                 }),
                QStringLiteral("sign in again"));
}
