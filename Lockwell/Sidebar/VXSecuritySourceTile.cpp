/*
 * Turns the store's recommendation count into a source tile and keeps one flag, whether the last
 * loaded count was zero. The flag starts from the defaults and picks the look while the store is
 * loading. After loading, count changes update it, and a change of the flag is written back to the
 * defaults.
 */
#include "Lockwell/Sidebar/VXSecuritySourceTile.h"

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Sidebar/VXSourceTile.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

constexpr std::string_view kLastShowedZeroKey = "SecurityTileLastShowedZeroRecommendations";

}  // namespace

Element VXSecuritySourceTile::body(Context& cx) const {
    const bool loaded = observe(cx, accountStore->loadedSecurityRecommendations);
    // The results of these two calls are dropped: they only tie the drawing to both lists, while
    // the number comes from the store's own method.
    observe(cx, accountStore->prioritizedSecurityRecommendations);
    observe(cx, accountStore->hiddenSecurityRecommendations);
    const int count = accountStore->numberOfSecurityRecommendations();
    auto lastShowedZero = cx.lazyState<bool>("lastShowedZeroRecommendations", [] {
        auto defaults = vx_defaults();
        return defaults && lumora_boolForKey(*defaults, kLastShowedZeroKey, false);
    });

    // While loading, the count is ignored: a remembered true gives the check mark even if the
    // count is already 5. Once loaded, 5 gives the exclamation mark.
    const bool zeroLook = loaded ? count == 0 : lastShowedZero.get();
    Element icon = Image(zeroLook ? "checkmark" : "exclamationmark")
                       .font(Font{Font::Style::body, zeroLook ? Font::Weight::semibold : Font::Weight::bold, false, 0})
                       .style("contentTransition", std::string("symbolEffect.replace"))
                       .animation(count);
    // The values follow the field order of VXSourceTile; the three flags are the loading
    // indicator, the drag hover and the circular icon.
    VXSourceTile tile{KRTLookUpLocalizedString("Security", "Security (navigation link label)"),
                      std::nullopt,
                      count,
                      zeroLook ? Color{Color::Kind::gray, 0} : warningColor(),
                      !loaded,
                      false,
                      true,
                      isSelected,
                      std::move(icon)};
    auto store = accountStore;
    return Element(std::move(tile))
        .animation(count)
        // Only a change of the count seen while loaded is remembered; loading alone is not.
        .onChange<int>(count, [store, lastShowedZero](const int&, const int& newCount) {
            if (!store->loadedSecurityRecommendations.get()) return;
            // Only crossing zero matters: 3 to 2 leaves the flag alone, 2 to 0 sets it to true.
            if (lastShowedZero.get() != (newCount == 0)) lastShowedZero.set(newCount == 0);
        })
        .onChange<bool>(lastShowedZero.get(), [](const bool&, const bool& value) {
            if (auto defaults = vx_defaults()) defaults->setBool(value, kLastShowedZeroKey);
        });
}
