/*
 * Shows two dialog cards as routes: one edits the note of a bill line and can apply it to part of
 * the quantity, the other gives a line a priority number. Each show function finds a route host,
 * builds the card and awaits the pushed route, dropping its result. The outcome travels another
 * way: the note goes to the caller's callback, the priority straight to the cart notifier. Both
 * cards close their route before they pass the outcome on, so what they need afterwards is copied
 * to locals first.
 */
#include "features/pos/bill/bill_dialogs.h"

#include "core/reusable_widget/app_chip.h"
#include "core/reusable_widget/dialog_button.h"
#include "core/reusable_widget/flow_layout.h"
#include "core/reusable_widget/plain_label.h"
#include "core/state/provider_container.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/window/route_host.h"
#include "features/pos/bill/bill_text.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

constexpr int kChipGap = 8;

// The rounded surface card both dialogs sit on.
class DialogCard : public QWidget {
public:
    DialogCard(QSize preferred, QWidget* parent = nullptr) : QWidget(parent), m_preferred(preferred) {
        setAttribute(Qt::WA_StyledBackground, false);
    }
    // Replaces the hint the layout would give with a fixed size, cut to any maximum the subclass
    // sets after construction.
    QSize sizeHint() const override { return m_preferred.boundedTo(maximumSize()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is looked up at each paint and not stored, so a repaint after a theme change
        // picks up the new surface.
        painter.setBrush(AppColorsContext::colors(this).surface);
        painter.drawRoundedRect(QRectF(rect()), Metrics::Radius::dialog, Metrics::Radius::dialog);
    }

private:
    QSize m_preferred;
};

// Prefers the host around the context and falls back to the shared instance, also for a null
// context. The result can still be null, so both callers test it.
RouteHost* hostFor(QWidget* context) {
    RouteHost* host = context ? RouteHost::enclosing(context) : nullptr;
    return host ? host : RouteHost::instance();
}

// ------------------------------------------------------------------------------------------ NoteDialog

class NoteDialogState : public DialogCard {
public:
    // Expects a quantity of at least 1, which showNoteDialog() ensures. Above 1 the card is wider
    // and gains a column of count chips; at 1 there are no chips and no notice. m_appliesTo starts
    // at the full quantity, so saving without touching a chip covers the whole line.
    NoteDialogState(const QString& title, const std::optional<QString>& subtitle, const QString& initialNote,
                    int quantity, NoteSave onSave)
        : DialogCard(QSize(quantity > 1 ? 720 : 560, quantity > 1 ? 440 : 380)), m_appliesTo(quantity),
          m_quantity(quantity), m_onSave(std::move(onSave)) {
        setObjectName(QStringLiteral("noteDialog"));
        setMaximumSize(quantity > 1 ? 720 : 560, 520);

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 22, 24, 18);
        column->setSpacing(6);
        column->addWidget(PlainLabel::wrapped(QStringLiteral("noteDialogTitle"), title,
                                              AppFonts::text(Metrics::TextSize::title, QFont::Bold),
                                              &AppColorsTheme::textPrimary, this));
        if (subtitle)
            column->addWidget(PlainLabel::wrapped(QStringLiteral("noteDialogSubtitle"), *subtitle,
                                                  AppFonts::text(Metrics::TextSize::body),
                                                  &AppColorsTheme::textSecondary, this));
        column->addSpacing(10);

        auto* body = new QHBoxLayout;
        body->setSpacing(18);
        auto* left = new QVBoxLayout;
        left->setSpacing(8);
        m_controller = new QPlainTextEdit(this);
        m_controller->setObjectName(QStringLiteral("noteField"));
        m_controller->setPlaceholderText(QStringLiteral("For example: no onion, make it mild"));
        m_controller->setPlainText(initialNote);
        // By default Tab would type a tab character into the note and the buttons could not be
        // reached with it.
        m_controller->setTabChangesFocus(true);
        // Typing starts in the box: a Space must never press a button, nor a letter reach the menu search.
        m_controller->setFocusPolicy(Qt::StrongFocus);
        // Must follow setPlainText(), which leaves the cursor at the start; typing then continues
        // an existing note.
        m_controller->moveCursor(QTextCursor::End);
        m_controller->setFocus(Qt::OtherFocusReason);
        m_controller->setFont(AppFonts::text(Metrics::TextSize::label));
        left->addWidget(m_controller, 1);
        body->addLayout(left, 1);

