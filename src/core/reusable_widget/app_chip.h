#pragma once

#include "core/reusable_widget/painted_button.h"
#include "core/theme/theme_color.h"

#include <QMargins>

#include <functional>
#include <optional>

struct AppChipLook {
    qreal fontSize = 13; // in pixels; the chips of the till use 12, 12.5 and 13
    QMargins padding{12, 8, 12, 8};
};

// A rounded, selectable chip with a label and an optional icon before it (a Material Icons name).
// Selection is the caller's state: the chip shows it and reports taps.
class AppChip : public PaintedButton {
    Q_OBJECT

public:
    using Look = AppChipLook;

    AppChip(const QString& label, std::function<void()> onTap, bool selected = false, Look look = {},
            QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return text(); }
    void setIconName(const QString& iconName,
                     std::optional<ThemeColor> iconColor = std::nullopt); // "" for none
    QString iconName() const { return m_iconName; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setLook(Look look);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // A chip's face without a widget of its own, for a row that paints its chips itself.
    static QSize faceSize(const QString& label, const Look& look, const QPaintDevice* device,
                          const QString& iconName = QString());
    static void paintFace(QPainter& painter, const QRect& box, const QString& label, bool selected,
                          bool enabled, const Look& look, const AppColorsTheme& colors,
                          const QString& iconName = QString(), std::optional<ThemeColor> iconColor = {});

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected;
    Look m_look;
    QString m_iconName;
    std::optional<ThemeColor> m_iconColor;
};

// The larger chip for choosing a quantity or a count: at least 56 x 52, the label centred.
class QtyChip : public PaintedButton {
    Q_OBJECT

public:
    static constexpr QSize kMinimumSize{56, 52};

    QtyChip(const QString& label, std::function<void()> onTap, bool selected = false,
            QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return text(); }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected;
};
