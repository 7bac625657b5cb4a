/*
 * Wraps text into a limited number of lines and paints each line with its own drawText call. Both
 * heightForWidth and paintEvent go through shownLines, which keeps the result of lines() for the
 * last width asked, so measuring and drawing agree on the breaks. A stored width of -1 marks that
 * result as stale; whatever changes the text or the font has to set it.
 */
#include "core/reusable_widget/clamped_text.h"

#include "core/theme/app_theme_scope.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace {

const QChar kEllipsis(0x2026);

} // namespace

ClampedText::ClampedText(const QFont& font, int maxLines, QWidget* parent)
    : QWidget(parent), m_maxLines(std::max(1, maxLines)) {
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Has to agree with hasHeightForWidth(): only a text of several lines changes height with its
    // width.
    policy.setHeightForWidth(m_maxLines > 1);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ClampedText::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    m_shownWidth = -1;
    setAccessibleName(TextCut::head(text));
    updateGeometry();
    update();
}

void ClampedText::setText(const QString& text, const QFont& font, ThemeColor color) {
    // A new font reaches changeEvent, which drops the stored lines, so the text is wrapped again
    // even when setText finds it unchanged and returns early.
    setFont(font);
    setColor(color);
    setText(text);
}

void ClampedText::setColor(ThemeColor color) {
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void ClampedText::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

QStringList ClampedText::lines(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList out;
    if (text.isEmpty() || width <= 0 || maxLines <= 0)
        return out;
    // A line holds far fewer characters than this, so what is left out could never show.
    const QString measured = TextCut::head(text, TextCut::kMeasuredChars * maxLines);
    // Remembered so that the result ends in an ellipsis even where the measured part fits
    // completely.
    const bool cut = measured.size() < text.size();
    const QFontMetrics metrics(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QStringList paragraphs = measured.split(u'\n');
    for (qsizetype p = 0; p < paragraphs.size() && out.size() < maxLines; ++p) {
        const QString& paragraph = paragraphs[p];
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // With maxLines 2, "a\nb\nc" gives "a" and then "b c": the second line starts at "b"
            // and takes in the paragraphs after it. With maxLines 1 this already happens on the
            // first line.
            if (out.size() == maxLines - 1) {
                // The last line takes the rest of the text, cut to fit.
                QString rest = paragraph.mid(line.textStart());
                for (qsizetype q = p + 1; q < paragraphs.size(); ++q)
                    rest += u' ' + paragraphs[q];
                rest = rest.simplified();
                // Added before eliding, so the mark is there when the rest fits and the line still
                // keeps within the width when it does not.
                if (cut)
                    rest += kEllipsis;
                out << metrics.elidedText(rest, Qt::ElideRight, width);
                layout.endLayout();
                return out;
            }
            out << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    if (cut && !out.isEmpty())
        out.last() = metrics.elidedText(out.last() + kEllipsis, Qt::ElideRight, width);
    return out;
}

QStringList ClampedText::shownLines(int width) const {
    if (width != m_shownWidth) {
        m_shown = lines(m_text, font(), width, m_maxLines);
        m_shownWidth = width;
    }
    return m_shown;
}

int ClampedText::heightForWidth(int width) const {
    // Empty text counts as one line, so the widget does not collapse when its text is cleared.
    return int(std::max<qsizetype>(1, shownLines(width).size())) * QFontMetrics(font()).lineSpacing();
}

QSize ClampedText::sizeHint() const {
    const QFontMetrics metrics(font());
    // The widest paragraph decides, as each break starts a new line. A paragraph 900 wide asks for
    // 380, the cap, and wraps or elides there.
    int natural = 0;
    for (const QString& paragraph : TextCut::head(m_text).split(u'\n'))
        natural = std::max(natural, metrics.horizontalAdvance(paragraph));
    natural = std::min(natural, kNaturalWidthCap);
    // Before the widget has a width the height is worked out for the natural one; 1 stands in for
    // empty text, since lines() gives nothing for a width of 0.
    return {natural, heightForWidth(width() > 0 ? width() : std::max(1, natural))};
}

QSize ClampedText::minimumSizeHint() const {
    // No minimum width, so a layout may squeeze the text until it elides, but never below the
    // height of one line.
    return {0, QFontMetrics(font()).lineSpacing()};
}

void ClampedText::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_shownWidth = -1;
        updateGeometry();
        update();
    }
}

void ClampedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color.resolve(AppColorsContext::colors(this)));
    const int step = QFontMetrics(font()).lineSpacing();
    const QStringList shown = shownLines(width());
    int top = 0;
    if (m_alignment & Qt::AlignVCenter)
        top = std::max(0, (height() - int(shown.size()) * step) / 2);
    // Only the horizontal part of the alignment is passed on; `top` has already placed the block,
    // and each line is centred within its own step.
    const int flags = int(m_alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine;
    for (qsizetype i = 0; i < shown.size(); ++i)
        painter.drawText(QRect(0, top + int(i) * step, width(), step), flags, shown[i]);
}
