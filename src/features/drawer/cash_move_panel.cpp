/*
 * Puts up the panel that moves cash into or out of the drawer outside a sale, and the party picker
 * it opens on top. Key presses, head taps and a picked party change the panel's state, and the
 * display, the Save button, the heads list and the party field are redrawn from that state rather
 * than patched piece by piece. Heads and parties come from providers, whose changes redraw the
 * lists too. Save copies what was entered, runs the drawer action and closes the panel on success.
 * The picker hands its choice back through the route it was opened on, so the panel simply awaits
 * it.
 */
#include "features/drawer/cash_move_panel.h"

#include "core/api/server_refusal.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/plain_label.h"
#include "core/state/provider.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/metrics.h"
#include "core/utils/money.h"
#include "core/window/route_host.h"
#include "features/checkout/amount_keypad.h"
#include "features/checkout/checkout_parts.h"
#include "features/checkout/model/amount_entry.h"
#include "features/drawer/drawer_parts.h"
#include "features/drawer/model/drawer_access.h"
#include "features/drawer/model/drawer_actions.h"
#include "features/drawer/model/drawer_rules.h"
#include "features/drawer/run_drawer_action.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

using namespace drawer_parts;

namespace {

constexpr int kCashMoveSlideMs = 220;
constexpr int kTileHeight = 76;
constexpr int kTileGap = 10;
// Compared with the width left inside the picker's side margins, not with the full width of the
// panel.
constexpr int kTwoColumnsFrom = 720;

// Builds one tappable row for a head. Selection is fixed at build time through the look, the bold
// name and the tick, so a changed choice needs new tiles, which showHeads makes.
TapRow* headTile(const FinanceAccount& head, bool selected, std::function<void()> onTap) {
    auto* tile = new TapRow;
    tile->setObjectName(QStringLiteral("head_") + head.id);
    tile->setAccessibleName(head.name);
    if (selected)
        tile->setLook(&AppColorsTheme::surfaceAlt, &AppColorsTheme::border, 1.5);
    auto* row = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(
        new PlainLabel(QStringLiteral("headName"), head.name,
                       AppFonts::text(Metrics::TextSize::body, selected ? QFont::Bold : QFont::DemiBold),
                       &AppColorsTheme::textPrimary, tile));
    // The group may be absent or present but empty; both leave the name alone on the tile instead
    // of adding a blank second line.
    if (head.group && !head.group->isEmpty())
        names->addWidget(new PlainLabel(QStringLiteral("headGroup"), *head.group,
                                        AppFonts::text(Metrics::TextSize::caption),
                                        &AppColorsTheme::textTertiary, tile));
    row->addLayout(names, 1);
    if (selected)
        row->addWidget(new PlainLabel(QStringLiteral("headCheck"), QStringLiteral("check"),
                                      AppFonts::icons(Metrics::IconSize::body), &AppColorsTheme::success,
                                      tile));
    tile->column()->addLayout(row);
    tile->passTaps();
    tile->setOnTap(std::move(onTap));
    return tile;
}

} // namespace

// ---- the cash move panel ----

