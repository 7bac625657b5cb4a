/*
 * Shows the session, the idle-lock delay and the saved cashiers by watching providers, and turns
 * taps into detached tasks that change what those providers hold. A tap does not mark its own
 * result: the setting or the account list changes first, and the watchers redraw the segments and
 * rows from it. Adding a cashier and switching to one both go through the account drawer. Signing
 * out asks first, then wipes the stored session, closes the route, empties the cart and ends the
 * session, in that order, and checks after each wait that the pane still exists.
 */
#include "features/settings/drawer/account_pane.h"

#include "core/reusable_widget/confirm_action.h"
#include "core/reusable_widget/initials_square.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/text_cut.h"
#include "core/state/provider.h"
#include "core/state/widget_binding.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/window/route_host.h"
#include "features/auth/model/auth_service.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/order/model/cart.h"
#include "features/settings/accounts/saved_accounts_notifier.h"
#include "features/settings/app_settings/app_settings_notifier.h"
#include "features/settings/drawer/account_drawer.h"
#include "features/settings/model/cashier_switch.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The picker follows this one setting.
const Provider<int> paneLockAfterProvider = Provider<int>([](Ref& ref) {
                                                // Narrows the settings to the lock delay in minutes,
                                                // the one value that decides which segment is
                                                // marked.
                                                return ref.watch(appSettingsProvider).lockAfterMinutes;
                                            }).named("paneLockAfterProvider");

// Leaves room for the 40 px initials square with the row's 8 px margins above and below: 40 + 16 =
// 56.
constexpr int kRowHeight = 60;

// Fills first and strokes the border on top, so the fill does not cover the line. Qt::NoPen as the
// border leaves just the fill. The painter keeps the border pen afterwards, so callers set their
// own pen before they draw text.
void roundedFace(QPainter& p, const QRectF& area, qreal radius, const QColor& fill, const QPen& border) {
    QPainterPath shape;
    shape.addRoundedRect(area, radius, radius);
    p.fillPath(shape, fill);
    p.setPen(border);
    p.drawPath(shape);
}

// The sign-out question; a tap outside counts as no.
QCoro::Task<bool> confirmSignOut(QWidget* context, QString name, bool hasLines) {
    // Without a route host there is nowhere to ask. That counts as no, so nobody is signed out
    // unasked.
    RouteHost* host = context ? RouteHost::enclosing(context) : nullptr;
    if (!host)
        co_return false;
    // An empty name gives "Sign out?", a name such as Ana gives "Sign out Ana?". The second text
    // warns about the bill only when there are lines to lose.
    auto* card = new QuestionCard(name.isEmpty() ? QStringLiteral("Sign out?")
                                                 : QStringLiteral("Sign out ") + name + QStringLiteral("?"),
                                  hasLines ? QStringLiteral("The items on screen will be cleared.")
                                           : QStringLiteral("The app goes back to the sign-in screen."),
                                  420);
    DialogButton* keep = card->addButton(QStringLiteral("Keep working"), QStringLiteral("signOutKeep"),
                                         DialogButtonStyle::outlined);
    DialogButton* leave = card->addButton(QStringLiteral("Sign out"), QStringLiteral("signOutConfirm"),
                                          DialogButtonStyle::danger);
    // Focus starts on the harmless answer, so a stray key press does not sign anyone out.
    keep->setFocus();
    // Each button finishes the route the card sits in with its own answer, and the co_await below
    // resumes with it.
    QObject::connect(keep, &QAbstractButton::clicked, card, [card] { Route::of(card)->finish<bool>(false); });
    QObject::connect(leave, &QAbstractButton::clicked, card, [card] { Route::of(card)->finish<bool>(true); });
    RouteSpec spec;
    spec.placement = RoutePlacement::centre;
    spec.opener = context;
    spec.name = QStringLiteral("signOutQuestion");
    const std::optional<bool> answer = co_await host->push<bool>(std::move(spec), card);
    co_return answer.value_or(false);
}

} // namespace

// Each value becomes one segment, in this order, and is also the number handed to setLockAfter. A
// change here therefore changes both the bar and what can be stored from it.
QList<int> lockAfterChoices() {
    return {0, 1, 2, 5, 10, 15, 30};
}

QString lockAfterLabel(int minutes) {
    return minutes == 0 ? QStringLiteral("Never") : QString::number(minutes) + QStringLiteral(" min");
}

// ------------------------------------------------------------------------------------- LockAfterSegment

