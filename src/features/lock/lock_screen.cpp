/*
 * Draws the full-screen lock as two faces stacked in one cell: a clock while asleep and a card
 * with a PIN pad while awake. Taps and typing wake it; _sleep() wipes the digits and fades back to
 * the clock. Input changes m_pin, m_error or m_busy, and refreshCard() then copies that state to
 * the widgets. _unlock() and _switchCashier() set m_busy and start detached coroutines, which test
 * after their await that the screen still exists and is still locked before they touch it.
 */
#include "features/lock/lock_screen.h"

#include "core/file_log/file_log.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/plain_label.h"
#include "core/state/provider_container.h"
#include "core/state/widget_binding.h"
#include "core/support/app_clock.h"
#include "core/support/async_runner.h"
#include "core/support/live_guard.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "features/lock/model/lock_controller.h"
#include "features/lock/model/lock_seams.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace lock_detail {

// The big clock: every character sits in a cell of the widest digit, so the digits do not shift as
// they change; the AM or PM mark stands beside it on the same baseline.
class ClockFace : public QWidget {
public:
    explicit ClockFace(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("lockClock"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setTime(const QString& time, const QString& mark) {
        if (time == m_time && mark == m_mark)
            return;
        m_time = time;
        m_mark = mark;
        // The digits are painted, not held in a label, so a screen reader gets the time from this
        // name.
        setAccessibleName(m_time + QLatin1Char(' ') + m_mark);
        update();
    }

    QSize sizeHint() const override {
        const QFontMetrics big(bigFont());
        const QFontMetrics small(markFont());
        // Room for the longest time, such as 12:34:56 with six digits and two colons; paintEvent()
        // centres a shorter one such as 9:05:07.
        const int width = 6 * digitCell(big) + 2 * big.horizontalAdvance(QLatin1Char(':')) + kMarkGap +
                          small.horizontalAdvance(QStringLiteral("AM"));
        return {width, big.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& colors = AppColorsContext::colors(this);
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QFont big = bigFont();
        const QFont small = markFont();
        const QFontMetrics bm(big);
        const QFontMetrics sm(small);
        const int cell = digitCell(bm);
        // The width is summed by the same rule as the drawing loop below, so that time, gap and
        // mark are centred as one block. Change both together.
        int textWidth = 0;
        for (QChar ch : m_time)
            textWidth += ch.isDigit() ? cell : bm.horizontalAdvance(ch);
        const int total = textWidth + kMarkGap + sm.horizontalAdvance(m_mark);
        int x = (width() - total) / 2;
        // Goes down by the ascent because drawText() takes the baseline, not the top of the line.
        const int baseline = (height() - bm.height()) / 2 + bm.ascent();
        p.setPen(colors.textPrimary);
        p.setFont(big);
        for (QChar ch : m_time) {
            const int w = ch.isDigit() ? cell : bm.horizontalAdvance(ch);
            // A digit narrower than its cell is centred in it: 40 px wide in a cell of 48 px
            // starts 4 px in. For a colon the cell is its own width, so the shift is 0.
            p.drawText(x + (w - bm.horizontalAdvance(ch)) / 2, baseline, QString(ch));
            x += w;
        }
        p.setFont(small);
        p.setPen(colors.textSecondary);
        p.drawText(x + kMarkGap, baseline, m_mark);
    }

private:
    static constexpr int kMarkGap = 12;
    static QFont bigFont() { return AppFonts::text(96, QFont::ExtraBold); }
    static QFont markFont() { return AppFonts::text(32, QFont::DemiBold); }
    static int digitCell(const QFontMetrics& fm) {
        int cell = 0;
        for (char c = '0'; c <= '9'; ++c)
            cell = std::max(cell, fm.horizontalAdvance(QLatin1Char(c)));
        return cell;
    }

    QString m_time;
    QString m_mark;
};

// One circle per digit typed, at least five; filling and emptying move over 120 ms.
class PinDots : public QWidget {
public:
    static constexpr int kDot = 14;
    static constexpr int kMargin = 7;

    explicit PinDots(QWidget* parent) : QWidget(parent), m_anim(new QVariantAnimation(this)) {
        setObjectName(QStringLiteral("lockDots"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_anim->setDuration(120);
        // m_shown is the fractional number of filled dots on the way from the old count to the new
        // one; the number of circles follows m_count at once.
        connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_shown = v.toReal();
            update();
        });
    }

    int count() const { return m_count; }
    int circles() const { return std::max(5, m_count); }

    void setCount(int count) {
        if (count == m_count)
            return;
        m_count = count;
        setProperty("count", count);
        m_anim->stop();
        // Starts from what is drawn, not from the old count, so a digit typed during the animation
        // carries on without a jump.
        m_anim->setStartValue(m_shown);
        m_anim->setEndValue(qreal(count));
        m_anim->start();
        // Past five digits the row grows, for example from 5 * 28 = 140 px to 6 * 28 = 168 px, so
        // the layout has to ask for the size again.
        updateGeometry();
        update();
    }

    QSize sizeHint() const override { return {circles() * (kDot + 2 * kMargin), kDot + 4}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& colors = AppColorsContext::colors(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int n = circles();
        const int step = kDot + 2 * kMargin;
        int x = (width() - n * step) / 2 + kMargin;
        const int y = (height() - kDot) / 2;
        for (int i = 0; i < n; ++i, x += step) {
            const QRectF dot(x + 0.5, y + 0.5, kDot - 1, kDot - 1);
            // With m_shown at 2.4, dots 0 and 1 are full, dot 2 gets 0.4 and dot 3 is clamped to
            // 0, so only the dot at the edge is partly filled.
            const qreal fill = std::clamp(m_shown - i, 0.0, 1.0);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(colors.border, 1.5));
            p.drawEllipse(dot);
            if (fill > 0) {
                QColor c = colors.textPrimary;
                c.setAlphaF(c.alphaF() * fill);
                p.setPen(Qt::NoPen);
                p.setBrush(c);
                p.drawEllipse(dot);
            }
        }
    }

private:
    QVariantAnimation* m_anim;
    int m_count = 0;
    qreal m_shown = 0;
};

} // namespace lock_detail

using lock_detail::ClockFace;
using lock_detail::PinDots;

namespace {

const QString kLogo = QStringLiteral(":/assets/icon/app_logo_transparent.png");

// The card of the awake face, on the surface colour.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& colors = AppColorsContext::colors(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colors.borderLight, 1));
        p.setBrush(colors.surface);
        // The outline is centred on its path; the half pixel inset keeps it inside the widget and
        // on whole pixels.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Metrics::Radius::sheet,
                          Metrics::Radius::sheet);
    }
};

