/*
 * Draws the theme mode and accent choices and writes taps to the app settings, whose watchers then
 * mark the chosen option or chip. The chips depend on the brightness in effect, not on the chosen
 * mode, so the picker rebuilds them when the theme scope turns from light to dark or back. It lays
 * the chips out itself, with one routine that both measures and places, so the height it reports
 * matches the rows it shows.
 */
#include "features/settings/drawer/appearance_pane.h"

#include "core/reusable_widget/tool_tip_delay.h"
#include "core/state/provider.h"
#include "core/state/widget_binding.h"
#include "core/support/async_runner.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "features/settings/app_settings/app_settings_notifier.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace {

// This provider and the next each narrow the settings to one value, so the theme options and the
// accent chips have separate watchers.
const Provider<ThemeMode> paneThemeModeProvider = Provider<ThemeMode>([](Ref& ref) {
                                                      return ref.watch(appSettingsProvider).themeMode;
                                                  }).named("paneThemeModeProvider");
const Provider<QString> paneSchemeIdProvider = Provider<QString>([](Ref& ref) {
                                                   return ref.watch(appSettingsProvider).schemeId;
                                               }).named("paneSchemeIdProvider");

constexpr int kSwatch = 22;
// Used both between chips in a row and between rows.
constexpr int kChipGap = 10;

// Undoes the sRGB gamma of one channel between 0 and 1. Close to black the curve is a straight
// line, above that a power: 0.5 becomes (0.555 / 1.055) ^ 2.4, about 0.214.
qreal linear(qreal channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

QString themeLabel(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("Light");
    case ThemeMode::dark:
        return QStringLiteral("Dark");
    case ThemeMode::system:
        return QStringLiteral("Match Windows");
    }
    // Reached only by a value outside the three modes. With no default case, the compiler can warn
    // when a mode is added and not handled here.
    return QString();
}

// The results are glyph names and only turn into icons when drawn in the icon font.
QString themeIcon(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light_mode");
    case ThemeMode::dark:
        return QStringLiteral("dark_mode");
    case ThemeMode::system:
        return QStringLiteral("brightness_auto");
    }
    return QString();
}

} // namespace

// The weights add up to 1, so white gives 1, and green counts most. The colour is converted first
// because a QColor may hold another model, such as HSV.
qreal relativeLuminance(const QColor& color) {
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// Pure green has luminance 0.7152 and gets the dark ink; pure red has 0.2126 and gets white.
QColor schemeCheckColor(const QColor& swatch) {
    return relativeLuminance(swatch) > 0.45 ? QColor(0x10, 0x23, 0x1F) : QColor(Qt::white);
}

// ------------------------------------------------------------------------------------------ ThemeOption

ThemeOption::ThemeOption(ThemeMode mode, QWidget* parent)
    : ChoiceButton(QStringLiteral("themeOption_") + themeModeText(mode), themeLabel(mode), parent),
      m_mode(mode) {}

QSize ThemeOption::sizeHint() const {
    return {360, 54};
}

void ThemeOption::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline is stroked half inside and half outside its path, so the path moves in by half
    // the pen, 0.75 px when selected, to keep the whole line in the widget.
    const qreal pen = isSelected() ? 1.5 : 1;
    const QRectF area = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    QPainterPath shape;
    shape.addRoundedRect(area, Metrics::Radius::card, Metrics::Radius::card);
    p.fillPath(shape, isHovered() ? colors.hover : colors.surface);
    p.setPen(QPen(isSelected() ? colors.primary : colors.borderLight, pen));
    p.drawPath(shape);
    if (hasKeyboardFocus())
        paintFocusRing(p, area, Metrics::Radius::card);
    p.setFont(AppFonts::icons(Metrics::TextSize::icon));
    p.setPen(colors.textSecondary);
    p.drawText(QRect(16, 0, 24, height()), Qt::AlignCenter, themeIcon(m_mode));
    p.setFont(AppFonts::text(Metrics::TextSize::body, QFont::Bold));
    p.setPen(colors.textPrimary);
    // The label starts at 54 and ends at width - 56, which leaves 16 px before the check mark that
    // begins at width - 40.
    p.drawText(QRect(16 + 24 + 14, 0, width() - 110, height()), Qt::AlignVCenter | Qt::AlignLeft,
               themeLabel(m_mode));
    if (isSelected()) {
        p.setFont(AppFonts::icons(Metrics::TextSize::icon));
        p.setPen(colors.primary);
        p.drawText(QRect(width() - 16 - 24, 0, 24, height()), Qt::AlignCenter,
                   QStringLiteral("check_circle"));
    }
}