LockAfterSegment::LockAfterSegment(int minutes, QWidget* parent)
    : ChoiceButton(QStringLiteral("lockAfter_") + QString::number(minutes), lockAfterLabel(minutes), parent),
      m_minutes(minutes) {}

QSize LockAfterSegment::sizeHint() const {
    return {70, 40};
}

// Selection wins over hover, and a segment with neither gets no face, so the bar shows through.
// The face is inset 3 px on each side, while the label is centred in the full rectangle.
void LockAfterSegment::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(3, 3, -3, -3);
    if (isSelected())
        roundedFace(p, area, Metrics::Radius::small, colors.surface, QPen(colors.borderLight, 1));
    else if (isHovered())
        roundedFace(p, area, Metrics::Radius::small, colors.hover, Qt::NoPen);
    if (hasKeyboardFocus())
        paintFocusRing(p, area, Metrics::Radius::small);
    p.setFont(AppFonts::text(Metrics::TextSize::small, isSelected() ? QFont::Bold : QFont::Medium));
    p.setPen(isSelected() ? colors.textPrimary : colors.textSecondary);
    p.drawText(rect(), Qt::AlignCenter, lockAfterLabel(m_minutes));
}

// ------------------------------------------------------------------------------------------- SavedAccountRow

SavedAccountRow::SavedAccountRow(const SavedAccount& account, QWidget* parent)
    : PaintedButton(parent), m_account(account) {
    setObjectName(QStringLiteral("accountRow_") + account.username);
    setAccessibleName(account.name);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    auto* square = new InitialsSquare(40, this);
    square->setInitials(account.initials());
    // Lets a press on the square fall through to the row, whose tap opens the drawer.
    square->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(square);
    row->addStretch(1); // the name is painted, cut to the room left
    // The text is a glyph name for the icon font, so the tooltip and the accessible name have to
    // carry the words.
    auto* forget = new QPushButton(QStringLiteral("person_remove"), this);
    forget->setObjectName(QStringLiteral("forgetAccount"));
    forget->setToolTip(QStringLiteral("Forget this cashier"));
    forget->setAccessibleName(QStringLiteral("Forget this cashier"));
    forget->setFont(AppFonts::icons(Metrics::IconSize::body));
    forget->setFlat(true);
    // The glyph needs the whole square; the standard button's padding would cut it.
    forget->setStyleSheet(
        QStringLiteral("QPushButton { padding: 0px; border: none; background: transparent; }"));
    forget->setFixedSize(36, 36);
    forget->setCursor(Qt::PointingHandCursor);
    // Clicking the button does not take the focus, and Tab passes over it, so the keyboard moves
    // from row to row.
    forget->setFocusPolicy(Qt::NoFocus);
    row->addWidget(forget);
    row->addSpacing(28); // the chevron
    m_forget = forget;
}

QSize SavedAccountRow::sizeHint() const {
    return {360, kRowHeight};
}

void SavedAccountRow::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the 1 px border falls inside the widget and is not clipped
    // at its edge.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    roundedFace(p, area, Metrics::Radius::card, isHovered() ? colors.hover : colors.surface,
                QPen(colors.borderLight, 1));
    if (hasKeyboardFocus())
        paintFocusRing(p, area, Metrics::Radius::card);
    const QFont font = AppFonts::text(Metrics::TextSize::body, QFont::Bold);
    // These sums mirror the constructor's layout and must change with it. The left is margin 12,
    // square 40 and gap 12, so 64; the right gives up margin 12, chevron strip 28, button 36 and
    // gap 12, so 88. A row 360 wide leaves the name 272 - 64 = 208 px.
    const int left = 12 + 40 + 12;
    const int right = width() - 12 - 28 - 36 - 12;
    p.setFont(font);
    p.setPen(colors.textPrimary);
    // On a very narrow row right falls below left, and the clamp keeps the text width at 0 instead
    // of negative.
    p.drawText(QRect(left, 0, std::max(0, right - left), height()), Qt::AlignVCenter | Qt::AlignLeft,
               TextCut::elidedLine(m_account.name, QFontMetrics(font), std::max(0, right - left)));
    p.setFont(AppFonts::icons(Metrics::TextSize::icon));
    p.setPen(colors.textTertiary);
    // The 24 px chevron sits against the right margin, inside the 28 px strip the layout keeps
    // free for it.
    p.drawText(QRect(width() - 12 - 24, 0, 24, height()), Qt::AlignCenter, QStringLiteral("chevron_right"));
}

// ------------------------------------------------------------------------------------------ AccountPane

