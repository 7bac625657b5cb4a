/*
 * Makes a content widget into a tile that can be tapped and dips in size after the tap. TapScale
 * tracks hover and press, paints the background, highlight and border, and on a release inside
 * itself plays a TapPulse and then runs the callback. TapPulse animates a progress that scaleAt
 * turns into a size; it gives that to a TapScaleEffect if its layer is scaling, and also emits it
 * as scaleChanged.
 */
#include "core/reusable_widget/tap_scale.h"

#include "core/theme/app_theme_scope.h"
#include "core/window/guarded_part.h"

#include <QEasingCurve>
#include <QGraphicsEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

// Draws the tile and everything on it scaled around its centre.
class TapScaleEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    void setScale(double scale) {
        if (scale == m_scale)
            return;
        m_scale = scale;
        update();
    }

protected:
    void draw(QPainter* painter) override {
        // At rest the source is drawn directly, without the detour through a pixmap. The exact
        // comparison works because TapPulse sets precisely 1.0 when a pulse ends.
        if (m_scale == 1.0) {
            drawSource(painter);
            return;
        }
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        const QPointF centre = QRectF(sourceBoundingRect(Qt::LogicalCoordinates)).center();
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // Moving the centre to the origin and back keeps it fixed while the rest shrinks towards
        // it: with the centre at 50 and a scale of 0.9, a point at 0 lands on 5.
        painter->translate(centre);
        painter->scale(m_scale, m_scale);
        painter->translate(-centre);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    double m_scale = 1.0;
};

namespace {

QEasingCurve easeInOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

// Down to the pressed size over the first half of the eased pulse, back over the second.
double scaleAt(double eased) {
    // Progress 0 gives 1, 0.25 half the depth, 0.5 the pressed size, where the two halves meet,
    // and 1 full size again.
    const double depth = 1.0 - TapPulse::kPressedScale;
    return eased <= 0.5 ? 1.0 - depth * (eased / 0.5)
                        : TapPulse::kPressedScale + depth * ((eased - 0.5) / 0.5);
}

} // namespace

TapScale::TapScale(QWidget* content, std::function<void()> onTap, ThemeColor background, int radius,
                   QWidget* parent)
    : QWidget(parent), m_onTap(std::move(onTap)), m_background(background), m_radius(radius) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setContent(content);
}

TapScale::~TapScale() = default;

void TapScale::setContent(QWidget* content) {
    // Setting the same widget again must stop here, or the next step would delete the one being
    // set.
    if (content == m_content)
        return;
    // The tile owns its content, so the old widget is gone after this and pointers to it must not
    // be used. Null leaves the tile empty.
    delete m_content;
    m_content = content;
    if (content)
        layout()->addWidget(content);
}

void TapScale::setBackground(ThemeColor background) {
    m_background = background;
    update();
}

void TapScale::setBorder(std::optional<ThemeColor> border) {
    m_border = border;
    update();
}

void TapScale::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the border's 1 pixel line, which is centred on the path,
    // lies wholly inside the widget.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(area, m_radius, m_radius);

    painter.fillPath(shape, m_background.resolve(colors));
    if (m_pressed || m_hovered) {
        QColor highlight = colors.textPrimary;
        // A press outweighs hover, so the two highlights do not add up.
        highlight.setAlphaF(m_pressed ? 0.10f : 0.04f);
        painter.fillPath(shape, highlight);
    }
    if (m_border) {
        painter.setPen(QPen(m_border->resolve(colors), 1));
        painter.drawPath(shape);
    }
}

void TapScale::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    update();
}

void TapScale::mouseReleaseEvent(QMouseEvent* event) {
    // A release counts only if this tile took the left press before it; others are passed on.
    if (event->button() != Qt::LeftButton || !m_pressed) {
        event->ignore();
        return;
    }
    m_pressed = false;
    update();
    // Letting go outside the tile clears the highlight but is no tap, so neither the pulse nor the
    // callback runs.
    if (!rect().contains(event->position().toPoint()))
        return;
    if (!m_pulse)
        m_pulse = new TapPulse(this);
    m_pulse->play();
    if (m_onTap)
        runInPart(this, "tap", m_onTap); // last: the tap may close the screen that holds this tile
}

void TapScale::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    m_hovered = true;
    update();
}

void TapScale::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    m_hovered = false;
    update();
}

// The target is also the parent, so the pulse is destroyed with it.
TapPulse::TapPulse(QWidget* target, Layer layer) : QObject(target), m_target(target), m_layer(layer) {}

bool TapPulse::isRunning() const {
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void TapPulse::play() {
    if (!m_animation) {
        if (m_layer == Layer::scaling) {
            // Made at the first pulse, and only for the scaling layer. A widget holds a single
            // graphics effect, so this replaces one the target already had.
            m_effect = new TapScaleEffect(m_target);
            m_target->setGraphicsEffect(m_effect); // takes ownership
        }
        m_animation = new QVariantAnimation(this);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        m_animation->setDuration(int(kPulse.count()));
        m_animation->setEasingCurve(easeInOut());
        connect(m_animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { setScale(scaleAt(value.toDouble())); });
        // The sum in scaleAt may end a rounding error away from full size; this sets it exactly.
        connect(m_animation, &QVariantAnimation::finished, this, [this] { setScale(1.0); });
    }
    m_animation->stop();
    // A tap during a pulse starts a new one from full size.
    setScale(1.0);
    m_animation->start();
}

void TapPulse::setScale(double scale) {
    if (scale == m_scale)
        return;
    m_scale = scale;
    if (m_effect)
        m_effect->setScale(scale);
    emit scaleChanged(scale);
}