// ------------------------------------------------------------------------------------------- SchemeChip

SchemeChip::SchemeChip(const AppColorScheme& scheme, Brightness brightness, QWidget* parent)
    : ChoiceButton(QStringLiteral("schemeChip_") + scheme.id, scheme.label, parent), m_id(scheme.id),
      m_label(scheme.label),
      m_swatch(brightness == Brightness::dark ? scheme.darkSwatch : scheme.lightSwatch) {
    setToolTip(scheme.label + QStringLiteral(" - ") + scheme.tagline);
    setToolTipDelay(this, 500);
    // The picker gives each chip exactly its size hint, so the chip neither grows nor shrinks.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The chosen label is bold, so wider.
void SchemeChip::selectionChanged() {
    updateGeometry();
    update();
}

// Measures the bold face whether or not the chip is chosen, so choosing one does not change its
// width or move the row breaks. A label 50 px wide gives 10 + 22 + 8 + 50 + 14 = 104.
QSize SchemeChip::sizeHint() const {
    const int label =
        QFontMetrics(AppFonts::text(Metrics::TextSize::small, QFont::Bold)).horizontalAdvance(m_label);
    return {10 + kSwatch + 8 + label + 14, 40};
}

void SchemeChip::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pen = isSelected() ? 1.5 : 1;
    const QRectF area = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    QPainterPath shape;
    // Half the height as the radius makes the ends full half circles.
    shape.addRoundedRect(area, area.height() / 2, area.height() / 2);
    p.fillPath(shape, isHovered() ? colors.hover : colors.surface);
    p.setPen(QPen(isSelected() ? colors.primary : colors.borderLight, pen));
    p.drawPath(shape);
    if (hasKeyboardFocus())
        paintFocusRing(p, area, area.height() / 2);
    const QRectF swatch(10, (height() - kSwatch) / 2.0, kSwatch, kSwatch);
    p.setPen(Qt::NoPen);
    p.setBrush(m_swatch);
    p.drawEllipse(swatch);
    if (isSelected()) {
        p.setFont(AppFonts::icons(Metrics::IconSize::small));
        // The mark lies on the swatch and not on the chip's face, so its ink follows the swatch
        // colour and not the theme.
        p.setPen(schemeCheckColor(m_swatch));
        p.drawText(swatch, Qt::AlignCenter, QStringLiteral("check"));
    }
    p.setFont(AppFonts::text(Metrics::TextSize::small, isSelected() ? QFont::Bold : QFont::Medium));
    p.setPen(colors.textPrimary);
    p.drawText(QRect(10 + kSwatch + 8, 0, width() - kSwatch - 18, height()), Qt::AlignVCenter | Qt::AlignLeft,
               m_label);
}

// ----------------------------------------------------------------------------------------- SchemePicker

SchemePicker::SchemePicker(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("schemePicker"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The height depends on how many rows the chips wrap into, so a layout has to ask for it by
    // width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    watch(container, this, paneSchemeIdProvider, [this](const QString& id) { select(id); });
    // The picker may not be under a theme scope yet, and then the chips are built for light.
    // showEvent puts that right.
    rebuild();
}

Brightness SchemePicker::brightnessInEffect() const {
    const AppThemeScope* scope = AppThemeScope::of(this);
    return scope && scope->theme() ? scope->theme()->brightness : Brightness::light;
}

void SchemePicker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget can be shown many times, and the flag keeps the scope connected once. If no scope
    // is found, the next show tries again.
    if (!m_followsScope) {
        if (AppThemeScope* scope = AppThemeScope::of(this)) {
            m_followsScope = true;
            // "Match Windows" shows whatever brightness is in effect, and follows it.
            connect(scope, &AppThemeScope::colorsChanged, this, [this] {
                // An accent change that keeps the brightness leaves the chips alone, including the
                // one just tapped.
                if (brightnessInEffect() != m_brightness || m_chips.isEmpty())
                    rebuild();
            });
        }
    }
    // Covers a brightness that differs from the one the chips were built for, such as a dark theme
    // found on the first show.
    if (brightnessInEffect() != m_brightness || m_chips.isEmpty())
        rebuild();
}

