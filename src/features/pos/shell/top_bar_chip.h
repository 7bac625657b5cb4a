#pragma once

#include "core/reusable_widget/painted_button.h"
#include "core/theme/theme_color.h"

#include <QString>

class QPainter;

// A pill of the top bar: an icon, a label and an optional quieter text after it, painted in theme
// roles so that a change of theme repaints it. The chips that use it hide themselves, and so take no
// space, while they have nothing to show.
class TopBarChip : public PaintedButton {
    Q_OBJECT

public:
    explicit TopBarChip(QWidget* parent = nullptr);

    void setIcon(const QString& name, ThemeColor color);
    void setLabel(const QString& label, ThemeColor color);
    void setExtra(const QString& extra, ThemeColor color = ThemeColor(&AppColorsTheme::textTertiary));

    QString iconName() const { return m_icon; }
    QString label() const { return text(); }
    QString extra() const { return m_extra; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The face every pill of the top bar shares (the account pill too): a rounded surface with a light
    // border, the hover tint while the pointer is on it.
    static void paintFace(QPainter& painter, const PaintedButton* pill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    ThemeColor m_iconColor{&AppColorsTheme::textSecondary};
    ThemeColor m_labelColor{&AppColorsTheme::textPrimary};
    QString m_extra;
    ThemeColor m_extraColor{&AppColorsTheme::textTertiary};
};
