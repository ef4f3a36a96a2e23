// Named appearances of the interface (light, dark, their vibrant and high-contrast forms), the
// appearance object of a name, and the application's effective appearance, which the window's
// host sets from the desktop's colour scheme, and the current drawing appearance, in which
// system colours resolve to components. Thread-safe; the current drawing appearance is the
// calling thread's own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace outside::ui {

inline constexpr std::string_view kAppearanceNameLight = "Light";
inline constexpr std::string_view kAppearanceNameDark = "Dark";
inline constexpr std::string_view kAppearanceNameVibrantLight = "VibrantLight";
inline constexpr std::string_view kAppearanceNameVibrantDark = "VibrantDark";
inline constexpr std::string_view kAppearanceNameHighContrastLight = "HighContrastLight";
inline constexpr std::string_view kAppearanceNameHighContrastDark = "HighContrastDark";
inline constexpr std::string_view kAppearanceNameHighContrastVibrantLight = "HighContrastVibrantLight";
inline constexpr std::string_view kAppearanceNameHighContrastVibrantDark = "HighContrastVibrantDark";

class Appearance {
public:
    // The one object of each known name; none for another name.
    static std::shared_ptr<const Appearance> named(std::string_view name);
    // The application's appearance: light until the host sets another.
    static std::shared_ptr<const Appearance> applicationEffectiveAppearance();
    static void setApplicationEffectiveAppearance(std::string_view name);
    // The appearance the calling thread draws in: the one a performAsCurrentDrawingAppearance
    // block runs with, else the application's.
    static std::shared_ptr<const Appearance> currentDrawingAppearance();

    // Runs `block` with this appearance as the calling thread's current drawing appearance,
    // and puts the previous one back afterwards (also when the block throws).
    void performAsCurrentDrawingAppearance(const std::function<void()>& block) const;
    // Whether this is one of the dark appearances.
    bool isDark() const { return name_.find("Dark") != std::string::npos; }

    const std::string& name() const { return name_; }
    // The first of `names` that is this appearance; none when none is.
    std::optional<std::string> bestMatchFromAppearancesWithNames(const std::vector<std::string_view>& names) const;

    explicit Appearance(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
};

}  // namespace outside::ui
