/*
 * Builds the bill column from top to bottom: a header with the item count, a strip naming the
 * order target, the list of lines, and a footer with the order note, the subtotal and the send
 * button. Header, strip and footer subscribe to the container's providers in their constructors
 * and send changes back through its notifiers, so they share state only there and hold no pointers
 * to one another. A press on the send button starts the charge flow. While chargeBusyProvider is
 * true, a new target is stored at once, but the labels that show it wait in AfterTheSend.
 */
#include "features/pos/bill/bill_panel.h"

#include "core/api/repaint_hold.h"
#include "core/reusable_widget/animated_money.h"
#include "core/reusable_widget/app_toast.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/clamped_text.h"
#include "core/reusable_widget/painted_button.h"
#include "core/reusable_widget/plain_label.h"
#include "core/state/provider_container.h"
#include "core/state/widget_binding.h"
#include "core/support/async_runner.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "features/pos/bill/bill_dialogs.h"
#include "features/pos/bill/bill_lines.h"
#include "features/pos/bill/bill_text.h"
#include "features/pos/order/model/cart.h"
#include "features/pos/order/model/charge_request.h"
#include "features/pos/order/model/order_type.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <functional>

#include <utility>

namespace {

// The parent owns the button. With NoFocus a tap leaves the keyboard focus where it was.
QPushButton* textButton(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    setButtonVariant(b, ButtonVariant::text);
    return b;
}

// A true result guarantees a table name that is present and not empty, so callers may dereference
// it. Dine-in without a name falls through to their last branch: the strip hides and the button
// reads "Proceed".
bool atTable(const OrderTarget& target) {
    return target.type == PosOrderType::dineIn && target.tableName && !target.tableName->isEmpty();
}

// What a tap that sends the bill changes on it (a label shaped and laid out anew) waits for the send:
// behind the coroutine the tap resumed, so its request is made first, then behind the repaints held
// until the request is on its way. Asked again before it ran, it runs once.
class AfterTheSend : public QObject {
public:
    AfterTheSend(QObject* parent, std::function<void()> work) : QObject(parent), m_work(std::move(work)) {}

    // The exchange sets the flag and tells whether it was set already, so three target changes
    // during one send post a single event. After a drop() a new ask() can post a second event
    // while the first is still queued; whichever finds the flag set does the work, and the other
    // finds it cleared.
    void ask() {
        if (std::exchange(m_asked, true))
            return;
        QCoreApplication::postEvent(this, new QEvent(eventType()), Qt::LowEventPriority);
    }
    // Done meanwhile without waiting: nothing left to do later.
    void drop() { m_asked = false; }
    bool asked() const { return m_asked; }

protected:
    bool event(QEvent* event) override {
        if (event->type() != eventType())
            return QObject::event(event);
        // The flag is tested inside the callback rather than before the wait, so a drop() that
        // comes while repaints are still held also cancels the work. It is cleared before m_work
        // runs, which lets the work call drop() harmlessly or ask again.
        RepaintHold::whenClear(this, [this] {
            if (std::exchange(m_asked, false))
                m_work();
        });
        return true;
    }

private:
    // Every call of registerEventType() hands out a new number, so the result is kept in a static:
    // ask() and event() must compare the same type, or the posted event would never be recognised.
    static QEvent::Type eventType() {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

    std::function<void()> m_work;
    bool m_asked = false;
};

// ------------------------------------------------------------------------------------------ BillHeader

class BillHeader : public QWidget {
public:
    BillHeader(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("billHeader"));
        setFixedHeight(56);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 8, 0);
        row->setSpacing(10);
        row->addWidget(new PlainLabel(QStringLiteral("billTitle"), QStringLiteral("Current bill"),
                                      AppFonts::text(Metrics::TextSize::large, QFont::Bold),
                                      &AppColorsTheme::textPrimary, this));
        QLabel* count =
            new PlainLabel(QStringLiteral("billCount"), QString(), AppFonts::text(Metrics::TextSize::small),
                           &AppColorsTheme::textPrimary, this);
        row->addWidget(count);
        row->addStretch(1);
        QPushButton* clear = textButton(QStringLiteral("Clear"), QStringLiteral("billClear"), this);
        // The handler keeps a reference to the container, which therefore has to outlive this
        // widget.
        QObject::connect(clear, &QPushButton::clicked, this,
                         [&container] { container.notifier(cartProvider).clear(); });
        row->addWidget(clear);