CashMovePanel::CashMovePanel(ProviderContainer& container, bool cashIn, QWidget* parent)
    : QWidget(parent), m_container(container), m_in(cashIn) {
    // Everything refresh() touches (m_display, m_save, m_pickFirst and m_partyHolder) has to exist
    // before the call that ends this constructor, because refresh() uses those pointers unchecked.
    // m_in is set once here and picks the wording, the colours and, in _save, the direction of the
    // move.
    setObjectName(QStringLiteral("cashMovePanel"));
    Header top =
        header(QStringLiteral("cashMove"), m_in ? QStringLiteral("south_west") : QStringLiteral("north_east"),
               m_in ? QStringLiteral("Cash in") : QStringLiteral("Cash out"),
               m_in ? QStringLiteral("Money into the drawer that is not a sale.")
                    : QStringLiteral("Money out of the drawer that is not change."),
               this, m_in ? ThemeColor(&AppColorsTheme::success) : ThemeColor(&AppColorsTheme::error));
    QHBoxLayout* body = panelBody(this, top);
    auto* left = new QVBoxLayout;
    left->setSpacing(8);
    left->addWidget(new PlainLabel(
        QString(), m_in ? QStringLiteral("WHAT IS IT FOR?") : QStringLiteral("WHAT IS IT BEING SPENT ON?"),
        Metrics::font(Metrics::Text::caption), &AppColorsTheme::textTertiary, this));
    // Empty holder that showHeads fills and refills, so the list can be replaced without
    // disturbing the captions and fields around it. It takes the column's spare height, while the
    // party field and the note keep theirs.
    m_headsHolder = new QVBoxLayout;
    m_headsHolder->setContentsMargins(0, 0, 0, 0);
    left->addLayout(m_headsHolder, 1);
    left->addSpacing(6);
    left->addWidget(new PlainLabel(
        QString(), m_in ? QStringLiteral("RECEIVED FROM (OPTIONAL)") : QStringLiteral("PAID TO (OPTIONAL)"),
        Metrics::font(Metrics::Text::caption), &AppColorsTheme::textTertiary, this));
    m_partyHolder = new QVBoxLayout;
    m_partyHolder->setContentsMargins(0, 0, 0, 0);
    left->addLayout(m_partyHolder);
    left->addSpacing(6);
    left->addWidget(new PlainLabel(QString(), QStringLiteral("NOTE"), Metrics::font(Metrics::Text::caption),
                                   &AppColorsTheme::textTertiary, this));
    m_note = new QPlainTextEdit(this);
    m_note->setObjectName(QStringLiteral("cashMoveNote"));
    m_note->setPlaceholderText(m_in ? QStringLiteral("Who it came from, if it matters")
                                    : QStringLiteral("Who it went to, if it matters"));
    // Room for two lines of text plus 22 pixels for the frame and margins: with a line spacing of
    // 18 the box is 58 high.
    m_note->setFixedHeight(m_note->fontMetrics().lineSpacing() * 2 + 22);
    // Tab moves on to the next field; a plain text edit would otherwise put a tab character into
    // the note.
    m_note->setTabChangesFocus(true);
    left->addWidget(m_note);
    body->addLayout(left, 1);

    AmountSide side =
        amountSide(QStringLiteral("cashMoveDisplay"),
                   m_in ? ThemeColor(&AppColorsTheme::success) : ThemeColor(&AppColorsTheme::error), this);
    m_display = side.display;
    // The keypad only reports keys; _key turns each into a new typed text, so the display never
    // holds state of its own.
    addKeypadAndSave(
        side, [this](const QString& key) { _key(key); },
        m_in ? QStringLiteral("Add to drawer") : QStringLiteral("Take out of drawer"),
        QStringLiteral("cashMoveSave"));
    m_save = side.save;
    // _save is a coroutine, so it is handed to runDetached instead of being awaited in the slot.
    connect(m_save, &QPushButton::clicked, this,
            [this] { runDetached(_save(), QStringLiteral("cash move")); });
    m_pickFirst = new PlainLabel(
        QStringLiteral("pickHeadFirst"), QStringLiteral("Pick what it is for first."),
        AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary, side.widget);
    m_pickFirst->setAlignment(Qt::AlignCenter);
    // The button stays where it is once a head is picked.
    QSizePolicy keepPlace = m_pickFirst->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_pickFirst->setSizePolicy(keepPlace);
    side.column->addWidget(m_pickFirst);
    body->addWidget(side.widget);

    // The callback ignores its argument because showHeads reads the provider itself, which lets
    // chooseHead and chooseParty call it as well. The constructor does not fill the heads list
    // directly; refresh() below leaves that list alone.
    watch(container, this, financeAccountsProvider,
          [this](const AsyncValue<QList<FinanceAccount>>&) { showHeads(); });
    refresh();
}

// Worked out from the typed text on every call, so what is displayed, checked and sent comes from
// the same source and cannot drift apart.
double CashMovePanel::_amount() const {
    return typedAmount(m_typed);
}

// The one rule for saving: an amount above zero, a chosen head and no save already running. The
// party and the note are optional and play no part. refresh() uses it to enable the button and
// _save checks it again.
bool CashMovePanel::_ready() const {
    return isMoneyAboveZero(_amount()) && m_head && !m_saving;
}

// Replaces the typed text with what amountKey makes of the old text and the key, then redraws the
// amount and the state of Save.
void CashMovePanel::_key(const QString& key) {
    m_typed = AmountEntry::amountKey(m_typed, key);
    refresh();
}

