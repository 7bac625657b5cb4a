/*
 * Shows the update state as a pill that opens the update panel when clicked. Each state that the
 * watch delivers is turned into a label and an icon by update_words, and an empty label hides the
 * pill. Size hint and painting share the constants below, so the pill grows and shrinks with its
 * words.
 */
#include "features/update/update_chip.h"

#include "core/state/provider.h"
#include "core/state/widget_binding.h"
#include "core/support/async_runner.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "features/update/model/update_notifier.h"
#include "features/update/update_panel.h"
#include "features/update/update_words.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kChipHeight = 34;
constexpr int kPadding = 12;
constexpr int kChipIcon = 18;
constexpr int kChipGap = 6;

QFont chipLabelFont() {
    return AppFonts::text(Metrics::TextSize::small, QFont::Bold);
}

} // namespace

UpdateChip::UpdateChip(ProviderContainer& container, QWidget* parent) : PaintedButton(parent) {
    setObjectName(QStringLiteral("UpdateChip"));
    // A tap must not take the keyboard focus from the field in use.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(QStringLiteral("A new version of the till is available"));
    // Hidden before the watch is set up, so that the label alone decides when the pill appears.
    setVisible(false);
    watch(container, this, updateProvider, [this](const UpdateState& state) {
        const QString label = update_words::chipLabel(state);
        m_icon = update_words::chipIcon(state);
        setText(label);
        setAccessibleName(label);
        setVisible(!label.isEmpty());
        // The size policy is fixed, so the layout must ask for the new hint or a longer label
        // would be cut off.
        updateGeometry();
        update();
    });
    // The container is held by reference here and must outlive the chip. A click handler cannot
    // await, so the panel's task is run detached.
    connect(this, &QAbstractButton::clicked, this, [this, &container] {
        runDetached(showUpdatePanel(this, container), QStringLiteral("update panel"));
    });
}

QSize UpdateChip::sizeHint() const {
    // A label 80 wide gives 24 + 18 + 6 + 80 = 128. In paintEvent it then starts at 36 and ends at
    // 116, which leaves the right padding of 12.
    return {kPadding * 2 + kChipIcon + kChipGap + QFontMetrics(chipLabelFont()).horizontalAdvance(text()),
            kChipHeight};
}

void UpdateChip::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height makes the ends full half circles: 16.5 for the inset height of
    // 33.
    shape.addRoundedRect(area, area.height() / 2, area.height() / 2);
    // A tint of the primary colour, so a waiting release stands out from the grey chips beside it.
    QColor tint = colors.primary;
    tint.setAlphaF(isHovered() ? 0.2 : 0.12);
    p.fillPath(shape, tint);
    QColor edge = colors.primary;
    edge.setAlphaF(0.35);
    p.setPen(QPen(edge, 1));
    p.drawPath(shape);

    int x = kPadding;
    p.setFont(AppFonts::icons(kChipIcon));
    p.setPen(colors.primary);
    p.drawText(QRect(x, 0, kChipIcon, height()), Qt::AlignCenter, m_icon);
    x += kChipIcon + kChipGap;
    p.setFont(chipLabelFont());
    p.setPen(colors.textPrimary);
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}
