/*
 * Signs a cashier in by PIN from a panel that slides in at the right edge, either for a saved
 * account or for a typed username. Keypad buttons and the keyboard feed the same key and submit
 * methods, which change the PIN, error and busy state and then call refresh to bring the widgets
 * in line. A submit runs as a detached coroutine that may outlive the panel, so it checks what
 * still exists after each wait. On success it hands the session to the till and closes the route
 * with true, which showAccountDrawer returns to its caller.
 */
#include "features/settings/drawer/account_drawer.h"

#include "core/reusable_widget/app_toast.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/confirm_action.h"
#include "core/reusable_widget/initials_square.h"
#include "core/reusable_widget/key_capture.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/text_cut.h"
#include "core/state/provider.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/window/route_host.h"
#include "features/auth/model/auth_service.h"
#include "features/pos/order/model/cart.h"
#include "features/settings/model/cashier_switch.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kDot = 11;
constexpr int kSignInHeight = 54;
const QString kTypeUsername = QStringLiteral("Type the username first.");
const QString kTypePin = QStringLiteral("Type the PIN.");
const QString kOtherFailure = QStringLiteral("Could not sign in. Try again.");

// The error box under the keypad paints its own tinted face.
class ErrorBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColorsTheme& colors = AppColorsContext::colors(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-pixel inset centres the 1-pixel outline on whole pixels; on the bare rectangle
        // its outer half would be cut off.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Metrics::Radius::control,
                             Metrics::Radius::control);
        p.fillPath(shape, colors.errorLight);
        p.setPen(QPen(colors.error, 1));
        p.drawPath(shape);
    }
};

} // namespace

// --------------------------------------------------------------------------------------- AccountPinDots

AccountPinDots::AccountPinDots(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("accountPinDots"));
    setAccessibleName(QStringLiteral("Enter PIN"));
    setMinimumHeight(40);
}

// The widget is given only the number of digits, never the PIN, so neither the painting nor the
// accessible name can reveal it.
void AccountPinDots::setCount(int count) {
    if (count == m_count)
        return;
    m_count = count;
    setAccessibleName(count == 0 ? QStringLiteral("Enter PIN") : QString(count, u'•'));
    update();
}

QSize AccountPinDots::sizeHint() const {
    return {240, 40};
}

void AccountPinDots::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_count == 0) {
        p.setFont(AppFonts::text(Metrics::TextSize::body));
        p.setPen(colors.textTertiary);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Enter PIN"));
        return;
    }
    const int gap = 10;
    // The gaps are one fewer than the dots: four dots take 4 * 11 + 3 * 10 = 74 pixels, so in a
    // width of 240 the first starts at 83. Zero dots were dealt with above.
    const int total = m_count * kDot + (m_count - 1) * gap;
    qreal x = (width() - total) / 2.0;
    const qreal y = (height() - kDot) / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(colors.textPrimary);
    for (int i = 0; i < m_count; ++i, x += kDot + gap)
        p.drawEllipse(QRectF(x, y, kDot, kDot));
}

// ---------------------------------------------------------------------------------------- AccountDrawer

