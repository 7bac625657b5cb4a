/*
 * Shows an amount whose digits roll from the old figure to the new one. A new value is split into
 * one column per decimal place, each with a start digit and a distance to travel; one animation
 * runs from 0 to 1, and position, opacity and width are all worked out from that progress. When
 * the roll ends, or is not needed, settle() makes the old and new figures the same. An amount that
 * cannot be split into digits is shown as plain text without columns.
 */
#include "core/reusable_widget/animated_money.h"

#include "core/theme/app_theme_scope.h"
#include "core/utils/money.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The digits of a figure by place: index 0 is the hundredths, 1 the tenths, 2 the units, and so on.
struct Digits {
    bool negative = false;
    std::vector<int> byPlace;
};

// Reads the formatted text from its end, so "1,234.50" gives 0, 5, 4, 3, 2, 1. Using the formatter
// keeps the rolling digits equal to the printed ones, and the places are right only while it
// writes two decimals. Any character besides digits, commas, the point and a leading minus gives
// none.
std::optional<Digits> digitsOf(double value) {
    const QString text = formatMoney(value);
    Digits digits;
    qsizetype at = 0;
    if (text.startsWith(u'-')) {
        digits.negative = true;
        at = 1;
    }
    for (qsizetype i = text.size() - 1; i >= at; --i) {
        const QChar c = text[i];
        if (c.isDigit())
            digits.byPlace.push_back(c.digitValue());
        else if (c != u',' && c != u'.')
            return std::nullopt;
    }
    // Hundredths, tenths and units must all be there; the drawing relies on a units column to
    // place the point.
    if (digits.byPlace.size() < 3)
        return std::nullopt;
    return digits;
}

// Brings any position back to 0 to 9: 12 gives 2 and -1 gives 9. The small addition keeps a
// position a rounding error below a whole digit from reading as the digit before.
int wrapDigit(double position) {
    const int digit = int(std::floor(position + 1e-9)) % 10;
    return digit < 0 ? digit + 10 : digit;
}

QString digitText(int digit) {
    return QString(QChar(u'0' + digit));
}

} // namespace

AnimatedMoney::AnimatedMoney(double value, const QString& currency, std::chrono::milliseconds duration,
                             QWidget* parent)
    : QWidget(parent), m_value(value), m_previous(value), m_currency(currency) {
    m_roll = new QVariantAnimation(this);
    m_roll->setStartValue(0.0);
    m_roll->setEndValue(1.0);
    m_roll->setDuration(int(duration.count()));
    m_roll->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_roll, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(m_roll, &QVariantAnimation::finished, this, &AnimatedMoney::settle);
    rebuildColumns(value);
}

// With both figures equal, no column has any travel left and those that were fading out are gone,
// so the size is asked for again.
void AnimatedMoney::settle() {
    m_previous = m_value;
    rebuildColumns(m_value);
    updateGeometry();
    update();
}

void AnimatedMoney::setValue(double value) {
    // NaN never equals itself; without the second test, setting it again would count as a change
    // each time.
    if (value == m_value || (std::isnan(value) && std::isnan(m_value)))
        return;
    // Mid-roll, the new roll starts from the figure as it reads now.
    const double from = isRolling() ? std::clamp(m_previous + (m_value - m_previous) * progress(),
                                                 std::min(m_previous, m_value), std::max(m_previous, m_value))
                                    : m_value;
    // Stop only after the starting figure is taken, since progress() reads 1 once stopped. Halfway
    // in progress from 10 to 20, a new target of 30 starts from 15.
    m_roll->stop();
    // m_value still holds the old target here and stands in when the blend is not finite, so this
    // must come before the next line.
    m_previous = std::isfinite(from) ? from : m_value;
    m_value = value;
    // Reads m_value as the target, so the new value must already be set.
    rebuildColumns(m_previous);
    updateGeometry();
    if (m_roll->duration() > 0 && isVisible())
        m_roll->start(); // a hidden figure has nothing to show rolling
    else
        settle();
    update();
}

void AnimatedMoney::setCurrency(const QString& currency) {
    if (currency == m_currency)
        return;
    m_currency = currency;
    updateGeometry();
    update();
}

void AnimatedMoney::setColor(ThemeColor color) {
    m_color = color;
    update();
}

void AnimatedMoney::setDuration(std::chrono::milliseconds duration) {
    m_roll->setDuration(int(duration.count()));
}

void AnimatedMoney::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

// Gives the target from the moment it is set, even mid-roll; shownText() follows the digits on
// screen.
QString AnimatedMoney::text() const {
    return formatMoney(m_value, m_currency);
}

