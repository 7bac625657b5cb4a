/*
 * Keeps the cost of fitting text to a width bounded: both elidedLine overloads measure only what
 * head keeps.
 */
#include "core/reusable_widget/text_cut.h"

#include <QFontMetrics>
#include <QFontMetricsF>

#include <algorithm>

namespace {

const QChar kEllipsis(0x2026);

} // namespace

namespace TextCut {

QString head(const QString& text, qsizetype count) {
    if (text.size() <= count)
        return text;
    // The partner of this unit lies past the cut, so a pair at 199 and 200 makes a count of 200
    // keep 199.
    if (count > 0 && text.at(count - 1).isHighSurrogate())
        --count;
    // left() returns the whole string for a negative count, hence the clamp.
    return text.left(std::max<qsizetype>(0, count));
}

QString elidedLine(const QString& text, const QFontMetrics& metrics, int width) {
    const QString measured = head(text);
    // The shortened text may fit the width, so the ellipsis is added here to show the cut.
    if (measured.size() < text.size())
        return metrics.elidedText(measured + kEllipsis, Qt::ElideRight, width);
    return metrics.elidedText(measured, Qt::ElideRight, width);
}

QString elidedLine(const QString& text, const QFontMetricsF& metrics, qreal width) {
    const QString measured = head(text);
    if (measured.size() < text.size())
        return metrics.elidedText(measured + kEllipsis, Qt::ElideRight, width);
    return metrics.elidedText(measured, Qt::ElideRight, width);
}

} // namespace TextCut
