#pragma once

#include "core/state/state_node.h"

#include <functional>

// Replaces a provider (or a whole family) inside one container, mostly to hand tests their fakes:
//   ProviderContainer c({menuProvider.overrideWithValue(fakeMenu),
//                        tableSessionProvider.overrideWith([](Ref&, const QString& id) { ... })});
// The replaced provider keeps its own lifetime (auto-dispose, keep-for). Made by the providers.
class Override {
public:
    static Override forProvider(ProviderKey key, ProviderDefPtr replacement) {
        Override o;
        o.key_ = std::move(key);
        o.replacement_ = std::move(replacement);
        return o;
    }
    static Override forFamily(const void* familyOrigin,
                              std::function<ProviderDefPtr(const ProviderArg&)> memberReplacement) {
        Override o;
        o.key_.origin = familyOrigin;
        o.familyReplacement_ = std::move(memberReplacement);
        return o;
    }

private:
    friend class StateGraph;
    Override() = default;

    ProviderKey key_;
    ProviderDefPtr replacement_;
    std::function<ProviderDefPtr(const ProviderArg&)> familyReplacement_;
};