QLabel* logo(int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("lockLogo"));
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    const QPixmap picture(kLogo);
    // Without a picture the label stays empty but keeps its fixed size, so the layout does not
    // move.
    if (!picture.isNull())
        label->setPixmap(picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return label;
}

// Keeps day and month names English whatever the system language is. Built on first use, then
// shared.
const QLocale& english() {
    static const QLocale locale(QLocale::English, QLocale::UnitedKingdom);
    return locale;
}

} // namespace

// Both faces are built before the watches, because the callbacks write through pointers such as
// m_name that buildAwake() sets.
LockScreen::LockScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_timers(container.timers()) {
    setObjectName(QStringLiteral("lockScreen"));
    // Promises Qt that paintEvent() covers every pixel, which it does by filling the whole rect.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);

    m_asleep = buildAsleep();
    m_awakeFace = buildAwake();
    auto* stack = new QGridLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    // Both faces share one cell, so they overlap at full size and setAwake() can cross-fade them.
    stack->addWidget(m_asleep, 0, 0);
    stack->addWidget(m_awakeFace, 0, 0);
    m_awakeFace->hide();

    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(kFadeMs);

    watch(m_container, this, lockProvider, [this](const LockState& state) {
        m_lockedAt = state.lockedAt;
        refreshClock();
    });
    watch(m_container, this, lockCashierNameProvider, [this](const QString& name) {
        m_cashierName = name;
        refreshCard();
    });

    tickClock();
    // The callback holds a bare this, so the token must be kept for the destructor to remove it.
    m_keyToken = KeyHook::app().add(this, [this](QKeyEvent* event) { return _onHardwareKey(event); });
    refreshCard();
}

