/*
 * Shows the customer search dialog and hands the tapped customer back to the caller. pickCustomer
 * pushes the widget as a route and awaits its result. Typing restarts a timer, the timer calls
 * setQuery, and setQuery binds the dialog to the provider for that text. Each state of that
 * provider goes to showResult, which shows one of three things in the same space: the spinner, a
 * message or the rows. A tap finishes the route with that row's customer.
 */
#include "features/customers/customer_picker.h"

#include "core/reusable_widget/account_row.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/centred_dialog.h"
#include "core/reusable_widget/picker_parts.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/side_panel.h"
#include "core/state/timer_source.h"
#include "core/state/widget_binding.h"
#include "core/theme/app_colors_theme.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/window/route_host.h"
#include "features/customers/model/customer_search.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kWidth = 620;
constexpr int kMinHeight = 320;
constexpr int kCustomerMaxHeight = 620;
// Taken off the height of the area around the dialog before the result is clamped between the two
// limits above.
constexpr int kHeightMargin = 160;
constexpr int kCustomerRowGap = 8;

// One customer; a tap chooses them.
AccountRow* customerRow(const PosCustomer& customer, QWidget* parent) {
    auto* row = new AccountRow(
        QStringLiteral("customerRow"),
        {36, InitialsSquare::Tone::neutral, Metrics::Radius::card, false, false, Qt::AlignVCenter}, parent);
    row->setProperty("customerId", customer.id);
    row->setTitle(customer.name);
    row->setToolTip(customer.name);
    // Customers without points get no trailing text rather than "0 points".
    if (customer.loyaltyPoints > 0)
        row->setTrailing(QString::number(wholePoints(customer.loyaltyPoints)) + QStringLiteral(" points"),
                         &AppColorsTheme::textSecondary, AppFonts::text(Metrics::TextSize::small));
    return row;
}

} // namespace

CustomerPicker::CustomerPicker(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("customerPicker"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 24);
    layout->setSpacing(14);

    const PickerHeader header =
        pickerHeader(this, QStringLiteral("customer"), QStringLiteral("Who is paying?"), false);
    m_title = header.title;
    layout->addLayout(header.row);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("customerSearch"));
    m_search->setPlaceholderText(QStringLiteral("Name or phone number"));
    m_search->setFont(AppFonts::text(Metrics::TextSize::body));
    m_search->setMinimumHeight(40);
    m_search->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    connect(m_search, &QLineEdit::textChanged, this, &CustomerPicker::_onTyped);
    layout->addWidget(m_search);

    m_spinner = new Spinner(28, 3, Spinner::Tone::accent, this);
    m_spinner->setObjectName(QStringLiteral("customerLoading"));
    layout->addWidget(m_spinner, 1, Qt::AlignCenter);
    // Serves both the failed search and the empty result; showMessage sets its text.
    m_message = new PlainLabel(QStringLiteral("customerMessage"), QString(),
                               AppFonts::text(Metrics::TextSize::body), &AppColorsTheme::textTertiary, this);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    layout->addWidget(m_message, 1);

    const PickerList list = pickerList(QStringLiteral("customer"), kCustomerRowGap, this);
    m_list = list.area;
    m_body = list.body;
    m_rows = list.rows;
    layout->addWidget(m_list, 1);

    // Comes after the widgets are made, because showResult uses the spinner, message and list and
    // needs them to exist when the first state arrives. The empty query fills the list before
    // anything is typed.
    setQuery(QString());
    m_search->setFocus(Qt::OtherFocusReason);
}

// Defined here because the header only declares PendingTimer, and the unique_ptr needs the full
// type to destroy it.
CustomerPicker::~CustomerPicker() = default;

void CustomerPicker::_onTyped(const QString& text) {
    // Only the last key counts: each change starts the wait again, so fast typing sends one search.
    m_pending = m_container.timers().start(kCustomerSearchDebounce, [this, text] {
        m_pending.reset();
        // A dialog that is already closing starts no new search. Without a route around it the
        // search still runs.
        const Route* route = Route::of(this);
        if (route && !route->isOpen())
            return;
        setQuery(text);
    });
}

