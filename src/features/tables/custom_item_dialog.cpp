/*
 * Builds the off-menu item form, keeps its controls in step with what is typed, and sends the
 * order. Text changes and stepper clicks lead to refresh(), which works out the state of the
 * buttons from the two fields, m_quantity and m_busy. _add() takes the input, waits for
 * addCustomItem, then either finishes the route with true or shows the failure and lets the
 * cashier try again. showCustomItemDialog puts the form in a side panel and reduces its outcome to
 * a plain bool.
 */
#include "features/tables/custom_item_dialog.h"

#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/side_panel.h"
#include "core/state/provider_container.h"
#include "core/state/widget_binding.h"
#include "core/support/live_guard.h"
#include "core/theme/app_fonts.h"
#include "core/theme/metrics.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/tables/model/custom_item.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The icon is passed as text and drawn with the icon font, so "remove" and "add" are glyph names
// here, not captions.
QToolButton* step(const QString& icon, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setFont(AppFonts::icons(Metrics::IconSize::body));
    button->setText(icon);
    button->setFixedSize(40, 40);
    return button;
}

} // namespace

// Signals are connected only after the child widgets exist, because refresh() and the session
// callback use the member pointers without checking them.
CustomItemDialog::CustomItemDialog(ProviderContainer& container, QString tableId, QString tableName,
                                   QWidget* parent)
    : QWidget(parent), m_container(container), m_tableId(std::move(tableId)) {
    setObjectName(QStringLiteral("customItemDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->addWidget(PlainLabel::wrapped(QStringLiteral("Off-menu item"),
                                          AppFonts::text(Metrics::TextSize::title, QFont::Bold),
                                          &AppColorsTheme::textPrimary, this));
    column->addWidget(PlainLabel::wrapped(
        QStringLiteral("Goes on ") + tableName + QStringLiteral(" as its own line."),
        AppFonts::text(Metrics::TextSize::small, QFont::Normal), &AppColorsTheme::textPrimary, this));

    column->addWidget(PlainLabel::wrapped(QStringLiteral("What is it?"),
                                          AppFonts::text(Metrics::TextSize::caption, QFont::DemiBold),
                                          &AppColorsTheme::textPrimary, this));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("customName"));
    m_name->setPlaceholderText(QStringLiteral("Birthday cake slice"));
    column->addWidget(m_name);

    column->addWidget(PlainLabel::wrapped(QStringLiteral("Price each"),
                                          AppFonts::text(Metrics::TextSize::caption, QFont::DemiBold),
                                          &AppColorsTheme::textPrimary, this));
    auto* row = new QHBoxLayout;
    // Starts empty; the session watcher below fills it.
    m_prefix = PlainLabel::wrapped(QString(), AppFonts::text(Metrics::TextSize::body, QFont::Normal),
                                   &AppColorsTheme::textPrimary, this);
    m_prefix->setObjectName(QStringLiteral("pricePrefix"));
    m_prefix->setWordWrap(false);
    row->addWidget(m_prefix);
    m_price = new QLineEdit(this);
    m_price->setObjectName(QStringLiteral("customPrice"));
    m_price->setInputMethodHints(Qt::ImhFormattedNumbersOnly); // asks for digits, takes any text
    row->addWidget(m_price, 1);
    row->addSpacing(12);
    m_minus = step(QStringLiteral("remove"), QStringLiteral("qtyMinus"), this);
    m_count = PlainLabel::wrapped(QStringLiteral("1"), AppFonts::text(Metrics::TextSize::large, QFont::Bold),
                                  &AppColorsTheme::textPrimary, this);
    m_count->setObjectName(QStringLiteral("qtyValue"));
    m_count->setAlignment(Qt::AlignCenter);
    m_count->setMinimumWidth(32);
    m_plus = step(QStringLiteral("add"), QStringLiteral("qtyPlus"), this);
    row->addWidget(m_minus);
    row->addWidget(m_count);
    row->addWidget(m_plus);
    column->addLayout(row);

    m_error = PlainLabel::wrapped(QString(), AppFonts::text(Metrics::TextSize::small, QFont::Normal),
                                  &AppColorsTheme::textPrimary, this);
    m_error->setObjectName(QStringLiteral("customError"));
    m_error->hide();
    column->addWidget(m_error);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("customCancel"));
    m_add = new BusyButton(QStringLiteral("Add to table"), this);
    m_add->setObjectName(QStringLiteral("customAdd"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_add);
    column->addLayout(buttons);

    // A session currency of "EUR" gives the prefix "EUR ", with a space before the price field.
    // With no session or an empty currency the label is hidden, so it takes no room in the row.
    watch(container, this, sessionProvider, [this](const std::optional<PosSession>& session) {
        const QString currency = session ? session->currency : QString();
        m_prefix->setText(currency.isEmpty() ? QString() : currency + u' ');
        m_prefix->setVisible(!currency.isEmpty());
    });
    // Typing starts each sentence with a capital, as an on-screen keyboard would.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& typed) {
        const QString cased = customItemSentenceCase(typed);
        if (cased == typed)
            return;
        // Read before setText, which moves the cursor to the end. Casing swaps characters one for
        // one, so the old position still fits the new text. setText does not emit textEdited, so
        // this handler does not call itself.
        const int cursor = m_name->cursorPosition();
        m_name->setText(cased);
        m_name->setCursorPosition(cursor);
    });
    // textChanged also fires for text set by code, so the casing step above and any programmatic
    // input reach refresh() too.
    connect(m_name, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_price, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_minus, &QToolButton::clicked, this, [this] {
        // Keeps the quantity at 1 or more: 2 goes down to 1, and at 1 the click does nothing.
        if (m_quantity < 2)
            return;
        --m_quantity;
        refresh();
    });
    connect(m_plus, &QToolButton::clicked, this, [this] {
        ++m_quantity;
        refresh();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Finishes with false, the same answer showCustomItemDialog gives when the panel closes
        // without a result.
        if (Route* route = Route::of(this))
            route->finish<bool>(false);
    });
    connect(m_add, &QPushButton::clicked, this, [this] { _add(); });
    // Sets the first state: both fields are empty, so Add starts disabled, and a quantity of 1
    // disables minus.
    refresh();
}

