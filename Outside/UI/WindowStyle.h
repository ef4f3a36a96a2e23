// How a desktop window is made: the size of its content rectangle, its style mask (title bar,
// close button, miniaturize and resize controls, content under the title bar), its level and
// its title bar. The defaults are an app's document window.
//
// The window system of this desktop draws title bars in its window manager: a title bar there
// cannot hide its title, be made transparent or let the content run under it, so those three
// are kept here (for the views that read them) and a window is made without them. The toolkit
// never lets a window go by itself when the person closes it: its host decides when it goes.
//
// A value.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace outside::ui {

struct WindowStyle {
    // Bits of the style mask.
    static constexpr std::uint64_t titled = 1 << 0;
    static constexpr std::uint64_t closable = 1 << 1;
    static constexpr std::uint64_t miniaturizable = 1 << 2;
    static constexpr std::uint64_t resizable = 1 << 3;
    static constexpr std::uint64_t fullSizeContentView = 1 << 15;
    enum class Level : int { normal = 0, floating = 3 };
    enum class TitleVisibility : int { visible = 0, hidden = 1 };
    enum class Backing : int { buffered = 2 };

    // Width and height in points the window is made with; none: the host's window size.
    std::optional<std::pair<int, int>> contentSize;
    std::uint64_t styleMask = titled | closable | miniaturizable | resizable;
    Backing backing = Backing::buffered;
    bool defer = false;
    Level level = Level::normal;
    TitleVisibility titleVisibility = TitleVisibility::visible;
    bool titlebarAppearsTransparent = false;
    bool isReleasedWhenClosed = false;

    bool operator==(const WindowStyle&) const = default;
};

}  // namespace outside::ui
