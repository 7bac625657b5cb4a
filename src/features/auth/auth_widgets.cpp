/*
 * Draws two small parts for account rows: text that wraps to a limited number of lines, and a
 * tinted square with initials. ElidedText derives both its height and its painting from lines(),
 * so the room it asks for and the lines it draws agree at a given width. Neither widget takes
 * mouse events; they go to the widget underneath.
 */
#include "features/auth/auth_widgets.h"

#include "core/theme/app_colors_theme.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

// At least one line is kept even for a limit of 0 or less, since lines() compares its count with
// m_maxLines - 1.
ElidedText::ElidedText(const QFont& font, int maxLines, QWidget* parent)
    : QWidget(parent), m_maxLines(std::max(1, maxLines)) {
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ElidedText::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    // The wrapped height and the size hint depend on the text, so the layout has to ask again; a
    // new colour or alignment needs no more than a repaint.
    updateGeometry();
    update();
}

void ElidedText::setColor(const QColor& color) {
    m_color = color;
    update();
}

void ElidedText::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

// Wraps one paragraph after another until the last permitted line, which then takes everything
// left. With two lines, "A\nB\nC" in a wide widget gives "A" and "B C". Empty text or a width of 0
// gives no lines.
QStringList ElidedText::lines(int width) const {
    QStringList out;
    if (m_text.isEmpty() || width <= 0)
        return out;
    const QFontMetrics metrics(font());
    // Line breaks in the text count; each paragraph wraps on its own.
    const QStringList paragraphs = m_text.split(u'\n');
    for (int p = 0; p < paragraphs.size() && out.size() < m_maxLines; ++p) {
        QTextLayout layout(paragraphs[p], font());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            const QString part = paragraphs[p].mid(line.textStart(), line.textLength());
            if (out.size() == m_maxLines - 1) {
                // The last line takes the rest of the text, cut to fit.
                QString rest = paragraphs[p].mid(line.textStart());
                for (int q = p + 1; q < paragraphs.size(); ++q)
                    rest += u' ' + paragraphs[q];
                // simplified() turns runs of spaces and leftover breaks into single spaces; the
                // ellipsis appears only if the result is wider than the line.
                out << metrics.elidedText(rest.simplified(), Qt::ElideRight, width);
                layout.endLayout();
                return out;
            }
            out << part.trimmed();
        }
        layout.endLayout();
    }
    return out;
}

int ElidedText::heightForWidth(int width) const {
    // Empty text still takes the height of one line, so a row does not shrink when its text is
    // missing.
    const int count = std::max<qsizetype>(1, lines(width).size());
    return count * QFontMetrics(font()).lineSpacing();
}

QSize ElidedText::sizeHint() const {
    const QFontMetrics metrics(font());
    // Measures the first paragraph alone and stops at 380; longer text is expected to wrap. The
    // width of 1 below keeps heightForWidth() in range for empty text.
    const int width = std::min(metrics.horizontalAdvance(m_text.section(u'\n', 0, 0)), 380);
    return {width, heightForWidth(width > 0 ? width : 1)};
}

QSize ElidedText::minimumSizeHint() const {
    return {0, QFontMetrics(font()).lineSpacing()};
}

void ElidedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font());
    const QStringList shown = lines(width());
    int y = 0;
    // The lines are centred as one block: two lines of 20 in a height of 60 start at 10. Other
    // vertical alignments start at the top.
    if (m_alignment & Qt::AlignVCenter)
        y = (height() - int(shown.size()) * metrics.lineSpacing()) / 2;
    for (const QString& line : shown) {
        painter.drawText(QRect(0, y, width(), metrics.lineSpacing()),
                         int(m_alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine,
                         line);
        y += metrics.lineSpacing();
    }
}

InitialsSquare::InitialsSquare(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void InitialsSquare::setInitials(const QString& initials) {
    if (initials == m_initials)
        return;
    m_initials = initials;
    update();
}

void InitialsSquare::paintEvent(QPaintEvent*) {
    const auto& colors = AppColorsContext::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = colors.primary;
    fill.setAlphaF(0.12f);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), Metrics::Radius::control, Metrics::Radius::control);
    painter.setPen(colors.primary);
    if (m_initials.isEmpty()) {
        // Sizes follow the square: at 40 the glyph is 22 and the initials are 16. The initials
        // stop shrinking at 11, which a square of 24 would otherwise take down to 9.
        painter.setFont(AppFonts::icons(height() / 2 + 2));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("person"));
    } else {
        painter.setFont(AppFonts::text(std::max(11, height() * 2 / 5), QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, m_initials);
    }
}
