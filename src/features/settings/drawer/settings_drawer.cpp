/*
 * Builds the settings sheet at the right edge: a header, a rail of sections and one pane at a
 * time. showSettingsDrawer() finds a route host, pushes a new SettingsDrawer and waits until it
 * closes. A tap on a rail row runs select(), which marks the row, builds the section's pane and
 * retires the one before, so widget state in a pane does not survive a change of section. The
 * header's buttons have no action of their own; the drawer connects them to lock() and quit(),
 * which must cope with the drawer going away while they run.
 */
#include "features/settings/drawer/settings_drawer.h"

#include "core/reusable_widget/close_guard.h"
#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/plain_label.h"
#include "core/state/provider.h"
#include "core/state/widget_binding.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/window/route_host.h"
#include "core/window/window_control_provider.h"
#include "features/auth/model/session_provider.h"
#include "features/lock/model/lock_controller.h"
#include "features/pos/order/model/cart.h"
#include "features/settings/drawer/about_pane.h"
#include "features/settings/drawer/account_pane.h"
#include "features/settings/drawer/appearance_pane.h"
#include "features/settings/drawer/pane_parts.h"
#include "features/settings/drawer/printing_pane.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The header follows this one field of the session.
const Provider<QString> drawerRestaurantNameProvider =
    Provider<QString>([](Ref& ref) {
        // Without a session the name is empty, which the header takes as the sign to hide its
        // second line.
        const std::optional<PosSession>& session = ref.watch(sessionProvider);
        return session ? session->restaurantName : QString();
    }).named("drawerRestaurantNameProvider");

} // namespace

// The order here is the order of the rail. A section missing from this list gets no row, even if
// it has a label, an icon and a pane.
QList<SettingsSection> settingsSections() {
    return {SettingsSection::printing, SettingsSection::account, SettingsSection::appearance,
            SettingsSection::about};
}

QString settingsSectionLabel(SettingsSection section) {
    switch (section) {
    case SettingsSection::printing:
        return QStringLiteral("Printing");
    case SettingsSection::account:
        return QStringLiteral("Account");
    case SettingsSection::appearance:
        return QStringLiteral("Appearance");
    case SettingsSection::about:
        return QStringLiteral("About this app");
    }
    // Reached just by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new section is not handled; the two functions below follow the same pattern.
    return QString();
}

// The names are glyph names of the icon font: they draw as a symbol only with AppFonts::icons, as
// in SettingsNavRow::paintEvent.
QString settingsSectionIcon(SettingsSection section) {
    switch (section) {
    case SettingsSection::printing:
        return QStringLiteral("print");
    case SettingsSection::account:
        return QStringLiteral("manage_accounts");
    case SettingsSection::appearance:
        return QStringLiteral("palette");
    case SettingsSection::about:
        return QStringLiteral("info_outline");
    }
    return QString();
}

// A short name for use in object names, kept apart from the label so that rewording the label does
// not change them: "About this app" has the key "about" and its row is "settingsNav_about".
QString settingsSectionKey(SettingsSection section) {
    switch (section) {
    case SettingsSection::printing:
        return QStringLiteral("printing");
    case SettingsSection::account:
        return QStringLiteral("account");
    case SettingsSection::appearance:
        return QStringLiteral("appearance");
    case SettingsSection::about:
        return QStringLiteral("about");
    }
    return QString();
}

// --------------------------------------------------------------------------------------- SettingsNavRow

SettingsNavRow::SettingsNavRow(SettingsSection section, QWidget* parent)
    : ChoiceButton(QStringLiteral("settingsNav_") + settingsSectionKey(section),
                   settingsSectionLabel(section), parent),
      m_section(section) {}

QSize SettingsNavRow::sizeHint() const {
    // The 24 are the rail's left and right margins, 12 each, so a row fills the rail exactly.
    return {SettingsDrawer::kRailWidth - 24, 44};
}