// Drops the hook and both timers first, since their callbacks would otherwise call into a screen
// that is being destroyed.
LockScreen::~LockScreen() {
    KeyHook::app().remove(m_keyToken);
    m_clockTicker.reset();
    m_sleepTimer.reset();
}

// This face handles no input itself: a press on it passes up to the screen's mousePressEvent(),
// which wakes it.
QWidget* LockScreen::buildAsleep() {
    auto* face = new QWidget(this);
    face->setObjectName(QStringLiteral("lockAsleep"));
    auto* column = new QVBoxLayout(face);
    column->setContentsMargins(24, 24, 24, 40);
    column->addStretch(1);
    column->addWidget(logo(120, face), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    m_clock = new ClockFace(face);
    column->addWidget(m_clock, 0, Qt::AlignHCenter);
    m_date = new PlainLabel(QStringLiteral("lockDate"), QString(),
                            AppFonts::text(Metrics::TextSize::display, QFont::Medium),
                            &AppColorsTheme::textSecondary, face);
    m_date->setAlignment(Qt::AlignCenter);
    column->addWidget(m_date, 0, Qt::AlignHCenter);
    column->addStretch(1);

    auto* since = new QHBoxLayout;
    since->setSpacing(8);
    since->addStretch(1);
    m_sinceIcon =
        new PlainLabel(QStringLiteral("lockSinceIcon"), QStringLiteral("lock"),
                       AppFonts::icons(Metrics::IconSize::medium), &AppColorsTheme::textTertiary, face);
    m_sinceIcon->setAlignment(Qt::AlignCenter);
    since->addWidget(m_sinceIcon);
    m_since = new PlainLabel(QStringLiteral("lockSince"), QString(), AppFonts::text(Metrics::TextSize::label),
                             &AppColorsTheme::textTertiary, face);
    m_since->setAlignment(Qt::AlignCenter);
    since->addWidget(m_since);
    since->addStretch(1);
    column->addLayout(since);
    // Runs once the labels are children of face. ClockFace is not a QLabel and sets the same
    // attribute itself.
    for (QLabel* label : face->findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return face;
}

// The scroll area keeps the whole pad reachable in a window lower than the card. The controls take
// no focus, because Space would press a focused button.
QWidget* LockScreen::buildAwake() {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("lockAwake"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);

    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->addStretch(1);
    column->addWidget(logo(56, page), 0, Qt::AlignHCenter);
    column->addSpacing(16);

    auto* card = new Card(page);
    card->setObjectName(QStringLiteral("lockCard"));
    card->setFixedWidth(400);
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(28, 28, 28, 24);
    inner->setSpacing(0);
    m_name = new PlainLabel(QStringLiteral("lockName"), QString(),
                            AppFonts::text(Metrics::TextSize::headline, QFont::DemiBold),
                            &AppColorsTheme::textPrimary, card);
    m_name->setAlignment(Qt::AlignCenter);
    inner->addWidget(m_name);
    inner->addSpacing(4);
    m_prompt = new PlainLabel(QStringLiteral("lockPrompt"), QStringLiteral("Enter your PIN to unlock"),
                              AppFonts::text(Metrics::TextSize::body), &AppColorsTheme::textSecondary, card);
    m_prompt->setAlignment(Qt::AlignCenter);
    inner->addWidget(m_prompt);
    inner->addSpacing(20);
    m_dots = new PinDots(card);
    inner->addWidget(m_dots, 0, Qt::AlignHCenter);
    m_errorLine =
        new PlainLabel(QStringLiteral("lockError"), QString(),
                       AppFonts::text(Metrics::TextSize::small, QFont::Medium), &AppColorsTheme::error, card);
    m_errorLine->setAlignment(Qt::AlignCenter);
    // Fixed even when empty, so the pad below does not move as a message comes or goes.
    m_errorLine->setFixedHeight(34);
    m_errorLine->setWordWrap(true);
    inner->addWidget(m_errorLine);

    auto* pad = new QGridLayout;
    pad->setHorizontalSpacing(8);
    pad->setVerticalSpacing(8);
    // "C" and "<" are the commands _key() understands, not the labels shown. The order is row by
    // row in three columns: "0" at index 10 lands in row 10 / 3 = 3, column 10 % 3 = 1.
    const QStringList keys{"1", "2", "3", "4", "5", "6", "7", "8", "9", "C", "0", "<"};
    for (int i = 0; i < keys.size(); ++i) {
        const QString key = keys[i];
        auto* button = new QPushButton(card);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedHeight(60);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        if (key == QLatin1String("C")) {
            button->setObjectName(QStringLiteral("lockKeyClear"));
            button->setText(QStringLiteral("Clear"));
            button->setFont(AppFonts::text(Metrics::TextSize::body, QFont::Medium));
        } else if (key == QLatin1String("<")) {
            button->setObjectName(QStringLiteral("lockKeyBackspace"));
            button->setText(QStringLiteral("backspace"));
            button->setFont(AppFonts::icons(Metrics::IconSize::large));
        } else {
            button->setObjectName(QStringLiteral("lockKey") + key);
            button->setText(key);
            button->setFont(AppFonts::text(Metrics::TextSize::display, QFont::DemiBold));
        }
        connect(button, &QPushButton::clicked, this, [this, key] { _key(key); });
        pad->addWidget(button, i / 3, i % 3);
        m_keys.append(button);
    }
    inner->addLayout(pad);
    inner->addSpacing(16);

    m_unlockButton = new BusyButton(QStringLiteral("Unlock"), card);
    m_unlockButton->setObjectName(QStringLiteral("lockUnlock"));
    m_unlockButton->setFocusPolicy(Qt::NoFocus);
    m_unlockButton->setFixedHeight(52);
    m_unlockButton->setFont(AppFonts::text(Metrics::TextSize::large, QFont::DemiBold));
    connect(m_unlockButton, &QPushButton::clicked, this, [this] { _unlock(); });
    inner->addWidget(m_unlockButton);
    inner->addSpacing(12);

    auto* row = new QHBoxLayout;
    m_backButton = new QPushButton(QStringLiteral("Back"), card);
    m_backButton->setObjectName(QStringLiteral("lockBack"));
    m_switchButton = new QPushButton(QStringLiteral("Not you? Switch cashier"), card);
    m_switchButton->setObjectName(QStringLiteral("lockSwitch"));
    for (QPushButton* b : {m_backButton, m_switchButton}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setFlat(true);
        b->setFont(AppFonts::text(Metrics::TextSize::body, QFont::Medium));
    }
    connect(m_backButton, &QPushButton::clicked, this, [this] { _sleep(); });
    connect(m_switchButton, &QPushButton::clicked, this, [this] { _switchCashier(); });
    row->addWidget(m_backButton);
    row->addStretch(1);
    row->addWidget(m_switchButton);
    inner->addLayout(row);

    column->addWidget(card, 0, Qt::AlignHCenter);
    column->addStretch(1);
    scroll->setWidget(page);
    page->setAutoFillBackground(false); // setWidget turns it on; the screen paints the background
    return scroll;
}

// Each call replaces the sleep timer, so the countdown starts over. The fade runs only when the
// screen was asleep, so typing on the awake card does not restart it.
void LockScreen::_wake() {
    m_sleepTimer = m_timers.start(kSleepAfter, [this] {
        // _sleep() drops the handle of the timer that is running this lambda, so the call goes
        // through a local copy and nothing captured is read afterwards.
        LockScreen* self = this;
        self->_sleep();
    });
    if (!m_awake)
        setAwake(true);
}

// Reached from the timer, Back and Escape. Wiping the digits keeps a half-typed PIN from waiting
// for the next person. Escape gets here even during a check: m_busy stays set and the check goes
// on with its own copy of the PIN.
void LockScreen::_sleep() {
    // May run from the sleep timer's own call: timer sources allow dropping the handle there.
    m_sleepTimer.reset();
    m_pin.clear();
    m_error.reset();
    if (m_awake)
        setAwake(false);
    refreshCard();
}

// Gives the length at which _key() starts the check by itself, or 0 for none. A stored length
// below 1 or above kMaxDigits counts as unknown, and the cashier then presses Unlock or Enter.
int LockScreen::autoCheckLength() const {
    const int length = m_container.read(signedInPinLengthProvider);
    return length >= 1 && length <= kMaxDigits ? length : 0;
}

void LockScreen::_key(const QString& key) {
    if (m_busy)
        return;
    // The key that wakes the screen also counts as input, so the first digit is not lost.
    _wake();
    m_error.reset();
    const int autoLength = autoCheckLength();
    if (key == QLatin1String("C")) {
        m_pin.clear();
    } else if (key == QLatin1String("<")) {
        // On an empty PIN chop() does nothing.
        m_pin.chop(1);
    } else if (m_pin.size() < (autoLength ? autoLength : kMaxDigits)) {
        // A digit past the limit is ignored; the limit is the known length, or kMaxDigits when
        // there is none.
        m_pin += key;
    }
    refreshCard();
    // With a length of 4, the fourth digit starts the check. If a failed check kept the four
    // digits, a further digit is not added, but the size still matches and the check runs again.
    if (autoLength && m_pin.size() == autoLength)
        _unlock();
}

// Returns true for the keys it acts on and false for the others. Releases are skipped, or one
// keystroke would count twice.
bool LockScreen::_onHardwareKey(QKeyEvent* event) {
    if (keyPhase(event) == KeyPhase::release)
        return false;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        _unlock();
        return true;
    case Qt::Key_Escape:
        _sleep();
        return true;
    case Qt::Key_Backspace:
        _key(QStringLiteral("<"));
        return true;
    case Qt::Key_Delete:
        _key(QStringLiteral("C"));
        return true;
    default:
        break;
    }
    const QString text = event->text();
    // Compares with 0 to 9 because isDigit() also accepts the digits of other scripts, which would
    // enter the PIN as different characters.
    if (text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9')) {
        _key(text);
        return true;
    }
    // Other printable keys wake the screen but count as not handled. Shift and the like carry no
    // text and leave it asleep.
    if (!text.isEmpty() && text[0].isPrint())
        _wake();
    return false;
}

// Enter and the last digit of a known length come here without the button, so its enabled state is
// not enough and the guards are repeated. With no digits nothing happens: Enter on the asleep face
// does not wake it.
void LockScreen::_unlock() {
    if (m_busy || m_pin.isEmpty())
        return;
    if (!m_container.read(lockSignedInProvider))
        return;
    m_busy = true;
    m_error.reset();
    // Stops the countdown for the check; runUnlock() starts it again through _wake() if the check
    // fails.
    m_sleepTimer.reset();
    refreshCard();
    runDetached(runUnlock(m_pin), QStringLiteral("lock screen PIN check"));
}

// The coroutine holds its own copy of the PIN, because Escape may clear m_pin while the check
// runs. The container handle and auth are locals for a similar reason: the screen may be gone
// after the await, so members are used only once self has been tested.
QCoro::Task<> LockScreen::runUnlock(QString pin) {
    LiveGuard<LockScreen> self(this);
    const ContainerHandle container = m_container.handle();
    const LockAuth auth = container->read(lockAuthProvider);
    std::function<void()> adoptFresh;
    std::optional<QString> failure;
    // Set when the check ended without a verdict on the PIN: the digits then stay for another try,
    // while a refusal clears them.
    bool keepDigits = false;
    try {
        adoptFresh = co_await auth.verifyPin(pin);
    } catch (const PinRefusal& refusal) {
        failure = refusal.message();
    } catch (...) {
        failure = QStringLiteral("Could not check the PIN. Try again.");
        keepDigits = true;
    }
    // The screen may have been deleted or the lock lifted during the await. A late answer is then
    // dropped, and adoptFresh is not run.
    if (!self || !self->stillShown())
        co_return;
    if (!failure) {
        // adoptFresh may be empty. It runs before the unlock, so its work is done by the time the
        // lock lifts. As the call could also remove the screen, self is tested again after it.
        if (adoptFresh)
            adoptFresh();
        if (self && self->stillShown())
            container->notifier(lockProvider).unlock();
        // m_busy stays set on success, so the pad takes no more digits while the screen is being
        // taken away.
        co_return;
    }
    m_busy = false;
    if (!keepDigits)
        m_pin.clear();
    m_error = *failure;
    // Also brings the card back if Escape put the screen to sleep during the check, so the message
    // is seen.
    _wake();
    refreshCard();
}

void LockScreen::_switchCashier() {
    if (m_busy)
        return;
    m_busy = true;
    refreshCard();
    runDetached(runSwitch(), QStringLiteral("lock screen cashier switch"));
}

// Clears the PIN length and ends the session only after the sign-out succeeded. A failure goes to
// the log, shows no message on the card and leaves the till locked.
QCoro::Task<> LockScreen::runSwitch() {
    LiveGuard<LockScreen> self(this);
    const ContainerHandle container = m_container.handle();
    const LockAuth auth = container->read(lockAuthProvider);
    bool signedOut = true;
    try {
        co_await auth.signOut();
    } catch (const std::exception& e) {
        signedOut = false;
        FileLog::write(QStringLiteral("error"),
                       QStringLiteral("switch cashier: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        signedOut = false;
        FileLog::write(QStringLiteral("error"), QStringLiteral("switch cashier failed"));
    }
    if (!self || !self->stillShown())
        co_return;
    if (!signedOut) {
        // The card stays usable; the cashier may try again or type the PIN.
        m_busy = false;
        refreshCard();
        co_return;
    }
    // Without this reset, the next PIN would be checked automatically at the former cashier's
    // length. endSession() comes last and no member is used after it, since the screen may go away
    // during that call.
    container->set(signedInPinLengthProvider, 0);
    auth.endSession();
}

// isHidden() is about this widget alone, so a hidden parent window does not count as the lock
// having lifted. The state is read as well, for the time between the unlock and the hiding.
bool LockScreen::stillShown() const {
    // The overlay hides the screen when the lock lifts and deletes it later.
    return !isHidden() && m_container.read(lockProvider).locked;
}

void LockScreen::setAwake(bool awake) {
    m_awake = awake;
    QWidget* incoming = awake ? m_awakeFace : m_asleep;
    QWidget* outgoing = awake ? m_asleep : m_awakeFace;
    m_fade->stop();
    // The old connections hold raw pointers to effects that setGraphicsEffect() deletes below, so
    // they must go first. This matters when the screen wakes or sleeps in the middle of a fade.
    m_fade->disconnect(this);
    auto* in = new QGraphicsOpacityEffect(incoming);
    auto* out = new QGraphicsOpacityEffect(outgoing);
    incoming->setGraphicsEffect(in);
    outgoing->setGraphicsEffect(out);
    // Transparent before show(), so the incoming face does not flash at full strength.
    in->setOpacity(0);
    incoming->show();
    // Both faces are visible during the fade, and the upper one gets the taps.
    incoming->raise();
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [in, out](const QVariant& v) {
        const qreal t = v.toReal();
        // The curves overlap: halfway, the incoming face is at 1 - 0.5 * 0.5 * 0.5 = 0.875 and the
        // outgoing one at 0.875 too, so the picture hardly dims between them.
        in->setOpacity(QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t));
        out->setOpacity(1.0 - QEasingCurve(QEasingCurve::InCubic).valueForProgress(t));
    });
    // Setting a null effect deletes the old one and returns the face to direct painting. stop()
    // emits no finished(), so an interrupted fade leaves this clean-up to the fade that replaces
    // it.
    connect(m_fade, &QVariantAnimation::finished, this, [incoming, outgoing] {
        outgoing->hide();
        outgoing->setGraphicsEffect(nullptr);
        incoming->setGraphicsEffect(nullptr);
    });
    m_fade->start();
}

// Each tick starts the timer for the next, so the constructor's one call keeps the clock going.
// The time is read anew every tick, so late ticks do not add up to a wrong time.
void LockScreen::tickClock() {
    refreshClock();
    m_clockTicker = m_timers.start(std::chrono::seconds(1), [this] {
        LockScreen* self = this;
        self->tickClock();
    });
}

void LockScreen::refreshClock() {
    if (!m_clock)
        return;
    const QDateTime now = AppClock::now();
    // Hours 0 to 11 are AM: 00:05:09 shows as 12:05:09 AM, and 12:05:09 as 12:05:09 PM.
    m_clock->setTime(_hms(now), now.time().hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
    m_date->setText(_date(now));
    m_since->setText(m_lockedAt ? QStringLiteral("Locked since ") + _hm(*m_lockedAt) +
                                      QStringLiteral(" · tap or type your PIN")
                                : QStringLiteral("Locked"));
}

// Call this after a change to m_pin, m_error, m_busy or m_cashierName; the card does not follow
// them by itself. It reads only members, so repeated calls do no harm.
void LockScreen::refreshCard() {
    m_name->setText(m_cashierName.isEmpty() ? QStringLiteral("Enter your PIN") : m_cashierName);
    m_dots->setCount(int(m_pin.size()));
    m_errorLine->setText(m_error.value_or(QString()));
    for (QPushButton* key : m_keys)
        key->setEnabled(!m_busy);
    m_unlockButton->setBusy(m_busy);
    m_unlockButton->setEnabled(!m_busy && !m_pin.isEmpty());
    m_backButton->setEnabled(!m_busy);
    m_switchButton->setEnabled(!m_busy);
}

void LockScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), AppColorsContext::colors(this).background);
}

