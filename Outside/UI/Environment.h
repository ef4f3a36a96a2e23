// Environment values: facts handed down the view tree (enabled, font, the actions that open
// windows and URLs, the app's own keys). A key carries its name and default; an ancestor sets
// a value with `.environment(key, value)` and every descendant that reads the key sees it.
//
// A view that reads a key is evaluated again only when the value it read changes: values are
// compared with `==` when the type has one; a type without equality (a closure) counts as
// changed whenever it is set again.
//
// EnvironmentValues is an immutable value (a shared chain); safe to read from any thread.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Outside/UI/Style.h"
#include "Outside/UI/Tag.h"

namespace outside::ui {

namespace detail {
template <class T>
concept Equatable = requires(const T& a, const T& b) { { a == b } -> std::convertible_to<bool>; };
}  // namespace detail

template <class T>
struct EnvironmentKey {
    const char* name;
    T defaultValue{};
};

class EnvironmentValues {
public:
    template <class T>
    const T& get(const EnvironmentKey<T>& key) const {
        const Entry* e = find(key.name);
        return e ? *static_cast<const T*>(e->value.get()) : key.defaultValue;
    }

    template <class T>
    EnvironmentValues with(const EnvironmentKey<T>& key, T value) const {
        auto entry = std::make_shared<Entry>();
        entry->name = key.name;
        entry->value = std::make_shared<const T>(std::move(value));
        entry->equal = [](const void* a, const void* b) {
            if constexpr (detail::Equatable<T>) return *static_cast<const T*>(a) == *static_cast<const T*>(b);
            else return a == b;
        };
        entry->next = head_;
        EnvironmentValues out;
        out.head_ = std::move(entry);
        return out;
    }

    // The stored value of a key by name (null when the default applies) and whether two
    // stored values of one key are equal; used by the evaluator to decide re-evaluation.
    const void* rawValue(const char* name) const {
        const Entry* e = find(name);
        return e ? e->value.get() : nullptr;
    }
    static bool rawEqual(const EnvironmentValues& a, const EnvironmentValues& b, const char* name) {
        const Entry* ea = a.find(name);
        const Entry* eb = b.find(name);
        if (ea == eb) return true;
        if (!ea || !eb) return false;
        return ea->equal(ea->value.get(), eb->value.get());
    }
    bool sameAs(const EnvironmentValues& other) const { return head_ == other.head_; }

private:
    struct Entry {
        const char* name = nullptr;
        std::shared_ptr<const void> value;
        bool (*equal)(const void*, const void*) = nullptr;
        std::shared_ptr<const Entry> next;
    };
    const Entry* find(const char* name) const {
        for (const Entry* e = head_.get(); e; e = e->next.get())
            if (e->name == name || std::strcmp(e->name, name) == 0) return e;
        return nullptr;
    }
    std::shared_ptr<const Entry> head_;
};

// Actions handed down by the host. Calling one with no host behind it does nothing.
struct OpenWindowAction {
    // (window group identifier, value encoded by the caller; empty for none)
    std::function<void(const std::string& id, const std::string& value)> handler;
    void operator()(const std::string& id, const std::string& value = {}) const {
        if (handler) handler(id, value);
    }
};
struct OpenURLAction {
    std::function<void(const std::string& url)> handler;
    void operator()(const std::string& url) const {
        if (handler) handler(url);
    }
};
struct DismissAction {
    std::function<void()> handler;
    void operator()() const {
        if (handler) handler();
    }
};
// A window as the window system knows it: its identifier there ("0x2a00007" on X11) and its
// title.
struct WindowIdentity {
    std::string identifier;
    std::string title;
    bool operator==(const WindowIdentity&) const = default;
};
// Hands its callback the window the view is in, as the host knows it at the moment of the
// call (none outside a window, or with no host behind it). Nothing is cached: a view that
// moves to another window is found in that one.
struct CurrentWindowAction {
    std::function<void(const std::function<void(std::optional<WindowIdentity>)>& receive)> handler;
    void operator()(const std::function<void(std::optional<WindowIdentity>)>& receive) const {
        if (handler) handler(receive);
        else receive(std::nullopt);
    }
};
// Looks up the text of a key in a string table, then fills the variables; the default keeps
// the key itself as the text.
struct Localizer {
    std::function<std::string(const std::string& key, const std::string& table, std::optional<long long> pluralCount)> lookUp;
};

// Where the window's scene is in its life: active while its window is the host's focused one,
// inactive while another window is. The desktop keeps every open window's scene in the
// foreground, so background is never reached here. A view outside a host's window is active.
enum class ScenePhase { background, inactive, active };

// The measures of the concrete face a font resolves to, in points: its size, the ascender
// above the baseline, the descender below it (negative or 0) and the leading.
struct ResolvedFontMetrics {
    double pointSize = 0;
    double ascender = 0;
    double descender = 0;
    double leading = 0;
    bool operator==(const ResolvedFontMetrics&) const = default;
};

// Where fonts are resolved to concrete faces. The default resolves a font's style to its point
// size (the text styles at a 13 point body, as the renderer sizes them) and the face to the
// desktop's best match for its family and weight (fontconfig: "sans-serif", "monospace" for a
// monospaced font); a host or a test gives a resolver of its own. Compared by the resolver's
// identity.
struct FontResolutionContext {
    std::shared_ptr<const std::function<std::optional<ResolvedFontMetrics>(const Font&)>> resolver;

