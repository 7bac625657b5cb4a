/*
 * Turns a set of colour roles into what Qt needs to paint standard widgets: a palette, a style
 * sheet and a font. A request first looks in a cache; on a miss the accent is expanded into a few
 * extra shades, which then feed the palette and the button rules. The style sheet is joined from
 * separate blocks whose order matters, since of two equally specific rules the later one wins.
 * Widgets choose their look through dynamic properties that the sheet's selectors match, so a
 * widget has to be polished again after such a property changes.
 */
#include "core/theme/app_theme.h"

#include "core/theme/app_fonts.h"
#include "core/theme/hsl.h"
#include "core/theme/metrics.h"
#include "core/theme/theme_color.h"

#include <QAbstractButton>
#include <QStyle>
#include <QVariant>

namespace {

// #AARRGGBB, which Qt's style sheets read with the alpha.
QString css(const QColor& color) {
    // The alpha comes first: red at alpha 128 gives #80ff0000. Plain name() would drop it, and the
    // faint hover washes would come out solid.
    return color.name(QColor::HexArgb);
}

QColor withAlpha(const QColor& color, double opacity) {
    QColor faded = color;
    faded.setAlphaF(float(color.alphaF() * opacity));
    return faded;
}

// Paints `over` at `opacity` on `base`, as a state layer on a filled control.
QColor layered(const QColor& base, const QColor& over, double opacity) {
    // Each channel moves from base towards over by the opacity: white under black at 0.08 gives
    // 255 - 20.4, rounded to 235.
    const auto channel = [opacity](int b, int o) { return int(std::round(b + (o - b) * opacity)); };
    // The base's own alpha is kept and that of the upper colour is ignored.
    return QColor::fromRgb(channel(base.red(), over.red()), channel(base.green(), over.green()),
                           channel(base.blue(), over.blue()), base.alpha());
}

// Keeps the seed's hue, scales its saturation and sets the lightness outright, so a seed of any
// lightness gives shades equally light. A seed saturation of 0.7 at scale 0.3 becomes 0.21; a pure
// grey seed stays grey, as zero scales to zero.
QColor tone(const Hsl& seed, double saturationScale, double lightness) {
    return fromHsl({seed.hue, seed.saturation * saturationScale, lightness, 255});
}

// Derives every shade from the accent alone. Each container is paired with a label colour at the
// far end of the lightness range, so change the two together to keep the label readable.
AppSeededColors seededFrom(const QColor& primary, Brightness brightness) {
    const Hsl seed = toHsl(primary);
    if (brightness == Brightness::dark) {
        // On dark the containers sit low and their labels high, such as 0.24 under 0.88; the light
        // set below turns this round, with 0.90 under 0.12.
        return {.primaryContainer = tone(seed, 0.8, 0.24),
                .onPrimaryContainer = tone(seed, 1.0, 0.88),
                .secondaryContainer = tone(seed, 0.3, 0.22),
                .onSecondaryContainer = tone(seed, 0.3, 0.88),
                .outline = tone(seed, 0.1, 0.56)};
    }
    return {.primaryContainer = tone(seed, 0.8, 0.90),
            .onPrimaryContainer = tone(seed, 1.0, 0.12),
            .secondaryContainer = tone(seed, 0.35, 0.90),
            .onSecondaryContainer = tone(seed, 0.35, 0.14),
            .outline = tone(seed, 0.1, 0.47)};
}

QPalette paletteFrom(const AppColorsTheme& c, const AppSeededColors& seeded) {
    QPalette palette;
    // Writes the active, inactive and disabled groups at once, so a window that loses focus keeps
    // its colours.
    const auto all = [&palette](QPalette::ColorRole role, const QColor& color) {
        palette.setColor(QPalette::All, role, color);
    };
    all(QPalette::Window, c.background);
    all(QPalette::WindowText, c.textPrimary);
    all(QPalette::Base, c.surface);
    all(QPalette::AlternateBase, c.surfaceAlt);
    all(QPalette::ToolTipBase, c.surfaceAlt);
    all(QPalette::ToolTipText, c.textPrimary);
    all(QPalette::PlaceholderText, fieldHint(c));
    all(QPalette::Text, c.textPrimary);
    all(QPalette::Button, c.surfaceAlt);
    all(QPalette::ButtonText, c.textPrimary);
    all(QPalette::BrightText, c.onPrimary);
    all(QPalette::Light, c.surface);
    all(QPalette::Midlight, c.hover);
    all(QPalette::Mid, c.border);
    // The one role here taken from the generated shades, which is why they must exist before the
    // palette is built.
    all(QPalette::Dark, seeded.outline);
    all(QPalette::Shadow, QColor(0, 0, 0, 60));
    all(QPalette::Highlight, c.primary);
    all(QPalette::HighlightedText, c.onPrimary);
    all(QPalette::Link, c.primary);
    all(QPalette::LinkVisited, c.primary);
    // These have to follow the calls above, which write the disabled group too and would overwrite
    // the faded text.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, c.textDisabled);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, c.border);
    return palette;
}

// A variant with a face of its own: the face and its label, the label laid over the face under the
// pointer and while pressed, and the disabled fill every such variant shares.
QString faceRules(const QString& variant, const QColor& face, const QColor& ink, const QString& disabledFill,
                  const QColor& disabledInk) {
    // A hover background replaces the face instead of lying on top of it, so the state colours are
    // mixed beforehand from face and label. Each rule names the variant, which makes it at least
    // as specific as the plain QPushButton rules it has to beat. The hover and pressed rules set
    // no colour, so the label keeps the one from the first rule.
    return QStringLiteral("QPushButton[variant=\"%1\"] { background: %2; color: %3; }\n"
                          "QPushButton[variant=\"%1\"]:hover { background: %4; }\n"
                          "QPushButton[variant=\"%1\"]:pressed { background: %5; }\n"
                          "QPushButton[variant=\"%1\"]:disabled { background: %6; color: %7; }\n")
        .arg(variant, css(face), css(ink), css(layered(face, ink, 0.08)), css(layered(face, ink, 0.12)),
             disabledFill, css(disabledInk));
}

// A variant drawn as an outline, with its padding one pixel less all round for the border.
QString outlineRules(const QString& variant, const QColor& border, const QColor& disabledBorder) {
    // The 1px border and 7px padding add up to the 8px of a plain button, and 1 + 15 to its 16, so
    // outlined and plain buttons have the same size. No text colour is set here: it comes from the
    // plain rules or from the variant's own.
    return QStringLiteral("QPushButton[variant=\"%1\"] { border: 1px solid %2; padding: 7px 15px; }\n"
                          "QPushButton[variant=\"%1\"]:disabled { border-color: %3; }\n")
        .arg(variant, css(border), css(disabledBorder));
}

// The plain QPushButton rules come first and the variants only state what differs, so a change to
// the plain padding or least height reaches the variants too. With 20px of content and 8px of
// padding above and below, a button is at least 36px high.
QString buttonTheme(const AppColorsTheme& c, const AppSeededColors& seeded) {
    const QString disabledFill = css(withAlpha(c.textPrimary, 0.12));
    QString sheet;
    // Text buttons are the default, so a dialog's plain dismissing button needs no variant.
    sheet +=
        QStringLiteral("QPushButton { background: transparent; color: %1; border: none; border-radius: %5px;"
                       " padding: 8px 16px; min-height: 20px; font-weight: 600; }\n"
                       "QPushButton:hover { background: %2; }\n"
                       "QPushButton:pressed { background: %3; }\n"
                       "QPushButton:disabled { color: %4; background: transparent; }\n")
            .arg(css(c.primary), css(withAlpha(c.primary, 0.08)), css(withAlpha(c.primary, 0.12)),
                 css(c.textDisabled))
            .arg(Metrics::Radius::button);
    sheet += faceRules(QStringLiteral("filled"), c.primary, c.onPrimary, disabledFill, c.textDisabled);
    sheet += outlineRules(QStringLiteral("outlined"), c.border, c.borderLight);
    sheet += faceRules(QStringLiteral("tonal"), seeded.secondaryContainer, seeded.onSecondaryContainer,
                       disabledFill, c.textDisabled);
    // Only the text colour changes; the hover and pressed washes stay those of a plain button. The
    // disabled rule is needed because the variant's colour is as specific as the plain disabled
    // rule and comes later, so it would win over the faded text.
    sheet += QStringLiteral(
                 "QPushButton[variant=\"danger\"], QPushButton[variant=\"dangerOutlined\"] { color: %1; }\n"
                 "QPushButton[variant=\"danger\"]:disabled,"
                 " QPushButton[variant=\"dangerOutlined\"]:disabled { color: %2; }\n")
                 .arg(css(c.error), css(c.textDisabled));
    // Adds the border to the text colour set just above for the same variant.
    sheet += outlineRules(QStringLiteral("dangerOutlined"), c.error, c.borderLight);
    sheet += QStringLiteral("QPushButton[variant=\"quiet\"] { color: %1; }\n"
                            "QPushButton[variant=\"quiet\"]:disabled { color: %2; }\n")
                 .arg(css(c.textTertiary), css(c.textDisabled));
    // These two stay the same under the pointer: a keypad and the sign-in are tapped, not pointed at.
    sheet += QStringLiteral("QPushButton[variant=\"prominent\"], QPushButton[variant=\"prominent\"]:hover,"
                            " QPushButton[variant=\"prominent\"]:pressed { background: %1; color: %2;"
                            " border: none; border-radius: %4px; }\n"
                            "QPushButton[variant=\"prominent\"]:disabled { background: %3; color: %2; }\n")
                 .arg(css(c.primary), css(c.onPrimary), css(withAlpha(c.primary, 0.6)))
                 .arg(Metrics::Radius::card);
    // The pressed and disabled rules name only what changes; border and corners carry over from
    // the first rule.
    sheet +=
        QStringLiteral("QPushButton[variant=\"key\"], QPushButton[variant=\"key\"]:hover { background: %1;"
                       " color: %2; border: 1px solid %3; border-radius: %6px; }\n"
                       "QPushButton[variant=\"key\"]:pressed { background: %4; }\n"
                       "QPushButton[variant=\"key\"]:disabled { background: %1; color: %5; }\n")
            .arg(css(c.surfaceAlt), css(c.textPrimary), css(c.borderLight), css(c.hover), css(c.textDisabled))
            .arg(Metrics::Radius::card);
    return sheet;
}

QString textTheme(const AppColorsTheme& c) {
    // Field labels and error texts are QLabel roles too, but their rules stand with the input
    // fields in _inputTheme. The divider gets its thickness from equal least and greatest heights,
    // so a layout cannot stretch it.
    return QStringLiteral("QLabel[textRole=\"secondary\"] { color: %1; }\n"
                          "QLabel[textRole=\"tertiary\"] { color: %2; }\n"
                          "QLabel[textRole=\"hint\"] { color: %3; }\n"
                          "QLabel[textRole=\"disabled\"] { color: %4; }\n"
                          "QLabel[textRole=\"title\"] { color: %5; font-size: %7px; font-weight: 600; }\n"
                          "QFrame[divider=\"true\"] { background: %6; border: none; min-height: 1px;"
                          " max-height: 1px; }\n")
        .arg(css(c.textSecondary), css(c.textTertiary), css(c.textHint), css(c.textDisabled),
             css(c.textPrimary), css(c.divider))
        .arg(Metrics::TextSize::heading);
}

QString chromeTheme(const AppColorsTheme& c) {
    // The handle's 4px radius is half the bar's 8px width, which rounds its ends fully. Its least
    // length of 32px keeps it easy to grab in very long content, and the zero-sized line buttons
    // remove the arrows.
    return QStringLiteral("QToolTip { background: %1; color: %2; border: 1px solid %3; padding: 4px 8px; }\n"
                          "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }\n"
                          "QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; }\n"
                          "QScrollBar::handle { background: %4; border-radius: 4px; }\n"
                          "QScrollBar::handle:vertical { min-height: 32px; }\n"
                          "QScrollBar::handle:horizontal { min-width: 32px; }\n"
                          "QScrollBar::handle:hover { background: %5; }\n"
                          "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"
                          "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n"
                          "QAbstractScrollArea { border: none; }\n")
        .arg(css(c.surfaceAlt), css(c.textPrimary), css(c.border), css(c.border), css(c.textHint));
}

} // namespace

