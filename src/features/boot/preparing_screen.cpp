/*
 * Builds a centred column of logo, sweeping bar and caption, with no state beyond the bar's
 * animation. That animation runs from 0 to 1 every 1.4 seconds and hands each value to showSweep.
 */
#include "features/boot/preparing_screen.h"

#include "core/reusable_widget/progress_track.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// A bar with no end known: a short segment sweeps across it for as long as it is shown.
class SweepingBar : public ProgressTrack {
public:
    explicit SweepingBar(QWidget* parent) : ProgressTrack(parent) {
        setObjectName(QStringLiteral("preparingProgress"));
        setFixedSize(220, 4);
        // Gives the bar a position before the animation has delivered its first value.
        showSweep(0);
        m_sweep = new QVariantAnimation(this);
        m_sweep->setStartValue(0.0);
        m_sweep->setEndValue(1.0);
        m_sweep->setDuration(1400);
        // -1 repeats until stop() is called.
        m_sweep->setLoopCount(-1);
        connect(m_sweep, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { showSweep(value.toDouble()); });
    }

protected:
    // Tied to visibility, so a hidden bar causes no timer work; each new showing starts the sweep
    // from 0.
    void showEvent(QShowEvent*) override { m_sweep->start(); }
    void hideEvent(QHideEvent*) override { m_sweep->stop(); }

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
    // The aspect ratio is kept, so a 112 by 56 image would become 56 by 28; the label still takes
    // 56 by 56.
    logo->setPixmap(QPixmap(QStringLiteral(":/assets/icon/app_logo_transparent.png"))
                        .scaled(56, 56, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setFixedSize(56, 56);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addWidget(new SweepingBar(this), 0, Qt::AlignHCenter);

    auto* text = new QLabel(QStringLiteral("Loading the menu"), this);
    text->setObjectName(QStringLiteral("preparingLabel"));
    text->setFont(AppFonts::text(Metrics::TextSize::body));
    layout->addWidget(text, 0, Qt::AlignHCenter);
}
