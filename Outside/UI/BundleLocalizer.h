// The environment's localizer over a bundle's string tables: texts built from keys are
// looked up in the bundle (plural forms chosen by the count the text carries). Set it at the
// root of a library's views with `.environment(env::localizer, localizerFor(bundle))`.
//
// The localizer may be called from any thread (bundles are thread-safe); views call it on
// the main queue.
#pragma once

#include "Outside/Base/Bundle.h"
#include "Outside/UI/Environment.h"

namespace outside::ui {

Localizer localizerFor(Bundle bundle);

}  // namespace outside::ui