bool AnimatedMoney::isRolling() const {
    return m_roll->state() != QAbstractAnimation::Stopped;
}

// Stopped counts as finished, so at rest each column stands on its end digit.
double AnimatedMoney::progress() const {
    return isRolling() ? m_roll->currentValue().toDouble() : 1.0;
}

void AnimatedMoney::rebuildColumns(double fromValue) {
    m_columns.clear();
    m_plain.clear();
    const std::optional<Digits> before = digitsOf(fromValue);
    const std::optional<Digits> after = digitsOf(m_value);
    // A filled m_plain with no columns is what tells the measuring and drawing code to skip the
    // digits.
    if (!before || !after) {
        m_plain = formatMoney(m_value);
        return;
    }
    m_previousNegative = before->negative;
    m_negative = after->negative;

    const double oldSize = std::fabs(fromValue);
    const double newSize = std::fabs(m_value);
    // The direction follows the size without its sign: from -5 to -8 the digits roll up, as they
    // do from 5 to 8.
    const int direction = newSize > oldSize ? 1 : newSize < oldSize ? -1 : 0;
    const size_t places = std::max(before->byPlace.size(), after->byPlace.size());
    // Highest place first, because the columns are drawn from left to right. Testing before the
    // decrement lets the unsigned index reach 0 without wrapping.
    for (size_t i = places; i-- > 0;) {
        Column column;
        // Place 0 is the units, -1 the tenths, -2 the hundredths, and 3 the thousands.
        column.place = int(i) - 2;
        column.before = i < before->byPlace.size();
        column.after = i < after->byPlace.size();
        const int from = column.before ? before->byPlace[i] : 0;
        const int to = column.after ? after->byPlace[i] : 0;
        int travel = to - from;
        // All columns that move turn the same way. From 19.00 to 21.00 the units go 9 to 1, a
        // travel of -8 that becomes +2, passing 9, 0, 1; the way back turns +8 into -2. No column
        // travels more than nine digits, however large the change.
        if (direction > 0 && travel < 0)
            travel += 10;
        else if (direction < 0 && travel > 0)
            travel -= 10;
        column.from = from;
        column.travel = travel;
        m_columns.push_back(column);
    }
}

// Can run past 9 or below 0, such as 9 + 2 = 11; wrapDigit() brings it back to a digit.
double AnimatedMoney::columnPosition(const Column& column) const {
    return column.from + column.travel * progress();
}

double AnimatedMoney::columnOpacity(const Column& column) const {
    if (column.before && column.after)
        return 1.0;
    // A place only the new figure has fades in, as the hundreds do from 99.00 to 100.00; one only
    // the old figure has fades out.
    const double t = progress();
    return column.after ? t : 1.0 - t;
}

bool AnimatedMoney::negativeShown() const {
    // The sign does not fade but switches halfway; widthAt() must switch at the same point.
    return progress() < 0.5 ? m_previousNegative : m_negative;
}

QString AnimatedMoney::shownText() const {
    QString shown = m_currency.isEmpty() ? QString() : m_currency + u' ';
    if (!m_plain.isEmpty())
        return shown + m_plain;
    if (negativeShown())
        shown += u'-';
    for (const Column& column : m_columns) {
        // A fading column counts as text from half its opacity on.
        if (columnOpacity(column) < 0.5)
            continue;
        // Rounds to the nearer digit, where painting shows parts of both: 9.6 becomes 10 and reads
        // as 0.
        shown += digitText(wrapDigit(std::round(columnPosition(column))));
        if (column.place == 0)
            shown += u'.';
        else if (column.place > 0 && column.place % 3 == 0)
            shown += u',';
    }
    return shown;
}

// Takes the progress as a parameter so that sizeHint() can measure both ends of a roll while it is
// somewhere between them. It has to add up the same parts that paintEvent() draws, or aligned
// figures shift.
qreal AnimatedMoney::widthAt(double t) const {
    const QFontMetricsF metrics(font(), this);
    qreal digitWidth = 0;
    // Each column is as wide as the widest digit, which keeps the figure from jittering in a font
    // with uneven digits.
    for (int d = 0; d <= 9; ++d)
        digitWidth = std::max(digitWidth, metrics.horizontalAdvance(digitText(d)));
    const qreal commaWidth = metrics.horizontalAdvance(u',');
    qreal width = 0;
    if (!m_currency.isEmpty())
        width += metrics.horizontalAdvance(m_currency + u' ');
    if (!m_plain.isEmpty())
        return width + metrics.horizontalAdvance(m_plain);
    if ((t < 0.5 ? m_previousNegative : m_negative))
        width += metrics.horizontalAdvance(u'-');
    for (const Column& column : m_columns) {
        // The rule of columnOpacity() for a given t; the two have to agree.
        const double share = column.before && column.after ? 1.0 : column.after ? t : 1.0 - t;
        width += digitWidth * share;
        if (column.place == 0)
            width += metrics.horizontalAdvance(u'.');
        else if (column.place > 0 && column.place % 3 == 0)
            width += commaWidth * share;
    }
    return width;
}

