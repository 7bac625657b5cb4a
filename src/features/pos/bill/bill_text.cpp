#include "features/pos/bill/bill_text.h"

#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

// ------------------------------------------------------------------------------------------- ToneLabel

ToneLabel::ToneLabel(ThemeColor tone, QWidget* parent) : QLabel(parent), m_tone(tone) {
    setTextFormat(Qt::PlainText);
}

void ToneLabel::paintEvent(QPaintEvent* event) {
    const QColor ink = m_tone.resolve(AppColorsContext::colors(this));
    if (palette().color(QPalette::WindowText) != ink) {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, ink);
        setPalette(p);
    }
    QLabel::paintEvent(event);
}

// -------------------------------------------------------------------------------------------- RunsText

RunsText::RunsText(QFont font, QWidget* parent) : QWidget(parent), m_font(std::move(font)) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RunsText::setRuns(QList<Run> runs) {
    m_runs = std::move(runs);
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
        width += QFontMetrics(fontOf(run)).horizontalAdvance(run.text);
    return QSize(width, QFontMetrics(m_font).height() + 2);
}

QSize RunsText::minimumSizeHint() const {
    return QSize(0, sizeHint().height());
}

void RunsText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(AppColorsContext::colors(this).textPrimary);
    int x = 0;
    for (const Run& run : m_runs) {
        const QFont font = fontOf(run);
        const QFontMetrics metrics(font);
        const int room = width() - x;
        if (room <= 0)
            break;
        const int advance = metrics.horizontalAdvance(run.text);
        const QString shown = advance <= room ? run.text : metrics.elidedText(run.text, Qt::ElideRight, room);
        painter.setFont(font);
        painter.drawText(QRect(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
        if (advance > room)
            break;
        x += advance;
    }
}

// ----------------------------------------------------------------------------------------- ClampedText

ClampedText::ClampedText(int maxLines, QWidget* parent)
    : QWidget(parent), m_maxLines(std::max(1, maxLines)), m_font(AppFonts::text(Metrics::TextSize::small)) {
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ClampedText::setText(const QString& text, QFont font, ThemeColor color) {
    m_text = text;
    m_font = std::move(font);
    m_color = color;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QStringList ClampedText::lines(int width) const {
    QStringList shown;
    const int room = std::max(1, width);
    QTextLayout layout(m_text, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room);
        if (shown.size() + 1 == m_maxLines) {
            // The last line takes the rest, cut to fit.
            const QString rest = m_text.mid(line.textStart()).simplified();
            shown << QFontMetrics(m_font).elidedText(rest, Qt::ElideRight, room);
            break;
        }
        shown << m_text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return shown;
}

QSize ClampedText::sizeHint() const {
    return QSize(QFontMetrics(m_font).horizontalAdvance(m_text), heightForWidth(width() > 0 ? width() : 200));
}

QSize ClampedText::minimumSizeHint() const {
    return QSize(0, QFontMetrics(m_font).lineSpacing());
}

int ClampedText::heightForWidth(int width) const {
    return std::max<qsizetype>(1, lines(width).size()) * QFontMetrics(m_font).lineSpacing();
}

void ClampedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(m_color.resolve(AppColorsContext::colors(this)));
    painter.setFont(m_font);
    const int step = QFontMetrics(m_font).lineSpacing();
    const QStringList shown = lines(width());
    const int top = std::max(0, (height() - int(shown.size()) * step) / 2);
    for (qsizetype i = 0; i < shown.size(); ++i)
        painter.drawText(QRect(0, top + int(i) * step, width(), step), Qt::AlignLeft | Qt::AlignVCenter,
                         shown[i]);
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
    return QSize(QFontMetrics(font).horizontalAdvance(m_text) + 28, 34);
}

void ActionBox::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors.border, 1));
    painter.setBrush(m_filled ? QBrush(colors.surfaceAlt) : QBrush(Qt::transparent));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Metrics::Radius::control,
                            Metrics::Radius::control);
    painter.setPen(colors.textPrimary);
    painter.setFont(AppFonts::text(Metrics::TextSize::small, QFont::DemiBold));
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}
