/*
 * Counts the tickets that wait to print and shows them as a pill-shaped button. SpoolCounts joins
 * this device's spool with the ledger's summary and words the result. A change in either source
 * runs rebuild(), which counts again, sets the button's text, shows or hides it and asks for a new
 * layout and paint. The size hint and the painting go through the same parts with the same fonts,
 * so the text fits the width that was asked for.
 */
#include "features/printing/spool_chip.h"

#include "core/state/widget_binding.h"
#include "core/support/async_runner.h"
#include "core/theme/app_colors_theme.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/theme/theme_color.h"
#include "features/printing/spool_dialog.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr int kPadX = 14;
constexpr int kPadY = 8;
constexpr int kIcon = 16;
constexpr int kGap = 8;
constexpr int kExtraGap = 6;
constexpr int kRightMargin = 14; // from the next part of the top bar
constexpr int kTapHeight = 44;   // a finger's tap, around the smaller pill

QFont labelFont() {
    return AppFonts::text(Metrics::TextSize::small, QFont::Bold);
}
QFont extraFont() {
    return AppFonts::text(Metrics::TextSize::caption);
}

// The taller of icon and text plus the padding: a text 18 high gives 34, one of 16 or less gives
// 32.
int pillHeight() {
    return kPadY * 2 + std::max(kIcon, QFontMetrics(labelFont()).height());
}

QString tickets(int n) {
    return QString::number(n) + (n == 1 ? QStringLiteral(" ticket") : QStringLiteral(" tickets"));
}

} // namespace

SpoolCounts SpoolCounts::of(const SpoolState& spool, const LedgerSummary& ledger) {
    SpoolCounts counts;
    for (const auto& job : spool.jobs) {
        if (job->held)
            ++counts.heldHere;
        else
            ++counts.waitingHere;
    }
    counts.heldInAll = counts.heldHere + ledger.held;
    // The ledger's held tickets are part of its unprinted ones and come off here, or they would
    // count twice. With 2 waiting here and 5 unprinted on the ledger, 2 of them held, this gives 2
    // + 5 - 2 = 5.
    counts.waitingInAll = counts.waitingHere + ledger.unprinted - ledger.held;
    // Lateness comes from the ledger alone; jobs in the local spool do not add to it.
    counts.late = ledger.late;
    counts.alert = counts.heldInAll >= 1 || counts.late >= 1;
    counts.anything = !spool.jobs.isEmpty() || ledger.unprinted != 0;
    return counts;
}

// Held goes before late, and late before waiting: with 1 held and 2 late the text is "1 ticket
// held" and the late ones go unmentioned.
QString SpoolCounts::label() const {
    if (heldInAll >= 1)
        return tickets(heldInAll) + QStringLiteral(" held");
    if (late >= 1)
        return tickets(late) + QStringLiteral(" late");
    return QString::number(waitingInAll) + QStringLiteral(" waiting to print");
}

QString SpoolCounts::extra() const {
    // Without an alert the label already gives the waiting number, so it would stand there twice.
    if (!alert || waitingInAll <= 0)
        return QString();
    return QStringLiteral("· ") + QString::number(waitingInAll) + QStringLiteral(" waiting");
}

QString spoolAgo(const QDateTime& then, const QDateTime& now) {
    // Whole minutes, the rest cut off. A time later than now gives a number below 1 and so reads
    // "just now".
    const qint64 minutes = then.msecsTo(now) / 60000;
    if (minutes < 1)
        return QStringLiteral("just now");
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" min ago");
    const qint64 hours = minutes / 60;
    // From 24 hours on only whole days are named, so 47 hours reads "1 d ago". Below that, 125
    // minutes reads "2 h 5 min ago".
    if (hours > 23)
        return QString::number(hours / 24) + QStringLiteral(" d ago");
    return QString::number(hours) + QStringLiteral(" h ") + QString::number(minutes - 60 * hours) +
           QStringLiteral(" min ago");
}

SpoolChip::SpoolChip(ProviderContainer& container, QWidget* parent)
    : PaintedButton(parent), m_container(&container) {
    setObjectName(QStringLiteral("SpoolChip"));
    // A tap leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setVisible(false);
    watch(container, this, printSpoolProvider, [this](const SpoolState&) { rebuild(); });
    watch(container, this, ledgerSummaryProvider, [this](const LedgerSummary&) { rebuild(); });
    connect(this, &QAbstractButton::clicked, this,
            [this] { runDetached(showSpool(this, *m_container), QStringLiteral("print queue")); });
}

// Reads both sources again whichever one changed, because the counts need the two together.
void SpoolChip::rebuild() {
    m_counts =
        SpoolCounts::of(m_container->read(printSpoolProvider), m_container->read(ledgerSummaryProvider));
    setText(m_counts.label());
    setProperty("extra", m_counts.extra());
    setProperty("alert", m_counts.alert);
    setVisible(m_counts.anything);
    // The size policy is fixed, so a longer or shorter text only gets its width once the layout
    // asks for the hint again.
    updateGeometry();
    update();
}

// Adds up the parts in the order paintEvent() draws them; a part added to one must be added to the
// other. A label 60 wide without extra text gives 28 + 16 + 8 + 60 = 112, plus the margin of 14.
QSize SpoolChip::sizeHint() const {
    int width = kPadX * 2 + kIcon + kGap + QFontMetrics(labelFont()).horizontalAdvance(text());
    const QString more = extra();
    if (!more.isEmpty())
        width += kExtraGap + QFontMetrics(extraFont()).horizontalAdvance(more);
    return {width + kRightMargin, std::max(kTapHeight, pillHeight())};
}

void SpoolChip::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pill keeps its own height in the middle of the taller tap area.
    const int drawn = std::min(height(), pillHeight());
    // A pill 34 high in a height of 44 starts at 5. The half pixel on each side keeps the smoothed
    // edge inside the area, and the right margin stays unpainted.
    const QRectF pill =
        QRectF(0, (height() - drawn) / 2, width() - kRightMargin, drawn).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    const bool alert = m_counts.alert;
    QColor faded(Qt::white);
    faded.setAlphaF(0.85);
    // The warning colour, deep enough that even the fainter white reads on it.
    p.fillPath(shape, alert ? groundUnder(colors.warning, faded, kTextContrast) : colors.surfaceAlt);

    int x = kPadX;
    p.setFont(AppFonts::icons(kIcon));
    p.setPen(alert ? QColor(Qt::white) : colors.warning);
    p.drawText(QRect(x, 0, kIcon, height()), Qt::AlignCenter,
               alert ? QStringLiteral("pause_circle_filled") : QStringLiteral("print_disabled"));
    x += kIcon + kGap;
    p.setFont(labelFont());
    p.setPen(alert ? QColor(Qt::white) : colors.textPrimary);
    const int w = QFontMetrics(labelFont()).horizontalAdvance(text());
    p.drawText(QRect(x, 0, w, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += w + kExtraGap;
    const QString more = extra();
    if (!more.isEmpty()) {
        p.setFont(extraFont());
        p.setPen(faded);
        p.drawText(QRect(x, 0, int(pill.right()) - x, height()), Qt::AlignVCenter | Qt::AlignLeft, more);
    }
}
