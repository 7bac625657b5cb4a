/*
 * Builds the fixed table of colour schemes once and answers every lookup from it. An entry starts
 * from the shared light set and from a dark set tinted by its accent, with a few roles replaced in
 * each. The lookups hand out references and pointers into that table, which is a constant static,
 * so callers neither own nor copy what they get. A stored id passes through colorSchemeById, where
 * an unknown one falls back to the first entry, and resolvedScheme then swaps a dark-only result
 * in light mode.
 */
#include "core/theme/color_schemes.h"

namespace {

// Values are written alpha first, so the leading 0xFF means opaque; fromRgba keeps that byte,
// which the plain QColor constructor from a QRgb ignores.
QColor schemeArgb(QRgb value) {
    return QColor::fromRgba(value);
}

// Near-black ink for what is drawn on a dark set's accent. It is filled in during static
// initialisation, so the table has to be built after that, not from another file's static
// initialiser.
const QColor kDefaultDarkOnPrimary = schemeArgb(0xFF16161A);

// Schemes 1 to 12: the light default and a dark set tinted by the dark accent, each carrying its accent.
// Without darkOnPrimary the dark set keeps the white it inherits.
AppColorScheme _scheme(const QColor& darkAccent, const QString& tagline, const QString& id,
                       const QString& label, const QColor& lightAccent,
                       std::optional<QColor> darkOnPrimary = std::nullopt) {
    AppColorScheme scheme;
    scheme.id = id;
    scheme.label = label;
    scheme.tagline = tagline;
    scheme.lightSwatch = lightAccent;
    scheme.darkSwatch = darkAccent;
    // The accent goes to the focused border and label of inputs as well as to primary; left out, a
    // focused field would keep the default's accent.
    scheme.light = AppColorsTheme::light().copyWith(
        {.primary = lightAccent, .inputBorderFocused = lightAccent, .inputLabelFocused = lightAccent});
    // The tint comes first and the overrides second, so the accent roles end up exactly as given,
    // whatever the tinting did to them.
    scheme.dark = darkTintedBy(darkAccent)
                      .copyWith({.primary = darkAccent,
                                 .onPrimary = darkOnPrimary,
                                 .inputBorderFocused = darkAccent,
                                 .inputLabelFocused = darkAccent});
    return scheme;
}

// Built apart from _scheme because it also replaces the three text greys and the focused border,
// for which _scheme takes no parameters.
AppColorScheme plainScheme() {
    const QColor lightAccent = schemeArgb(0xFF3F3F46);
    const QColor darkAccent = schemeArgb(0xFFD4D4D4);
    AppColorScheme scheme;
    scheme.id = QStringLiteral("plain");
    scheme.label = QStringLiteral("Default");
    scheme.tagline = QStringLiteral("No colour, easy on the eyes");
    scheme.lightSwatch = lightAccent;
    scheme.darkSwatch = darkAccent;
    // Still filled in although the scheme is dark-only: colorsFor returns this set to a caller
    // that asks it for light without going through resolvedScheme.
    scheme.light = AppColorsTheme::light().copyWith(
        {.primary = lightAccent, .inputBorderFocused = lightAccent, .inputLabelFocused = lightAccent});
    scheme.dark = darkTintedBy(darkAccent)
                      .copyWith({
                          .primary = darkAccent,
                          .onPrimary = kDefaultDarkOnPrimary,
                          .textPrimary = schemeArgb(0xFFD8D8D8),
                          .textSecondary = schemeArgb(0xFFA6A6A6),
                          .textTertiary = schemeArgb(0xFF7E7E7E),
                          .borderFocused = schemeArgb(0xFFA6A6A6),
                          .inputBorderFocused = darkAccent,
                          .inputLabelFocused = darkAccent,
                      });
    scheme.darkOnly = true;
    return scheme;
}

// The order is a contract: it is the order on display, and the first entry is the fallback for
// unknown ids. The ids are stored in a setting, so renaming one sends a saved choice to that
// fallback.
std::vector<AppColorScheme> buildSchemes() {
    const QColor ink = kDefaultDarkOnPrimary;
    std::vector<AppColorScheme> schemes;
    schemes.reserve(13);
    schemes.push_back(_scheme(kBrandPrimaryDark(), QStringLiteral("Calm & classic"), QStringLiteral("teal"),
                              QStringLiteral("Teal"), schemeArgb(0xFF14746F), ink));
    schemes.push_back(_scheme(schemeArgb(0xFF34D399), QStringLiteral("Fresh & natural"),
                              QStringLiteral("emerald"), QStringLiteral("Emerald"), schemeArgb(0xFF16A34A),
                              ink));
    schemes.push_back(_scheme(schemeArgb(0xFFA3E635), QStringLiteral("Zesty & energetic"),
                              QStringLiteral("lime"), QStringLiteral("Lime"), schemeArgb(0xFF65A30D), ink));
    schemes.push_back(_scheme(schemeArgb(0xFFFBBF24), QStringLiteral("Warm & golden"),
                              QStringLiteral("amber"), QStringLiteral("Amber"), schemeArgb(0xFFD97706), ink));
    // No ink is passed here or for blue, so these two keep white on their dark accent.
    schemes.push_back(_scheme(schemeArgb(0xFFF43F5E), QStringLiteral("Bold & appetizing"),
                              QStringLiteral("rose"), QStringLiteral("Rose"), schemeArgb(0xFFE11D48)));
    schemes.push_back(_scheme(schemeArgb(0xFFF472B6), QStringLiteral("Playful & bright"),
                              QStringLiteral("pink"), QStringLiteral("Pink"), schemeArgb(0xFFEC4899), ink));
    schemes.push_back(_scheme(schemeArgb(0xFFE879F9), QStringLiteral("Vivid & electric"),
                              QStringLiteral("magenta"), QStringLiteral("Magenta"), schemeArgb(0xFFC026D3),
                              ink));
    schemes.push_back(_scheme(schemeArgb(0xFFA78BFA), QStringLiteral("Creative & premium"),
                              QStringLiteral("violet"), QStringLiteral("Violet"), schemeArgb(0xFF7C3AED),
                              ink));
    schemes.push_back(_scheme(schemeArgb(0xFF3B82F6), QStringLiteral("Clean & trustworthy"),
                              QStringLiteral("blue"), QStringLiteral("Blue"), schemeArgb(0xFF2563EB)));
    schemes.push_back(_scheme(schemeArgb(0xFF22D3EE), QStringLiteral("Cool & crisp"), QStringLiteral("cyan"),
                              QStringLiteral("Cyan"), schemeArgb(0xFF0891B2), ink));
    schemes.push_back(_scheme(schemeArgb(0xFF94A3B8), QStringLiteral("Muted & neutral"),
                              QStringLiteral("slate"), QStringLiteral("Slate"), schemeArgb(0xFF475569), ink));
    schemes.push_back(_scheme(schemeArgb(0xFFE2E8F0), QStringLiteral("Quiet & minimal"),
                              QStringLiteral("graphite"), QStringLiteral("Graphite"), schemeArgb(0xFF1E293B),
                              ink));
    schemes.push_back(plainScheme());
    return schemes;
}

} // namespace