void SettingsNavRow::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn half a pixel inside the widget, so a one pixel outline falls on whole pixels and is
    // not cut at the edge: a height of 44 gives an area from 0.5 to 43.5.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isSelected() || isHovered()) {
        QPainterPath shape;
        shape.addRoundedRect(area, Metrics::Radius::control, Metrics::Radius::control);
        // Selected wins over hovered, so the pointer does not change the look of the current
        // section.
        p.fillPath(shape, isSelected() ? colors.surfaceAlt : colors.hover);
    }
    if (hasKeyboardFocus())
        paintFocusRing(p, area, Metrics::Radius::control);
    const QColor ink = isSelected() ? colors.textPrimary : colors.textSecondary;
    p.setPen(ink);
    p.setFont(AppFonts::icons(Metrics::IconSize::body));
    p.drawText(QRect(14, 0, 20, height()), Qt::AlignCenter, settingsSectionIcon(m_section));
    p.setFont(AppFonts::text(Metrics::TextSize::body, isSelected() ? QFont::Bold : QFont::Medium));
    // 14 to the icon, 20 for the icon's box and 12 of gap put the text at 46. The box above uses
    // the same 14 and 20, so the numbers must change together; the 8 below is the margin on the
    // right.
    const int x = 14 + 20 + 12;
    p.drawText(QRect(x, 0, width() - x - 8, height()), Qt::AlignVCenter | Qt::AlignLeft,
               settingsSectionLabel(m_section));
}

// --------------------------------------------------------------------------------------- SettingsHeader

SettingsHeader::SettingsHeader(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(28, 16, 24, 16);
    row->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new PlainLabel(QStringLiteral("settingsTitle"), QStringLiteral("Settings"),
                                     AppFonts::text(Metrics::TextSize::headline, QFont::Bold),
                                     &AppColorsTheme::textPrimary, this));
    m_restaurant =
        new PlainLabel(QStringLiteral("settingsRestaurant"), QString(),
                       AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textSecondary, this);
    titles->addWidget(m_restaurant);
    row->addLayout(titles);
    row->addStretch(1);
    // Neither this button nor the next is given an action here. SettingsDrawer connects both,
    // since locking and quitting concern the whole sheet.
    m_lock = new settings_pane::TonalButton(QStringLiteral("lock"), QStringLiteral("Lock"), this);
    m_lock->setObjectName(QStringLiteral("settingsLock"));
    row->addWidget(m_lock, 0, Qt::AlignVCenter);
    m_exit = new settings_pane::TonalButton(QStringLiteral("power_settings_new"),
                                            QStringLiteral("Exit application"), this);
    m_exit->setObjectName(QStringLiteral("settingsExit"));
    row->addWidget(m_exit, 0, Qt::AlignVCenter);

    // Placed after m_restaurant is created, because the callback writes to that label.
    watch(container, this, drawerRestaurantNameProvider, [this](const QString& name) {
        m_restaurant->setText(name);
        // No empty second line under the title.
        m_restaurant->setVisible(!name.isEmpty());
    });
}

void SettingsHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), AppColorsContext::colors(this).surface);
}

// --------------------------------------------------------------------------------------- SettingsDrawer

