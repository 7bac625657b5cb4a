/*
 * Shows the state of the cash drawer's shift in the top bar and opens the drawer panel on a press.
 * The session decides through setAllowed whether the chip may show at all, and only then is the
 * drawer's state watched. Changes of that state and a repeating timer both end in rebuild, which
 * reads the state afresh and sets icon, label, elapsed time and tooltip together.
 */
#include "features/pos/shell/drawer_chip.h"

#include "core/support/app_clock.h"
#include "core/support/async_runner.h"
#include "features/auth/model/session_provider.h"
#include "features/drawer/cash_drawer.h"
#include "features/drawer/model/active_drawer.h"

QString drawerElapsedText(const QDateTime& since, const QDateTime& now) {
    // A start 90 s ahead of now gives -90000 / 60000 = -1, which the next test also turns into
    // "just now".
    const qint64 minutes = since.msecsTo(now) / 60'000; // toward zero
    if (minutes < 1)
        return QStringLiteral("just now");
    if (minutes < 60)
        return QStringLiteral("%1m").arg(minutes);
    // For 125 minutes, 125 / 60 = 2 and 125 % 60 = 5 give "2h 5m"; 120 leaves no rest and gives
    // "2h".
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest == 0)
        return QStringLiteral("%1h").arg(hours);
    return QStringLiteral("%1h %2m").arg(hours).arg(rest);
}

QString drawerClockText(const QDateTime& at) {
    const QTime time = at.time();
    // Hours 0 and 12 both leave 0 and must read 12; 13 gives 1.
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2%3")
        .arg(hour)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm"));
}

DrawerChip::DrawerChip(ProviderContainer& container, QWidget* parent)
    : TopBarChip(parent), m_container(&container) {
    setObjectName(QStringLiteral("DrawerChip"));
    setVisible(false);
    watch(container, this, sessionProvider, [this](const std::optional<PosSession>& session) {
        setAllowed(session && session->canSeeDrawer());
    });
    connect(this, &QAbstractButton::clicked, this,
            [this] { runDetached(showCashDrawer(this, *m_container), QStringLiteral("cash drawer")); });
}

DrawerChip::~DrawerChip() = default;

void DrawerChip::setAllowed(bool allowed) {
    // An unchanged right keeps the present watch; a first "not allowed" leaves the chip hidden as
    // built.
    if (allowed == m_allowed)
        return;
    // Set before the new watch is made, because rebuild hides the chip while this is false.
    m_allowed = allowed;
    // The drawer is only asked for while this cashier may see it.
    delete m_drawerWatch;
    m_drawerWatch = nullptr;
    if (allowed)
        m_drawerWatch = watch(*m_container, this, activeDrawerProvider,
                              [this](const AsyncValue<DrawerNow>&) { rebuild(); });
    else
        rebuild();
}

void DrawerChip::rebuild() {
    if (!m_allowed) {
        setVisible(false);
        return;
    }
    const AsyncValue<DrawerNow>& state = m_container->read(activeDrawerProvider);
    const DrawerNow* now = state.valueOrNull();
    // No value at all counts as closed, the same as a value without an active shift.
    m_open = now && now->active;
    if (m_open) {
        const ActiveDrawer& shift = *now->active;
        setIcon(QStringLiteral("point_of_sale"), &AppColorsTheme::success);
        setLabel(QStringLiteral("Drawer open"), &AppColorsTheme::textPrimary);
        setExtra(drawerElapsedText(shift.openedAt, AppClock::now()), &AppColorsTheme::textTertiary);
        QString tip = QStringLiteral("Opened ") + drawerClockText(shift.openedAt);
        if (shift.openedByName)
            tip += QStringLiteral(" by ") + *shift.openedByName;
        setToolTip(tip);
    } else {
        setIcon(QStringLiteral("lock"), &AppColorsTheme::textTertiary);
        setLabel(QStringLiteral("Drawer closed"), &AppColorsTheme::textSecondary);
        setExtra(QString());
        setToolTip(QStringLiteral("No shift is open. Press to open the drawer."));
    }
    setVisible(true);
}

void DrawerChip::showEvent(QShowEvent* event) {
    TopBarChip::showEvent(event);
    // Armed once, at the first show; from then on armTimer renews itself, so later shows must not
    // start it again.
    if (!m_timer)
        armTimer();
}

void DrawerChip::armTimer() {
    // Re-arming destroys the handle that is calling us, so it is the last step.
    m_timer = m_container->timers().start(kRebuildEvery, [this] {
        // A local copy, because armTimer replaces m_timer and with it this closure and its
        // captured pointer.
        DrawerChip* self = this;
        if (self->isVisible())
            self->rebuild(); // the elapsed time moves on
        self->armTimer();
    });
}