AccountDrawer::AccountDrawer(ProviderContainer& container, std::optional<SavedAccount> account,
                             QWidget* parent)
    : QWidget(parent), m_container(container), m_account(std::move(account)) {
    // The panel has two forms. With a known account it shows who is signing in and creates no
    // username field; otherwise it creates the field. Later code tests m_username before using it
    // for focus or enabling.
    setObjectName(QStringLiteral("accountDrawer"));

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->addWidget(
        new PlainLabel(QStringLiteral("accountDrawerTitle"),
                       isKnown() ? QStringLiteral("Switch cashier") : QStringLiteral("Add a cashier"),
                       AppFonts::text(Metrics::TextSize::title, QFont::Bold), &AppColorsTheme::textPrimary,
                       content),
        1);
    m_close = new QPushButton(QStringLiteral("close"), content);
    m_close->setObjectName(QStringLiteral("accountDrawerClose"));
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setFont(AppFonts::icons(Metrics::TextSize::icon));
    m_close->setFlat(true);
    m_close->setFixedSize(40, 40);
    // None of the panel's buttons takes focus, so a click leaves the keyboard with the username
    // field or the key capture and typing can go on.
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setCursor(Qt::PointingHandCursor);
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (Route* route = Route::of(this))
            route->finish<bool>(false);
    });
    top->addWidget(m_close);
    column->addLayout(top);
    column->addSpacing(8);

    if (isKnown()) {
        auto* who = new QWidget(content);
        who->setObjectName(QStringLiteral("accountWho"));
        auto* row = new QHBoxLayout(who);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        auto* square = new InitialsSquare(44, who);
        square->setInitials(m_account->initials());
        row->addWidget(square);
        auto* name = new PlainLabel(QStringLiteral("accountWhoName"), QString(),
                                    AppFonts::text(Metrics::TextSize::large, QFont::Bold),
                                    &AppColorsTheme::textPrimary, who);
        // The room for the name is the panel width less the two side margins (28 + 28 = 56), the
        // 44-pixel square and the 12-pixel spacing. These numbers must follow the layout above.
        name->setText(
            TextCut::elidedLine(m_account->name, QFontMetrics(name->font()), kWidth - 56 - 44 - 12));
        row->addWidget(name, 1);
        column->addWidget(who);
    } else {
        column->addWidget(new PlainLabel(QString(), QStringLiteral("Username"),
                                         Metrics::font(Metrics::Text::fieldCaption),
                                         &AppColorsTheme::textSecondary, content));
        m_username = new QLineEdit(content);
        m_username->setObjectName(QStringLiteral("accountUsername"));
        m_username->setPlaceholderText(QStringLiteral("Staff username"));
        m_username->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
        m_username->setMinimumHeight(46);
        m_username->setFont(AppFonts::text(Metrics::TextSize::label));
        // textEdited fires for the user's typing and not for text set by code, so a message goes
        // away as soon as the name is corrected.
        connect(m_username, &QLineEdit::textEdited, this, [this] { setError(std::nullopt); });
        column->addWidget(m_username);
    }
    column->addSpacing(6);

    column->addWidget(new PlainLabel(QString(), QStringLiteral("PIN"),
                                     Metrics::font(Metrics::Text::fieldCaption),
                                     &AppColorsTheme::textSecondary, content));
    m_dots = new AccountPinDots(content);
    column->addWidget(m_dots);

    auto* pad = new QWidget(content);
    pad->setObjectName(QStringLiteral("accountPad"));
    auto* grid = new QGridLayout(pad);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    // Listed row by row, three to a row. The empty entry leaves a hole so that "0", at index 10,
    // lands in row 3, column 1, under the "8".
    const QStringList keys{"1", "2", "3", "4", "5", "6", "7", "8", "9", "", "0", "<"};
    for (int i = 0; i < keys.size(); ++i) {
        const QString keyText = keys[i];
        if (keyText.isEmpty())
            continue;
        auto* button = new QPushButton(pad);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(56);
        setButtonVariant(button, ButtonVariant::tonal);
        if (keyText == u"<") {
            button->setObjectName(QStringLiteral("accountKeyBackspace"));
            button->setText(QStringLiteral("backspace"));
            button->setFont(AppFonts::icons(Metrics::TextSize::icon));
            button->setAccessibleName(QStringLiteral("Backspace"));
        } else {
            button->setObjectName(QStringLiteral("accountKey") + keyText);
            button->setText(keyText);
            button->setFont(AppFonts::text(Metrics::TextSize::title, QFont::DemiBold));
        }
        // The text is captured by value because keyText ends with this pass of the loop, long
        // before a click.
        connect(button, &QPushButton::clicked, this, [this, keyText] { key(keyText); });
        grid->addWidget(button, i / 3, i % 3);
        // Kept so that refresh can disable the whole pad while a sign-in is running.
        m_keys << button;
    }
    column->addWidget(pad);

    m_errorBox = new ErrorBox(content);
    m_errorBox->setObjectName(QStringLiteral("accountErrorBox"));
    auto* errorRow = new QHBoxLayout(m_errorBox);
    errorRow->setContentsMargins(14, 10, 14, 10);
    m_errorText = new PlainLabel(QStringLiteral("accountError"), QString(),
                                 AppFonts::text(Metrics::TextSize::small, QFont::Medium),
                                 &AppColorsTheme::errorDark, m_errorBox);
    m_errorText->setWordWrap(true);
    errorRow->addWidget(m_errorText);
    m_errorBox->setVisible(false);
    column->addWidget(m_errorBox);
    column->addStretch(1);

    // The full name goes into the label and is then cut to the width available, so a long name
    // cannot push the button past the panel.
    const QString label =
        isKnown() ? QStringLiteral("Sign in as ") + m_account->name : QStringLiteral("Sign in");
    m_signIn = new BusyButton(
        TextCut::elidedLine(label, QFontMetrics(AppFonts::text(Metrics::TextSize::large, QFont::DemiBold)),
                            kWidth - 56 - 24),
        content);
    m_signIn->setObjectName(QStringLiteral("accountSignIn"));
    setButtonVariant(m_signIn, ButtonVariant::filled);
    m_signIn->setFixedHeight(kSignInHeight);
    m_signIn->setFont(AppFonts::text(Metrics::TextSize::large, QFont::DemiBold));
    m_signIn->setCursor(Qt::PointingHandCursor);
    m_signIn->setFocusPolicy(Qt::NoFocus);
    connect(m_signIn, &QPushButton::clicked, this, [this] { submit(); });
    column->addWidget(m_signIn);

    // The whole panel hears the keyboard: digits, Backspace and Delete reach the PIN, Enter signs in.
    // Keys the user name field takes (its digits too) stay in that field.
    m_capture = new KeyCapture(KeyCapture::Actions{
                                   .onKey = [this](const QString& k) { key(k); },
                                   .onEnter = [this] { submit(); },
                                   .onEscape = {},
                                   .integerOnly = true,
                               },
                               content, this);
    m_capture->setObjectName(QStringLiteral("accountKeyCapture"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_capture);
    // Has to come last: refresh touches the dots, the close and sign-in buttons and the error box,
    // all of which must exist by now.
    refresh();
}

