/*
 * Builds the panel that moves money between two cash or bank accounts and keeps its parts in step.
 * Taps on account rows arrive in choose() and keypad keys in _key(); both end in refresh(), which
 * recomputes the shown amount and the save button from m_typed, m_from, m_to and m_saving.
 * showAccounts() rebuilds the account area whole when the accounts provider changes or a choice is
 * made. _save() copies the choices, hands the write to runDrawerAction() and closes the panel only
 * when that succeeds.
 */
#include "features/drawer/transfer_panel.h"

#include "core/api/server_refusal.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/clamped_text.h"
#include "core/reusable_widget/plain_label.h"
#include "core/state/provider.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/metrics.h"
#include "core/utils/money.h"
#include "features/checkout/amount_keypad.h"
#include "features/checkout/checkout_parts.h"
#include "features/checkout/model/amount_entry.h"
#include "features/drawer/drawer_parts.h"
#include "features/drawer/model/drawer_access.h"
#include "features/drawer/model/drawer_actions.h"
#include "features/drawer/model/drawer_rules.h"
#include "features/drawer/run_drawer_action.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace drawer_parts;

namespace {

constexpr int kTransferSlideMs = 220;

} // namespace

TransferPanel::TransferPanel(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("transferPanel"));
    Header top = header(QStringLiteral("transfer"), QStringLiteral("swap_horiz"), QStringLiteral("Transfer"),
                        QStringLiteral("The same money, somewhere else. Nothing is earned or spent."), this);
    QHBoxLayout* body = panelBody(this, top);
    m_accountsHolder = new QVBoxLayout;
    m_accountsHolder->setContentsMargins(0, 0, 0, 0);
    body->addLayout(m_accountsHolder, 1);

    AmountSide side = amountSide(QStringLiteral("transferDisplay"), &AppColorsTheme::textPrimary, this);
    m_display = side.display;
    m_note = new QLineEdit(side.widget);
    m_note->setObjectName(QStringLiteral("transferNote"));
    m_note->setPlaceholderText(QStringLiteral("Note (optional)"));
    m_note->setMinimumHeight(44);
    side.column->addWidget(m_note);
    addKeypadAndSave(
        side, [this](const QString& key) { _key(key); }, QStringLiteral("Move the money"),
        QStringLiteral("transferSave"));
    m_save = side.save;
    // A click handler cannot await, so the save runs detached. The guard inside _save() covers a
    // panel that closes before the write has finished.
    connect(m_save, &QPushButton::clicked, this,
            [this] { runDetached(_save(), QStringLiteral("transfer")); });
    body->addWidget(side.widget);

    // The value handed over is ignored: showAccounts() reads the provider itself, because choose()
    // calls it too and has no value to pass.
    watch(container, this, cashBankAccountsProvider,
          [this](const AsyncValue<QList<CashBankAccount>>&) { showAccounts(); });
    // Comes last because refresh() writes to m_display and m_save. With no accounts chosen yet it
    // leaves the save button disabled.
    refresh();
}

double TransferPanel::amount() const {
    return typedAmount(m_typed);
}

bool TransferPanel::_ready() const {
    // The ids are read only after both accounts are known to be set. Counting m_saving here
    // disables the button during a write and also makes a second _save() return at once.
    return isMoneyAboveZero(amount()) && m_from && m_to && m_from->id != m_to->id && !m_saving;
}

void TransferPanel::_key(const QString& key) {
    // The typed text is the only stored form of the amount; amount() parses it afresh on each
    // call, so the two cannot drift apart.
    m_typed = AmountEntry::amountKey(m_typed, key);
    refresh();
}

void TransferPanel::choose(bool fromList, const CashBankAccount& account) {
    const std::optional<CashBankAccount>& other = fromList ? m_to : m_from;
    // With account A in FROM, choosing A for TO returns here and leaves both sides as they were.
    if (other && other->id == account.id)
        return;
    (fromList ? m_from : m_to) = account;
    // Both lists change with one choice: the tick moves in one, and the disabled row moves in the
    // other. The account argument is not used after this, since it may belong to the tap handler
    // of a row being replaced.
    showAccounts();
    refresh();
}

QString TransferPanel::memo() const {
    // A side not chosen yet is passed as an empty name, so this can be called before the form is
    // complete.
    return transferMemo(m_note->text(), m_from ? m_from->name : QString(), m_to ? m_to->name : QString());
}

void TransferPanel::refresh() {
    m_display->setText(formatMoney(amount(), checkout_parts::currencyOf(m_container)));
    m_save->setEnabled(_ready());
    m_save->setBusy(m_saving);
}

