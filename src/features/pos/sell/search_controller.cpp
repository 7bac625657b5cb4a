/*
 * Holds a settable field pointer for each mode, starting null until a search box publishes.
 */
#include "features/pos/sell/search_controller.h"

#include <QLineEdit>

const ProviderFamily<StateProvider<QPointer<QLineEdit>>, PosMode> searchControllerProvider =
    StateProvider<QPointer<QLineEdit>>::family<PosMode>([](Ref&, const PosMode&) {
        // QPointer turns null by itself when the field is destroyed, so readers must check it.
        return QPointer<QLineEdit>();
    }).named("searchControllerProvider");