// Two redraws are needed: showHeads moves the tick to the new head, and refresh() updates Save and
// hides the hint. m_head is set first because both read it.
void CashMovePanel::chooseHead(const FinanceAccount& head) {
    m_head = head;
    showHeads();
    refresh();
}

// Picking a party may also settle the head: salaryHeadFor is told the direction, whether a head is
// already chosen, the party and the loaded heads, and m_head changes only if it returns one. If
// the heads have no value yet it gets an empty list, so the party is still taken.
void CashMovePanel::chooseParty(const FinanceParty& party) {
    m_party = party;
    const AsyncValue<QList<FinanceAccount>>& heads = m_container.read(financeAccountsProvider);
    const QList<FinanceAccount> loaded = heads.valueOrNull() ? *heads.valueOrNull() : QList<FinanceAccount>();
    if (const std::optional<FinanceAccount> salary = salaryHeadFor(m_in, m_head.has_value(), party, loaded))
        m_head = salary;
    showHeads();
    refresh();
}

// Clears the party only. The head stays, including one that chooseParty filled in, so the heads
// list needs no redraw.
void CashMovePanel::removeParty() {
    m_party.reset();
    refresh();
}

// Joins note, head and party into the text sent with the move. It reads the live note field, so
// _save must call it before it waits for the server.
QString CashMovePanel::memo() const {
    const std::optional<QString> partyName = m_party ? std::optional<QString>(m_party->name) : std::nullopt;
    return cashMoveMemo(m_note->toPlainText(), m_head ? m_head->name : QString(), partyName);
}

// Draws the heads for the provider's current state. A settled error comes first, even if an older
// list is still held; then any list that is there; otherwise a spinner. While a reload is running
// after an error, the error text gives way to the older list or to the spinner.
void CashMovePanel::showHeads() {
    const AsyncValue<QList<FinanceAccount>>& state = m_container.read(financeAccountsProvider);
    QWidget* next = nullptr;
    if (state.hasError() && !state.isLoading()) {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(PlainLabel::wrapped(
            QStringLiteral("headsError"), ServerRefusal::from(state.error()).detail(),
            AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary, nullptr));
        column->addStretch(1);
        next = box;
    } else if (const QList<FinanceAccount>* all = state.valueOrNull()) {
        // Kept to the heads headsFor allows for this direction. An empty result gets its own
        // message, since without a head Save can never be enabled.
        const QList<FinanceAccount> heads = headsFor(m_in, *all);
        if (heads.isEmpty()) {
            auto* box = new QWidget;
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(PlainLabel::wrapped(
                QStringLiteral("noHeads"),
                QStringLiteral("No ") + (m_in ? QStringLiteral("income") : QStringLiteral("expense")) +
                    QStringLiteral(" heads are set up. Add one in Finance > Accounts."),
                AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary, nullptr));
            column->addStretch(1);
            next = box;
        } else {
            auto* list = new QWidget;
            auto* rows = new QVBoxLayout(list);
            rows->setContentsMargins(0, 0, 0, 0);
            rows->setSpacing(8);
            for (const FinanceAccount& head : heads) {
                // Matched by id, not by object, so the tick survives a reload that brings fresh
                // copies of the same heads.
                const bool selected = m_head && m_head->id == head.id;
                // The head is captured by value: the list it comes from is local to this branch
                // and is gone long before the tile is tapped.
                rows->addWidget(headTile(head, selected, [this, head] { chooseHead(head); }));
            }
            rows->addStretch(1);
            next = scrolling(list);
        }
    } else {
        next = spinnerBox(26, 2.5);
    }
    // Built again after the tap that asked for it has finished.
    swapIn(m_headsHolder, m_heads, next, 1);
}

