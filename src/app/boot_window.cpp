/*
 * Draws the start-up window and keeps it in step with bootProvider. Each BootStatus sends its
 * progress to the bar, which animates towards it, and its label to the text line, which is cut to
 * the room it has when painted. The logo comes from a kept copy or a fresh decode. The content
 * sits inside a WindowDragArea, while the close button is a direct child of the window, outside
 * the layout, and is placed by resizeEvent.
 */
#include "app/boot_window.h"

#include "core/reusable_widget/progress_track.h"
#include "core/reusable_widget/text_cut.h"
#include "core/reusable_widget/window_chrome.h"
#include "core/state/provider.h"
#include "core/support/build_info.h"
#include "core/support/kept_picture.h"
#include "core/support/live_guard.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/window/window_control.h"
#include "features/boot/model/boot_status.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

// The track's fill moves to each new value over 320 ms, easing out.
class BootProgressBar : public ProgressTrack {
public:
    explicit BootProgressBar(QWidget* parent) : ProgressTrack(parent) {
        setObjectName(QStringLiteral("bootProgress"));
        setFixedHeight(4);
        m_move = new QVariantAnimation(this);
        m_move->setDuration(320);
        m_move->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_move, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_shown = value.toDouble();
            showFraction(m_shown);
        });
    }

    // Values outside 0 to 1 are clamped. A target equal to the current one returns early, so a
    // status that changes just the label does not restart the 320 ms. Otherwise the move starts
    // from the fill on show: on the way from 0 to 0.5 and standing at 0.3, moveTo(0.8) runs from
    // 0.3 to 0.8.
    void moveTo(double target) {
        target = std::clamp(target, 0.0, 1.0);
        if (target == m_target)
            return;
        m_target = target;
        m_move->stop();
        m_move->setStartValue(m_shown);
        m_move->setEndValue(target);
        m_move->start();
    }
    double target() const { return m_target; }
    double shown() const { return m_shown; }

private:
    QVariantAnimation* m_move;
    double m_target = 0;
    double m_shown = 0;
};

// One line of text, cut with an ellipsis when it does not fit.
class ElidedLabel : public QWidget {
public:
    explicit ElidedLabel(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("bootLabel"));
        // With its width ignored and a hint of 0, a long label cannot widen the window; it takes
        // what the row gives it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setText(const QString& text) {
        m_text = text;
        // A repaint is enough, since sizeHint depends on the font and not on the text.
        update();
    }
    QString text() const { return m_text; }
    QSize sizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(AppColorsContext::colors(this).textSecondary);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   TextCut::elidedLine(m_text, fontMetrics(), width()));
    }

private:
    QString m_text;
};

namespace {

const QString kBootLogo = QStringLiteral(":/assets/icon/app_logo_transparent.png");
constexpr QSize kBootLogoSize(64, 64);
const QString kBootLogoUse = QStringLiteral("boot"); // the sign-in keeps its own, at another size

// The logo as this window shows it: the copy kept by an earlier start when there is one, so the start
// neither decodes the PNG nor has an image reader look through the image plugins; else decoded and
// scaled here, and kept on the next turn of the event loop.
QPixmap bootLogo(QObject* context) {
    // Path, size, aspect mode and use are the same as in keep() below; change them together.
    const QImage kept = KeptPicture::read(kBootLogo, kBootLogoSize, Qt::KeepAspectRatio, kBootLogoUse);
    if (!kept.isNull())
        return QPixmap::fromImage(kept);
    // Read as the PNG it is: a reader left to find the format loads every image plugin to ask it.
    QImageReader logoFile(kBootLogo, "png");
    logoFile.setAutoDetectImageFormat(false);
    // Fits the logo inside 64 x 64 without stretching it: a 512 x 256 picture would come out 64 x
    // 32.
    const QPixmap logo = QPixmap::fromImage(logoFile.read())
                             .scaled(kBootLogoSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // A failed read gives a null pixmap, which is not kept, so a later start decodes again. The
    // call holds its own picture and is dropped if the context is destroyed first.
    if (!logo.isNull())
        QTimer::singleShot(0, context, [picture = logo.toImage()] {
            KeptPicture::keep(kBootLogo, kBootLogoSize, Qt::KeepAspectRatio, picture, kBootLogoUse);
        });
    return logo;
}

} // namespace

BootWindow::BootWindow(ProviderContainer& container, WindowControl& window, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("BootWindow"));
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(28, 28, 28, 24);
    layout->setSpacing(10);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    auto* logo = new QLabel;
    logo->setPixmap(bootLogo(this));
    logo->setFixedSize(64, 64);
    // Lets presses on the logo through to the drag area; the title and the version do the same.
    logo->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(logo);

    auto* title = new QLabel(QStringLiteral("Kelvane POS"));
    title->setFont(AppFonts::text(Metrics::TextSize::headline, QFont::Bold));
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(title);
    // Takes the spare height, which holds the bar and the text row at the bottom.
    layout->addStretch(1);

    m_bar = new BootProgressBar(content);
    layout->addWidget(m_bar);

    auto* row = new QHBoxLayout;
    m_label = new ElidedLabel(content);
    m_label->setFont(AppFonts::text(Metrics::TextSize::small));
    auto* version = new QLabel(QStringLiteral("v") + QString::fromLatin1(kAppVersion));
    version->setObjectName(QStringLiteral("bootVersion"));
    version->setFont(AppFonts::text(Metrics::TextSize::small));
    version->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_label, 1);
    row->addWidget(version);
    layout->addLayout(row);

    outer->addWidget(new WindowDragArea(window, content));

    // Nothing guards the close during start-up: the program ends.
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("bootCloseButton"));
    close->setToolTip(QStringLiteral("Close"));
    close->setText(QStringLiteral("close"));
    close->setFont(AppFonts::icons(Metrics::IconSize::small));
    close->setFixedSize(32, 32);
    close->setAutoRaise(true);
    close->move(0, 6);
    // The window control is not owned here, so a click checks that it is still alive before
    // closing it.
    LiveGuard target(&window);
    connect(close, &QToolButton::clicked, this, [target] {
        if (target)
            target->close();
    });
    m_closeButton = close;

    // Comes after m_bar and m_label are made, because the callback writes to both.
    watch(container, this, bootProvider, [this](const BootStatus& status) {
        m_bar->moveTo(status.progress);
        m_label->setText(status.label);
    });
}

// No layout holds the button, so a resize puts it 6 pixels from the top and right edges: at a
// width of 460 its x is 460 - 6 - 32 = 422. raise() keeps it above the drag area, which fills the
// window.
void BootWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_closeButton->move(width() - 6 - m_closeButton->width(), 6);
    m_closeButton->raise();
}

double BootWindow::targetProgress() const {
    return m_bar->target();
}
double BootWindow::shownProgress() const {
    return m_bar->shown();
}
QString BootWindow::label() const {
    return m_label->text();
}