        if (quantity > 1) {
            m_notice = PlainLabel::wrapped(QStringLiteral("noteSplitNotice"), QString(),
                                           AppFonts::text(Metrics::TextSize::small),
                                           &AppColorsTheme::textSecondary, this);
            left->addWidget(m_notice);

            auto* side = new QWidget(this);
            side->setFixedWidth(176);
            auto* sideColumn = new QVBoxLayout(side);
            sideColumn->setContentsMargins(0, 0, 0, 0);
            sideColumn->setSpacing(10);
            sideColumn->addWidget(PlainLabel::wrapped(
                QStringLiteral("noteHowMany"),
                QStringLiteral("How many of the ") + QString::number(quantity) + QStringLiteral("?"),
                AppFonts::text(Metrics::TextSize::body, QFont::DemiBold), &AppColorsTheme::textPrimary,
                side));
            auto* scroll = new QScrollArea(side);
            scroll->setObjectName(QStringLiteral("noteCountScroll"));
            scroll->setFrameShape(QFrame::NoFrame);
            // The chip panel takes the width of the viewport, so the chips wrap into rows and only
            // vertical scrolling is needed.
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->viewport()->setAutoFillBackground(false);
            auto* chips = new QWidget(scroll);
            chips->setAutoFillBackground(false);
            QSizePolicy wraps(QSizePolicy::Preferred, QSizePolicy::Preferred);
            // Ties the panel's height to its width: the narrower it is, the more rows the chips
            // need.
            wraps.setHeightForWidth(true);
            chips->setSizePolicy(wraps);
            auto* flow = new FlowLayout(chips, kChipGap, kChipGap);
            // Counts run from 1 and the last chip stands for the whole line: a quantity of 3 gives
            // "1", "2" and "All 3". They are appended in this order because choose() derives the
            // count from the index.
            for (int n = 1; n <= quantity; ++n) {
                const QString label =
                    n == quantity ? QStringLiteral("All ") + QString::number(quantity) : QString::number(n);
                auto* chip = new QtyChip(
                    label, [this, n] { choose(n); }, n == m_appliesTo, chips);
                chip->setObjectName(QStringLiteral("noteCount") + QString::number(n));
                flow->addWidget(chip);
                m_chips.append(chip);
            }
            scroll->setWidget(chips);
            sideColumn->addWidget(scroll, 1);
            body->addWidget(side);
            // All units are chosen at the start, so this call hides the notice, which was created
            // with an empty text.
            showNotice();
        }
        column->addLayout(body, 1);
        column->addSpacing(12);

        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(0);
        // Removal is offered only if the dialog opened with a note. It passes an empty text with
        // the full quantity, whatever chip is selected.
        if (!initialNote.isEmpty()) {
            auto* remove = new DialogButton(
                QStringLiteral("Remove note"), [this] { finish(QString(), m_quantity); },
                DialogButtonStyle::text, ThemeColor(&AppColorsTheme::error), this);
            remove->setObjectName(QStringLiteral("noteRemove"));
            buttons->addWidget(remove);
        }
        buttons->addStretch(1);
        // Dismisses the route without going through finish(), so the callback does not run and the
        // edit is lost.
        auto* cancel = new DialogButton(
            QStringLiteral("Cancel"), [this] { Route::of(this)->dismiss(); }, DialogButtonStyle::text,
            ThemeColor(&AppColorsTheme::textSecondary), this);
        cancel->setObjectName(QStringLiteral("noteCancel"));
        buttons->addWidget(cancel);
        buttons->addSpacing(12);
        auto* save = new DialogButton(
            QStringLiteral("Save"), [this] { _save(); }, DialogButtonStyle::filled, std::nullopt, this);
        save->setObjectName(QStringLiteral("noteSave"));
        buttons->addWidget(save);
        column->addLayout(buttons);
    }

private:
    // Moves the selection to one chip. Index i holds the chip for count i + 1, so a count of 2
    // selects index 1 and deselects the rest.
    void choose(int count) {
        m_appliesTo = count;
        for (qsizetype i = 0; i < m_chips.size(); ++i)
            m_chips[i]->setSelected(i + 1 == count);
        showNotice();
    }

