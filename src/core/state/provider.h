#pragma once

// The state container in one include: provider kinds, families, the container, widget bindings.

#include "core/state/async_value.h"
#include "core/state/notifier.h"
#include "core/state/provider_container.h"
#include "core/state/providers.h"
#include "core/state/ref.h"
#include "core/state/subscription.h"
#include "core/state/timer_source.h"
#include "core/state/widget_binding.h"