AccountDrawer::~AccountDrawer() = default;

QSize AccountDrawer::sizeHint() const {
    // Takes the full height of the parent; 800 is used only while there is no parent.
    const QWidget* area = parentWidget();
    return QSize(kWidth, area ? area->height() : 800);
}

// The focus change is queued, so it runs after this event has been handled, and it is dropped if
// the panel is destroyed first.
void AccountDrawer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Switch mode takes the keyboard at once so the PIN can be typed; add mode starts at the name.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_username)
                m_username->setFocus(Qt::OtherFocusReason);
            else
                m_capture->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

void AccountDrawer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), AppColorsContext::colors(this).surface);
}

// Takes one step of PIN entry: "<" removes the last character, "C" empties the PIN, and anything
// else is appended as it is until kMaxPin is reached, after which it is ignored. Input is refused
// while busy, so the PIN on screen stays the one being checked.
void AccountDrawer::key(const QString& key) {
    if (m_busy)
        return;
    setError(std::nullopt);
    if (key == u"<")
        m_pin.chop(1);
    else if (key == u"C")
        m_pin.clear();
    else if (m_pin.size() < kMaxPin)
        m_pin += key;
    // Needed even though setError may have refreshed already, because that happened before the PIN
    // changed.
    refresh();
}

// Checks the username before the PIN, so with both missing only the username is asked for. A name
// made of spaces counts as empty after trimming.
void AccountDrawer::submit() {
    if (m_busy)
        return;
    const QString username = (isKnown() ? m_account->username : m_username->text()).trimmed();
    if (username.isEmpty()) {
        setError(kTypeUsername);
        return;
    }
    if (m_pin.isEmpty()) {
        setError(kTypePin);
        return;
    }
    // Set before the coroutine starts, so a second Enter or click returns at the top. It is
    // released when the user keeps the open bill or the sign-in fails; after a success it stays
    // set while the panel closes.
    m_busy = true;
    m_error.reset();
    refresh();
    runDetached(runSubmit(username, m_pin), QStringLiteral("cashier switch"));
}

