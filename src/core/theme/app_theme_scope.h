#pragma once

#include "core/theme/app_theme.h"

#include <QObject>
#include <QPointer>

#include <chrono>

class QVariantAnimation;
class QWidget;

// Puts a theme on a widget and everything inside it: the style sheet of the standard widgets and the
// font at once, and the colour roles for custom painting, which move over 200 ms from the old set to the
// new one. The palette is the application's (the last theme set wins), so one scope on the main window
// is the usual set-up. The host owns its scope; a widget finds the nearest one up its parents.
class AppThemeScope : public QObject {
    Q_OBJECT

public:
    enum class Change { animated, immediate };
    static constexpr std::chrono::milliseconds kChangeDuration{200};

    explicit AppThemeScope(QWidget* host); // the host may carry one scope
    ~AppThemeScope() override;

    // The nearest scope that holds the widget (the widget's own included), or none.
    static AppThemeScope* of(const QWidget* widget);

    QWidget* host() const { return m_host; }
    const AppThemeData* theme() const { return m_theme; } // none until set
    // The roles as they stand, mid-change included; none until a theme is set.
    const AppColorsTheme* colors() const { return m_theme ? &m_current : nullptr; }
    bool isChanging() const;

    // The first theme applies at once; the theme data must outlive the scope (AppTheme's cache does).
    void setTheme(const AppThemeData& theme, Change change = Change::animated);

signals:
    // The roles moved: custom-painted parts read them again. The host repaints on its own.
    void colorsChanged();

private:
    void showColors(const AppColorsTheme& colors);

    QWidget* m_host;
    const AppThemeData* m_theme = nullptr;
    AppColorsTheme m_current;
    AppColorsTheme m_from;
    QVariantAnimation* m_change = nullptr;
};

namespace AppColorsContext {

// The roles a widget paints with: those of its nearest AppThemeScope, or the light default when it sits
// in none or in one without a theme. Read them in paintEvent, so that a change of theme repaints.
const AppColorsTheme& colors(const QWidget* widget);

} // namespace AppColorsContext
