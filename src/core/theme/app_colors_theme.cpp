/*
 * Builds the light and dark colour sets and derives others from them by override, by blending and
 * by tinting. The two base sets are function statics, made on first use and handed out as const
 * references, while each derived set is a fresh copy. lerp() and darkTintedBy() walk the roles()
 * table through member pointers, so a role must have a row there to be blended or tinted.
 * copyWith() names its roles one by one and needs its own line for each colour that may be
 * overridden.
 */
#include "core/theme/app_colors_theme.h"

#include "core/theme/hsl.h"

#include <cmath>

namespace {

// fromRgba() keeps the alpha byte, which the QColor constructor taking a QRgb ignores.
QColor argb(QRgb value) {
    return QColor::fromRgba(value);
}

// Rounds to the nearest step and clamps, so a t outside 0 to 1 cannot leave the byte range. From
// 245 to 16, t = 0.5 gives 130.5 and so 131; t = 1.2 gives about -30 and so 0.
int mixChannel(int from, int to, double t) {
    return std::clamp(int(std::round(from + (to - from) * t)), 0, 255);
}

// Blends the plain, not premultiplied, channels, alpha included: an alpha of 221 going to 255 is
// 238 halfway.
QColor mix(const QColor& from, const QColor& to, double t) {
    const QRgb a = from.rgba();
    const QRgb b = to.rgba();
    return QColor::fromRgb(mixChannel(qRed(a), qRed(b), t), mixChannel(qGreen(a), qGreen(b), t),
                           mixChannel(qBlue(a), qBlue(b), t), mixChannel(qAlpha(a), qAlpha(b), t));
}

// An empty optional means the role keeps its colour, so an override cannot clear one.
void replace(QColor& role, const std::optional<QColor>& with) {
    if (with)
        role = *with;
}

} // namespace

// The rows that end in true are the same roles that copyWith() accepts overrides for; keep the two
// in step.
const std::array<AppColorsTheme::Role, AppColorsTheme::kRoleCount>& AppColorsTheme::roles() {
    using T = AppColorsTheme;
    // std::array takes fewer rows than kRoleCount without complaint and fills the rest with
    // default entries, which hold no usable member. A new role therefore needs its row and the
    // count changed together.
    static const std::array<Role, kRoleCount> table = {{
        {"primary", &T::primary, false, true},
        {"onPrimary", &T::onPrimary, false, true},
        {"background", &T::background, true, true},
        {"surface", &T::surface, true, true},
        {"surfaceAlt", &T::surfaceAlt, true, true},
        {"surfaceMuted", &T::surfaceMuted, true, true},
        {"hover", &T::hover, true, true},
        {"textPrimary", &T::textPrimary, true, true},
        {"textSecondary", &T::textSecondary, true, true},
        {"textTertiary", &T::textTertiary, true, true},
        {"textHint", &T::textHint, true, true},
        {"textDisabled", &T::textDisabled, true, true},
        {"border", &T::border, true, true},
        {"borderLight", &T::borderLight, true, true},
        {"borderFocused", &T::borderFocused, true, true},
        {"divider", &T::divider, true, true},
        {"inputBorder", &T::inputBorder, true, true},
        {"inputBorderFocused", &T::inputBorderFocused, false, true},
        {"inputBorderError", &T::inputBorderError, false, false},
        {"inputBorderErrorFocused", &T::inputBorderErrorFocused, false, false},
        {"inputBorderDisabled", &T::inputBorderDisabled, true, true},
        {"inputHint", &T::inputHint, true, true},
        {"inputLabel", &T::inputLabel, true, true},
        {"inputLabelFocused", &T::inputLabelFocused, false, true},
        {"inputFill", &T::inputFill, true, true},
        {"error", &T::error, false, false},
        {"errorLight", &T::errorLight, false, false},
        {"errorDark", &T::errorDark, false, false},
        {"success", &T::success, false, false},
        {"successLight", &T::successLight, false, false},
        {"successDark", &T::successDark, false, false},
        {"warning", &T::warning, false, false},
        {"warningDark", &T::warningDark, false, false},
        {"info", &T::info, false, false},
        {"iconDefault", &T::iconDefault, true, true},
        {"iconSecondary", &T::iconSecondary, true, true},
        {"chipBackground", &T::chipBackground, true, true},
    }};
    return table;
}