// Both texts are taken by value: the coroutine keeps its own copies while it waits, even if the
// panel and its m_pin are destroyed.
QCoro::Task<> AccountDrawer::runSubmit(QString username, QString pin) {
    LiveGuard self(this);
    const ContainerHandle container = m_container.handle();
    // The toast still has a window to show in after the panel has gone.
    const QPointer<RouteHost> host = RouteHost::enclosing(this);

    // An open bill is asked about before the sign-in starts, so backing out leaves the current
    // session and cart alone.
    if (!container->read(cartProvider).lines.isEmpty()) {
        QCoro::Task<bool> asking =
            confirmAction(this, QStringLiteral("Switch with an open bill?"),
                          QStringLiteral("The items on screen will be cleared."),
                          QStringLiteral("Clear and switch"), QStringLiteral("Keep working"));
        const bool clear = co_await std::move(asking);
        if (!self)
            co_return;
        // Declining returns to an idle panel with the PIN still entered.
        if (!clear) {
            m_busy = false;
            refresh();
            co_return;
        }
    }

    try {
        const std::shared_ptr<AuthService> auth = container->read(authServiceProvider);
        QCoro::Task<PosSession> signingIn = auth->signIn(username, pin);
        PosSession session = co_await std::move(signingIn);
        // The container can go away during the sign-in; there is then no state left to switch and
        // the result is dropped.
        if (!container)
            co_return;
        // The new cashier's session is stored on this machine by now: the till takes it over even when
        // the panel was closed meanwhile, so what is shown and what is stored agree.
        const QString done = signedInAsText(session);
        // The message was built first because the session is moved away here. Only the length of
        // the PIN is passed on, not its digits.
        completeCashierSwitch(*container, std::move(session), int(pin.size()));
        // Closing the route comes after the switch, so whoever awaits the drawer and gets true
        // finds the new cashier already in place.
        if (self) {
            if (Route* route = Route::of(self.get()))
                route->finish<bool>(true);
        }
        // The host is held by a QPointer, which turns null if the window was destroyed during the
        // waits.
        if (host)
            AppToast::success(host, done);
    } catch (const LoginFailure& failure) {
        // With the panel gone there is nowhere to show the message, and touching its members would
        // use freed memory.
        if (!self)
            co_return;
        m_busy = false;
        // Wrong credentials empty the PIN so it is typed afresh; any other refusal keeps it, and
        // the same PIN can be sent again.
        if (failure.reason == LoginRefusal::badCredentials)
            m_pin.clear();
        m_error = failure.message;
        refresh();
    } catch (...) {
        // Every other exception ends as one general message. The PIN is kept, as the failure says
        // nothing about whether it was right.
        if (!self)
            co_return;
        m_busy = false;
        m_error = kOtherFailure;
        refresh();
    }
}

// Does nothing when the message is unchanged, which spares a refresh on every key press while no
// error is showing.
void AccountDrawer::setError(std::optional<QString> error) {
    if (error == m_error)
        return;
    m_error = std::move(error);
    refresh();
}

// Brings the widgets in line with m_pin, m_busy and m_error. Code that changes one of these
// directly has to call it afterwards, or the screen keeps the old state.
void AccountDrawer::refresh() {
    m_dots->setCount(int(m_pin.size()));
    const bool idle = !m_busy;
    m_close->setEnabled(idle);
    if (m_username)
        m_username->setEnabled(idle);
    for (QPushButton* key : std::as_const(m_keys))
        key->setEnabled(idle);
    m_signIn->setEnabled(idle);
    m_signIn->setBusy(m_busy);
    m_errorText->setText(m_error.value_or(QString()));
    m_errorBox->setVisible(m_error.has_value());
}

// ------------------------------------------------------------------------------------ showAccountDrawer

QCoro::Task<bool> showAccountDrawer(QWidget* context, ProviderContainer& container,
                                    std::optional<SavedAccount> account) {
    // Prefers the host around the given widget and falls back to the shared one, so a null context
    // is accepted. With no host at all the answer is false and no panel is created.
    RouteHost* host = context ? RouteHost::enclosing(context) : nullptr;
    if (!host)
        host = RouteHost::instance();
    if (!host)
        co_return false;

    RouteSpec spec;
    spec.placement = RoutePlacement::rightEdge;
    spec.barrierLabel = QStringLiteral("Close");
    spec.opener = context;
    spec.name = QStringLiteral("accountDrawer");
    spec.transitionMs = AccountDrawer::kSlideMs;
    // Created without a parent and handed to the host by the push below.
    auto* panel = new AccountDrawer(container, std::move(account));
    QCoro::Task<std::optional<bool>> closing = host->push<bool>(std::move(spec), panel);
    const std::optional<bool> signedIn = co_await std::move(closing);
    // A route that closes without a result counts as false, so true means a completed switch.
    co_return signedIn.value_or(false);
}
