/*
 * Shows text literally in a colour named by a theme role. The constructors and factories only set
 * the font, wrapping and alignment; the colour is worked out in paintEvent, adjusted for contrast
 * while the label is enabled, and handed to QLabel through the palette. A repaint is therefore all
 * that a new role or theme needs.
 */
#include "core/reusable_widget/plain_label.h"

#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"

PlainLabel::PlainLabel(ThemeColor role, QWidget* parent) : QLabel(parent), m_role(role) {
    // QLabel otherwise guesses the format from the content; this way a name containing <b> appears
    // as typed.
    setTextFormat(Qt::PlainText);
}

PlainLabel::PlainLabel(const QString& objectName, const QString& text, const QFont& font, ThemeColor role,
                       QWidget* parent)
    : PlainLabel(role, parent) {
    setObjectName(objectName);
    setFont(font);
    setText(text);
}

PlainLabel* PlainLabel::wrapped(const QString& text, const QFont& font, ThemeColor role, QWidget* parent) {
    return wrapped(QString(), text, font, role, parent);
}

PlainLabel* PlainLabel::wrapped(const QString& objectName, const QString& text, const QFont& font,
                                ThemeColor role, QWidget* parent) {
    auto* label = new PlainLabel(objectName, text, font, role, parent);
    label->setWordWrap(true);
    return label;
}

PlainLabel* PlainLabel::glyph(const QString& icon, int size, ThemeColor role, QWidget* parent) {
    return glyph(QString(), icon, size, role, parent);
}

PlainLabel* PlainLabel::glyph(const QString& objectName, const QString& icon, int size, ThemeColor role,
                              QWidget* parent) {
    auto* label = new PlainLabel(objectName, icon, AppFonts::icons(size), role, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void PlainLabel::setRole(ThemeColor role) {
    if (role == m_role)
        return;
    m_role = role;
    update();
}

void PlainLabel::paintEvent(QPaintEvent* event) {
    // Inside a button a label draws in ButtonText, elsewhere in WindowText.
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QColor ink = m_role.resolve(colors);
    // A text that tells something reads on the plain surfaces; large type needs less.
    if (isEnabled()) {
        const QFont f = font();
        // pixelSize() is -1 for a font set in points, so points are converted at 96 to the inch:
        // 18 pt gives 24 pixels, just enough to count as large type.
        const double pixels = f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF() * 96.0 / 72.0;
        ink = legibleInk(ink, colors, pixels >= 24 ? kLargeTextContrast : kTextContrast);
    }
    const QPalette::ColorRole drawn = foregroundRole();
    // The palette is written only when a colour differs. Setting it asks for another repaint, so
    // doing it on each paint would keep the label repainting without end.
    if (palette().color(drawn) != ink || palette().color(QPalette::WindowText) != ink) {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, ink);
        p.setColor(drawn, ink);
        setPalette(p);
    }
    // QLabel reads the palette as it draws, so the ink has to be in place before this call.
    QLabel::paintEvent(event);
}
