/*
 * Paints a pill-shaped button that counts waiting guest requests, swings its bell and opens the
 * review panel. The container drives it: reviewCountProvider feeds _setCount, reviewPulseProvider
 * leads straight to _ring, and a timer that _remind keeps re-arming rings while the count is above
 * 0. These paths meet in _ring, which starts the shake unless one is running. The animation then
 * asks for repaints, and paintEvent turns its value into an angle through angleAt. sizeHint and
 * paintEvent share fonts and gaps and must change together.
 */
#include "features/guest/review_bell.h"

#include "core/state/provider.h"
#include "core/state/provider_container.h"
#include "core/state/timer_source.h"
#include "core/support/async_runner.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "features/guest/model/guest_requests.h"
#include "features/guest/review_panel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace {

constexpr int kHeight = 38;
constexpr int kIconSize = 20;
constexpr int kPad = 12;
const QString kWords = QStringLiteral("to review");

QFont countFont() {
    return AppFonts::text(Metrics::TextSize::small, QFont::Bold);
}

QFont wordsFont() {
    return AppFonts::text(Metrics::TextSize::small, QFont::Medium);
}

} // namespace

ReviewBell::ReviewBell(ProviderContainer& container, QWidget* parent)
    : QAbstractButton(parent), m_container(container) {
    setObjectName(QStringLiteral("ReviewBell"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(QStringLiteral("Nothing to review"));
    watch(container, this, reviewCountProvider, [this](const int& count) { _setCount(count); });
    listenTo(container, this, reviewPulseProvider, [this](const int*, const int&) { _ring(); });
    connect(this, &QAbstractButton::clicked, this,
            [this] { runDetached(showReviewPanel(this, m_container), QStringLiteral("review panel")); });
}

// Defined here because the header only forward-declares PendingTimer, and destroying the
// unique_ptr needs the complete type.
ReviewBell::~ReviewBell() = default;

double ReviewBell::angleAt(double t) {
    const double rest = 1.0 - t;
    // Six full swings that fade to zero at t = 1, so the bell ends upright. The first peak is near
    // t = 1/24: 0.5 * 1 * (23/24)^2 is about 0.46 rad, or 26 degrees.
    return 0.5 * std::sin(12.0 * std::numbers::pi * t) * rest * rest;
}

bool ReviewBell::isShaking() const {
    return m_shake && m_shake->state() == QAbstractAnimation::Running;
}

void ReviewBell::_setCount(int count) {
    const bool rose = count > m_count;
    const bool changed = count != m_count;
    // Stored before the calls below, since sizeHint and paintEvent read m_count. Going from 2 to 3
    // updates and rings; from 3 to 2 it updates without ringing.
    m_count = count;
    if (changed) {
        setToolTip(count > 0 ? QString::number(count) +
                                   QStringLiteral(" to review - customer orders and waiter calls")
                             : QStringLiteral("Nothing to review"));
        updateGeometry();
        update();
    }
    if (rose)
        _ring();
}

void ReviewBell::_ring() {
    if (isShaking())
        return;
    if (!m_shake) {
        m_shake = new QVariantAnimation(this);
        m_shake->setStartValue(0.0);
        m_shake->setEndValue(1.0);
        m_shake->setDuration(int(kShake.count()));
        // Only the bell swings: repaint its corner of the pill, not the count.
        const auto swing = [this] { update(QRect(0, 0, kPad + kIconSize + kPad, height())); };
        connect(m_shake, &QVariantAnimation::valueChanged, this, swing);
        // When finished is emitted the state is no longer Running, so this last repaint draws the
        // bell at t = 0, upright.
        connect(m_shake, &QAbstractAnimation::finished, this, swing);
    }
    ++m_shakes;
    m_shake->start();
}

void ReviewBell::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    // A widget can be shown many times; the check keeps a second chain of reminders from starting
    // beside the first.
    if (!m_reminder)
        _remind();
}

// Its own rhythm from the first showing on; rings for other reasons do not move it.
void ReviewBell::_remind() {
    m_reminder = m_container.timers().start(kReminder, [this] {
        if (m_count > 0)
            _ring();
        _remind();
    });
}

QSize ReviewBell::sizeHint() const {
    if (m_count <= 0)
        return {kPad + kIconSize + kPad, kHeight};
    const int countWidth = QFontMetrics(countFont()).horizontalAdvance(QString::number(m_count));
    const int wordsWidth = QFontMetrics(wordsFont()).horizontalAdvance(kWords);
    // The same gaps as the x positions in paintEvent, plus the right padding and 2 px of slack. If
    // they drift apart, the words are cut off.
    return {kPad + kIconSize + 6 + countWidth + 5 + wordsWidth + kPad + 2, kHeight};
}

void ReviewBell::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    pill.addRoundedRect(area, area.height() / 2, area.height() / 2);
    const bool waiting = m_count > 0;
    p.fillPath(pill, waiting ? colors.primary : colors.surfaceMuted);

    const QRectF icon(kPad, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    const double t = isShaking() ? m_shake->currentValue().toDouble() : 0.0;
    p.save();
    // About the middle of the icon's top edge, where a bell hangs.
    p.translate(icon.center().x(), icon.top());
    // angleAt gives radians, QPainter::rotate takes degrees. The translations around it move the
    // pivot there and back.
    p.rotate(angleAt(t) * 180.0 / std::numbers::pi);
    p.translate(-icon.center().x(), -icon.top());
    p.setFont(AppFonts::icons(kIconSize));
    p.setPen(waiting ? colors.onPrimary : colors.textTertiary);
    p.drawText(icon, Qt::AlignCenter,
               waiting ? QStringLiteral("notifications_active") : QStringLiteral("notifications_none"));
    // Ends the rotation before the count and words are drawn, so they stay level while the bell
    // swings.
    p.restore();
    if (!waiting)
        return;

    int x = kPad + kIconSize + 6;
    const QString number = QString::number(m_count);
    const int countWidth = QFontMetrics(countFont()).horizontalAdvance(number);
    p.setFont(countFont());
    p.setPen(colors.onPrimary);
    p.drawText(QRect(x, 0, countWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, number);
    x += countWidth + 5;
    QColor words = colors.onPrimary;
    words.setAlphaF(0.85f);
    p.setFont(wordsFont());
    p.setPen(words);
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, kWords);
}