        // One item reads "1 item", three read "3 items". At zero both the label and Clear are
        // hidden, so "0 items" is set but not seen.
        watch(container, this, cartCountProvider, [count, clear](int n) {
            count->setText(QString::number(n) +
                           (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items")));
            count->setVisible(n >= 1);
            clear->setVisible(n >= 1);
        });
    }
};

// ----------------------------------------------------------------------------------------- TargetStrip

class TargetStrip : public QWidget {
public:
    TargetStrip(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("billTargetStrip"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 6, 8, 6);
        row->setSpacing(10);
        QLabel* icon =
            new PlainLabel(QStringLiteral("billTargetIcon"), QString(),
                           AppFonts::icons(Metrics::IconSize::body), &AppColorsTheme::textPrimary, this);
        row->addWidget(icon);
        auto* text = new RunsText(AppFonts::text(Metrics::TextSize::body), this);
        text->setObjectName(QStringLiteral("billTargetText"));
        row->addWidget(text, 1);
        QPushButton* leave = textButton(QStringLiteral("Leave"), QStringLiteral("billLeave"), this);
        // Decides by the notifier's state at the moment of the tap, not by m_target. Takeaway is
        // left by resetting the whole target, a table by clearing just the table.
        QObject::connect(leave, &QPushButton::clicked, this, [&container] {
            OrderTargetNotifier& target = container.notifier(orderTargetProvider);
            if (target.state().type == PosOrderType::takeaway)
                target.reset();
            else
                target.clearTable();
        });
        row->addWidget(leave);

        m_icon = icon;
        m_text = text;
        // The members are filled in before the watch below, because its callback reaches all three
        // through relabel(), however early it is first called.
        m_later = new AfterTheSend(this, [this] { relabel(); });
        watch(container, this, orderTargetProvider, [this, &container](const OrderTarget& target) {
            // Stored before the busy check, so a relabel that waits shows the latest target even
            // if it changed several times meanwhile.
            m_target = target;
            // A table picked for a send: its order goes out first, the strip follows once the
            // request is on its way, still ahead of the next repaint.
            if (container.read(chargeBusyProvider)) {
                m_later->ask();
                return;
            }
            relabel();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), AppColorsContext::colors(this).surfaceAlt);
    }

private:
    // Shows m_target at once. Dropping the waiting request first means an event still queued from
    // an earlier ask() will not lay out the same text a second time.
    void relabel() {
        m_later->drop();
        const OrderTarget& target = m_target;
        if (target.type == PosOrderType::takeaway) {
            m_icon->setText(QStringLiteral("shopping_bag"));
            m_text->setRuns({{QStringLiteral("New takeaway"), true}});
            setVisible(true);
        } else if (atTable(target)) {
            m_icon->setText(QStringLiteral("table_restaurant"));
            // Table "T4" with 4 guests gives "Adding to T4 - 4 guests", with only the name in
            // bold. Without a guest count the last run is left out.
            QList<RunsText::Run> runs{{QStringLiteral("Adding to "), false}, {*target.tableName, true}};
            if (target.guestCount)
                runs.append(
                    {QStringLiteral(" - ") + QString::number(*target.guestCount) + QStringLiteral(" guests"),
                     false});
            m_text->setRuns(runs);
            setVisible(true);
        } else {
            setVisible(false); // takes no space
        }
    }

    QLabel* m_icon;
    RunsText* m_text;
    OrderTarget m_target;
    AfterTheSend* m_later;
};

// --------------------------------------------------------------------------------------- OrderNoteRow

class OrderNoteRow : public PaintedButton {
public:
    OrderNoteRow(ProviderContainer& container, QWidget* parent) : PaintedButton(parent) {
        setObjectName(QStringLiteral("billOrderNote"));
        setFocusPolicy(Qt::NoFocus);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        m_text = new ClampedText(AppFonts::text(Metrics::TextSize::small), 2, this);
        QSizePolicy policy = m_text->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored); // the row gives it what the action box leaves
        m_text->setSizePolicy(policy);
        m_text->setObjectName(QStringLiteral("orderNoteText"));
        row->addWidget(m_text, 1);
        m_action = new ActionBox(this);
        m_action->setObjectName(QStringLiteral("orderNoteAction"));
        row->addWidget(m_action, 0, Qt::AlignVCenter);

