/*
 * Paints two small widgets by hand: a single line made of plain and bold runs, cut where the width
 * ends, and a rounded box around a centred word. Each setter stores the content, then asks for a
 * new layout and a repaint. Neither takes mouse events, so a tap on them reaches the parent
 * widget.
 */
#include "features/pos/bill/bill_text.h"

#include "core/reusable_widget/text_cut.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"

#include <QPainter>

#include <algorithm>

// -------------------------------------------------------------------------------------------- RunsText

RunsText::RunsText(QFont font, QWidget* parent) : QWidget(parent), m_font(std::move(font)) {
    // Ignoring the width hint lets the layout squeeze the line to whatever is left, so a long
    // table name cannot widen the panel; the height stays at the hint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RunsText::setRuns(QList<Run> runs) {
    m_runs = std::move(runs);
    // The text is painted, not held by a label, so a screen reader learns it only from this name.
    setAccessibleName(text());
    updateGeometry();
    update();
}

QString RunsText::text() const {
    QString all;
    for (const Run& run : m_runs)
        all += run.text;
    return all;
}

QFont RunsText::fontOf(const Run& run) const {
    QFont font = m_font;
    if (run.bold)
        font.setWeight(QFont::Bold);
    return font;
}

QSize RunsText::sizeHint() const {
    int width = 0;
    for (const Run& run : m_runs)
        width += QFontMetrics(fontOf(run)).horizontalAdvance(TextCut::head(run.text));
    return QSize(width, QFontMetrics(m_font).height() + 2);
}

QSize RunsText::minimumSizeHint() const {
    return QSize(0, sizeHint().height());
}

void RunsText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(AppColorsContext::colors(this).textPrimary);
    // Runs follow one another from the left, each in the room still free. At width 200, a first
    // run of 80 leaves 120; a second of 150 is elided to fit those 120 and ends the loop, so a
    // third is not drawn.
    int x = 0;
    for (const Run& run : m_runs) {
        const QFont font = fontOf(run);
        const QFontMetrics metrics(font);
        const int room = width() - x;
        if (room <= 0)
            break;
        const QString measured = TextCut::head(run.text);
        const int advance = metrics.horizontalAdvance(measured);
        const QString shown = advance <= room && measured.size() == run.text.size()
                                  ? measured
                                  : TextCut::elidedLine(run.text, metrics, room);
        painter.setFont(font);
        painter.drawText(QRect(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
        if (advance > room)
            break;
        x += advance;
    }
}

// ------------------------------------------------------------------------------------------- ActionBox

ActionBox::ActionBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ActionBox::setText(const QString& text, bool filled) {
    m_text = text;
    m_filled = filled;
    updateGeometry();
    update();
}

QSize ActionBox::sizeHint() const {
    const QFont font = AppFonts::text(Metrics::TextSize::small, QFont::DemiBold);
    // Measures with the same font that paintEvent uses; the two must stay alike or the word no
    // longer fits. A word 40 wide gives a box of 68 by 34, 14 pixels free at each side.
    return QSize(QFontMetrics(font).horizontalAdvance(m_text) + 28, 34);
}

void ActionBox::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors.border, 1));
    painter.setBrush(m_filled ? QBrush(colors.surfaceAlt) : QBrush(Qt::transparent));
    // The half pixel inset puts the one pixel outline on whole pixels and inside the widget, where
    // it stays sharp and is not clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Metrics::Radius::control,
                            Metrics::Radius::control);
    painter.setPen(colors.textPrimary);
    painter.setFont(AppFonts::text(Metrics::TextSize::small, QFont::DemiBold));
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}