// Brings everything except the heads list in line with the state. It runs after each key press,
// choice and save step, and builds the party field anew every time, so no pointer to the field's
// inner widgets should be kept between calls.
void CashMovePanel::refresh() {
    const QString currency = checkout_parts::currencyOf(m_container);
    m_display->setText(formatMoney(_amount(), currency));
    m_save->setEnabled(_ready());
    m_save->setBusy(m_saving);
    m_pickFirst->setVisible(!m_head);

    auto* field = new Box(&AppColorsTheme::surface, ThemeColor(&AppColorsTheme::inputBorder));
    field->setObjectName(QStringLiteral("partyField"));
    auto* row = new QHBoxLayout(field);
    row->setContentsMargins(4, 4, 8, 4);
    // The tappable part and the remove button sit side by side in the field, not one inside the
    // other, so removing a party does not also open the picker.
    auto* open = new TapRow(field);
    open->setObjectName(QStringLiteral("partyFieldOpen"));
    open->setLook(&AppColorsTheme::surface, &AppColorsTheme::surface, 0);
    auto* inner = new QHBoxLayout;
    inner->setSpacing(10);
    inner->addWidget(new PlainLabel(QString(), QStringLiteral("person"),
                                    AppFonts::icons(Metrics::IconSize::body), &AppColorsTheme::textTertiary,
                                    open));
    if (m_party) {
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        names->addWidget(new PlainLabel(QStringLiteral("partyName"), m_party->name,
                                        AppFonts::text(Metrics::TextSize::body, QFont::DemiBold),
                                        &AppColorsTheme::textPrimary, open));
        QString kind = partyKind(m_party->type);
        // A designation is added to the kind only when there is one: "Cashier" appends "  ·
        // Cashier", while an absent or empty one leaves no dangling separator.
        if (m_party->designation && !m_party->designation->isEmpty())
            kind += QStringLiteral("  ·  ") + *m_party->designation;
        names->addWidget(new PlainLabel(QStringLiteral("partyKind"), kind,
                                        AppFonts::text(Metrics::TextSize::caption),
                                        &AppColorsTheme::textTertiary, open));
        inner->addLayout(names, 1);
    } else {
        inner->addWidget(new PlainLabel(QStringLiteral("partyPlaceholder"),
                                        m_in ? QStringLiteral("Choose a customer, employee or supplier")
                                             : QStringLiteral("Choose an employee or supplier"),
                                        AppFonts::text(Metrics::TextSize::body), &AppColorsTheme::textHint,
                                        open),
                         1);
        inner->addWidget(new PlainLabel(QString(), QStringLiteral("expand_more"),
                                        AppFonts::icons(Metrics::IconSize::body),
                                        &AppColorsTheme::textTertiary, open));
    }
    open->column()->addLayout(inner);
    open->passTaps();
    open->setOnTap([this] { runDetached(pickParty(), QStringLiteral("party picker")); });
    row->addWidget(open, 1);
    if (m_party) {
        auto* remove = new QToolButton(field);
        remove->setObjectName(QStringLiteral("partyRemove"));
        remove->setToolTip(QStringLiteral("Remove"));
        remove->setAccessibleName(QStringLiteral("Remove"));
        remove->setFont(AppFonts::icons(Metrics::IconSize::medium));
        remove->setText(QStringLiteral("close"));
        remove->setAutoRaise(true);
        connect(remove, &QToolButton::clicked, this, [this] { removeParty(); });
        row->addWidget(remove);
    }
    // The remove button that calls removeParty sits inside the very field replaced here, so the
    // old field has to outlive that click, just as a tapped head tile does.
    swapIn(m_partyHolder, m_partyField, field);
}

// Opens the picker with the current party marked and waits for its result. The panel may be
// destroyed during the wait, so the guard is tested before any member is used. Closing the picker
// without a choice gives an empty result and leaves the earlier party in place.
QCoro::Task<void> CashMovePanel::pickParty() {
    const LiveGuard<CashMovePanel> self(this);
    QCoro::Task<std::optional<FinanceParty>> picking = showPartyPicker(this, m_container, m_party, m_in);
    const std::optional<FinanceParty> picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    chooseParty(*picked);
}