// Derives the controls from the current state, so callers change m_quantity or m_busy first and
// call this afterwards.
void CustomItemDialog::refresh() {
    m_count->setText(QString::number(m_quantity));
    m_minus->setEnabled(m_quantity >= 2);
    // Cancel is off while the request runs, so the form cannot answer false for an item that is
    // being added.
    m_cancel->setEnabled(!m_busy);
    m_add->setEnabled(!m_busy && customItemValid(m_name->text(), m_price->text()));
    m_add->setBusy(m_busy);
}

// Runs up to the co_await within the click itself, so m_busy is already set when the event loop
// can deliver another click.
QCoro::Task<void> CustomItemDialog::_add() {
    // The same test that enables the button, repeated so that a call arriving by another way
    // cannot send a second or an invalid order.
    if (m_busy || !customItemValid(m_name->text(), m_price->text()))
        co_return;
    m_busy = true;
    m_error->clear();
    m_error->hide();
    refresh();
    // The panel can be destroyed during the wait; the guard tells whether members may still be
    // touched afterwards.
    LiveGuard self(this);
    // Taken before the wait, since refresh() leaves the fields and steppers usable while busy and
    // later edits must not alter this order.
    const QString tableId = m_tableId;
    const QString name = m_name->text();
    const double price = customItemPrice(m_price->text());
    const int quantity = m_quantity;
    // The exception is kept and not handled inside the catch, so the guard is checked first for
    // success and failure alike.
    std::exception_ptr failure;
    try {
        QCoro::Task<void> adding = addCustomItem(m_container, tableId, name, price, quantity);
        co_await std::move(adding);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // On success m_busy stays true, so Add cannot be pressed again while the panel closes.
    if (!failure) {
        if (Route* route = Route::of(this))
            route->finish<bool>(true);
        co_return;
    }
    // The typed name, price and quantity are left as they were, so Add can be pressed again after
    // a failure.
    m_busy = false;
    m_error->setText(customItemFailureText(failure));
    m_error->show();
    refresh();
}

// Being a coroutine, it resumes only when the panel has closed. A panel closed without a result
// yields an empty optional, which counts as not added.
QCoro::Task<bool> showCustomItemDialog(QWidget* context, ProviderContainer& container, QString tableId,
                                       QString tableName) {
    auto* panel =
        new SidePanelShell(520, new CustomItemDialog(container, std::move(tableId), std::move(tableName)));
    QCoro::Task<std::optional<bool>> showing = showSidePanel<bool>(context, panel);
    const std::optional<bool> added = co_await std::move(showing);
    co_return added.value_or(false);
}