        connect(this, &QAbstractButton::clicked, this, [this, &container] {
            // The dialog's callback runs after this handler has returned, so it holds its own copy
            // of a container handle instead of the captured reference. The dialog starts from
            // m_note as it is at the tap, or from empty text when there is no note.
            const ContainerHandle c = container.handle();
            runDetached(showNoteDialog(
                            this, m_note.value_or(QString()),
                            [c](const QString& text, int) { c->notifier(cartProvider).setOrderNote(text); },
                            QStringLiteral("Note for the whole order")),
                        QStringLiteral("order note"));
        });
        listenTo(
            container, this, cartProvider,
            [this](const Cart* previous, const Cart& next) {
                // The cart also changes with every line added or removed; comparing the notes
                // keeps those changes from shaping this text again. With no previous cart there is
                // nothing to compare, so the note is shown regardless.
                if (!previous || previous->orderNote != next.orderNote)
                    showNote(next.orderNote);
            },
            true);
    }

    // Height and width come from the text and action box inside, not from the button's own text,
    // which is never set here.
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    // The row draws nothing itself: all that is seen comes from its two children.
    void paintEvent(QPaintEvent*) override {}

private:
    // Keeps the real note in m_note, apart from the text on display, so the dialog is never opened
    // with the placeholder as if it were a note.
    void showNote(const std::optional<QString>& note) {
        m_note = note;
        if (note) {
            m_text->setText(*note, italicFont(), &AppColorsTheme::textPrimary);
            m_action->setText(QStringLiteral("Edit"), true);
        } else {
            m_text->setText(QStringLiteral("Add a note for the kitchen"),
                            AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textSecondary);
            m_action->setText(QStringLiteral("Add"), false);
        }
    }

    static QFont italicFont() {
        QFont font = AppFonts::text(Metrics::TextSize::small);
        font.setItalic(true);
        return font;
    }

    std::optional<QString> m_note;
    ClampedText* m_text;
    ActionBox* m_action;
};

// ----------------------------------------------------------------------------------------- SendButton

class SendButton : public PaintedButton {
public:
    explicit SendButton(QWidget* parent) : PaintedButton(parent), m_turn(turningAnimation(this, 900)) {
        setObjectName(QStringLiteral("billSendButton"));
        setFixedHeight(54);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The label and icon are stored even while busy, but shownText() goes on giving "Sending…"
    // until setBusy(false), when the stored label appears.
    void present(const QString& label, const QString& icon) {
        setText(label);
        m_icon = icon;
        setProperty("iconName", icon);
        showLabel();
    }
    QString iconName() const { return m_busy ? QString() : m_icon; }
    // What the button reads: "Sending…" while a charge flow runs, else its label.
    QString shownText() const { return m_busy ? QStringLiteral("Sending…") : text(); }
    // A send on its way turns a ring in place of the icon and keeps the button's colour, so it reads as
    // working rather than unavailable; it takes no press meanwhile.
    void setBusy(bool busy) {
        // The footer calls this each time any of its flags changes; returning early keeps a ring
        // that is already turning from starting over.
        if (m_busy == busy)
            return;
        m_busy = busy;
        setProperty("busy", busy);
        if (busy)
            m_turn->start();
        else
            m_turn->stop();
        showLabel();
    }

    QSize sizeHint() const override { return QSize(160, 54); }
    QSize minimumSizeHint() const override { return QSize(80, 54); }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColorsTheme& colors = AppColorsContext::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A busy button is usually disabled too, so the enabled state alone would grey it out.
        // Either condition gives the primary colours.
        const bool lit = isEnabled() || m_busy;
        QColor fill = lit ? colors.primary : colors.surfaceMuted;
        if (isEnabled() && isDown())
            fill = fill.darker(112);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), Metrics::Radius::panel, Metrics::Radius::panel);