// Checks again, locks the form, copies the input, then waits. A second click during a save ends at
// the first test, because m_saving makes _ready() false. m_saving must be set before the first
// co_await for that to hold.
QCoro::Task<void> CashMovePanel::_save() {
    if (!_ready())
        co_return;
    const LiveGuard<CashMovePanel> self(this);
    const ContainerHandle container = m_container.handle();
    m_saving = true;
    refresh();
    // Everything the request needs is copied into locals before waiting, so the head, party,
    // amount or note can change, or the panel can go, without altering what is sent. _ready() has
    // already made sure that m_head holds a value.
    const QString headId = m_head->id;
    const QString memoText = memo();
    const std::optional<QString> partyId = m_party ? std::optional<QString>(m_party->id) : std::nullopt;
    const double amount = _amount();
    const bool in = m_in;
    const std::shared_ptr<DrawerActions> actions = container->read(drawerActionsProvider);
    // Captures values and the shared actions object, not `this`, so running the action never
    // reaches into the panel, even if it has closed meanwhile.
    DrawerAction action = [actions, in, headId, amount, memoText, partyId] {
        return in ? actions->cashIn(headId, amount, memoText, partyId)
                  : actions->cashOut(headId, amount, memoText, partyId);
    };
    QCoro::Task<bool> running = runDrawerAction(
        this, std::move(action), in ? QStringLiteral("Cash added.") : QStringLiteral("Cash taken out."));
    const bool done = co_await std::move(running);
    // Past the wait the panel may be gone; from here on every line touches its members, so this
    // test has to come first.
    if (!self)
        co_return;
    // Unlocked whether the action succeeded or not. When it reports false the panel stays open
    // with the amount, head, party and note as they were, ready for another try; only success
    // closes it.
    m_saving = false;
    refresh();
    if (done)
        closePanel(this);
}

// ---- the party picker ----

QList<std::pair<QString, QString>> PartyPicker::tabsFor(bool cashIn) {
    // Both directions offer the same three types and differ only in order. The order matters
    // beyond looks: the first entry is the tab the picker opens on when no party is chosen yet, so
    // customers for cash in and employees for cash out.
    const std::pair<QString, QString> customers{QStringLiteral("CUSTOMER"), QStringLiteral("Customers")};
    const std::pair<QString, QString> staff{QStringLiteral("STAFF"), QStringLiteral("Employees")};
    const std::pair<QString, QString> suppliers{QStringLiteral("SUPPLIER"), QStringLiteral("Suppliers")};
    if (cashIn)
        return {customers, staff, suppliers};
    return {staff, suppliers, customers};
}

// Starts on the tab of the party already chosen, so its marked tile is in the list at once;
// without one it starts on the first tab. The chosen party is used only for marking and stays
// fixed while the picker is open.
PartyPicker::PartyPicker(ProviderContainer& container, std::optional<FinanceParty> chosen, bool cashIn,
                         QWidget* parent)
    : QWidget(parent), m_container(container), m_chosen(std::move(chosen)), m_tabs(tabsFor(cashIn)) {
    setObjectName(QStringLiteral("partyPicker"));
    m_type = m_chosen ? m_chosen->type : m_tabs.first().first;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    Header top =
        header(QStringLiteral("partyPicker"), QString(),
               cashIn ? QStringLiteral("Received from") : QStringLiteral("Paid to"), QString(), this);
    top.subtitle->hide();
    column->addWidget(top.widget);
    auto* inside = new QVBoxLayout;
    inside->setContentsMargins(20, 4, 20, 20);
    inside->setSpacing(12);
    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(8);
    for (const auto& [type, text] : m_tabs) {
        auto* tab = new QPushButton(text, this);
        tab->setObjectName(QStringLiteral("partyTab_") + type);
        tab->setFixedHeight(42);
        // Clicking a tab leaves the keyboard focus in the search field, so the cashier can switch
        // type and go on typing.
        tab->setFocusPolicy(Qt::NoFocus);
        const QString tabType = type;
        connect(tab, &QPushButton::clicked, this, [this, tabType] { selectType(tabType); });
        // Kept in the same order as m_tabs; refresh() pairs buttons and types by index.
        m_tabButtons.append(tab);
        tabs->addWidget(tab, 1);
    }
    inside->addLayout(tabs);
    m_searchField = new QLineEdit(this);
    m_searchField->setObjectName(QStringLiteral("partySearch"));
    m_searchField->setPlaceholderText(QStringLiteral("Search by name or phone"));
    m_searchField->setMinimumHeight(44);
    m_searchField->setClearButtonEnabled(true);
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) { setSearch(text); });
    inside->addWidget(m_searchField);
    m_listHolder = new QVBoxLayout;
    m_listHolder->setContentsMargins(0, 0, 0, 0);
    inside->addLayout(m_listHolder, 1);
    column->addLayout(inside, 1);
    // Redraws when the parties load, fail or change, using the tab and search text in force at
    // that moment.
    watch(container, this, financePartiesProvider,
          [this](const AsyncValue<QList<FinanceParty>>&) { refresh(); });
}

