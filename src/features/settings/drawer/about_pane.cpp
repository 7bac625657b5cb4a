/*
 * Shows a two-column table of facts, most of them plain labels, and paints the connection's rating
 * by hand. The pane builds its rows first, then watches the session and the server ping, whose
 * callbacks write into the value widgets it kept. A new ping goes through setPing, which stores it
 * and asks for a repaint; the word, icon and colours are worked out from the stored measurement.
 * Each value widget also carries its row's label as a property, which is how a fact is looked up
 * later.
 */
#include "features/settings/drawer/about_pane.h"

#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/tool_tip_delay.h"
#include "core/state/provider.h"
#include "core/state/widget_binding.h"
#include "core/support/build_info.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/theme/theme_color.h"
#include "features/auth/model/session_provider.h"
#include "features/update/update_status_line.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kLabelWidth = 100;
const QString kNone = QStringLiteral("-");

struct PingLook {
    QString icon;
    ThemeColor iconColor;
};

// Pairs a rating with the icon font's glyph name and a colour named by theme member. The colour is
// resolved only when painting, so the same look works under whichever theme is current then.
PingLook lookOf(PingRating rating) {
    switch (rating) {
    case PingRating::notAnswering:
        return {QStringLiteral("signal_cellular_off"), &AppColorsTheme::error};
    case PingRating::excellent:
    case PingRating::good:
        return {QStringLiteral("signal_cellular_alt"), &AppColorsTheme::success};
    case PingRating::fair:
        return {QStringLiteral("signal_cellular_alt_2_bar"), &AppColorsTheme::warning};
    case PingRating::slow:
        return {QStringLiteral("signal_cellular_alt_1_bar"), &AppColorsTheme::error};
    }
    // Reached only by a value the switch has no case for: no glyph is drawn.
    return {QString(), &AppColorsTheme::textPrimary};
}

} // namespace

// -------------------------------------------------------------------------------------------- PingValue

PingValue::PingValue(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pingValue"));
    setMinimumHeight(24);
    setToolTipDelay(this, 400);
    // Going through setPing gives the accessible name its "Checking..." text from the start.
    setPing(std::nullopt);
}

void PingValue::setPing(const std::optional<ServerPing>& ping) {
    m_ping = ping;
    if (!ping) {
        m_icon.clear();
        setToolTip(QString());
    } else {
        m_icon = lookOf(pingRating(ping->ms)).icon;
        // A negative time stands for a server that did not answer, so it must not be shown as
        // milliseconds.
        setToolTip(ping->ms < 0 ? QStringLiteral("No answer from the server")
                                : QString::number(ping->ms) + QStringLiteral(" ms"));
    }
    setAccessibleName(word());
    // The size hint depends on the word, so the layout has to ask again when the rating changes.
    updateGeometry();
    update();
}

QString PingValue::word() const {
    return m_ping ? pingRatingWord(pingRating(m_ping->ms)) : QStringLiteral("Checking...");
}

QSize PingValue::sizeHint() const {
    const int text =
        QFontMetrics(AppFonts::text(Metrics::TextSize::body, QFont::Bold)).horizontalAdvance(word());
    // The 26 is the icon's 20 pixels plus a gap of 6 and must match the offsets in paintEvent.
    // Without a measurement no icon is drawn, so no room is kept for it.
    return {(m_ping ? 26 : 0) + text + 4, 24};
}

void PingValue::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter p(this);
    if (!m_ping) {
        p.setFont(AppFonts::text(Metrics::TextSize::body));
        p.setPen(colors.textTertiary);
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, word());
        return;
    }
    const PingRating rating = pingRating(m_ping->ms);
    const PingLook look = lookOf(rating);
    p.setFont(AppFonts::icons(Metrics::IconSize::body));
    p.setPen(look.iconColor.resolve(colors));
    p.drawText(QRect(0, 0, 20, height()), Qt::AlignCenter, look.icon);
    p.setFont(AppFonts::text(Metrics::TextSize::body, QFont::Bold));
    // Only a missing answer turns the word red; a slow connection has a red icon but keeps the
    // normal text colour.
    p.setPen(rating == PingRating::notAnswering ? colors.error : colors.textPrimary);
    p.drawText(QRect(26, 0, width() - 26, height()), Qt::AlignVCenter | Qt::AlignLeft, word());
}

// -------------------------------------------------------------------------------------------- AboutPane

AboutPane::AboutPane(ProviderContainer& container, QWidget* parent)
    : settings_pane::Pane(QStringLiteral("aboutPane"), parent) {
    using namespace settings_pane;
    body()->addWidget(paneTitle(QStringLiteral("This machine")));

    auto* facts = new QWidget;
    facts->setObjectName(QStringLiteral("aboutFacts"));
    auto* grid = new QGridLayout(facts);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(14);
    grid->setColumnMinimumWidth(0, kLabelWidth);
    grid->setColumnStretch(1, 1);
    int row = 0;
    auto addFact = [&](const QString& label, QWidget* value) {
        auto* name =
            new PlainLabel(QStringLiteral("factLabel"), label, AppFonts::text(Metrics::TextSize::caption),
                           &AppColorsTheme::textTertiary, facts);
        name->setFixedWidth(kLabelWidth);
        // fact() finds the value by this property. It is set on the value and not on the name
        // beside it, otherwise the search could return the label itself.
        value->setProperty("factLabel", label);
        grid->addWidget(name, row, 0, Qt::AlignVCenter);
        grid->addWidget(value, row, 1, Qt::AlignVCenter);
        ++row;
    };
    auto textValue = [&](const QString& text) {
        return new PlainLabel(QStringLiteral("factValue"), text,
                              AppFonts::text(Metrics::TextSize::body, QFont::DemiBold),
                              &AppColorsTheme::textPrimary, facts);
    };
    addFact(QStringLiteral("Version"),
            textValue(QStringLiteral("Kelvane POS ") + QLatin1String(kAppVersion)));
    addFact(QStringLiteral("Updates"), new UpdateStatusLine(container, facts));
    // Created empty and filled by the session watch below, which is why the rows have to exist
    // before the watches are set up.
    m_outlet = textValue(QString());
    addFact(QStringLiteral("Outlet"), m_outlet);
    m_ping = new PingValue(facts);
    addFact(QStringLiteral("Connection"), m_ping);
    m_currency = textValue(QString());
    addFact(QStringLiteral("Currency"), m_currency);
    body()->addWidget(new Card(facts));
    finish();

    // Without a session both facts show "-"; a session with an empty currency shows "-" for the
    // currency only.
    watch(container, this, sessionProvider, [this](const std::optional<PosSession>& session) {
        m_outlet->setText(session ? session->restaurantName : kNone);
        m_currency->setText(session && !session->currency.isEmpty() ? session->currency : kNone);
    });
    // Watching is what runs the meter: it stops when this pane goes.
    watch(container, this, serverPingProvider,
          [this](const std::optional<ServerPing>& ping) { m_ping->setPing(ping); });
}

// Walks all widgets below the pane and reads the first match according to its type. The three
// casts cover the kinds of value the constructor adds; a new kind needs its own branch here, or
// its fact comes back empty.
QString AboutPane::fact(const QString& label) const {
    for (QWidget* value : findChildren<QWidget*>()) {
        if (value->property("factLabel").toString() != label)
            continue;
        if (auto* text = qobject_cast<QLabel*>(value))
            return text->text();
        if (auto* ping = qobject_cast<PingValue*>(value))
            return ping->word();
        if (auto* updates = qobject_cast<UpdateStatusLine*>(value))
            return updates->statusText();
    }
    return QString();
}
