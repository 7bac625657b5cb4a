/*
 * Shows the saved accounts in a side panel, narrows them by a search and hands the tapped one back
 * to whoever opened the panel. The provider feeds setAccounts(), which keeps the full list and
 * decides whether the search row is there; rebuildList() then derives m_shown and the rows from
 * that list and the search text. A tap reaches choose(), which finishes the route, and the
 * coroutine waiting in showAccountPicker() resumes with the account.
 */
#include "features/auth/account_picker.h"

#include "core/reusable_widget/account_row.h"
#include "core/reusable_widget/divider.h"
#include "core/reusable_widget/picker_parts.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/scroll_hints.h"
#include "core/reusable_widget/side_panel.h"
#include "core/state/widget_binding.h"
#include "core/theme/app_colors_theme.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/window/route_host.h"
#include "features/settings/accounts/saved_accounts_notifier.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSlideMs = 220;
constexpr qreal kWidthShare = 0.42;
constexpr int kMinWidth = 360;
constexpr int kMaxWidth = 520;
constexpr int kRowGap = 6;

// One saved account; a tap chooses it.
AccountRow* accountRow(const SavedAccount& account, QWidget* parent) {
    auto* row = new AccountRow(QStringLiteral("accountRow"), {}, parent);
    row->setProperty("username", account.username);
    row->setInitials(account.initials());
    // The user name stands in for a missing name, and is the second line only where it adds
    // something: name "Ana" with user name "ana" shows both, while two equal texts show one.
    const bool named = !account.name.isEmpty();
    row->setTitle(named ? account.name : account.username);
    if (named && account.name != account.username)
        row->setSubtitle(account.username);
    return row;
}

} // namespace

QList<SavedAccount> accountsMatching(const QList<SavedAccount>& accounts, const QString& search) {
    // The needle and both fields are lowercased before they are compared, so " AN " finds
    // "Joanna". A needle of spaces trims to nothing and shows the full list.
    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty())
        return accounts;
    QList<SavedAccount> shown;
    for (const SavedAccount& account : accounts) {
        if (account.name.toLower().contains(needle) || account.username.toLower().contains(needle))
            shown << account;
    }
    return shown;
}

// Builds the panel from top to bottom and subscribes to the accounts last, because setAccounts()
// touches the subtitle, the search row, the empty message and the list area.
AccountPicker::AccountPicker(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("accountPicker"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 0);
    layout->setSpacing(16);

    const PickerHeader header =
        pickerHeader(this, QStringLiteral("account"), QStringLiteral("Who is on?"), true);
    m_title = header.title;
    m_subtitle = header.subtitle;
    layout->addLayout(header.row);

    m_searchRow = new QWidget(this);
    m_searchRow->setObjectName(QStringLiteral("accountSearchRow"));
    auto* searchLayout = new QHBoxLayout(m_searchRow);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    searchLayout->setSpacing(6);
    m_searchIcon =
        new PlainLabel(QStringLiteral("accountSearchIcon"), QStringLiteral("search"),
                       AppFonts::icons(Metrics::IconSize::body), &AppColorsTheme::iconSecondary, m_searchRow);
    searchLayout->addWidget(m_searchIcon);
    m_search = new QLineEdit(m_searchRow);
    m_search->setObjectName(QStringLiteral("accountSearch"));
    m_search->setPlaceholderText(QStringLiteral("Find your name"));
    m_search->setFont(AppFonts::text(Metrics::TextSize::body));
    m_search->setMinimumHeight(40);
    m_search->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    searchLayout->addWidget(m_search, 1);
    m_clear = pickerIconButton(QStringLiteral("accountClear"), QStringLiteral("close"),
                               QStringLiteral("Clear"), m_searchRow);
    m_clear->setFocusPolicy(Qt::NoFocus); // Tab goes from the search straight to the names
    m_clear->hide();
    searchLayout->addWidget(m_clear);
    // Clearing the field emits textChanged, so the handler below hides this button and rebuilds
    // the list; here only the focus has to be put back.
    connect(m_clear, &QToolButton::clicked, m_search, [this] {
        m_search->clear();
        m_search->setFocus(Qt::OtherFocusReason);
    });
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_clear->setVisible(!text.isEmpty());
        rebuildList();
    });
    layout->addWidget(m_searchRow);

    m_divider = new Divider(Qt::Horizontal, this);
    m_divider->setObjectName(QStringLiteral("accountDivider"));
    layout->addWidget(m_divider);

    m_empty = new PlainLabel(QStringLiteral("accountEmpty"), QStringLiteral("No name here matches."),
                             AppFonts::text(Metrics::TextSize::body), &AppColorsTheme::textTertiary, this);
    m_empty->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_empty, 1);

    const PickerList list = pickerList(QStringLiteral("account"), kRowGap, nullptr);
    QScrollArea* scroll = list.area;
    scroll->setFocusPolicy(Qt::NoFocus); // the rows take the keyboard, not the list around them
    m_body = list.body;
    m_rows = list.rows;
    m_rows->setContentsMargins(0, 0, 0, 24);
    m_listArea = new ScrollHints(scroll, ScrollHints::kDefaultStep, this);
    layout->addWidget(m_listArea, 1);

    watch(container, this, savedAccountsProvider, [this](const AsyncValue<QList<SavedAccount>>& value) {
        // A failed load, or one without a value yet, counts as an empty list, so the panel then
        // shows its empty message rather than rows.
        const QList<SavedAccount>* list = value.hasError() ? nullptr : value.valueOrNull();
        setAccounts(list ? *list : QList<SavedAccount>());
    });

    // The route puts the keyboard here when it opens.
    if (!m_searchRow->isHidden())
        m_search->setFocus(Qt::OtherFocusReason);
}