SettingsDrawer::SettingsDrawer(ProviderContainer& container, SettingsSection section, QWidget* parent)
    : QWidget(parent), m_container(container), m_section(section) {
    setObjectName(QStringLiteral("settingsDrawer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new SettingsHeader(container, this);
    column->addWidget(m_header);
    column->addWidget(new Divider(Qt::Horizontal, this));

    m_body = new QHBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    auto* rail = new QWidget(this);
    rail->setObjectName(QStringLiteral("settingsRail"));
    rail->setFixedWidth(kRailWidth);
    auto* rows = new QVBoxLayout(rail);
    rows->setContentsMargins(12, 16, 12, 16);
    rows->setSpacing(4);
    for (SettingsSection each : settingsSections()) {
        auto* row = new SettingsNavRow(each, rail);
        // The section is captured by value: the loop variable is gone long before a tap.
        row->setOnTap([this, each] { select(each); });
        rows->addWidget(row);
        m_rows << row;
    }
    rows->addStretch(1);
    m_body->addWidget(rail);
    m_body->addWidget(new Divider(Qt::Vertical, this));
    // The stretch gives the body the height that the header and the divider leave.
    column->addLayout(m_body, 1);

    connect(m_header->lockButton(), &QAbstractButton::clicked, this, [this] { lock(); });
    connect(m_header->exitButton(), &QAbstractButton::clicked, this,
            [this] { runDetached(quit(), QStringLiteral("settings drawer: exit")); });

    // Last, because it needs the finished rows and the body layout. It marks the first row and
    // adds the first pane.
    select(section);
}

// Gives null for a section that has no row in the rail.
SettingsNavRow* SettingsDrawer::navRow(SettingsSection section) const {
    for (SettingsNavRow* row : m_rows)
        if (row->section() == section)
            return row;
    return nullptr;
}

// Does not test for the section already shown: tapping it again builds a fresh pane, and what was
// held in the old one's widgets is lost.
void SettingsDrawer::select(SettingsSection section) {
    m_section = section;
    for (SettingsNavRow* row : std::as_const(m_rows))
        row->setSelected(row->section() == section);
    // Built while the old pane is still in the layout, so that it can take over that place in a
    // single step.
    QWidget* next = makePane(section);
    if (m_pane) {
        delete m_body->replaceWidget(m_pane, next); // the old pane's layout item is ours to delete
        // Later: the tap that chose the section may come from inside the old pane.
        m_pane->hide();
        m_pane->deleteLater();
    } else {
        // The first selection has no pane to replace and adds its own after the rail and the
        // divider.
        m_body->addWidget(next, 1);
    }
    m_pane = next;
    // The pane is the one stretching item in the row, so it gets the width left over by the fixed
    // rail. Set here for both branches.
    m_body->setStretchFactor(m_pane, 1);
}

QWidget* SettingsDrawer::makePane(SettingsSection section) {
    switch (section) {
    case SettingsSection::account:
        return new AccountPane(m_container, this);
    case SettingsSection::appearance:
        return new AppearancePane(m_container, this);
    case SettingsSection::about:
        return new AboutPane(m_container, this);
    case SettingsSection::printing:
        break;
    }
    // Printing ends up here through its break, and so would a value outside the enumerators. The
    // result is therefore never null, which select() relies on.
    return new PrintingPane(m_container, this);
}

QSize SettingsDrawer::sizeHint() const {
    const QWidget* area = parentWidget();
    // Takes a share of the parent's width and its full height. Without a parent, 1200 by 800
    // stands in for it, so the hint is usable before the drawer is placed.
    const int width = area ? area->width() : 1200;
    return QSize(int(width * kWidthShare), area ? area->height() : 800);
}

void SettingsDrawer::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter p(this);
    p.fillRect(rect(), colors.background);
    // The rail's column, on the surface colour, under the header and its divider.
    const QWidget* rail = findChild<QWidget*>(QStringLiteral("settingsRail"));
    // The rail is a direct child, so its geometry is already in the drawer's coordinates. Painted
    // after the background, which would otherwise cover it.
    if (rail)
        p.fillRect(rail->geometry(), colors.surface);
}

void SettingsDrawer::lock() {
    // Taken as a local reference before the dismissal, which may end the drawer's life; after it
    // no member is read.
    ProviderContainer& container = m_container;
    // The drawer goes first; after an unlock it is gone.
    if (Route* route = Route::of(this))
        route->dismiss();
    container.notifier(lockProvider).lock();
}

// Asks before closing the app. After the wait it works with locals alone, so it needs no guard for
// the drawer.
QCoro::Task<> SettingsDrawer::quit() {
    const ContainerHandle container = m_container.handle();
    // Counted before asking, since the question is told how many units are in the cart.
    const int units = container->read(cartProvider).count();
    QCoro::Task<std::optional<bool>> asking = confirmQuit(this, units);
    const std::optional<bool> answer = co_await std::move(asking);
    // A question closed without an answer comes back empty and counts as no. A container that has
    // gone also ends it here, as the window is read from it next.
    if (!answer.value_or(false) || !container)
        co_return;
    // The cashier asked to close: that holds even if the drawer has gone meanwhile.
    const QPointer<WindowControl> window = container->read(windowControlProvider);
    // The QPointer turns null when the window object is destroyed. There is then no window to
    // close, so the event loop is ended directly.
    if (window)
        quitApp(*window);
    else
        QCoreApplication::exit(0);
}

// ------------------------------------------------------------------------------------ showSettingsDrawer

QCoro::Task<> showSettingsDrawer(QWidget* context, ProviderContainer& container) {
    // Prefers the host around the given widget and falls back to the shared instance, which also
    // covers a null context.
    RouteHost* host = context ? RouteHost::enclosing(context) : nullptr;
    if (!host)
        host = RouteHost::instance();
    // With no host there is nowhere to show the sheet, so the call ends at once as if it had been
    // closed.
    if (!host)
        co_return;

    RouteSpec spec;
    spec.placement = RoutePlacement::rightEdge;
    spec.barrierColor = QColor(0, 0, 0, 102); // black at 40 %
    spec.barrierLabel = QStringLiteral("Settings");
    spec.opener = context;
    spec.name = QStringLiteral("settingsDrawer");
    spec.transitionMs = SettingsDrawer::kSlideMs;
    // Each opening is a new sheet, so it always starts on Account.
    QCoro::Task<std::optional<bool>> closing =
        host->push<bool>(std::move(spec), new SettingsDrawer(container, SettingsSection::account));
    // Ends when the sheet closes, so a caller can wait for that. The result is ignored because the
    // drawer has no answer to give.
    co_await std::move(closing);
}
