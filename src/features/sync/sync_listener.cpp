#include "features/sync/sync_listener.h"

// Stand-in until the real listener lands.
SyncListener::SyncListener(ProviderContainer&, QObject* parent) : QObject(parent) {}