// Makes one widget for the provider's current state, an error, a hint, the two lists or a spinner,
// and swaps it in for the previous one.
void TransferPanel::showAccounts() {
    const AsyncValue<QList<CashBankAccount>>& state = m_container.read(cashBankAccountsProvider);
    const QString currency = checkout_parts::currencyOf(m_container);
    QWidget* next = nullptr;
    // A settled error wins over any list still held. While a retry is loading the error is passed
    // over, and the held list or the spinner shows instead.
    if (state.hasError() && !state.isLoading()) {
        PlainLabel* detail = PlainLabel::wrapped(
            QStringLiteral("accountsError"), ServerRefusal::from(state.error()).detail(),
            AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textTertiary, nullptr);
        detail->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        next = detail;
    } else if (const QList<CashBankAccount>* accounts = state.valueOrNull()) {
        if (accounts->size() < 2) {
            PlainLabel* alone = PlainLabel::wrapped(
                QStringLiteral("accountsTooFew"),
                QStringLiteral("A transfer needs two places to move money between. Add a bank "
                               "account in Finance > Cash & banks."),
                AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textSecondary, nullptr);
            alone->setAlignment(Qt::AlignTop | Qt::AlignLeft);
            next = alone;
        } else {
            next = new QWidget;
            auto* lists = new QVBoxLayout(next);
            lists->setContentsMargins(0, 0, 0, 0);
            lists->setSpacing(8);
            // The same accounts are listed twice, first as FROM and then as TO; mine and other
            // trade places between the two passes.
            for (const bool fromList : {true, false}) {
                lists->addWidget(new PlainLabel(
                    QString(), fromList ? QStringLiteral("FROM") : QStringLiteral("TO"),
                    Metrics::font(Metrics::Text::caption), &AppColorsTheme::textTertiary, next));
                auto* rows = new QWidget;
                auto* rowsColumn = new QVBoxLayout(rows);
                rowsColumn->setContentsMargins(0, 0, 0, 0);
                rowsColumn->setSpacing(6);
                const std::optional<CashBankAccount>& mine = fromList ? m_from : m_to;
                const std::optional<CashBankAccount>& other = fromList ? m_to : m_from;
                for (const CashBankAccount& account : *accounts) {
                    // With A in FROM and nothing in TO, A is chosen in the first list (ticked and
                    // outlined) and taken in the second (greyed, disabled and without a tap
                    // handler).
                    const bool chosen = mine && mine->id == account.id;
                    const bool taken = other && other->id == account.id;
                    auto* row = new TapRow(rows);
                    row->setObjectName((fromList ? QStringLiteral("from_") : QStringLiteral("to_")) +
                                       account.id);
                    row->setAccessibleName(account.name);
                    if (chosen)
                        row->setLook(&AppColorsTheme::surfaceAlt, &AppColorsTheme::border, 1.5);
                    auto* line = new QHBoxLayout;
                    const ThemeColor text = taken ? ThemeColor(&AppColorsTheme::textDisabled)
                                                  : ThemeColor(&AppColorsTheme::textPrimary);
                    const QFont nameFont = AppFonts::text(Metrics::TextSize::body, QFont::DemiBold);
                    auto* name = new ClampedText(nameFont, 1, row);
                    name->setObjectName(QStringLiteral("accountName"));
                    name->setText(account.name, nameFont, text);
                    // Ignoring the name's own width lets it fill whatever the balance and the tick
                    // leave, so a long name cannot push the row wider.
                    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                    line->addWidget(name, 1);
                    line->addWidget(new PlainLabel(QStringLiteral("accountBalance"),
                                                   formatMoney(account.balance, currency),
                                                   AppFonts::text(Metrics::TextSize::small),
                                                   taken ? ThemeColor(&AppColorsTheme::textDisabled)
                                                         : ThemeColor(&AppColorsTheme::textSecondary),
                                                   row));
                    if (chosen)
                        line->addWidget(new PlainLabel(
                            QStringLiteral("accountCheck"), QStringLiteral("check"),
                            AppFonts::icons(Metrics::IconSize::medium), &AppColorsTheme::success, row));
                    row->column()->addLayout(line);
                    row->passTaps();
                    row->setEnabled(!taken);
                    // Copied for the tap handler, which runs long after this loop, when the
                    // provider's list may have been replaced.
                    const CashBankAccount picked = account;
                    if (!taken)
                        row->setOnTap([this, fromList, picked] { choose(fromList, picked); });
                    rowsColumn->addWidget(row);
                }
                // Keeps a short list at the top of its scroll area instead of spreading the rows
                // over the height.
                rowsColumn->addStretch(1);
                lists->addWidget(scrolling(rows), 1);
            }
        }
    } else {
        next = spinnerBox(28, 3);
    }
    swapIn(m_accountsHolder, m_accounts, next, 1);
}

QCoro::Task<void> TransferPanel::_save() {
    if (!_ready())
        co_return;
    // The panel can be closed while the write is running, so this is checked before any member is
    // touched after the await.
    const LiveGuard<TransferPanel> self(this);
    const ContainerHandle container = m_container.handle();
    // Set before the first await, so a second click already finds _ready() false.
    m_saving = true;
    refresh();
    // Everything the write needs is copied now. The rows and the note stay usable during the
    // write, and a later change must not alter what is sent or what the success text says.
    const QString fromId = m_from->id;
    const QString toId = m_to->id;
    const double moved = amount();
    const QString memoText = memo();
    const QString success = QStringLiteral("Moved to ") + m_to->name + u'.';
    const std::shared_ptr<DrawerActions> actions = container->read(drawerActionsProvider);
    // Captures values and the shared actions object, not the panel, so the write does not depend
    // on the panel staying open.
    DrawerAction action = [actions, fromId, toId, moved, memoText] {
        return actions->transfer(fromId, toId, moved, memoText);
    };
    QCoro::Task<bool> running = runDrawerAction(this, std::move(action), success);
    const bool done = co_await std::move(running);
    if (!self)
        co_return;
    m_saving = false;
    // After a failure this enables the button again with the amount, accounts and note still in
    // place, ready for another try.
    refresh();
    if (done)
        closePanel(this);
}

QCoro::Task<> showTransferPanel(QWidget* context, ProviderContainer& container) {
    const int width = panelWidth(context, 0.70, 620, 1180);
    // The panel's result is not used: the cashier hears the outcome through runDrawerAction(), and
    // the caller waits only for the close.
    QCoro::Task<std::optional<bool>> shown = showPanel<bool>(context, new TransferPanel(container), width,
                                                             kTransferSlideMs, QStringLiteral("Transfer"));
    co_await std::move(shown);
}
