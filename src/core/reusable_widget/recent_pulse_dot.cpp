/*
 * Draws a dot whose halo runs only while its moment is recent. Showing the dot, changing the
 * moment after the first show and the expiry timer all lead to _refresh, which checks the moment
 * against AppClock, sets m_recent and starts or stops the looping animation. Each animation step
 * asks for a repaint, and paintEvent turns the progress into the halo's size and opacity.
 */
#include "core/reusable_widget/recent_pulse_dot.h"

#include "core/support/app_clock.h"
#include "core/theme/app_theme_scope.h"

#include <QEasingCurve>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

namespace {

constexpr int kHaloGrowth = 14; // the square is the dot plus this; the halo grows to fill it
constexpr double kHaloOpacity = 0.45;
constexpr double kRingWidth = 1.5;

QEasingCurve easeOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

} // namespace

RecentPulseDot::RecentPulseDot(ThemeColor color, std::optional<QDateTime> changedAt, int dotSize,
                               QWidget* parent)
    : QWidget(parent), m_color(color), m_changedAt(std::move(changedAt)), m_dotSize(dotSize) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

RecentPulseDot::~RecentPulseDot() = default;

bool RecentPulseDot::isRecent(const std::optional<QDateTime>& changedAt, const QDateTime& now) {
    if (!changedAt || !changedAt->isValid())
        return false;
    // Negative when the moment lies after now, which the next line rejects; an age of 89,999 ms
    // still counts and 90,000 does not.
    const qint64 since = changedAt->msecsTo(now);
    return since >= 0 && since < kRecentFor.count();
}

void RecentPulseDot::setColor(ThemeColor color) {
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void RecentPulseDot::setChangedAt(std::optional<QDateTime> changedAt) {
    if (changedAt == m_changedAt)
        return;
    m_changedAt = std::move(changedAt);
    // Before the first show there is nothing to animate, and showEvent reads whatever moment is
    // stored by then.
    if (m_shownOnce)
        _refresh();
}

bool RecentPulseDot::isPulsing() const {
    return m_pulse && m_pulse->state() == QAbstractAnimation::Running;
}

std::optional<std::chrono::milliseconds> RecentPulseDot::expiresIn() const {
    if (!m_expiry || !m_expiry->isActive())
        return std::nullopt;
    return std::chrono::milliseconds(m_expiry->remainingTime());
}

QSize RecentPulseDot::sizeHint() const {
    return QSize(m_dotSize + kHaloGrowth, m_dotSize + kHaloGrowth);
}

// A hidden dot (a screen kept alive behind another) does not animate; showing it again looks afresh.
void RecentPulseDot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_shownOnce = true;
    _refresh();
}

void RecentPulseDot::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Paused, not stopped, so _refresh can resume the halo where it was if the moment is still
    // recent at the next show. The expiry timer runs on meanwhile.
    if (isPulsing())
        m_pulse->pause();
}

void RecentPulseDot::_scheduleExpiry() {
    if (m_expiry)
        m_expiry->stop();
    if (!m_changedAt)
        return;
    // A moment 30 s old leaves 90,000 - 30,000 = 60,000 ms.
    const qint64 rest = kRecentFor.count() - m_changedAt->msecsTo(AppClock::now());
    if (rest <= 0)
        return;
    if (!m_expiry) {
        m_expiry = new QTimer(this);
        m_expiry->setSingleShot(true);
        // A coarse timer may be off by 5 %, which is 4.5 s on the full 90.
        m_expiry->setTimerType(Qt::PreciseTimer);
        connect(m_expiry, &QTimer::timeout, this, &RecentPulseDot::_refresh);
    }
    m_expiry->start(int(rest));
}

// Brings the flag, the animation and the timer in line with the clock. It can be called at any
// time: a pulse that is already running is left alone, so the halo does not jump.
void RecentPulseDot::_refresh() {
    if (isRecent(m_changedAt, AppClock::now())) {
        if (!m_recent) {
            m_recent = true;
            update();
        }
        if (!m_pulse) {
            m_pulse = new QVariantAnimation(this);
            m_pulse->setStartValue(0.0);
            m_pulse->setEndValue(1.0);
            m_pulse->setDuration(int(kPulsePeriod.count()));
            m_pulse->setLoopCount(-1);
            connect(m_pulse, &QVariantAnimation::valueChanged, this, [this] { update(); });
        }
        if (isVisible()) { // a hidden dot starts when it is shown
            if (m_pulse->state() == QAbstractAnimation::Paused)
                m_pulse->resume();
            else if (m_pulse->state() == QAbstractAnimation::Stopped)
                m_pulse->start();
        }
        // Armed again on each pass, because the moment may have changed; if the timer fires while
        // the moment still counts as recent, this waits out the rest.
        _scheduleExpiry();
        return;
    }
    if (m_recent) {
        m_recent = false;
        update();
    }
    if (m_pulse) {
        m_pulse->stop();
        m_pulse->setCurrentTime(0);
    }
    if (m_expiry)
        m_expiry->stop();
}

void RecentPulseDot::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    const QColor dot = m_color.resolve(colors);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();

    if (m_recent && m_pulse) {
        static const QEasingCurve curve = easeOut();
        const double e = curve.valueForProgress(m_pulse->currentValue().toDouble());
        // With a 10 pixel dot the radius grows from 5 to 12, half of the 24 pixel square, while
        // the opacity falls from 0.45 of the dot's own to 0.
        const double radius = (m_dotSize + kHaloGrowth * e) / 2.0;
        QColor halo = dot;
        halo.setAlphaF(float(dot.alphaF() * (1.0 - e) * kHaloOpacity));
        painter.setPen(Qt::NoPen);
        painter.setBrush(halo);
        painter.drawEllipse(centre, radius, radius);
    }

    const double radius = m_dotSize / 2.0;
    // Drawn after the halo, so the ring in the surface colour parts the dot from it.
    painter.setPen(QPen(colors.surface, kRingWidth));
    painter.setBrush(dot);
    painter.drawEllipse(centre, radius, radius);
}