QSize AnimatedMoney::sizeHint() const {
    const QFontMetricsF metrics(font(), this);
    // Mid-roll the wider end is asked for, so the layout is not redone for each frame.
    const qreal width = isRolling() ? std::max(widthAt(0), widthAt(1)) : widthAt(1);
    return QSize(int(std::ceil(width)), int(std::ceil(metrics.height())));
}

void AnimatedMoney::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

void AnimatedMoney::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(m_color.resolve(colors));

    const QFontMetricsF metrics(font(), this);
    const qreal lineHeight = metrics.height();
    const double t = progress();
    // Measured at the current progress, so a right-aligned figure keeps its right edge while
    // columns open or close.
    const qreal width = widthAt(t);
    qreal x = 0;
    if (m_alignment & Qt::AlignRight)
        x = this->width() - width;
    else if (m_alignment & Qt::AlignHCenter)
        x = (this->width() - width) / 2;
    const qreal top = (height() - lineHeight) / 2;
    const qreal baseline = top + metrics.ascent();

    // Draws at x and moves x on, so the order of the calls is the order on screen.
    const auto drawPlain = [&](const QString& text) {
        painter.drawText(QPointF(x, baseline), text);
        x += metrics.horizontalAdvance(text);
    };
    if (!m_currency.isEmpty())
        drawPlain(m_currency + u' ');
    if (!m_plain.isEmpty()) {
        drawPlain(m_plain);
        return;
    }
    if (negativeShown())
        drawPlain(QStringLiteral("-"));

    qreal digitWidth = 0;
    for (int d = 0; d <= 9; ++d)
        digitWidth = std::max(digitWidth, metrics.horizontalAdvance(digitText(d)));

    for (const Column& column : m_columns) {
        const double opacity = columnOpacity(column);
        const qreal columnWidth = digitWidth * opacity;
        if (opacity > 0) {
            // The clip and the opacity belong to this column alone; the restore below lifts them
            // before the separator is drawn.
            painter.save();
            painter.setOpacity(opacity);
            // One line high and as wide as the column is open, the clip hides the parts of both
            // digits that have rolled out of sight.
            painter.setClipRect(QRectF(x, top, columnWidth, lineHeight));
            const double position = columnPosition(column);
            // At position 9.25 the base is 9 and the fraction 0.25: the 9 is drawn a quarter line
            // above the baseline and the 0 three quarters of a line below it.
            const double base = std::floor(position + 1e-9);
            const double fraction = position - base;
            const int digit = wrapDigit(base);
            const QString shown = digitText(digit);
            // Centres the digit in the column's current width. With a digit width of 10, a digit 8
            // wide and opacity 0.5, it is 1 - 2.5 = -1.5, so the digit spans -1.5 to 6.5 around
            // the middle of a column 5 wide.
            const qreal inset =
                (digitWidth - metrics.horizontalAdvance(shown)) / 2 - digitWidth * (1 - opacity) / 2;
            painter.drawText(QPointF(x + inset, baseline - fraction * lineHeight), shown);
            // A column at rest draws one digit only.
            if (fraction > 1e-6) {
                const QString next = digitText((digit + 1) % 10);
                const qreal nextInset =
                    (digitWidth - metrics.horizontalAdvance(next)) / 2 - digitWidth * (1 - opacity) / 2;
                painter.drawText(QPointF(x + nextInset, baseline + (1 - fraction) * lineHeight), next);
            }
            painter.restore();
        }
        x += columnWidth;
        if (column.place == 0) {
            drawPlain(QStringLiteral("."));
        } else if (column.place > 0 && column.place % 3 == 0) {
            // The comma fades and widens with the column in front of it, by the same share that
            // widthAt() counts.
            painter.save();
            painter.setOpacity(opacity);
            painter.drawText(QPointF(x, baseline), QStringLiteral(","));
            painter.restore();
            x += metrics.horizontalAdvance(u',') * opacity;
        }
    }
}
