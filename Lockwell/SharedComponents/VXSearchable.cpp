/*
 * Attaches a search field to the content and mirrors its focus between a local state and the
 * caller's optional flag. The local state is what the field is bound to; change handlers copy it
 * to the flag and back, and appearing and disappearing set the two ends of that exchange.
 */
#include "Lockwell/SharedComponents/VXSearchable.h"

#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"

using namespace outside::ui;

namespace {

// Hidden wins over everything else. With the feature off the width is ignored; with it on, an
// absent width is treated like a regular one and gives automatic.
SearchFieldPlacement placementFor(bool isVisible, std::optional<UserInterfaceSizeClass> width) {
    if (!isVisible) return SearchFieldPlacement::hidden;
    if (!KRTFeatureAvailability::isVitrelleEnabled()) return SearchFieldPlacement::navigationColumn;
    return width == UserInterfaceSizeClass::compact ? SearchFieldPlacement::navigationColumn
                                                    : SearchFieldPlacement::automatic;
}

// The caller's focus flag as a change key: absent (-1), false (0) or true (1).
int focusKey(const std::optional<Binding<bool>>& flag) { return flag ? int(flag->get()) : -1; }

}  // namespace

Element VXSearchable::body(Context& cx) const {
    auto presentedFallback = cx.state<bool>("_isPresentedFallback", false);
    auto searchFieldIsFocused = cx.state<bool>("searchFieldIsFocused", false);
    const auto width = cx.environment(VXWindowHorizontalSizeClass);
    // The content keeps the enabled flag of its surroundings: `isEnabled` disables the field
    // alone, and a screen disabled from above stays disabled inside.
    const bool enabledAround = cx.environment(env::isEnabled);

    const auto flag = isFocused;
    // The inner environment value shields the content from the disabled modifier applied outside
    // it, so this order matters.
    return content.environment(env::isEnabled, enabledAround)
        .searchable(text, prompt.value_or(std::string()), searchFieldIsFocused.binding(),
                    isPresented ? *isPresented : presentedFallback.binding(), placementFor(isVisible, width))
        .disabled(!isEnabled)
        .onChange<int>(focusKey(flag), [flag, searchFieldIsFocused](const int&, const int&) {
            if (flag) searchFieldIsFocused.set(flag->get());
        })
        .onChange<bool>(searchFieldIsFocused.get(), [flag](const bool&, const bool& focused) {
            if (flag) flag->set(focused);
        })
        .onAppear([flag, searchFieldIsFocused] {
            // Takes over a flag that was already true before the view appeared.
            if (flag) searchFieldIsFocused.set(flag->get());
        })
        .onDisappear([flag] {
            // Only the caller's flag is cleared here; the local state is not written directly.
            if (flag) flag->set(false);
        });
}
