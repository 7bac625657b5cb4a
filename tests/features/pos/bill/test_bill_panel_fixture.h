/*
 * Builds a bill panel over a provider container and a route host, and gives tests ways to read it
 * and click it. A test changes the cart through the container's notifiers, clicks rows, buttons or
 * dialogs with real mouse events, then reads either the cart state or the text the widgets show.
 * The session has to be in the container before the panel is built, and the host is registered as
 * the shared instance for the fixture's lifetime. Lookups by object name return null or an empty
 * string when nothing is found, while the tap helpers fail the test instead.
 */
#pragma once

// A bill panel on a route host, as the sell screen shows it, with a signed-in cashier and timers that
// move only when the test says so.

#include "core/reusable_widget/animated_money.h"
#include "core/reusable_widget/app_chip.h"
#include "core/state/provider_container.h"
#include "core/state/timer_source.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/pos/bill/bill_dialogs.h"
#include "features/pos/bill/bill_lines.h"
#include "features/pos/bill/bill_panel.h"
#include "features/pos/bill/bill_text.h"
#include "features/pos/order/model/cart.h"
#include "features/pos/order/model/order_type.h"
#include "flows/charge_flow.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QtTest>

namespace bill_test {

// The name follows from the id, so dish("1") is sold as "Dish 1"; the priority tests rely on this
// when they compare dialog texts.
inline MenuItem dish(const QString& id, double price = 10) {
    MenuItem::Fields f;
    f.id = id;
    f.name = QStringLiteral("Dish ") + id;
    f.price = price;
    return MenuItem(std::move(f));
}

inline PosSession cashier() {
    PosSession s;
    s.name = QStringLiteral("Mara Olsen");
    s.roleKind = QStringLiteral("CASHIER");
    s.permissions = {QStringLiteral("*"), QStringLiteral("MANAGE_CHECKOUT")};
    s.currency = QStringLiteral("USD");
    s.enableTableService = true;
    s.enableTakeaway = true;
    return s;
}

struct BillFixture {
    // Members are destroyed in reverse order, so the host goes before the container, and the
    // container before the timer source it points to. Keep this order when adding members.
    ManualTimerSource timers;
    ProviderContainer container{{}, &timers};
    ProviderContainer::Scope scope{container};
    RouteHost host;
    BillPanel* panel;

    explicit BillFixture(QSize size = QSize(420, 760)) {
        container.set(sessionProvider, std::optional<PosSession>(cashier()));
        panel = new BillPanel(container);
        host.setScreen(panel);
        host.resize(size);
        host.show();
        // Registered only for this fixture's lifetime: the destructor puts null back so that no
        // later test finds a destroyed host.
        RouteHost::setInstance(&host);
        QVERIFY(QTest::qWaitForWindowExposed(&host));
    }
    ~BillFixture() {
        // A dialog a test left open ends its awaiting task before the host goes.
        host.closeAll();
        QCoreApplication::processEvents();
        RouteHost::setInstance(nullptr);
    }

    CartNotifier& cart() { return container.notifier(cartProvider); }
    const Cart& bill() { return container.read(cartProvider); }
    OrderTargetNotifier& target() { return container.notifier(orderTargetProvider); }

    template <class W = QWidget> W* find(const QString& name) const { return host.findChild<W*>(name); }
    // A missing label and an empty one both read as an empty string; use shown() to tell whether
    // the widget is there.
    QString labelText(const QString& name) const {
        auto* label = find<QLabel>(name);
        return label ? label->text() : QString();
    }
    bool shown(const QString& name) const {
        QWidget* w = find(name);
        // Visibility is judged relative to the host, so a widget inside a hidden parent counts as
        // not shown.
        return w && w->isVisibleTo(&host);
    }
    QAbstractButton* send() const { return find<QAbstractButton>(QStringLiteral("billSendButton")); }

    LineRow* row(int lineId) const { return panel->lines()->rowFor(lineId); }
    // A line's part by the name it had as a widget of its own ("lineMinus", "lineNoteChip", ...).
    static LineRow::Part part(const QString& name) {
        static const QHash<QString, LineRow::Part> parts{
            {QStringLiteral("lineName"), LineRow::Part::name},
            {QStringLiteral("lineTotal"), LineRow::Part::total},
            {QStringLiteral("lineAddOns"), LineRow::Part::addOns},
            {QStringLiteral("lineNote"), LineRow::Part::note},
            {QStringLiteral("lineMinus"), LineRow::Part::minus},
            {QStringLiteral("lineQuantity"), LineRow::Part::quantity},
            {QStringLiteral("linePlus"), LineRow::Part::plus},
            {QStringLiteral("lineNoteChip"), LineRow::Part::noteChip},
            {QStringLiteral("linePriorityChip"), LineRow::Part::priorityChip}};
        // An unlisted name stops a debug build here, because value() would otherwise quietly
        // return a default part.
        Q_ASSERT(parts.contains(name));
        return parts.value(name);
    }
    QString rowText(int lineId, const QString& name) const {
        LineRow* r = row(lineId);
        return r ? r->text(part(name)) : QString();
    }
    // A real tap in the middle of the key or chip, where the cashier's finger lands.
    void tapInRow(int lineId, const QString& name) {
        LineRow* r = row(lineId);
        QVERIFY2(r, qPrintable(name));
        const QRect box = r->partRect(part(name));
        // A part with no area or one reaching outside the row fails here, before a click could
        // miss it unnoticed.
        QVERIFY2(!box.isEmpty() && r->rect().contains(box), qPrintable(name));
        QTest::mouseClick(r, Qt::LeftButton, {}, box.center());
    }
    void tap(const QString& name) {
        auto* button = find<QAbstractButton>(name);
        QVERIFY2(button, qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The widget of the dialog on top, once it is there.
    QWidget* dialog() const {
        Route* top = host.topRoute();
        return top && top->isOpen() ? top->content() : nullptr;
    }
    template <class W = QAbstractButton> W* inDialog(const QString& name) const {
        // Searching only below the dialog's content keeps a widget of the same name in the panel
        // from being picked up.
        QWidget* d = dialog();
        return d ? d->findChild<W*>(name) : nullptr;
    }
    void tapInDialog(const QString& name) {
        auto* button = inDialog(name);
        QVERIFY2(button, qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // "id:quantity:note:priority" per line, top to bottom.
    QStringList rows() {
        QStringList list;
        for (const CartLine& line : bill().lines)
            list.append(QStringLiteral("%1:%2:%3:%4")
                            .arg(line.id())
                            .arg(line.quantity())
                            .arg(line.note().value_or(QStringLiteral("-")))
                            .arg(line.priority()));
        return list;
    }
};

} // namespace bill_test
