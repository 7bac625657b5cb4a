/*
 * Copies a cart line into the plain line that tickets are laid out from, with the price worked out
 * for the whole quantity.
 */
#include "features/printing/model/print_line.h"

#include "features/pos/order/model/cart.h"

PrintLine PrintLine::fromCart(const CartLine& line) {
    PrintLine printed;
    printed.name = line.item().name();
    printed.quantity = line.quantity();
    // A unit price of 2.5 taken 3 times gives 7.5.
    printed.amount = line.unitPrice() * line.quantity();
    if (line.variant())
        printed.variant = line.variant()->name;
    printed.modifiers.reserve(line.modifiers().size());
    for (const CartModifier& modifier : line.modifiers())
        printed.modifiers.append(modifier.label());
    printed.note = line.note();
    printed.priority = line.priority();
    printed.areaIds = line.item().printingAreaIds();
    printed.complimentary = false;
    return printed;
}