    // None when no face is found for the font.
    std::optional<ResolvedFontMetrics> resolve(const Font& font) const;
    // The point size a font's text is set at: its own size, else its style's.
    static double pointSize(const Font& font);
    bool operator==(const FontResolutionContext&) const = default;
};

namespace env {
inline const EnvironmentKey<bool> isEnabled{"isEnabled", true};
inline const EnvironmentKey<std::optional<Font>> font{"font", std::nullopt};
inline const EnvironmentKey<std::optional<Color>> foregroundColor{"foregroundColor", std::nullopt};
inline const EnvironmentKey<DynamicTypeSize> dynamicTypeSize{"dynamicTypeSize", DynamicTypeSize::large};
inline const EnvironmentKey<FontResolutionContext> fontResolutionContext{"fontResolutionContext", {}};
// Whether a screen reader (VoiceOver), or another assistive technology that drives the
// interface (Switch Control), is on: the host sets them from the desktop's accessibility
// status; false where nobody does.
inline const EnvironmentKey<bool> accessibilityVoiceOverEnabled{"accessibilityVoiceOverEnabled", false};
inline const EnvironmentKey<bool> accessibilitySwitchControlEnabled{"accessibilitySwitchControlEnabled", false};
// The least height of a list row, in points; list rows here have none of their own.
inline const EnvironmentKey<double> defaultMinListRowHeight{"defaultMinListRowHeight", 0};
inline const EnvironmentKey<bool> isSearching{"isSearching", false};
inline const EnvironmentKey<bool> isPresented{"isPresented", false};
// Whether the window the view is in presents a sheet (at any depth): the evaluator sets it
// whenever a sheet of the window comes or goes.
inline const EnvironmentKey<bool> isSheetPresented{"isSheetPresented", false};
// Increased for the content of a selected list row.
inline const EnvironmentKey<BackgroundProminence> backgroundProminence{"backgroundProminence", BackgroundProminence::standard};
// The material under the view, for the styles drawn over it; none where nobody sets it.
inline const EnvironmentKey<std::optional<Material>> backgroundMaterial{"backgroundMaterial", std::nullopt};
// Whether the view draws as in the active window; false draws it as in an inactive one.
inline const EnvironmentKey<bool> appearsActive{"appearsActive", true};
inline const EnvironmentKey<ScenePhase> scenePhase{"scenePhase", ScenePhase::active};
// Pixels a point on the display the view is on.
inline const EnvironmentKey<double> displayScale{"displayScale", 1.0};
inline const EnvironmentKey<OpenWindowAction> openWindow{"openWindow", {}};
inline const EnvironmentKey<OpenURLAction> openURL{"openURL", {}};
inline const EnvironmentKey<DismissAction> dismiss{"dismiss", {}};
// Ends every sheet the window presents, at any depth, as their own dismissal would: each
// presenter's flag goes false and its on-dismiss action runs. The evaluator sets it.
inline const EnvironmentKey<DismissAction> dismissSheets{"dismissSheets", {}};
inline const EnvironmentKey<Localizer> localizer{"localizer", {}};
// The window the view is in: the opaque pointer its host posts as the object of the window
// notifications (ApplicationNotifications.h) for that window. Null outside a window.
inline const EnvironmentKey<const void*> window{"window", nullptr};
// The window the view is in, as the window system knows it; set by the host with `window`.
inline const EnvironmentKey<CurrentWindowAction> currentWindow{"currentWindow", {}};
// The icon of the alerts and confirmation dialogs presented from inside the view, as an image
// name that `Image` takes ("file:<path>", "app:<bundle identifier>", a symbol); none shows the
// toolkit's own (no icon of the view's).
inline const EnvironmentKey<std::optional<std::string>> dialogIcon{"dialogIcon", std::nullopt};
// The host's scrolling; ScrollViewReader hands it to its content.
inline const EnvironmentKey<std::function<void(const AnyTag&, std::optional<Alignment>)>> scrollTo{"scrollTo", {}};
}  // namespace env

}  // namespace outside::ui