// textPrimary is the one colour here that is not opaque: black at alpha 221 of 255, about 87
// percent, so its final shade depends on what it is drawn over.
const AppColorsTheme& AppColorsTheme::light() {
    static const AppColorsTheme set{
        .primary = argb(0xFF14746F),
        .onPrimary = argb(0xFFFFFFFF),
        .background = argb(0xFFFFFFFF),
        .surface = argb(0xFFFFFFFF),
        .surfaceAlt = argb(0xFFF5F5F5),
        .surfaceMuted = argb(0xFFFAFAFA),
        .hover = argb(0xFFF0F0F0),
        .textPrimary = argb(0xDD000000),
        .textSecondary = argb(0xFF616161),
        .textTertiary = argb(0xFF757575),
        .textHint = argb(0xFFBDBDBD),
        .textDisabled = argb(0xFF9E9E9E),
        .border = argb(0xFFE0E0E0),
        .borderLight = argb(0xFFEEEEEE),
        .borderFocused = argb(0xFF616161),
        .divider = argb(0xFFEEEEEE),
        .inputBorder = argb(0xFFE0E0E0),
        .inputBorderFocused = argb(0xFF14746F),
        .inputBorderError = argb(0xFFEF5350),
        .inputBorderErrorFocused = argb(0xFFE53935),
        .inputBorderDisabled = argb(0xFFEEEEEE),
        .inputHint = argb(0xFFBDBDBD),
        .inputLabel = argb(0xFF757575),
        .inputLabelFocused = argb(0xFF14746F),
        .inputFill = argb(0xFFF5F5F5),
        .error = argb(0xFFD32F2F), // dark enough for text on white (4.98:1)
        .errorLight = argb(0xFFEF5350),
        .errorDark = argb(0xFFE53935),
        .success = argb(0xFF4CAF50),
        .successLight = argb(0xFFE8F5E9),
        .successDark = argb(0xFF388E3C),
        .warning = argb(0xFFFF9800),
        .warningDark = argb(0xFFF57C00),
        .info = argb(0xFF2196F3),
        .iconDefault = argb(0xFFBDBDBD),
        .iconSecondary = argb(0xFF757575),
        .chipBackground = argb(0xFFF0F0F0),
    };
    return set;
}

// The focused input border and label share the lifted brand colour with primary. It comes from a
// function, so it is ready whenever this set is first built, whatever the order of static
// initialisation.
const AppColorsTheme& AppColorsTheme::dark() {
    static const AppColorsTheme set{
        .primary = kBrandPrimaryDark(),
        .onPrimary = argb(0xFFFFFFFF),
        .background = argb(0xFF040908),
        .surface = argb(0xFF091110),
        .surfaceAlt = argb(0xFF101A18),
        .surfaceMuted = argb(0xFF060C0B),
        .hover = argb(0xFF16221F),
        .textPrimary = argb(0xFFEBF1EF),
        .textSecondary = argb(0xFFB1BBB9),
        .textTertiary = argb(0xFF86918F),
        .textHint = argb(0xFF6A7573),
        .textDisabled = argb(0xFF5D6866),
        .border = argb(0xFF1D2B28),
        .borderLight = argb(0xFF141F1D),
        .borderFocused = argb(0xFFB1BBB9),
        .divider = argb(0xFF141F1D),
        .inputBorder = argb(0xFF1D2B28),
        .inputBorderFocused = kBrandPrimaryDark(),
        .inputBorderError = argb(0xFFEF5350),
        .inputBorderErrorFocused = argb(0xFFE57373),
        .inputBorderDisabled = argb(0xFF141F1D),
        .inputHint = argb(0xFF6A7573),
        .inputLabel = argb(0xFF86918F),
        .inputLabelFocused = kBrandPrimaryDark(),
        .inputFill = argb(0xFF0C1413),
        .error = argb(0xFFEF5350),
        .errorLight = argb(0xFFE57373),
        .errorDark = argb(0xFFEF9A9A),
        .success = argb(0xFF66BB6A),
        .successLight = argb(0xFF0F2416),
        .successDark = argb(0xFF81C784),
        .warning = argb(0xFFFFB74D),
        .warningDark = argb(0xFFFFA726),
        .info = argb(0xFF64B5F6),
        .iconDefault = argb(0xFF6A7573),
        .iconSecondary = argb(0xFF86918F),
        .chipBackground = argb(0xFF16221F),
    };
    return set;
}

