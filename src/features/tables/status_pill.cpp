/*
 * Paints a status as a capsule with an icon, a label and a chevron, all looked up from the status
 * string. The same widths are added up in sizeHint and walked through in paintEvent, so a change
 * to the padding, a gap or the label font has to suit both. A new status can change the width,
 * which is why setStatus asks for a new layout as well as a repaint.
 */
#include "features/tables/status_pill.h"

#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/theme_color.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr int kHeight = 26;
constexpr int kPadding = 10;
constexpr int kIconSize = 15;
constexpr int kChevronSize = 16;
constexpr int kGap = 4;
constexpr int kTextSize = 12;

QFont labelFont() {
    return AppFonts::text(kTextSize, QFont::DemiBold);
}

} // namespace

QColor statusColorFor(const QWidget* context, const QString& status) {
    return statusColorFor(AppColorsContext::colors(context), status);
}

StatusPill::StatusPill(const QString& status, QWidget* parent) : QWidget(parent), m_status(status) {
    setObjectName(QStringLiteral("statusPill"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(statusLabelFor(m_status));
}

void StatusPill::setStatus(const QString& status) {
    if (status == m_status)
        return;
    m_status = status;
    setAccessibleName(statusLabelFor(m_status));
    updateGeometry();
    update();
}

QSize StatusPill::sizeHint() const {
    const qreal label = QFontMetricsF(labelFont()).horizontalAdvance(statusLabelFor(m_status));
    // The label is rounded up so that its last pixel is not cut. A label 41.3 wide counts as 42,
    // which gives 10 + 15 + 4 + 42 + 4 + 16 + 10 = 101.
    const int width = kPadding + kIconSize + kGap + int(std::ceil(label)) + kGap + kChevronSize + kPadding;
    return QSize(width, kHeight);
}

void StatusPill::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    // The status's colour, darker or lighter where it would not read on the pill.
    const QColor tone = inkOn(statusColorFor(colors, m_status), colors.surfaceAlt, kTextContrast);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const QRectF area = QRectF(rect());
    capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
    painter.fillPath(capsule, colors.surfaceAlt);

    qreal x = kPadding;
    painter.setPen(tone);
    painter.setFont(AppFonts::icons(kIconSize));
    painter.drawText(QRectF(x, 0, kIconSize, height()), Qt::AlignCenter, statusIconFor(m_status));
    x += kIconSize + kGap;

    const QString label = statusLabelFor(m_status);
    // Rounded as in sizeHint: with a label of 42 the chevron starts at 75 and ends at 91, leaving
    // the right padding of 10.
    const qreal labelWidth = std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(label));
    painter.setFont(labelFont());
    painter.drawText(QRectF(x, 0, labelWidth, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
    x += labelWidth + kGap;

    painter.setPen(colors.textTertiary);
    painter.setFont(AppFonts::icons(kChevronSize));
    painter.drawText(QRectF(x, 0, kChevronSize, height()), Qt::AlignCenter, QStringLiteral("expand_more"));
}