// The search text is kept when the tab changes, so the same words are then looked up among the
// other type.
void PartyPicker::selectType(const QString& type) {
    m_type = type;
    refresh();
}

// Serves both typing and calls from code. When typing, the field already holds the text and is
// left alone. From code, setText emits textChanged, which calls this method again; the texts now
// match, so it stops there after one extra redraw.
void PartyPicker::setSearch(const QString& search) {
    m_search = search;
    if (m_searchField->text() != search)
        m_searchField->setText(search);
    refresh();
}

void PartyPicker::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The 40 is the 20 pixel margin on each side of the content. A width of 760 leaves 720 and
    // gives two columns; 759 leaves 719 and gives one. Rebuilding only when the count changes
    // spares the list a rebuild on every pixel of a resize. refresh() must use the same sum, or
    // the two would disagree on the count.
    const int columns = event->size().width() - 40 >= kTwoColumnsFrom ? 2 : 1;
    if (columns != m_columns)
        refresh();
}

// Redraws the tabs and the whole list from m_type, m_search, the width and the provider's state.
// The selected look is built into the tiles, so nothing is updated in place.
void PartyPicker::refresh() {
    for (qsizetype i = 0; i < m_tabButtons.size(); ++i) {
        const bool selected = m_tabs[i].first == m_type;
        m_tabButtons[i]->setFont(
            AppFonts::text(Metrics::TextSize::body, selected ? QFont::Bold : QFont::Normal));
        setButtonVariant(m_tabButtons[i], selected ? ButtonVariant::tonal : ButtonVariant::outlined);
    }
    // Stored before the tiles are laid out, as the grid positions below divide by it, and kept for
    // resizeEvent to compare with.
    m_columns = width() - 40 >= kTwoColumnsFrom ? 2 : 1;
    const AsyncValue<QList<FinanceParty>>& state = m_container.read(financePartiesProvider);
    QWidget* next = nullptr;
    // Same order as in showHeads: a settled error wins over an older list, and a running reload
    // shows the older list or the spinner.
    if (state.hasError() && !state.isLoading()) {
        PlainLabel* detail = PlainLabel::wrapped(
            QStringLiteral("partiesError"), ServerRefusal::from(state.error()).detail(),
            AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary, nullptr);
        detail->setAlignment(Qt::AlignCenter);
        next = detail;
    } else if (const QList<FinanceParty>* parties = state.valueOrNull()) {
        const QList<FinanceParty> matches = partiesMatching(*parties, m_type, m_search);
        if (matches.isEmpty()) {
            QString tabLabel;
            for (const auto& [type, text] : m_tabs)
                if (type == m_type)
                    tabLabel = text;
            // A search of spaces alone counts as no search here. With the employees tab and a
            // blank field the text starts "No employees yet"; with "ann" typed it reads: Nobody
            // matches "ann".
            const QString text = !m_search.trimmed().isEmpty()
                                     ? QStringLiteral("Nobody matches \"") + m_search + QStringLiteral("\".")
                                     : QStringLiteral("No ") + tabLabel.toLower() +
                                           QStringLiteral(" yet. Add them in Finance on the phone app.");
            PlainLabel* empty = PlainLabel::wrapped(QStringLiteral("partiesEmpty"), text,
                                                    AppFonts::text(Metrics::TextSize::caption),
                                                    &AppColorsTheme::textTertiary, nullptr);
            empty->setAlignment(Qt::AlignCenter);
            next = empty;
        } else {
            auto* grid = new QWidget;
            auto* layout = new QGridLayout(grid);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(kTileGap);
            for (qsizetype i = 0; i < matches.size(); ++i) {
                const FinanceParty& party = matches[i];
                // Compared by id, so the mark also holds when the provider has loaded new copies
                // since the party was chosen.
                const bool selected = m_chosen && m_chosen->id == party.id;
                auto* tile = new TapRow(grid);
                tile->setObjectName(QStringLiteral("party_") + party.id);
                tile->setAccessibleName(party.name);
                tile->setFixedHeight(kTileHeight);
                if (selected)
                    tile->setLook(&AppColorsTheme::surface, &AppColorsTheme::textPrimary, 2);
                auto* row = new QHBoxLayout;
                row->setSpacing(12);
                auto* badge = new Box(&AppColorsTheme::surfaceAlt, std::nullopt, tile);
                badge->setFixedSize(44, 44);
                auto* badgeRow = new QHBoxLayout(badge);
                badgeRow->setContentsMargins(0, 0, 0, 0);
                PlainLabel* initials =
                    new PlainLabel(QStringLiteral("partyInitials"), partyInitials(party.name),
                                   AppFonts::text(Metrics::TextSize::label, QFont::Bold),
                                   &AppColorsTheme::textSecondary, badge);
                initials->setAlignment(Qt::AlignCenter);
                badgeRow->addWidget(initials);
                row->addWidget(badge);
                auto* names = new QVBoxLayout;
                names->setSpacing(2);
                PlainLabel* name = new PlainLabel(
                    QStringLiteral("partyTileName"), party.name,
                    AppFonts::text(Metrics::TextSize::body, selected ? QFont::Bold : QFont::DemiBold),
                    &AppColorsTheme::textPrimary, tile);
                names->addWidget(name);
                // Collects only the parts that exist, so the separator appears just between two of
                // them; with neither, the tile shows the name alone.
                QStringList details;
                if (party.designation && !party.designation->isEmpty())
                    details.append(*party.designation);
                if (party.phone && !party.phone->isEmpty())
                    details.append(*party.phone);
                if (!details.isEmpty())
                    names->addWidget(new PlainLabel(
                        QStringLiteral("partyTileDetails"), details.join(QStringLiteral("  ·  ")),
                        AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary, tile));
                row->addLayout(names, 1);
                if (selected)
                    row->addWidget(new PlainLabel(QStringLiteral("partyCheck"), QStringLiteral("check"),
                                                  AppFonts::icons(Metrics::IconSize::body),
                                                  &AppColorsTheme::textPrimary, tile));
                tile->column()->addLayout(row);
                tile->passTaps();
                // A copy, because `party` refers into `matches`, which is gone by the time anyone
                // taps the tile.
                const FinanceParty picked = party;
                tile->setOnTap([this, picked] {
                    // Finishing the route is what hands the party to the waiting showPartyPicker;
                    // the type given here has to match the one that panel was opened with. With no
                    // route around the picker the tap does nothing.
                    if (Route* route = Route::of(this))
                        route->finish<FinanceParty>(picked);
                });
                // Fills row by row: with two columns the fourth match (i = 3) lands in row 1,
                // column 1; with one column it lands in row 3, column 0.
                layout->addWidget(tile, int(i / m_columns), int(i % m_columns));
            }
            // The extra widget with a stretch below the grid keeps a few tiles together at the top
            // instead of spreading their rows over the full height.
            auto* outer = new QWidget;
            auto* outerColumn = new QVBoxLayout(outer);
            outerColumn->setContentsMargins(0, 0, 0, 0);
            outerColumn->addWidget(grid);
            outerColumn->addStretch(1);
            next = scrolling(outer);
        }
    } else {
        next = spinnerBox(26, 2.5);
    }
    swapIn(m_listHolder, m_list, next, 1);
}