    // Does nothing for a single unit, where the notice was not built. With 2 chosen out of 5 it
    // reads "2 with the note, 3 without"; with all 5 chosen no split happens and it is hidden.
    void showNotice() {
        if (!m_notice)
            return;
        m_notice->setText(QStringLiteral("This splits the line: ") + QString::number(m_appliesTo) +
                          QStringLiteral(" with the note, ") + QString::number(m_quantity - m_appliesTo) +
                          QStringLiteral(" without."));
        m_notice->setVisible(m_appliesTo < m_quantity);
    }

    // The text is passed on as typed, without trimming. An emptied box therefore gives an empty
    // text too, but with the chosen count and not the full one as "Remove note" does.
    void _save() { finish(m_controller->toPlainText(), m_appliesTo); }

    void finish(const QString& text, int count) {
        // Close first: the save may change the bill under the dialog's opener.
        NoteSave onSave = m_onSave;
        // Closing may destroy this dialog and its members with it, which is why the callback was
        // copied to a local. After this point no member may be used.
        if (Route* route = Route::of(this))
            route->finish<bool>(true);
        if (onSave)
            onSave(text, count);
    }

    QPlainTextEdit* m_controller = nullptr;
    // Units the note is meant for, from 1 to m_quantity.
    int m_appliesTo;
    int m_quantity;
    NoteSave m_onSave;
    // Stays null when the quantity is 1.
    QLabel* m_notice = nullptr;
    QList<QtyChip*> m_chips;
};

// -------------------------------------------------------------------------------------- PriorityDialog

class PriorityDialog : public DialogCard {
public:
    // Reads the line and the bill during construction only and keeps just the line's id, as both
    // arrive by reference and may be gone or changed by the time a chip is pressed.
    PriorityDialog(ProviderContainer& container, const CartLine& line, const Cart& bill)
        : DialogCard(QSize(480, 260)), m_container(container.handle()), m_lineId(line.id()) {
        setObjectName(QStringLiteral("priorityDialog"));
        setMaximumWidth(480);

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 22, 24, 18);
        column->setSpacing(8);
        column->addWidget(PlainLabel::wrapped(
            QStringLiteral("priorityTitle"), QStringLiteral("Make this first?"),
            AppFonts::text(Metrics::TextSize::title, QFont::Bold), &AppColorsTheme::textPrimary, this));
        column->addWidget(PlainLabel::wrapped(
            QStringLiteral("priorityHint"),
            line.displayName() + QStringLiteral(" - the KOT prints priorities at the top, in this order."),
            AppFonts::text(Metrics::TextSize::body), &AppColorsTheme::textSecondary, this));
        column->addSpacing(8);

        auto* chips = new QWidget(this);
        auto* flow = new FlowLayout(chips, kChipGap, kChipGap);
        // The chip of the line's present number is selected. A line without a priority has 0,
        // which matches no choice, so no chip is selected then.
        for (int n : priorityChoices(bill)) {
            const QString label = n == 1 ? QStringLiteral("First") : QString::number(n);
            auto* chip = new QtyChip(
                label, [this, n] { choose(n); }, n == line.priority(), chips);
            chip->setObjectName(QStringLiteral("priorityChoice") + QString::number(n));
            flow->addWidget(chip);
        }
        column->addWidget(chips);