        const QColor ink = lit ? colors.onPrimary : colors.textDisabled;
        const QFont iconFont = AppFonts::icons(Metrics::TextSize::icon);
        const QFont textFont = AppFonts::text(Metrics::TextSize::large, QFont::DemiBold);
        const int iconWidth = 22;
        const int gap = 10;
        // Leaves 16 pixels at each side plus the icon and its gap. A 300 pixel button has 300 - 32
        // - 22 - 10 = 236 for the text; below 64 pixels the difference would turn negative, hence
        // the floor of zero.
        const int room = std::max(0, width() - 32 - iconWidth - gap);
        const QString shown = TextCut::elidedLine(shownText(), QFontMetrics(textFont), room);
        const int textWidth = QFontMetrics(textFont).horizontalAdvance(shown);
        // Centres icon, gap and text as one group, measured after the text was cut. In a 300 pixel
        // button, text 100 wide starts the icon at (300 - 132) / 2 = 84 and the text at 84 + 32 =
        // 116.
        const int left = (width() - (iconWidth + gap + textWidth)) / 2;
        if (m_busy) {
            painter.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap));
            // The 18 pixel ring sits 2 pixels into the 22 pixel icon slot, so it is centred where
            // the icon was and the slot keeps its width.
            drawTurningArc(painter, QRectF(left + 2, height() / 2.0 - 9, 18, 18), m_turn);
        } else {
            painter.setPen(ink);
            painter.setFont(iconFont);
            painter.drawText(QRect(left, 0, iconWidth, height()), Qt::AlignCenter, iconName());
        }
        painter.setPen(ink);
        painter.setFont(textFont);
        painter.drawText(QRect(left + iconWidth + gap, 0, textWidth + 1, height()),
                         Qt::AlignVCenter | Qt::AlignLeft, shown);
    }

private:
    // text() stays the plain label while busy, so the accessible name is set to what is really
    // painted. Call this after any change of label, icon or busy state.
    void showLabel() {
        setAccessibleName(shownText());
        update();
    }

    QString m_icon;
    QVariantAnimation* m_turn;
    bool m_busy = false;
};

// ----------------------------------------------------------------------------------------- BillFooter

class BillFooter : public QWidget {
public:
    BillFooter(ProviderContainer& container, QWidget* parent) : QWidget(parent), m_container(container) {
        setObjectName(QStringLiteral("billFooter"));
        AppToast::keepClear(this);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 12, 16, 16);
        column->setSpacing(0);

        // The 14 pixel gap under the note belongs to this wrapper, so hiding it for an empty cart
        // removes the gap along with the row.
        m_noteBlock = new QWidget(this);
        auto* noteColumn = new QVBoxLayout(m_noteBlock);
        noteColumn->setContentsMargins(0, 0, 0, 14);
        noteColumn->setSpacing(0);
        noteColumn->addWidget(new OrderNoteRow(container, m_noteBlock));
        column->addWidget(m_noteBlock);

        auto* sums = new QHBoxLayout;
        sums->addWidget(new PlainLabel(QStringLiteral("billSubtotalLabel"), QStringLiteral("Subtotal"),
                                       AppFonts::text(Metrics::TextSize::label, QFont::DemiBold),
                                       &AppColorsTheme::textPrimary, this));
        sums->addStretch(1);
        // Starts from the current subtotal and currency, so a panel built over a cart that already
        // has lines has no need to begin at zero.
        auto* subtotal =
            new AnimatedMoney(container.read(cartSubtotalProvider), container.read(billCurrencyProvider),
                              std::chrono::milliseconds(700), this);
        subtotal->setObjectName(QStringLiteral("billSubtotal"));
        subtotal->setFont(AppFonts::text(Metrics::TextSize::heading, QFont::Bold));
        subtotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        sums->addWidget(subtotal);
        column->addLayout(sums);
        column->addSpacing(14);

        m_send = new SendButton(this);
        QObject::connect(m_send, &QAbstractButton::clicked, this, [this] { send(); });
        column->addWidget(m_send);

