#include "features/boot/preparing_screen.h"

#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// A bar with no end known: a short segment sweeps across it for as long as it is shown.
class SweepingBar : public QWidget {
public:
    explicit SweepingBar(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("preparingProgress"));
        setFixedSize(220, 4);
        m_sweep = new QVariantAnimation(this);
        m_sweep->setStartValue(0.0);
        m_sweep->setEndValue(1.0);
        m_sweep->setDuration(1400);
        m_sweep->setLoopCount(-1);
        connect(m_sweep, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    void showEvent(QShowEvent*) override { m_sweep->start(); }
    void hideEvent(QHideEvent*) override { m_sweep->stop(); }

    void paintEvent(QPaintEvent*) override {
        const AppColorsTheme& colors = AppColorsContext::colors(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), 2, 2);
        p.setClipPath(track);
        p.fillRect(rect(), colors.surfaceMuted);
        const qreal t = m_sweep->currentValue().toDouble();
        const qreal segment = width() * 0.35;
        const qreal left = -segment + t * (width() + segment);
        p.fillRect(QRectF(left, 0, segment, height()), colors.primary);
    }

private:
    QVariantAnimation* m_sweep;
};

} // namespace

PreparingScreen::PreparingScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PreparingScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(18);

    auto* logo = new QLabel(this);
    logo->setPixmap(QPixmap(QStringLiteral(":/assets/icon/app_logo_transparent.png"))
                        .scaled(56, 56, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setFixedSize(56, 56);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addWidget(new SweepingBar(this), 0, Qt::AlignHCenter);

    auto* text = new QLabel(QStringLiteral("Loading the menu"), this);
    text->setObjectName(QStringLiteral("preparingLabel"));
    text->setFont(AppFonts::text(14));
    layout->addWidget(text, 0, Qt::AlignHCenter);
}