// The error, success, warning and info roles and the two error borders are not replaced here: they
// carry over from this set.
AppColorsTheme AppColorsTheme::copyWith(const Overrides& with) const {
    AppColorsTheme next = *this;
    replace(next.primary, with.primary);
    replace(next.onPrimary, with.onPrimary);
    replace(next.background, with.background);
    replace(next.surface, with.surface);
    replace(next.surfaceAlt, with.surfaceAlt);
    replace(next.surfaceMuted, with.surfaceMuted);
    replace(next.hover, with.hover);
    replace(next.textPrimary, with.textPrimary);
    replace(next.textSecondary, with.textSecondary);
    replace(next.textTertiary, with.textTertiary);
    replace(next.textHint, with.textHint);
    replace(next.textDisabled, with.textDisabled);
    replace(next.border, with.border);
    replace(next.borderLight, with.borderLight);
    replace(next.borderFocused, with.borderFocused);
    replace(next.divider, with.divider);
    replace(next.inputBorder, with.inputBorder);
    replace(next.inputBorderFocused, with.inputBorderFocused);
    replace(next.inputBorderDisabled, with.inputBorderDisabled);
    replace(next.inputHint, with.inputHint);
    replace(next.inputLabel, with.inputLabel);
    replace(next.inputLabelFocused, with.inputLabelFocused);
    replace(next.inputFill, with.inputFill);
    replace(next.iconDefault, with.iconDefault);
    replace(next.iconSecondary, with.iconSecondary);
    replace(next.chipBackground, with.chipBackground);
    return next;
}

// At t = 0 the result has this set's colours and at t = 1 the other's. Without another set there
// is nothing to blend with, and an unchanged copy comes back.
AppColorsTheme AppColorsTheme::lerp(const AppColorsTheme* other, double t) const {
    if (!other)
        return *this;
    AppColorsTheme next = *this;
    for (const Role& role : roles())
        next.*role.member = mix(this->*role.member, other->*role.member, t);
    return next;
}

// Starts from the light set's primary and makes it brighter and a little duller for dark grounds.
// Red 20, green 116 and blue 111 have a lightness of about 0.27 and a saturation of about 0.71,
// which become 0.39 and 0.66; the hue stays.
QColor liftForDark() {
    Hsl hsl = toHsl(argb(0xFF14746F));
    hsl.lightness = std::clamp(hsl.lightness + 0.12, 0.0, 1.0);
    hsl.saturation = std::clamp(hsl.saturation - 0.05, 0.0, 1.0);
    return fromHsl(hsl);
}

const QColor& kBrandPrimaryDark() {
    static const QColor color = liftForDark();
    return color;
}

AppColorsTheme darkTintedBy(const QColor& seed) {
    const Hsl seedHsl = toHsl(seed);
    // The hue of a near-grey is mostly rounding noise, so a seed below 0.08 saturation gives none.
    // Red 120, green 128, blue 125 has 8 / 248, about 0.03, and counts as grey.
    const std::optional<double> tintHue =
        seedHsl.saturation >= 0.08 ? std::optional<double>(seedHsl.hue) : std::nullopt;

    // A copy, so the shared dark set stays as it is.
    AppColorsTheme tinted = AppColorsTheme::dark();
    for (const AppColorsTheme::Role& role : AppColorsTheme::roles()) {
        if (!role.tinted)
            continue;
        QColor& color = tinted.*role.member;
        Hsl hsl = toHsl(color);
        // A colour this close to grey would look the same at any hue.
        if (hsl.saturation < 0.01)
            continue;
        // Only the hue changes, so each role keeps its lightness and the contrast between surfaces
        // roughly holds. surfaceAlt, 16, 26, 24, becomes 26, 16, 16 under a pure red seed. A grey
        // seed takes the saturation away instead, which gives 21, 21, 21.
        if (tintHue)
            hsl.hue = *tintHue;
        else
            hsl.saturation = 0;
        color = fromHsl(hsl);
    }
    return tinted;
}