void setButtonVariant(QAbstractButton* button, ButtonVariant variant) {
    // Indexed by the enum's value, so the order must match ButtonVariant: tonal is 3 and picks
    // "tonal". A new variant needs its name at the same place here and its rules in buttonTheme.
    // "text" has no rules of its own and falls back to the plain ones.
    static const char* const names[] = {"text",           "filled", "outlined",  "tonal", "danger",
                                        "dangerOutlined", "quiet",  "prominent", "key"};
    button->setProperty("variant", QString::fromLatin1(names[int(variant)]));
    // Setting the property alone does not make Qt match the selectors again.
    repolish(button);
}

// Unpolishing drops what the style set up for the old property values, and polishing matches the
// rules afresh. The widget must not be null.
void repolish(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

QString AppTheme::cacheKey(const AppColorScheme& scheme, Brightness brightness) {
    return scheme.id + u'.' + brightnessName(brightness);
}

// Callers may hold the reference for the whole run: entries are never removed, and each object
// sits on the heap behind its own pointer. AppThemeScope::setTheme relies on this when it compares
// addresses to see whether the theme changed. The key holds only the scheme's id and brightness,
// so two schemes sharing an id would share the first one's colours.
const AppThemeData& AppTheme::fromScheme(const AppColorScheme& scheme, Brightness brightness) {
    auto& cache = _cache();
    const QString key = cacheKey(scheme, brightness);
    auto found = cache.find(key);
    if (found == cache.end()) {
        auto data = std::make_unique<AppThemeData>(_build(scheme.colorsFor(brightness), brightness));
        // _build does not know the scheme's id, so the key is filled in here, before the data
        // becomes const in the map.
        data->key = key;
        found = cache.emplace(key, std::move(data)).first;
    }
    return *found->second;
}

std::map<QString, std::unique_ptr<const AppThemeData>>& AppTheme::_cache() {
    // Created on first use, so it does not depend on the order in which static objects are
    // initialised.
    static std::map<QString, std::unique_ptr<const AppThemeData>> cache;
    return cache;
}

AppThemeData AppTheme::_build(const AppColorsTheme& colors, Brightness brightness) {
    AppThemeData data;
    data.brightness = brightness;
    data.colors = colors;
    // Must come before the palette and the button rules, which both read these shades.
    data.seeded = seededFrom(colors.primary, brightness);
    data.palette = paletteFrom(colors, data.seeded);
    data.font = AppFonts::text(Metrics::TextSize::body);
    // The chrome first: its borderless scroll areas must not take the outline off the multi-line
    // fields, which are scroll areas too.
    data.styleSheet =
        chromeTheme(colors) + buttonTheme(colors, data.seeded) + _inputTheme(colors) + textTheme(colors);
    return data;
}

// Fields keep their padding when the focused border grows, so text never shifts. The text colours come
// from the palette: a colour in the style sheet would also repaint the hint in a shade of its own.
QString AppTheme::_inputTheme(const AppColorsTheme& c) {
    // Border and padding always add up to 13px: 1 + 12 at rest, 2 + 11 with focus. The error rules
    // change only the border's colour, so a focused field in error keeps the 2px width. The
    // disabled rule comes last and is as specific as the plain error rule, so a disabled field
    // shows the disabled border even while its error property is true.
    return QStringLiteral(
               "QLineEdit, QPlainTextEdit { background: transparent; border: 1px solid %1; border-radius: "
               "%8px;"
               " padding: 12px; selection-background-color: %2; selection-color: %3; }\n"
               "QLineEdit:focus, QPlainTextEdit:focus { border: 2px solid %4; padding: 11px; }\n"
               "QLineEdit[error=\"true\"], QPlainTextEdit[error=\"true\"] { border-color: %5; }\n"
               "QLineEdit[error=\"true\"]:focus, QPlainTextEdit[error=\"true\"]:focus { border-color: %6; }\n"
               "QLineEdit:disabled, QPlainTextEdit:disabled { border: 1px solid %7; padding: 12px; }\n")
               .arg(css(c.inputBorder), css(c.primary), css(c.onPrimary), css(c.inputBorderFocused),
                    css(c.inputBorderError), css(c.inputBorderErrorFocused), css(c.inputBorderDisabled))
               .arg(Metrics::Radius::small) +
           QStringLiteral(
               "QLabel[textRole=\"fieldLabel\"] { color: %1; font-size: %4px; font-weight: 400; }\n"
               "QLabel[textRole=\"fieldLabel\"][focused=\"true\"] { color: %2; font-weight: 500; }\n"
               "QLabel[textRole=\"error\"] { color: %3; font-size: %5px; font-weight: 500; }\n")
               .arg(css(c.inputLabel), css(c.inputLabelFocused), css(c.errorDark))
               .arg(Metrics::TextSize::body)
               .arg(Metrics::TextSize::caption);
}
