#pragma once

#include "features/auth/model/auth_models.h"

class ProviderContainer;

// A cashier who just signed in takes over the till (the sign-in screen, a cashier switch): the server
// gate lets go of its refusal first (the root screen signs out again while it holds one and a session
// exists), the session goes in, and the saved accounts are read again because the sign-in remembered
// this cashier. A cashier of another restaurant makes every holder of the previous one start over, as
// they watch servedRestaurantProvider, so that restaurant's menu, bill, table and checkout never show
// under the new cashier.
void resetForRestaurantChange(ProviderContainer& container, PosSession session);