void LockScreen::mousePressEvent(QMouseEvent* event) {
    // An ignored press would go on to the parent widget under the lock. A tap beside the buttons
    // on the awake card also ends up here and restarts the countdown.
    event->accept();
    _wake();
}

void LockScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Once drawn, nothing under the lock keeps the keyboard.
    QTimer::singleShot(0, this, [this] {
        // Focus on the screen itself or on a widget inside it is left alone. With this as the
        // context, the call is dropped if the screen is deleted first.
        if (QWidget* focus = QApplication::focusWidget(); focus && focus != this && !isAncestorOf(focus))
            focus->clearFocus();
    });
}

// Twelve-hour form without a mark: hours 0 and 12 both give 12, and 13:05 gives 1:05. Only the
// minutes are padded to two digits.
QString LockScreen::_hm(const QDateTime& at) {
    const QTime t = at.time();
    const int hour = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    return QString::number(hour) + QLatin1Char(':') +
           QStringLiteral("%1").arg(t.minute(), 2, 10, QLatin1Char('0'));
}

// Adds padded seconds to _hm(), so 13:05:07 gives 1:05:07; refreshClock() passes the AM or PM mark
// separately.
QString LockScreen::_hms(const QDateTime& at) {
    return _hm(at) + QLatin1Char(':') + QStringLiteral("%1").arg(at.time().second(), 2, 10, QLatin1Char('0'));
}

// Gives text such as "Monday, 5 January". dayOfWeek() counts from Monday as 1, which is what
// dayName() expects.
QString LockScreen::_date(const QDateTime& at) {
    const QDate d = at.date();
    return english().dayName(d.dayOfWeek(), QLocale::LongFormat) + QStringLiteral(", ") +
           QString::number(d.day()) + QLatin1Char(' ') + english().monthName(d.month(), QLocale::LongFormat);
}
