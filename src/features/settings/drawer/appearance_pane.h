#pragma once

#include "core/reusable_widget/painted_button.h"
#include "core/theme/color_schemes.h"
#include "features/settings/app_settings/app_settings.h"
#include "features/settings/drawer/pane_parts.h"

#include <QColor>
#include <QList>

class ProviderContainer;

// The check mark on a swatch: dark ink on a light swatch (relative luminance above 0.45), else white.
QColor schemeCheckColor(const QColor& swatch);
// The relative luminance of a colour, 0 for black to 1 for white.
qreal relativeLuminance(const QColor& color);

// One theme mode of the Appearance pane.
class ThemeOption : public settings_pane::ChoiceButton {
    Q_OBJECT

public:
    ThemeOption(ThemeMode mode, QWidget* parent = nullptr);

    ThemeMode mode() const { return m_mode; }
    // The mode in use is the chosen one.
    bool isCurrent() const { return isSelected(); }
    void setCurrent(bool current) { setSelected(current); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeMode m_mode;
};

// One colour scheme: its swatch, its label and, when selected, a check mark.
class SchemeChip : public settings_pane::ChoiceButton {
    Q_OBJECT

public:
    SchemeChip(const AppColorScheme& scheme, Brightness brightness, QWidget* parent = nullptr);

    const QString& schemeId() const { return m_id; }
    QColor swatch() const { return m_swatch; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void selectionChanged() override;

private:
    QString m_id;
    QString m_label;
    QColor m_swatch;
};

// The schemes for the brightness in effect, as chips that wrap onto further lines.
class SchemePicker : public QWidget {
    Q_OBJECT

public:
    explicit SchemePicker(ProviderContainer& container, QWidget* parent = nullptr);

    QList<SchemeChip*> chips() const { return m_chips; }
    Brightness brightness() const { return m_brightness; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Brightness brightnessInEffect() const;
    void rebuild();
    void select(const QString& id);
    int place(int width, bool apply) const;

    ProviderContainer& m_container;
    Brightness m_brightness = Brightness::light;
    QList<SchemeChip*> m_chips;
    bool m_followsScope = false;
};

// The theme mode and the accent colour scheme of this computer.
class AppearancePane : public settings_pane::Pane {
    Q_OBJECT

public:
    explicit AppearancePane(ProviderContainer& container, QWidget* parent = nullptr);

    QList<ThemeOption*> options() const { return m_options; }
    SchemePicker* picker() const { return m_picker; }

private:
    QList<ThemeOption*> m_options;
    SchemePicker* m_picker;
};