// Called for every value of the provider, also while the panel is open, so a search in progress is
// applied again to the new list.
void AccountPicker::setAccounts(const QList<SavedAccount>& accounts) {
    m_accounts = accounts;
    const qsizetype count = accounts.size();
    m_subtitle->setText(count == 1 ? QStringLiteral("One account on this till.")
                                   : QString::number(count) + QStringLiteral(" accounts on this till."));
    // Seven accounts bring the search row up, six take it away.
    const bool searchable = count >= kSearchFrom;
    m_searchRow->setVisible(searchable);
    // When the search row goes, its text must go too. clear() emits textChanged, which rebuilds
    // the list, so calling rebuildList() as well would do the work twice.
    if (!searchable && !m_search->text().isEmpty())
        m_search->clear(); // rebuilds
    else
        rebuildList();
}

void AccountPicker::rebuildList() {
    // isHidden() tells whether the row itself was hidden. isVisible() would also be false before
    // the panel is first shown, and the search would then be ignored.
    m_shown = accountsMatching(m_accounts, m_searchRow->isHidden() ? QString() : m_search->text());
    clearPickerRows(m_rows);
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        auto* row = accountRow(m_shown[i], m_body);
        // The account is captured by value, because m_shown is replaced at the next rebuild and a
        // reference or an index into it would no longer fit.
        connect(row, &QAbstractButton::clicked, this, [this, account = m_shown[i]] { choose(account); });
        m_rows->insertWidget(int(i), row);
        row->show(); // at once, so that a Tab right after typing reaches it
    }
    // The message and the list area swap places: both have stretch 1 in the layout, and one of
    // them is hidden at a time.
    m_empty->setVisible(m_shown.isEmpty());
    m_listArea->setVisible(!m_shown.isEmpty());
}

// The type given to finish() matches the one showAccountPicker() pushes the route with. Outside a
// route a tap does nothing.
void AccountPicker::choose(const SavedAccount& account) {
    if (Route* route = Route::of(this))
        route->finish<SavedAccount>(account);
}

// Takes 42 % of the parent's width, held between 360 and 520: a parent 1000 wide gives 420, one of
// 800 gives 360 instead of 336, and one of 1920 gives 520. Without a parent, window() is this
// widget itself, the available width counts as 0 and the result is 360.
QSize AccountPicker::sizeHint() const {
    const QWidget* area = parentWidget() ? parentWidget() : window();
    const int available = area && area != this ? area->width() : 0;
    const int wanted = std::clamp(int(std::lround(available * kWidthShare)), kMinWidth, kMaxWidth);
    return {wanted, QWidget::sizeHint().height()};
}

void AccountPicker::paintEvent(QPaintEvent*) {
    const auto& colors = AppColorsContext::colors(this);
    QPainter painter(this);
    painter.fillRect(rect(), colors.surface);
}

QCoro::Task<std::optional<SavedAccount>> showAccountPicker(QWidget* context, ProviderContainer& container) {
    RouteHost* host = side_panel_detail::hostFor(context);
    // Without a host there is nowhere to open the panel, and the caller gets the same answer as
    // for a panel closed without a choice.
    if (!host)
        co_return std::nullopt;
    RouteSpec spec;
    spec.placement = RoutePlacement::rightEdge;
    spec.dismissOnBarrierTap = false;
    spec.opener = context;
    spec.barrierLabel = QStringLiteral("Close");
    spec.name = QStringLiteral("accountPickerRoute");
    spec.transitionMs = kSlideMs;
    co_return co_await host->push<SavedAccount>(std::move(spec), new AccountPicker(container));
}