void CustomerPicker::setQuery(const QString& query) {
    m_query = query;
    // The old binding goes before the new one is made, so a late answer to an earlier query cannot
    // replace the rows of the current one. The pointer is cleared at once, so it does not dangle
    // while watch runs.
    delete m_binding;
    m_binding = nullptr;
    m_binding = watch(m_container, this, customerSearchProvider(query),
                      [this](const AsyncValue<QList<PosCustomer>>& result) { showResult(result); });
}

// Runs for every state of the current search. The old rows are removed first whatever the state,
// so rows from an earlier result never mix with new ones. An error is tested before loading, and
// an empty list before the rows are built.
void CustomerPicker::showResult(const AsyncValue<QList<PosCustomer>>& result) {
    clearPickerRows(m_rows);
    if (result.hasError()) {
        showMessage(QStringLiteral("Could not search customers."));
        return;
    }
    const QList<PosCustomer>* customers = result.valueOrNull();
    // A result that is loading again shows the spinner even if it still carries an older list.
    if (result.isLoading() || !customers) {
        m_message->hide();
        m_list->hide();
        m_spinner->show();
        return;
    }
    if (customers->isEmpty()) {
        // Blanks alone count as no query, so the text then says there are no customers instead of
        // that none match.
        showMessage(m_query.trimmed().isEmpty() ? QStringLiteral("No customers yet.")
                                                : QStringLiteral("Nobody matches that."));
        return;
    }
    for (qsizetype i = 0; i < customers->size(); ++i) {
        auto* row = customerRow((*customers)[i], m_body);
        // The customer is captured by value, because the list belongs to the result and a tap
        // comes long after this call has returned.
        connect(row, &QAbstractButton::clicked, this, [this, customer = (*customers)[i]] {
            if (Route* route = Route::of(this))
                route->finish<PosCustomer>(customer);
        });
        // Inserting at the customer's own index keeps the rows in the order of the result.
        m_rows->insertWidget(int(i), row);
        // A child created under a parent that is already visible starts hidden, so it is shown
        // explicitly.
        row->show();
    }
    m_spinner->hide();
    m_message->hide();
    m_list->show();
}

void CustomerPicker::showMessage(const QString& text) {
    m_message->setText(text);
    m_spinner->hide();
    m_list->hide();
    m_message->show();
}

QSize CustomerPicker::sizeHint() const {
    // Without a parent, window() is the dialog itself, whose height cannot guide its own size. The
    // fallback of 620 + 160 then leads to the full 620.
    const QWidget* area = parentWidget() ? parentWidget() : window();
    const int windowHeight = area && area != this ? area->height() : kCustomerMaxHeight + kHeightMargin;
    // In an area 700 high this gives 540; 1080 gives 920 and is cut to 620; 400 gives 240 and is
    // raised to 320.
    return {kWidth, std::clamp(windowHeight - kHeightMargin, kMinHeight, kCustomerMaxHeight)};
}

void CustomerPicker::paintEvent(QPaintEvent*) {
    paintDialogSurface(this);
}

void CustomerPicker::hideEvent(QHideEvent* event) {
    // Closing drops a search still waiting for its moment.
    m_pending.reset();
    QWidget::hideEvent(event);
}

// The picker keeps a reference to the container, so the container must outlive the open dialog.
QCoro::Task<std::optional<PosCustomer>> pickCustomer(QWidget* context, ProviderContainer& container) {
    RouteHost* host = side_panel_detail::hostFor(context);
    // With no host to open on, the caller gets the same answer as from a dialog closed without a
    // choice.
    if (!host)
        co_return std::nullopt;
    RouteSpec spec = centredRouteSpec(context, QStringLiteral("customerPickerRoute"));
    QCoro::Task<std::optional<PosCustomer>> choosing =
        host->push<PosCustomer>(std::move(spec), new CustomerPicker(container));
    std::optional<PosCustomer> chosen = co_await std::move(choosing);
    co_return chosen;
}
