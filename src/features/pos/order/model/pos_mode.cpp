/*
 * Gives the text of each selling mode, empty for a value outside the enum, and holds the current
 * mode, initially sell.
 */
#include "features/pos/order/model/pos_mode.h"

QString label(PosMode mode) {
    switch (mode) {
    case PosMode::sell:
        return QStringLiteral("POS");
    case PosMode::tables:
        return QStringLiteral("Tables");
    case PosMode::takeaway:
        return QStringLiteral("Takeaway");
    }
    return {};
}

const StateProvider<PosMode> posModeProvider =
    StateProvider<PosMode>([](Ref&) { return PosMode::sell; }).named("posModeProvider");
