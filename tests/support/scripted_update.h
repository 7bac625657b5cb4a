#pragma once

#include "features/update/model/update_notifier.h"

// The update service with its state set by the test: no check, no timer, no download of its own.
// updateProvider.overrideWith([] { return std::make_shared<ScriptedUpdate>(); })
class ScriptedUpdate : public UpdateNotifier {
public:
    void put(UpdateState next) { setState(std::move(next)); }

protected:
    UpdateState build() override { return UpdateState{}; }
};
