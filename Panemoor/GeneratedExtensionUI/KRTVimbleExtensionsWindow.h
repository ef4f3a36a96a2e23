// The desktop window in which the browser shows a generated extension view of its own (the
// creation view or the customization view of an extension) when it has no window of its own to
// hang a sheet on: a window group of the host's windows, one type per hosted view, titled
// "Extension Assistant", made 440 by 440 points with a title bar and a close button whose
// content runs under it, floating above the browser's windows, its title hidden and its title
// bar transparent, kept when the person closes it (the host decides when it goes).
//
// The window shows the view with the controller's bridge in its environment, anew for every
// presentation (each has its own number); the host closes it through the bridge's dismissal,
// centres it and brings it to the front. It adds no state of its own to the window group:
// only its constructor makes one.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Scene.h"
#include "Outside/UI/WindowStyle.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCreationView.h"

template <typename Content>
class KRTVimbleExtensionsWindow : public outside::ui::Scene {
public:
    static constexpr int kContentWidth = 440;
    static constexpr int kContentHeight = 440;
    static constexpr std::uint64_t kStyleMask =
        outside::ui::WindowStyle::titled | outside::ui::WindowStyle::closable | outside::ui::WindowStyle::fullSizeContentView;

    // What one presentation shows: the view, the bridge it talks to the controller through, and
    // its number (a new number makes a new view).
    struct Presentation {
        Content content;
        std::shared_ptr<KRTVimbleExtensionsController::Bridge> bridge;
        int generation = 0;
    };

    static std::string localizedTitle() { return KRTLookUpLocalizedString("Extension Assistant"); }

    // Content rectangle 440 by 440 at (0, 0), titled, closable and full-size content (0x8003),
    // buffered and not deferred; floating (level 3), title hidden, title bar transparent, not
    // released when closed.
    static outside::ui::WindowStyle style() {
        outside::ui::WindowStyle style;
        style.contentSize = std::pair{kContentWidth, kContentHeight};
        style.styleMask = kStyleMask;
        style.backing = outside::ui::WindowStyle::Backing::buffered;
        style.defer = false;
        style.level = outside::ui::WindowStyle::Level::floating;
        style.titleVisibility = outside::ui::WindowStyle::TitleVisibility::hidden;
        style.titlebarAppearsTransparent = true;
        style.isReleasedWhenClosed = false;
        return style;
    }

    // The window group `sceneID`, whose window shows what `presentation` gives (nothing while it
    // gives none).
    KRTVimbleExtensionsWindow(std::string sceneID, std::function<std::optional<Presentation>()> presentation)
        : outside::ui::Scene(outside::ui::Scene::WindowGroup(localizedTitle(), std::move(sceneID), [presentation = std::move(presentation)] {
              auto shown = presentation ? presentation() : std::nullopt;
              if (!shown || !shown->bridge) return outside::ui::Element();
              return outside::ui::Element(std::move(shown->content)).id(shown->generation).environment(kVimbleExtensionsBridgeKey, shown->bridge);
          })) {}
};
