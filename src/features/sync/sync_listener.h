#pragma once

#include <QObject>

class ProviderContainer;

// Follows the session with the live link and turns the server's sync signals into reloads.
// The app shell creates one for the whole run.
class SyncListener : public QObject {
    Q_OBJECT
public:
    explicit SyncListener(ProviderContainer& container, QObject* parent = nullptr);
};
