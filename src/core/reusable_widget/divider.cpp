/*
 * Paints a line one pixel thick in the theme's divider colour: the constructor fixes the size
 * across the line, and setLength can fix the size along it.
 */
#include "core/reusable_widget/divider.h"

#include "core/theme/app_theme_scope.h"

#include <QPainter>

Divider::Divider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent), m_orientation(orientation) {
    if (orientation == Qt::Vertical)
        setFixedWidth(1);
    else
        setFixedHeight(1);
}

void Divider::setLength(int length) {
    if (m_orientation == Qt::Vertical)
        setFixedHeight(length);
    else
        setFixedWidth(length);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppColorsContext::colors(this).divider);
}