QString brightnessName(Brightness brightness) {
    return brightness == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// The first call builds the table, and C++ makes that initialisation happen once even with several
// threads. The vector is not resized afterwards, so pointers to its elements stay valid.
const std::vector<AppColorScheme>& kColorSchemes() {
    static const std::vector<AppColorScheme> schemes = buildSchemes();
    return schemes;
}

// A linear scan in which the first match wins, so a duplicate id would hide the later entry. The
// fallback needs a table that is not empty.
const AppColorScheme& colorSchemeById(const QString& id) {
    const std::vector<AppColorScheme>& schemes = kColorSchemes();
    for (const AppColorScheme& scheme : schemes) {
        if (scheme.id == id)
            return scheme;
    }
    return schemes.front();
}

// For example, "plain" gives graphite in light and itself in dark, while an unknown id gives teal
// in both. The caller's stored id is untouched, so going back to dark brings "plain" back.
const AppColorScheme& resolvedScheme(const QString& id, Brightness brightness) {
    const AppColorScheme& scheme = colorSchemeById(id);
    if (scheme.darkOnly && brightness == Brightness::light)
        return colorSchemeById(QStringLiteral("graphite"));
    return scheme;
}

std::vector<const AppColorScheme*> colorSchemesFor(Brightness brightness) {
    std::vector<const AppColorScheme*> offered;
    for (const AppColorScheme& scheme : kColorSchemes()) {
        if (brightness == Brightness::light && scheme.darkOnly)
            continue;
        offered.push_back(&scheme);
    }
    return offered;
}
