#pragma once

#include "core/state/provider.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <utility>

class ProviderContainer;
class QWidget;
struct Cart;

// True while a charge flow runs; the bill panel disables its send button meanwhile.
inline const auto chargeBusyProvider =
    StateProvider<bool>([](Ref&) { return false; }).named("chargeBusyProvider");

// What the bill panel's send button runs. True when an order was sent or a counter sale was paid.
// `context` is the screen that started it: the flow stops touching the screen once it is gone.
// One flow at a time: a start while another runs gives false at once and changes nothing.
QCoro::Task<bool> runChargeFlow(QWidget* context, ProviderContainer& container);

// Units sold per category id, in the order the categories first appear in the cart; lines whose item
// has no category are not counted.
using CategoryUnits = QList<std::pair<QString, int>>;
CategoryUnits categoryUnits(const Cart& cart);

// What a sent order tells neighbours that are not on this till yet: the category counts of the menu
// rail, and the takeaway board's lists, which reload after a takeaway was sent. They do nothing until
// those parts land; tests override them to see the calls.
struct ChargeFollowUps {
    std::function<void(const CategoryUnits&)> recordCategories;
    std::function<void(ProviderContainer&)> reloadTakeaway;
};
inline const auto chargeFollowUpsProvider =
    Provider<ChargeFollowUps>([](Ref&) {
        return ChargeFollowUps{[](const CategoryUnits&) {}, [](ProviderContainer&) {}};
    }).named("chargeFollowUpsProvider");

// After a kitchen order went through: takes off the cart what was sent, so that lines added or changed
// while the order was on its way stay on the bill. A line whose quantity only grew keeps the units the
// kitchen has not had. An unchanged cart is simply cleared.
void removeSentLines(ProviderContainer& container, const Cart& sent);
