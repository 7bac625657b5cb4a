#pragma once

#include "features/auth/model/auth_models.h"

#include <QString>

#include <optional>

class ProviderContainer;

// Another cashier signed in on this till takes it over: the bill is emptied first (the table or
// takeaway choice stays), then the new session goes in the way the sign-in screen puts it in, so a
// cashier of another restaurant starts that restaurant afresh. `pinLength` is the length of the PIN
// they signed in with, for the lock screen.
void completeCashierSwitch(ProviderContainer& container, PosSession session, int pinLength);

// "Signed in as ", the name and ".".
QString signedInAsText(const PosSession& session);

// The role of a cashier as the account pane shows it: the known kinds by name (any case), "Staff" for
// none, anything else as the server gave it.
QString accountRoleText(const std::optional<QString>& roleKind);