// Replaces the chips instead of updating them, because a chip picks its light or dark swatch only
// when it is made. The new chips start unmarked, so the stored scheme is selected again at the
// end.
void SchemePicker::rebuild() {
    m_brightness = brightnessInEffect();
    qDeleteAll(m_chips);
    m_chips.clear();
    for (const AppColorScheme* scheme : colorSchemesFor(m_brightness)) {
        auto* chip = new SchemeChip(*scheme, m_brightness, this);
        const QString id = scheme->id;
        chip->setOnTap([this, id] {
            runDetached(m_container.notifier(appSettingsProvider).setScheme(id),
                        QStringLiteral("settings: scheme"));
        });
        // A child added to a parent that is already visible stays hidden until it is shown.
        chip->show();
        m_chips << chip;
    }
    select(m_container.read(paneSchemeIdProvider));
    place(width(), true);
    // The new set may need a different number of rows, so the parent layout has to ask for the
    // height again.
    updateGeometry();
}

// An id that none of the chips has, such as a scheme not offered for this brightness, leaves them
// all unmarked.
void SchemePicker::select(const QString& id) {
    for (SchemeChip* chip : std::as_const(m_chips))
        chip->setSelected(chip->schemeId() == id);
    place(width(), true);
}

// Walks the chips from left to right and returns the total height, moving them only when apply is
// true. With chips 100, 120 and 110 wide, all 40 high, in a width of 300, the third would end at
// 240 + 110 = 350, so it starts a new row at y = 50 and the result is 90. Without chips the result
// is 0.
int SchemePicker::place(int width, bool apply) const {
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    for (SchemeChip* chip : m_chips) {
        const QSize size = chip->sizeHint();
        // The test for x > 0 lets a chip wider than the whole picker stay at the start of its row,
        // where wrapping would only leave an empty row above it.
        if (x > 0 && x + size.width() > width) {
            x = 0;
            y += rowHeight + kChipGap;
            rowHeight = 0;
        }
        if (apply)
            chip->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + kChipGap;
        rowHeight = std::max(rowHeight, size.height());
    }
    return y + rowHeight;
}

int SchemePicker::heightForWidth(int width) const {
    return place(width, false);
}

// The hint pairs a preferred width of 480 with the height the chips need at that width.
QSize SchemePicker::sizeHint() const {
    return {480, place(480, false)};
}

// No layout manages the chips, so a new width has to wrap them again here.
void SchemePicker::resizeEvent(QResizeEvent*) {
    place(width(), true);
}

// --------------------------------------------------------------------------------------- AppearancePane

AppearancePane::AppearancePane(ProviderContainer& container, QWidget* parent)
    : settings_pane::Pane(QStringLiteral("appearancePane"), parent) {
    using namespace settings_pane;
    QVBoxLayout* blocks = body();
    blocks->addWidget(paneTitle(QStringLiteral("Theme")));
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark, ThemeMode::system}) {
        auto* option = new ThemeOption(mode);
        // The container is captured by reference, so it has to outlive the options.
        option->setOnTap([&container, mode] {
            runDetached(container.notifier(appSettingsProvider).setThemeMode(mode),
                        QStringLiteral("settings: theme"));
        });
        blocks->addWidget(option);
        m_options << option;
    }
    blocks->addWidget(paneTitle(QStringLiteral("Accent")));
    m_picker = new SchemePicker(container);
    blocks->addWidget(m_picker);
    finish();
    // This is the only place that marks an option, so the mark follows the stored mode and not the
    // tap.
    watch(container, this, paneThemeModeProvider, [this](ThemeMode current) {
        for (ThemeOption* option : std::as_const(m_options))
            option->setCurrent(option->mode() == current);
    });
}
