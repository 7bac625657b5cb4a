#pragma once

#include "core/reusable_widget/painted_button.h"
#include "core/theme/theme_color.h"

#include <QString>

#include <functional>
#include <optional>

enum class DialogButtonStyle {
    text,     // no background; the label in the given colour (textPrimary when none)
    filled,   // the primary colour with the label in onPrimary
    outlined, // a thin border; the label in the given colour (primary when none)
    danger,   // the error colour with a white label, for a step that loses something
};

// The button of every in-window dialog: 48 high unless told otherwise, at least 108 wide, the label centred,
// painted in the roles of the theme it sits in, so it fades with the rest of the window on a theme change.
class DialogButton : public PaintedButton {
    Q_OBJECT

public:
    static constexpr int kHeight = 48;
    static constexpr int kMinimumWidth = 108;

    DialogButton(const QString& label, std::function<void()> onTap,
                 DialogButtonStyle style = DialogButtonStyle::text,
                 std::optional<ThemeColor> textColor = std::nullopt, QWidget* parent = nullptr);

    DialogButtonStyle style() const { return m_style; }
    // The question dialogs' buttons stand 50 high.
    void setButtonHeight(int height);
    bool isFilled() const {
        return m_style == DialogButtonStyle::filled || m_style == DialogButtonStyle::danger;
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DialogButtonStyle m_style;
    std::optional<ThemeColor> m_textColor;
    int m_height = kHeight;
};