AccountPane::AccountPane(ProviderContainer& container, QWidget* parent)
    : settings_pane::Pane(QStringLiteral("accountPane"), parent), m_container(container) {
    using namespace settings_pane;
    QVBoxLayout* blocks = body();

    blocks->addWidget(paneTitle(QStringLiteral("Signed in")));
    auto* who = new QWidget;
    auto* whoRow = new QHBoxLayout(who);
    whoRow->setContentsMargins(0, 0, 0, 0);
    whoRow->setSpacing(14);
    auto* tile = new InitialsSquare(44, who); // no initials: the person glyph
    whoRow->addWidget(tile);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    // Both labels start empty; showCashier fills them from the session.
    m_name = new PlainLabel(QStringLiteral("accountName"), QString(),
                            AppFonts::text(Metrics::TextSize::large, QFont::Bold),
                            &AppColorsTheme::textPrimary, who);
    m_role = new PlainLabel(QStringLiteral("accountRole"), QString(),
                            AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textSecondary, who);
    names->addWidget(m_name);
    names->addWidget(m_role);
    whoRow->addLayout(names, 1);
    blocks->addWidget(new Card(who));

    blocks->addWidget(
        paneTitle(QStringLiteral("Lock the till"),
                  QStringLiteral("Ask for the PIN after nobody has touched it for a while. Nothing "
                                 "is signed out: the drawer, the printers and the bill on screen all "
                                 "stay.")));
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("lockAfterPicker"));
    auto* segments = new QHBoxLayout(bar);
    segments->setContentsMargins(4, 4, 4, 4);
    segments->setSpacing(0);
    for (int minutes : lockAfterChoices()) {
        auto* segment = new LockAfterSegment(minutes, bar);
        // The tap only stores the value. The mark moves when paneLockAfterProvider reports the new
        // setting.
        segment->setOnTap([this, minutes] {
            runDetached(m_container.notifier(appSettingsProvider).setLockAfter(minutes),
                        QStringLiteral("settings: lock after"));
        });
        segments->addWidget(segment, 1);
        m_segments << segment;
    }
    blocks->addWidget(new Card(bar, 0));

    blocks->addWidget(paneTitle(QStringLiteral("Switch cashier")));
    // Only the holder is made here. showAccounts fills its layout and refills it whenever the
    // session or the saved list changes.
    m_accounts = new QWidget;
    m_accounts->setObjectName(QStringLiteral("otherAccounts"));
    m_accountList = new QVBoxLayout(m_accounts);
    m_accountList->setContentsMargins(0, 0, 0, 0);
    m_accountList->setSpacing(8);
    blocks->addWidget(m_accounts);
    auto* add = new TonalButton(QStringLiteral("person_add"), QStringLiteral("Add a cashier"));
    add->setObjectName(QStringLiteral("addCashier"));
    // No account is passed, so the drawer opens in add mode and asks for a user name as well as
    // the PIN.
    add->setOnTap(
        [this] { runDetached(showAccountDrawer(this, m_container), QStringLiteral("add a cashier")); });
    blocks->addWidget(add, 0, Qt::AlignLeft);

    auto* leaving = new QWidget;
    auto* leaveRow = new QHBoxLayout(leaving);
    leaveRow->setContentsMargins(0, 8, 0, 0);
    leaveRow->addWidget(
        paneTitle(QStringLiteral("Sign out"), QStringLiteral("For a handover, switch cashier.")), 1);
    auto* signOutButton = new TonalButton(QStringLiteral("logout"), QStringLiteral("Sign out"), leaving);
    signOutButton->setObjectName(QStringLiteral("signOut"));
    signOutButton->setFilled(&AppColorsTheme::error, QColor(Qt::white));
    signOutButton->setOnTap([this] { runDetached(signOut(), QStringLiteral("sign out")); });
    leaveRow->addWidget(signOutButton, 0, Qt::AlignVCenter);
    blocks->addWidget(leaving);
    finish();

    // The watchers are registered after the widgets they write to exist. A new session also
    // redraws the account list, because the cashier who is signed in is left out of it.
    watch(container, this, sessionProvider, [this](const std::optional<PosSession>& session) {
        showCashier(session);
        showAccounts();
    });
    watch(container, this, savedAccountsProvider,
          [this](const AsyncValue<QList<SavedAccount>>&) { showAccounts(); });
    watch(container, this, paneLockAfterProvider, [this](int minutes) {
        // A stored value off the list marks no segment.
        for (LockAfterSegment* segment : std::as_const(m_segments))
            segment->setSelected(segment->minutes() == minutes);
    });
}

