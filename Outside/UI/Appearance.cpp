/*
 * Keeps one shared table of eight appearance objects, built on first use, and an atomic index into
 * it for the application's choice. A thread-local pointer, set while a drawing block runs, takes
 * precedence over that index on its own thread. System colours are resolved through that lookup,
 * so the same colour can differ between threads.
 */
#include "Outside/UI/Appearance.h"

#include <array>
#include <atomic>

namespace outside::ui {

namespace {

const std::array<std::shared_ptr<const Appearance>, 8>& all() {
    static const std::array<std::shared_ptr<const Appearance>, 8> appearances = [] {
        std::array<std::shared_ptr<const Appearance>, 8> made;
        std::size_t i = 0;
        for (std::string_view name : {kAppearanceNameLight, kAppearanceNameDark, kAppearanceNameVibrantLight, kAppearanceNameVibrantDark,
                                      kAppearanceNameHighContrastLight, kAppearanceNameHighContrastDark,
                                      kAppearanceNameHighContrastVibrantLight, kAppearanceNameHighContrastVibrantDark})
            made[i++] = std::make_shared<const Appearance>(std::string(name));
        return made;
    }();
    return appearances;
}

// Index 0 is light because that name comes first in the table; reordering the table changes the
// default.
std::atomic<std::size_t>& effectiveIndex() {
    static std::atomic<std::size_t> index{0};
    return index;
}

// The appearance a performAsCurrentDrawingAppearance block runs with on this thread.
thread_local const Appearance* currentDrawing = nullptr;

}  // namespace

std::shared_ptr<const Appearance> Appearance::named(std::string_view name) {
    for (const auto& appearance : all())
        if (appearance->name() == name) return appearance;
    return nullptr;
}

std::shared_ptr<const Appearance> Appearance::applicationEffectiveAppearance() { return all()[effectiveIndex().load()]; }

void Appearance::setApplicationEffectiveAppearance(std::string_view name) {
    // An unknown name matches nothing and leaves the current choice in place.
    for (std::size_t i = 0; i < all().size(); ++i)
        if (all()[i]->name() == name) effectiveIndex().store(i);
}

std::shared_ptr<const Appearance> Appearance::currentDrawingAppearance() {
    if (currentDrawing) {
        // The thread holds only a raw pointer, so the owning pointer is looked up in the table. An
        // appearance constructed elsewhere isn't there, and the caller gets a new object of the
        // same name.
        for (const auto& appearance : all())
            if (appearance.get() == currentDrawing) return appearance;
        return std::make_shared<const Appearance>(currentDrawing->name());
    }
    return applicationEffectiveAppearance();
}

void Appearance::performAsCurrentDrawingAppearance(const std::function<void()>& block) const {
    // Each call keeps the pointer it found, so nested blocks unwind to the outer appearance.
    struct Restore {
        const Appearance* previous;
        ~Restore() { currentDrawing = previous; }
    } restore{currentDrawing};
    currentDrawing = this;
    block();
}

std::optional<std::string> Appearance::bestMatchFromAppearancesWithNames(const std::vector<std::string_view>& names) const {
    // Names must be equal: HighContrastDark asked with only Dark in the list gives none.
    for (std::string_view name : names)
        if (name == name_) return name_;
    return std::nullopt;
}

}  // namespace outside::ui
