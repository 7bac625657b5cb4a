#pragma once

#include "core/theme/theme_color.h"

#include <QFont>
#include <QLabel>
#include <QString>

// A label of plain text only (names and notes come from the server and from people, so nothing is read
// as rich text) in a text style and a text role of the theme it sits in. The role is read when it
// paints, so the label fades with the rest of the window on a change of theme.
class PlainLabel : public QLabel {
    Q_OBJECT

public:
    explicit PlainLabel(ThemeColor role = &AppColorsTheme::textPrimary, QWidget* parent = nullptr);
    PlainLabel(const QString& objectName, const QString& text, const QFont& font,
               ThemeColor role = &AppColorsTheme::textPrimary, QWidget* parent = nullptr);
    PlainLabel(const QString& objectName, const QString& text, const QFont& font, QWidget* parent)
        : PlainLabel(objectName, text, font, &AppColorsTheme::textPrimary, parent) {}

    // A label that wraps its text onto more lines when it is wider than its room.
    static PlainLabel* wrapped(const QString& text, const QFont& font, ThemeColor role, QWidget* parent);
    static PlainLabel* wrapped(const QString& objectName, const QString& text, const QFont& font,
                               ThemeColor role, QWidget* parent);
    // A Material Icons glyph at `size` pixels, centred in its box.
    static PlainLabel* glyph(const QString& icon, int size, ThemeColor role, QWidget* parent);
    static PlainLabel* glyph(const QString& objectName, const QString& icon, int size, ThemeColor role,
                             QWidget* parent);

    void setRole(ThemeColor role);
    ThemeColor role() const { return m_role; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeColor m_role;
};
