/*
 * Parents the binding to its owner; a null owner throws.
 */
#include "core/state/widget_binding.h"

#include <stdexcept>

StateBinding::StateBinding(QObject* owner) : QObject(owner) {
    if (!owner)
        throw std::invalid_argument("A state binding needs an owner");
}