        watch(container, this, cartSubtotalProvider, [subtotal](double value) { subtotal->setValue(value); });
        watch(container, this, billCurrencyProvider,
              [subtotal](const QString& currency) { subtotal->setCurrency(currency); });
        listenTo(
            container, this, cartProvider,
            [this](const Cart* previous, const Cart& next) {
                if (!previous || previous->isEmpty() != next.isEmpty()) {
                    m_empty = next.isEmpty();
                    m_noteBlock->setVisible(!m_empty);
                    updateEnabled();
                }
                // "Sending…" while lines are on their way, not while a checkout dialog is open.
                if (!previous || previous->sending.isEmpty() != next.sending.isEmpty()) {
                    m_sending = !next.sending.isEmpty();
                    updateEnabled();
                }
            },
            true);
        // Created before the two watches below, whose callbacks use it. The cart listener above
        // does not need it.
        m_relabelLater = new AfterTheSend(this, [this] { relabel(); });
        watch(container, this, chargeBusyProvider, [this](bool busy) {
            m_busy = busy;
            // The flow is over: the label it left waiting shows with the button's new state.
            if (!busy && m_relabelLater->asked())
                relabel();
            // Comes last so that the button is brought up to date with its label already in place.
            // A relabel done just before has also dropped the waiting request, so its queued event
            // does nothing.
            updateEnabled();
        });
        watch(container, this, orderTargetProvider, [this](const OrderTarget& target) {
            m_target = target;
            // A new label lays the footer out again: for a table picked for a send, after its request.
            if (m_container.read(chargeBusyProvider)) {
                m_relabelLater->ask();
                return;
            }
            relabel();
        });
    }

private:
    // Reads only m_target, so it can run at once or later with the same result: "Send takeaway",
    // "Send to T4" for table "T4", or "Proceed" when neither applies.
    void relabel() {
        m_relabelLater->drop();
        if (m_target.type == PosOrderType::takeaway)
            m_send->present(QStringLiteral("Send takeaway"), QStringLiteral("send"));
        else if (atTable(m_target))
            m_send->present(QStringLiteral("Send to ") + *m_target.tableName, QStringLiteral("send"));
        else
            m_send->present(QStringLiteral("Proceed"), QStringLiteral("arrow_forward"));
    }

    // Turns the three flags into the button's look. With lines in the cart and a flow running but
    // nothing sent yet, it is disabled and grey with its normal label; once lines are on their way
    // it is still disabled, but lit, with the ring and "Sending…". An empty cart disables it as
    // well.
    void updateEnabled() {
        m_send->setEnabled(!m_empty && !m_busy);
        m_send->setBusy(m_sending);
    }

    // Asks the provider directly instead of m_busy, which only follows through the watch. The flow
    // is also read at each press, so the one in the provider at that moment is the one that runs.
    void send() {
        // One flow at a time, also when a press slips through before the flag disables the button.
        if (m_empty || m_container.read(chargeBusyProvider))
            return;
        const ChargeFlow flow = m_container.read(chargeFlowProvider);
        runDetached(flow(this, m_container), QStringLiteral("charge flow"));
    }

    ProviderContainer& m_container;
    QWidget* m_noteBlock;
    SendButton* m_send;
    // True until the cart listener reports otherwise, so send() refuses a press before a cart has
    // been seen.
    bool m_empty = true;
    bool m_busy = false;    // a charge flow runs: no second press
    bool m_sending = false; // its request is out
    OrderTarget m_target;
    AfterTheSend* m_relabelLater;
};

} // namespace

BillPanel::BillPanel(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("BillPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new BillHeader(container, this));
    column->addWidget(new TargetStrip(container, this));
    m_lines = new BillLines(container, this);
    // Only the list has a stretch factor, so it takes the height that the header, strip and footer
    // leave, including the strip's own when that hides.
    column->addWidget(m_lines, 1);
    column->addWidget(new BillFooter(container, this));
}

// Fills the background behind all sections; the target strip then paints its own shade over its
// part.
void BillPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), AppColorsContext::colors(this).surface);
}