// Completes when the panel closes. The result is dropped because the panel has done the saving
// itself by then, so a caller cannot tell a saved move from a cancelled one.
QCoro::Task<> showCashMovePanel(QWidget* context, ProviderContainer& container, bool cashIn) {
    const int width = panelWidth(context, 0.70, 620, 1180);
    QCoro::Task<std::optional<bool>> shown =
        showPanel<bool>(context, new CashMovePanel(container, cashIn), width, kCashMoveSlideMs,
                        cashIn ? QStringLiteral("Cash in") : QStringLiteral("Cash out"));
    co_await std::move(shown);
}

// Gives back the tapped party, or nothing if the picker closes without a choice. It only reports
// the choice; storing it, and any change of head that follows, is left to the caller.
QCoro::Task<std::optional<FinanceParty>> showPartyPicker(QWidget* context, ProviderContainer& container,
                                                         std::optional<FinanceParty> chosen, bool cashIn) {
    const int width = panelWidth(context, 0.70, 560, 1180);
    QCoro::Task<std::optional<FinanceParty>> picking = showPanel<FinanceParty>(
        context, new PartyPicker(container, std::move(chosen), cashIn), width, kCashMoveSlideMs,
        cashIn ? QStringLiteral("Received from") : QStringLiteral("Paid to"));
    std::optional<FinanceParty> picked = co_await std::move(picking);
    co_return picked;
}