        QStringList taken;
        // Lists the numbers in use in the order of the bill, not of the priorities. The edited
        // line is included if it has one.
        for (const CartLine& other : bill.lines) {
            if (other.priority() > 0)
                taken << QString::number(other.priority()) + QStringLiteral(". ") + other.displayName();
        }
        if (!taken.isEmpty())
            column->addWidget(PlainLabel::wrapped(
                QStringLiteral("priorityTaken"), taken.join(QStringLiteral("   ")),
                AppFonts::text(Metrics::TextSize::caption), &AppColorsTheme::textSecondary, this));
        column->addSpacing(12);

        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(0);
        // Priority 0 means none, so clearing is the same path as choosing a number, and is offered
        // only when there is something to clear.
        if (line.priority() > 0) {
            auto* clear = new DialogButton(
                QStringLiteral("Clear priority"), [this] { choose(0); }, DialogButtonStyle::text,
                ThemeColor(&AppColorsTheme::error), this);
            clear->setObjectName(QStringLiteral("priorityClear"));
            buttons->addWidget(clear);
        }
        buttons->addStretch(1);
        auto* close = new DialogButton(
            QStringLiteral("Close"), [this] { Route::of(this)->dismiss(); }, DialogButtonStyle::text,
            ThemeColor(&AppColorsTheme::textSecondary), this);
        close->setObjectName(QStringLiteral("priorityClose"));
        buttons->addWidget(close);
        column->addLayout(buttons);
    }

    // The text and the chips wrap, so the height needed depends on the width. The layout answers
    // for it; the constructor has installed one by the time these are called.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

private:
    // Handles both a picked number and the clearing 0. The handle and the id are copied first
    // because finishing the route may destroy the dialog, and the cart is changed only after that.
    void choose(int number) {
        const ContainerHandle container = m_container;
        const int lineId = m_lineId;
        if (Route* route = Route::of(this))
            route->finish<bool>(true);
        container->notifier(cartProvider).setPriority(lineId, number);
    }

    ContainerHandle m_container;
    int m_lineId;
};

} // namespace

// ------------------------------------------------------------------------------------------ the dialogs

QCoro::Task<void> showNoteDialog(QWidget* context, QString initialNote, NoteSave onSave, QString title,
                                 int quantity, std::optional<QString> subtitle) {
    // The host is found before the dialog is made: the dialog has no parent, so an early return
    // after creating it would leave it without an owner.
    RouteHost* host = hostFor(context);
    if (!host)
        co_return;
    auto* dialog =
        new NoteDialogState(title, subtitle, initialNote, std::max(1, quantity), std::move(onSave));
    RouteSpec spec;
    spec.placement = RoutePlacement::centre;
    spec.opener = context;
    spec.name = QStringLiteral("noteDialogRoute");
    co_await host->push<bool>(std::move(spec), dialog);
}

// Offers each number in use plus the next free one, but no more numbers than the bill has lines.
// With priorities 1 and 2 on five lines, highest is 2 and last is min(3, 5) = 3, giving 1, 2, 3.
// Without priorities the choice is just 1, and an empty cart gives an empty list.
QList<int> priorityChoices(const Cart& cart) {
    int highest = 0;
    for (const CartLine& line : cart.lines)
        highest = std::max(highest, line.priority());
    const int last = std::min(highest + 1, int(cart.lines.size()));
    QList<int> choices;
    for (int n = 1; n <= last; ++n)
        choices << n;
    return choices;
}

QCoro::Task<void> showPriorityDialog(QWidget* context, ProviderContainer& container, CartLine line) {
    RouteHost* host = hostFor(context);
    if (!host)
        co_return;
    // The cart is read once here, so the choices and the list of taken numbers show the bill as it
    // was at opening and do not follow later changes.
    auto* dialog = new PriorityDialog(container, line, container.read(cartProvider));
    RouteSpec spec;
    spec.placement = RoutePlacement::centre;
    spec.opener = context;
    spec.name = QStringLiteral("priorityDialogRoute");
    co_await host->push<bool>(std::move(spec), dialog);
}