// Looks at direct children only, which is where showAccounts puts the rows. A row it has taken out
// stays a child until its deferred deletion runs, so straight after a refresh the result still
// holds the old rows as well.
QList<SavedAccountRow*> AccountPane::accountRows() const {
    return m_accounts->findChildren<SavedAccountRow*>(QString(), Qt::FindDirectChildrenOnly);
}

// Without a session the name is blank and the role text is made from an empty role.
void AccountPane::showCashier(const std::optional<PosSession>& session) {
    m_name->setText(session ? session->name : QString());
    m_role->setText(accountRoleText(session ? session->roleKind : std::nullopt));
}

void AccountPane::showAccounts() {
    const std::optional<PosSession>& session = m_container.read(sessionProvider);
    // Without a session this is empty, so each saved cashier who has a user name is listed.
    const QString current = session ? session->username : QString();
    // While loading or after a failure the list counts as empty.
    const AsyncValue<QList<SavedAccount>>& saved = m_container.read(savedAccountsProvider);
    QList<SavedAccount> others;
    // The error is checked first, so a value held alongside an error is not shown either.
    if (const QList<SavedAccount>* accounts = saved.hasError() ? nullptr : saved.valueOrNull())
        for (const SavedAccount& account : *accounts)
            if (account.username != current)
                others << account;

    // Later: a tap on a row or its forget button may be what changed the list.
    while (QLayoutItem* item = m_accountList->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, and until then the old widget would stay visible
            // among the new rows.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands the layout item to the caller. Deleting it does not delete the widget it
        // wrapped, which is why the two are released separately.
        delete item;
    }
    // The note goes into the same layout as the rows, so the next refresh clears it the same way.
    if (others.isEmpty()) {
        m_accountList->addWidget(
            new settings_pane::Note(QStringLiteral("No other cashiers yet."),
                                    QStringLiteral("Add one and their name is saved. Never "
                                                   "their PIN."),
                                    QString(), {}, m_accounts));
        return;
    }
    for (const SavedAccount& account : others) {
        auto* row = new SavedAccountRow(account, m_accounts);
        // The account is captured by copy, since the list it comes from is a local that is gone by
        // the time of the tap.
        row->setOnTap([this, account] {
            runDetached(showAccountDrawer(this, m_container, account), QStringLiteral("switch cashier"));
        });
        // Taken as its own copy, so the click handler does not depend on the row, which the
        // refresh it causes will remove.
        const QString username = account.username.trimmed();
        connect(row->forgetButton(), &QAbstractButton::clicked, this, [this, username] {
            runDetached(m_container.notifier(savedAccountsProvider).forget(username),
                        QStringLiteral("forget a cashier"));
        });
        m_accountList->addWidget(row);
    }
}

QCoro::Task<> AccountPane::signOut() {
    // One sign-out at a time: the flag is set before the question and cleared only on a no, so a
    // second tap during the question or the wipe does nothing.
    if (m_signingOut)
        co_return;
    // The pane can be destroyed during either wait. The guard tells whether it is still there, and
    // the handle reaches the container without going through a member of the pane.
    LiveGuard self(this);
    const ContainerHandle container = m_container.handle();
    const std::optional<PosSession>& session = container->read(sessionProvider);
    // The name and the line check are taken before the first wait, so the question does not hold
    // on to references into the providers.
    const QString name = session ? session->name : QString();
    const bool hasLines = !container->read(cartProvider).lines.isEmpty();
    m_signingOut = true;
    QCoro::Task<bool> asking = confirmSignOut(this, name, hasLines);
    const bool yes = co_await std::move(asking);
    // Nothing of the pane may be touched after the wait until this check has passed, not even the
    // flag.
    if (!self)
        co_return;
    if (!yes) {
        m_signingOut = false;
        co_return;
    }
    // The stored session goes before any screen changes, and the bill before the session holder.
    const std::shared_ptr<AuthService> auth = container->read(authServiceProvider);
    QCoro::Task<void> wiping = auth->signOut();
    co_await std::move(wiping);
    // The wipe was a second wait, so the pane is checked again, and the container with it, before
    // either is used.
    if (!self || !container)
        co_return;
    // Dismissing the route may take the pane with it, so from here on only the local handle is
    // used and no member.
    if (Route* route = Route::of(self.get()))
        route->dismiss();
    container->notifier(cartProvider).clear();
    endSession(*container);
}
