/*
 * Runs an app's scenes as a list of windows, each an Inspector over its own view graph, beside a
 * settings window, a menu bar extra and a separate graph for the menu commands. Views reach back
 * to the host through the actions environmentFor() puts in their environment. A dismissal is only
 * queued there; reap(), which many host calls run first, removes the window. The focused index
 * ties the parts together: it decides the scene phases, where the commands look for focus, and
 * which window is offered shortcuts, links and activities first.
 */
#include "Outside/UI/AppHost.h"

#include <algorithm>
#include <cstdio>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/UI/AppTermination.h"
#include "Outside/UI/ApplicationNotifications.h"
#include "Outside/UI/DeleteCommand.h"
#include "Outside/UI/DismissalConfirmation.h"
#include "Outside/UI/ElementData.h"
#include "Outside/UI/TextFormat.h"
#include "Outside/UI/Views.h"
#include "Outside/UI/WindowValue.h"

namespace outside::ui {

namespace {

// Standard items carry this position: shown unless a group replaces their placement.
constexpr int standardPosition = 3;

// The element's data is shared as const, so a copy gets the new position and is wrapped in a new
// Element. That position must differ from every CommandPosition, since menuBar() tells standard
// groups from the app's by it alone.
Element standardGroup(CommandPlacement placement, std::vector<Element> items) {
    Element e = CommandGroup(CommandPosition::before, placement, std::move(items));
    auto d = std::make_shared<ElementData>(e.data());
    d->position = standardPosition;
    return Element(std::shared_ptr<const ElementData>(std::move(d)));
}

// The Edit menu's Delete: the Delete command that the focus of the focused window reaches,
// unavailable where there is none (no focused window, no view offering one, a field with the
// focus). Which action runs is looked up when the item is chosen.
struct StandardDeleteItem {
    std::function<ViewGraph*()> focusedWindow;
    Element body(Context& cx) const {
        // Availability is fixed when this body runs, so a change of focused window has to mark the
        // command graph dirty, as pointCommandsAtFocus() does. The null test on `window` must come
        // before the dereference.
        const ViewGraph* window = focusedWindow();
        const bool available = deleteCommandIsPublished(cx.graph(), cx.node()) && window && focusedDeleteCommand(*window);
        return Button("Delete", [focusedWindow = focusedWindow] {
                   if (const ViewGraph* window = focusedWindow())
                       if (const auto command = focusedDeleteCommand(*window)) command();
               }).disabled(!available);
    }
};

bool flattens(Kind k) { return k == Kind::view || k == Kind::group || k == Kind::forEach; }

// Containers vanish and their children take their place in order: a group holding two buttons
// gives two items. A node of another kind ends the descent and becomes one item, whatever is
// inside it.
void flattenItems(ViewGraph* graph, const std::shared_ptr<Node>& n, std::vector<NodeRef>& out) {
    if (flattens(n->kind)) {
        for (const auto& c : n->children) flattenItems(graph, c, out);
        return;
    }
    out.emplace_back(graph, n);
}

// Does not look inside a command node, so a group nested in a command menu is not collected on its
// own. The result is in tree order, which menuBar() keeps within each pass.
void findCommandNodes(const std::shared_ptr<Node>& n, std::vector<std::shared_ptr<Node>>& out) {
    if (n->kind == Kind::commandGroup || n->kind == Kind::commandMenu) {
        out.push_back(n);
        return;
    }
    for (const auto& c : n->children) findCommandNodes(c, out);
}

// What a window's content says about links and activities handed in from outside: its
// `onOpenURL` actions, its `onContinueUserActivity` handlers and whether its
// `handlesExternalEvents` hint (the outermost one) lets this link or activity in.
struct ExternalEvents {
    std::vector<std::function<void(const std::string&)>> actions;
    std::vector<ContinueUserActivityHandler> activities;
    std::optional<std::string> pattern;

    // No pattern or "*" lets everything in, and "note" lets in "open-note-5". An empty pattern
    // needs its own test, because find("") succeeds on any string; it lets in nothing unless the
    // window was opened for the event.
    bool lets(const std::string& what, bool openedForIt) const {
        return openedForIt || !pattern || *pattern == "*" || (!pattern->empty() && what.find(*pattern) != std::string::npos);
    }
};

// Visits a node before its children, so an outer action is listed, and later run, before an inner
// one. The first pattern met is kept for the whole window, so of two siblings with hints the
// earlier one decides.
void collectExternalEvents(const Node& n, ExternalEvents& out) {
    for (const Modifier& m : n.modifiers()) {
        if (m.kind == ModKind::openURL) out.actions.push_back(m.as<std::function<void(const std::string&)>>());
        if (m.kind == ModKind::continueUserActivity) out.activities.push_back(m.as<ContinueUserActivityHandler>());
        if (m.kind == ModKind::style && !out.pattern && std::string_view(m.as<StyleHint>().name) == "handlesExternalEvents")
            if (const auto* pattern = m.as<StyleHint>().value.get<std::string>()) out.pattern = *pattern;
    }
    for (const auto& c : n.children)
        if (c) collectExternalEvents(*c, out);
}

// Runs the window's link actions when it takes the link. A window opened for the link takes
// it whatever its hint says: the link has nowhere else to go.
bool offerURL(Inspector& window, const std::string& url, bool openedForIt = false) {
    const NodeRef root = window.root();
    if (!root) return false;
    ExternalEvents events;
    collectExternalEvents(root.node(), events);
    // False means the window declines, and offerExternalEvent() goes on to the next one.
    if (events.actions.empty() || !events.lets(url, openedForIt)) return false;
    // `events` owns its actions, so the loop does not depend on the tree they were collected from.
    // The update comes once, after the last action has run.
    for (const auto& action : events.actions) action(url);
    window.update();
    return true;
}

// Runs the window's handlers of the activity's type when it takes the activity.
bool offerActivity(Inspector& window, const desktop::UserActivity& activity, bool openedForIt = false) {
    const NodeRef root = window.root();
    if (!root) return false;
    ExternalEvents events;
    collectExternalEvents(root.node(), events);
    // Handlers of other types go before the emptiness test, so a window that has only those
    // declines even when its hint matches.
    std::erase_if(events.activities, [&](const ContinueUserActivityHandler& h) { return h.activityType != activity.activityType; });
    if (events.activities.empty() || !events.lets(activity.activityType, openedForIt)) return false;
    for (const auto& handler : events.activities) handler.action(activity);
    window.update();
    return true;
}

}  // namespace

// `host` and the closures made here hold raw pointers, so the AppHost must stay at its address and
// those closures must not run after it is gone.
struct AppHost::Impl {
    struct Window {
        std::string sceneID;
        std::string value;
        std::shared_ptr<int> token;  // identifies the window to its own dismiss action
        std::unique_ptr<Inspector> inspector;
    };

    AppHost* host;
    std::string appName;
    std::vector<Scene> scenes;
    EnvironmentValues environment;
    std::vector<Window> windows;
    std::unique_ptr<Inspector> settings;
    std::shared_ptr<int> settingsOpen;  // lives while the settings window is open
    std::unique_ptr<Inspector> extra;
    std::unique_ptr<Inspector> commands;
    // Index into `windows`, empty when there are no windows. Code that adds or removes a window
    // has to adjust it and then call pointCommandsAtFocus().
    std::optional<std::size_t> focused;
    std::vector<std::shared_ptr<int>> closing;  // closed by their own actions; reaped later
    bool settingsClosing = false;
    const char settingsWindow = 0;  // its address names the settings window
    std::vector<std::string> urls;
    std::function<void(const std::string&)> urlOpener;
    bool quit = false;
    std::shared_ptr<ApplicationDelegate> delegate;
    bool terminated = false;
    std::function<void()> onWindowsChanged;
    std::function<void(Inspector&)> onWindowWillClose;
    // Shared with every window's environment, which may outlive the host.
    std::shared_ptr<std::function<std::optional<WindowIdentity>(const void*)>> windowIdentity =
        std::make_shared<std::function<std::optional<WindowIdentity>(const void*)>>();
    std::shared_ptr<std::function<std::shared_ptr<const ToolkitWindow>(const void*)>> toolkitWindow =
        std::make_shared<std::function<std::shared_ptr<const ToolkitWindow>(const void*)>>();

    // Matches window groups only, so openWindow() cannot open the settings scene by its id. With
    // duplicate ids the first scene wins.
    const Scene* scene(const std::string& id) const {
        for (const auto& s : scenes)
            if (s.id == id && s.kind == Scene::Kind::windowGroup) return &s;
        return nullptr;
    }
    const Scene* sceneOfKind(Scene::Kind k) const {
        for (const auto& s : scenes)
            if (s.kind == k) return &s;
        return nullptr;
    }

    // Compares the pointers, not the ints, which are 0 in every window. An expired weak token
    // locks to null and finds nothing. The result holds only until `windows` next changes.
    Window* windowWithToken(const std::shared_ptr<int>& token) {
        if (!token) return nullptr;
        for (auto& w : windows)
            if (w.token == token) return &w;
        return nullptr;
    }

    // `window` names the window in its notifications (null: not a window); `open` lives as
    // long as the window does, so a view that outlives its window is in none.
    EnvironmentValues environmentFor(std::shared_ptr<int> token, const void* window, std::weak_ptr<int> open) {
        // The closures keep the token weakly, so a view that holds on to its environment does not
        // keep a closed window's token alive.
        AppHost* h = host;
        Impl* self = this;
        std::weak_ptr<int> weak = token;
        return environment
            .with(env::window, window)
            .with(env::currentWindow, CurrentWindowAction{[resolver = windowIdentity, window, open](const auto& receive) {
                // `receive` is called on every path: with nothing for a closed window or none,
                // with the resolver's answer when one is set, and otherwise with the window's
                // address printed as its name.
                if (!window || open.expired()) return receive(std::nullopt);
                if (*resolver) return receive((*resolver)(window));
                char name[32];
                std::snprintf(name, sizeof name, "%p", window);
                receive(WindowIdentity{name, {}});
            }})
            .with(env::currentToolkitWindow, CurrentToolkitWindowAction{[resolver = toolkitWindow, window, open](const auto& body) {
                body(window && !open.expired() && *resolver ? (*resolver)(window) : nullptr);
            }})
            .with(env::openWindow, OpenWindowAction{[h](const std::string& id, const std::string& value) { h->openWindow(id, value); }})
            .with(env::openURL, OpenURLAction{[self](const std::string& url) {
                      // Recorded before the opener runs, so openedURLs() lists the link even when
                      // no opener is set.
                      self->urls.push_back(url);
                      if (self->urlOpener) self->urlOpener(url);
                  }})
            .with(env::windowValue, token ? WindowValueAccess{[self, weak] {
                                                                  // Looked up by token on each access, because the
                                                                  // vector moves its elements as windows open and
                                                                  // close, and a captured Window pointer would dangle.
                                                                  const Window* w = self->windowWithToken(weak.lock());
                                                                  return w ? w->value : std::string();
                                                              },
                                                              [self, weak](const std::string& value) {
                                                                  Window* w = self->windowWithToken(weak.lock());
                                                                  // Writing the value the window already has stops
                                                                  // here, so it does not call the windows-changed
                                                                  // handler.
                                                                  if (!w || w->value == value) return;
                                                                  w->value = value;
                                                                  if (self->onWindowsChanged) self->onWindowsChanged();
                                                              }}
                                          : WindowValueAccess{})
            .with(env::dismiss, DismissAction{[self, weak] {
                // The window closes after the act that asked for it has finished.
                if (auto t = weak.lock()) self->closing.push_back(t);
                else self->settingsClosing = true;
            }});
    }

    // Content that keeps the app from quitting leaves it running; a window whose content holds
    // its dismissal shows its confirmation, and the app quits once that lets it go ahead.
    void requestQuit() {
        // Every window is asked for a veto before any confirmation is shown. In a single pass the
        // first window could ask the user although the second refuses to quit anyway.
        for (auto& w : windows) {
            auto root = w.inspector->root();
            if (root && preventsAppTermination(root.node())) return;
        }
        for (auto& w : windows) {
            auto root = w.inspector->root();
            if (root && holdDismissal(root.node(), [this] { quit = true; })) return;
        }
        quit = true;
    }

    // Removing a window destroys its Inspector, so this belongs at the start of a host call or
    // after an action has returned, not inside the dismiss action itself.
    void reap() {
        bool changed = false;
        if (settingsClosing) {
            settingsClosing = false;
            settings.reset();
            settingsOpen.reset();
            changed = true;
        }
        // Taken out of the member first: views that disappear during the removals may queue
        // further closings, and those go into the emptied list for the next reap.
        auto tokens = std::move(closing);
        closing.clear();
        for (const auto& t : tokens) {
            // Each removal shifts the indexes, so every token is searched for afresh. A token
            // queued twice finds no window the second time and does nothing.
            for (std::size_t i = 0; i < windows.size(); ++i)
                if (windows[i].token == t) {
                    remove(i);
                    changed = true;
                    break;
                }
        }
        // One call covers the whole batch, made when the list is in its final state.
        if (changed && onWindowsChanged) onWindowsChanged();
    }

    // The will-close handler runs while the window is still listed and its Inspector intact.
    // Telling onWindowsChanged is left to the caller, so that reap() can do it once for several
    // windows.
    void remove(std::size_t i) {
        if (onWindowWillClose) onWindowWillClose(*windows[i].inspector);
        // Moved into a local so that the Inspector outlives the erase; it is destroyed on return,
        // after its views have run their disappearing code.
        Window closed = std::move(windows[i]);
        windows.erase(windows.begin() + std::ptrdiff_t(i));
        // With three windows and focus 2, removing window 0 gives focus 1, still the same window.
        // Removing window 2 itself moves the focus to 1, the last one left.
        if (focused && *focused == i) focused = windows.empty() ? std::nullopt : std::optional<std::size_t>(windows.size() - 1);
        else if (focused && *focused > i) --*focused;
        // Has to come before `closed` is destroyed: the command graph was handed a raw pointer to
        // the focused window's graph, which may be this one.
        pointCommandsAtFocus();
        // Its content has left the screen: what its views do on disappearing runs now, once
        // the host no longer lists the window (so they may open or close other windows).
        closed.inspector->graph().removeFromScreen();
    }

    void pointCommandsAtFocus() {
        // The focused window's scene is active, every other one inactive.
        for (std::size_t i = 0; i < windows.size(); ++i) {
            ViewGraph& graph = windows[i].inspector->graph();
            // An empty `focused` equals no index, so no window is active then. The environment is
            // replaced only where the phase differs, which leaves the other graphs alone.
            const ScenePhase phase = focused == i ? ScenePhase::active : ScenePhase::inactive;
            if (graph.environment().get(env::scenePhase) != phase) graph.setEnvironment(graph.environment().with(env::scenePhase, phase));
        }
        if (!commands) return;
        commands->graph().setFocusSource(focused ? &windows[*focused].inspector->graph() : nullptr);
        commands->graph().markDirty(*commands->graph().root());
    }

    void buildCommands(Element user) {
        std::vector<Element> standard;
        if (sceneOfKind(Scene::Kind::settings)) {
            AppHost* h = host;
            standard.push_back(standardGroup(CommandPlacement::appSettings,
                                             {Button("Settings…", [h] { h->openSettings(); }).keyboardShortcut({",", EventModifiers::command})}));
        }
        // Only the first window group gets a New Window item; it is the same scene the constructor
        // opens at the start.
        for (const auto& s : scenes)
            if (s.kind == Scene::Kind::windowGroup) {
                AppHost* h = host;
                const std::string id = s.id;
                standard.push_back(standardGroup(CommandPlacement::newItem,
                                                 {Button("New Window", [h, id] { h->openWindow(id); }).keyboardShortcut({"n", EventModifiers::command})}));
                break;
            }
        Impl* self = this;
        // The item gets a lookup rather than a graph, since the focused window changes while the
        // command graph stays. An index past the end gives null, which the item treats as no
        // window.
        standard.push_back(standardGroup(CommandPlacement::pasteboard, {Element(StandardDeleteItem{[self]() -> ViewGraph* {
                                             const auto at = self->focused;
                                             return at && *at < self->windows.size() ? &self->windows[*at].inspector->graph() : nullptr;
                                         }})}));
        standard.push_back(standardGroup(CommandPlacement::appTermination,
                                         {Button("Quit " + appName, [self] { self->requestQuit(); }).keyboardShortcut({"q", EventModifiers::command})}));
        standard.push_back(std::move(user));
        // Read once, while the host is being built, so changing the default later neither adds nor
        // removes the menu.
        if (Defaults::standard()->boolForKey(kShowDebugMenuDefaultsKey)) {
            AppHost* h = host;
            standard.push_back(CommandMenu("Debug", {Button("Print View Tree", [h] {
                                                        const auto focused = h->focusedWindow();
                                                        if (!focused) return;
                                                        const std::string tree = h->window(*focused).dump();
                                                        std::fprintf(stderr, "%s\n", tree.c_str());
                                                    })}));
        }
        // The commands belong to no window: with a null token and window, their views get no
        // window identity and an empty window value access.
        commands = std::make_unique<Inspector>(Group(std::move(standard)), environmentFor(nullptr, nullptr, {}));
    }
};

// The order matters: buildCommands() reads the name, scenes and environment, and opening a window
// points the commands at it, so they have to exist by then.
AppHost::AppHost(std::string appName, std::vector<Scene> scenes, Element commands, EnvironmentValues environment)
    : impl_(std::make_unique<Impl>()) {
    impl_->host = this;
    impl_->appName = std::move(appName);
    impl_->scenes = std::move(scenes);
    impl_->environment = std::move(environment);
    impl_->buildCommands(std::move(commands));
    if (const Scene* extra = impl_->sceneOfKind(Scene::Kind::menuBarExtra))
        impl_->extra = std::make_unique<Inspector>(extra->content(""), impl_->environmentFor(nullptr, nullptr, {}));
    // Without a window group the app starts with no window. No handler can be set yet, so the
    // first window is not announced; a host reads it through windowCount() and window().
    for (const auto& s : impl_->scenes)
        if (s.kind == Scene::Kind::windowGroup) {
            openWindow(s.id);
            break;
        }
}

AppHost::~AppHost() = default;

void AppHost::openWindow(const std::string& id, const std::string& value) {
    // Reaping first keeps a window that has already been dismissed from being brought forward
    // below instead of a new one being opened.
    impl_->reap();
    // An unknown id is ignored. Opening "note" with value "7" twice gives one window, but with an
    // empty value each call opens another.
    const Scene* scene = impl_->scene(id);
    if (!scene) return;
    // A window of values shows each value once: asking again brings that window forward.
    if (!value.empty())
        for (std::size_t i = 0; i < impl_->windows.size(); ++i)
            if (impl_->windows[i].sceneID == id && impl_->windows[i].value == value) {
                focusWindow(i);
                return;
            }
    // The token is made before the Inspector, because the environment built for the content
    // already needs it.
    Impl::Window w{id, value, std::make_shared<int>(0), nullptr};
    // The window's token lives as long as the window: it names it.
    w.inspector = std::make_unique<Inspector>(scene->content(value), impl_->environmentFor(w.token, w.token.get(), w.token));
    // The move leaves the token and the Inspector at their heap addresses, so the token's address,
    // which names the window to its views, stays valid as the vector grows.
    impl_->windows.push_back(std::move(w));
    impl_->focused = impl_->windows.size() - 1;
    impl_->pointCommandsAtFocus();
    if (impl_->onWindowsChanged) impl_->onWindowsChanged();
}

// There is at most one settings window; asking again while it is open does nothing. It stays out
// of `windows`, so it never becomes the focused index.
void AppHost::openSettings() {
    impl_->reap();
    const Scene* s = impl_->sceneOfKind(Scene::Kind::settings);
    if (!s || impl_->settings) return;
    impl_->settingsOpen = std::make_shared<int>(0);
    impl_->settings = std::make_unique<Inspector>(s->content(""), impl_->environmentFor(nullptr, &impl_->settingsWindow, impl_->settingsOpen));
    if (impl_->onWindowsChanged) impl_->onWindowsChanged();
}

void AppHost::closeWindow(std::size_t index) {
    // This can shift indexes, so `index` should come from a call that reaps too, such as
    // focusedWindow(), made just before.
    impl_->reap();
    if (index >= impl_->windows.size()) return;
    // Content that holds the dismissal asks first; the window closes once that lets it.
    std::weak_ptr<int> token = impl_->windows[index].token;
    Impl* self = impl_.get();
    auto root = impl_->windows[index].inspector->root();
    // When the content holds the dismissal, its later go-ahead only queues the token, and the next
    // reap removes the window. The weak token makes the go-ahead do nothing if the window has gone
    // by then.
    if (root && holdDismissal(root.node(), [self, token] {
            if (auto t = token.lock()) self->closing.push_back(t);
        })) {
        return;
    }
    impl_->remove(index);
    if (impl_->onWindowsChanged) impl_->onWindowsChanged();
}

void AppHost::focusWindow(std::size_t index) {
    impl_->reap();
    if (index >= impl_->windows.size()) return;
    impl_->focused = index;
    impl_->pointCommandsAtFocus();
}

std::size_t AppHost::windowCount() {
    impl_->reap();
    return impl_->windows.size();
}
Inspector& AppHost::window(std::size_t index) {
    // An index past the end throws std::out_of_range. The reference is good only until that window
    // is removed, which any call that reaps may do.
    impl_->reap();
    return *impl_->windows.at(index).inspector;
}
// This and the next two accessors do not reap, so a window dismissed since the last reap still
// counts in the index.
const std::string& AppHost::windowSceneID(std::size_t index) { return impl_->windows.at(index).sceneID; }
const std::string& AppHost::windowValue(std::size_t index) { return impl_->windows.at(index).value; }
const std::string& AppHost::windowSceneTitle(std::size_t index) {
    static const std::string none;
    const Scene* scene = impl_->scene(impl_->windows.at(index).sceneID);
    return scene ? scene->title : none;
}
std::optional<std::size_t> AppHost::focusedWindow() {
    impl_->reap();
    return impl_->focused;
}
Inspector* AppHost::settingsWindow() {
    impl_->reap();
    return impl_->settings.get();
}
Inspector* AppHost::menuBarExtra() { return impl_->extra.get(); }
const Scene* AppHost::menuBarExtraScene() const { return impl_->sceneOfKind(Scene::Kind::menuBarExtra); }
Inspector& AppHost::commands() { return *impl_->commands; }

// The menus are built anew on each call, after the command graph has been updated. The items are
// references into that graph, so use them before it changes again.
std::vector<AppHost::Menu> AppHost::menuBar() {
    impl_->reap();
    Inspector& cmds = *impl_->commands;
    cmds.update();
    std::vector<std::shared_ptr<Node>> nodes;
    if (cmds.graph().root()) findCommandNodes(cmds.graph().root(), nodes);

    // The order is relied on below: index 0 is the app's menu, and the app's own menus go in at
    // index 4.
    const std::vector<std::string> standardMenus = {impl_->appName, "File", "Edit", "View", "Window", "Help"};
    std::vector<Menu> menus;
    // The standard menus' titles are keys of the string tables, shown as a text built from
    // that key would be; the app's own menu carries its name as the app gives it.
    for (const auto& title : standardMenus) {
        TextContent key{title, {}, {}, std::nullopt, /*verbatim=*/title == impl_->appName};
        menus.push_back({title, {}, formatText(key, impl_->environment)});
    }
    // An empty title stands for the app's menu. Any other title menuTitleFor() returns must be in
    // `standardMenus`, because a missing one would give 6, one past the last menu.
    auto menuIndex = [&](CommandPlacement p) {
        const std::string t = menuTitleFor(p);
        return t.empty() ? std::size_t(0) : std::size_t(std::find(standardMenus.begin(), standardMenus.end(), t) - standardMenus.begin());
    };
    // The app's system-wide shortcuts are not menu items (see appShortcuts()).
    for (int p = 0; p < int(CommandPlacement::appShortcuts); ++p) {
        bool replaced = false;
        // One replacing group is enough, even one without children: an empty group replacing
        // newItem takes New Window away and puts nothing in its place.
        for (const auto& n : nodes)
            if (n->kind == Kind::commandGroup && n->element->placement == p && n->element->position == int(CommandPosition::replacing))
                replaced = true;
        Menu& menu = menus[menuIndex(CommandPlacement(p))];
        // For newItem this lists the groups placed before, then New Window unless replaced, then
        // the replacing groups, then those placed after. Groups within one pass keep their tree
        // order.
        for (int pass : {int(CommandPosition::before), standardPosition, int(CommandPosition::replacing), int(CommandPosition::after)}) {
            if (pass == standardPosition && replaced) continue;
            for (const auto& n : nodes)
                if (n->kind == Kind::commandGroup && n->element->placement == p && n->element->position == pass)
                    for (const auto& c : n->children) flattenItems(&cmds.graph(), c, menu.items);
        }
    }
    // Menus of the app's own go after View, before Window and Help.
    std::vector<Menu> own;
    for (const auto& n : nodes)
        if (n->kind == Kind::commandMenu) {
            Menu m{n->element->text.key, {}, formatText(n->element->text, n->env)};
            for (const auto& c : n->children) flattenItems(&cmds.graph(), c, m.items);
            own.push_back(std::move(m));
        }
    // Index 4 is Window's place only while all six standard menus are present, so empty menus are
    // dropped afterwards. An own menu "Tools" lands between View and Window.
    menus.insert(menus.begin() + 4, own.begin(), own.end());
    std::erase_if(menus, [](const Menu& m) { return m.items.empty(); });
    return menus;
}

// There is no pass for standard items here, since buildCommands() adds none at this placement. A
// replacing group therefore hides nothing and is simply listed second.
AppHost::Menu AppHost::appShortcuts() {
    impl_->reap();
    Inspector& cmds = *impl_->commands;
    cmds.update();
    std::vector<std::shared_ptr<Node>> nodes;
    if (cmds.graph().root()) findCommandNodes(cmds.graph().root(), nodes);
    Menu shortcuts{"", {}};
    for (int pass : {int(CommandPosition::before), int(CommandPosition::replacing), int(CommandPosition::after)})
        for (const auto& n : nodes)
            if (n->kind == Kind::commandGroup && n->element->placement == int(CommandPlacement::appShortcuts) && n->element->position == pass)
                for (const auto& c : n->children) flattenItems(&cmds.graph(), c, shortcuts.items);
    return shortcuts;
}

// Compares the untranslated title, not the text shown. Because menuBar() drops empty menus, a
// standard menu without items and an unknown title both give an empty menu.
AppHost::Menu AppHost::menu(const std::string& title) {
    for (auto& m : menuBar())
        if (m.title == title) return m;
    return {title, {}};
}

// Menu items come first, then the system-wide shortcuts, then the focused window's content. A
// disabled or hidden item is passed over, so a later place can still answer the same keys.
bool AppHost::shortcut(const KeyboardShortcut& shortcut) {
    impl_->reap();
    for (const Menu& m : menuBar())
        for (const NodeRef& item : m.items) {
            const Modifier* mod = item->modifier(ModKind::shortcut);
            if (mod && mod->as<KeyboardShortcut>() == shortcut && item.isEnabled() && !item.isHidden()) {
                // The first usable match ends the search, even if the press reports false. Reaping
                // afterwards closes at once any window the action dismissed.
                const bool done = item.press();
                impl_->reap();
                return done;
            }
        }
    // Then the shortcuts the app offers system-wide, which hold where a menu's item is off.
    for (const NodeRef& item : appShortcuts().items) {
        const Modifier* mod = item->modifier(ModKind::shortcut);
        if (mod && mod->as<KeyboardShortcut>() == shortcut && item.isEnabled() && !item.isHidden()) {
            const bool done = item.press();
            impl_->reap();
            return done;
        }
    }
    if (impl_->focused) {
        // The result is kept in a local because the reap may destroy the very Inspector that
        // handled the shortcut.
        const bool done = impl_->windows[*impl_->focused].inspector->shortcut(shortcut);
        impl_->reap();
        return done;
    }
    return false;
}

const std::vector<std::string>& AppHost::openedURLs() const { return impl_->urls; }

bool AppHost::openURL(const std::string& url) {
    // Takes links coming in from outside; a link a view opens goes to the URL opener instead. True
    // means a window ran its actions for it.
    return offerExternalEvent([&](Inspector& window, bool openedForIt) { return offerURL(window, url, openedForIt); });
}

bool AppHost::continueUserActivity(const desktop::UserActivity& activity) {
    // Kept for the call: the delegate may replace itself while it handles the activity.
    if (auto delegate = impl_->delegate) {
        // Lets the delegate bring a window forward by index. Only the first index is used, and
        // windowCount() reaps before the comparison, so it is checked against the current list.
        const auto restore = [this](const std::vector<std::size_t>& windows) {
            if (!windows.empty() && windows.front() < windowCount()) focusWindow(windows.front());
        };
        // A delegate that returns true has dealt with the activity, and no window is offered it.
        if (delegate->application(*this, activity, restore)) return true;
    }
    return offerExternalEvent([&](Inspector& window, bool openedForIt) { return offerActivity(window, activity, openedForIt); });
}

void AppHost::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { impl_->delegate = std::move(delegate); }
const std::shared_ptr<ApplicationDelegate>& AppHost::delegate() const { return impl_->delegate; }

void AppHost::terminate() {
    if (impl_->terminated) return;
    // Set before the notification goes out, so an observer that calls terminate() again returns at
    // once and nobody is told twice.
    impl_->terminated = true;
    const Notification notification{ApplicationWillTerminateNotification, nullptr, {}};
    NotificationCenter::defaultCenter().post(notification);
    // The delegate hears after the observers. The local copy keeps it alive if it replaces itself
    // during the call.
    if (auto delegate = impl_->delegate) delegate->applicationWillTerminate(notification);
}

bool AppHost::offerExternalEvent(const std::function<bool(Inspector&, bool openedForIt)>& offer) {
    impl_->reap();
    // The focused window is asked first, then the rest by index: with three windows and focus 1
    // the order is 1, 0, 2.
    std::vector<std::size_t> order;
    if (impl_->focused && *impl_->focused < impl_->windows.size()) order.push_back(*impl_->focused);
    for (std::size_t i = 0; i < impl_->windows.size(); ++i)
        if (order.empty() || i != order.front()) order.push_back(i);
    for (const std::size_t i : order)
        if (offer(*impl_->windows[i].inspector, false)) return true;
    for (const auto& s : impl_->scenes)
        if (s.kind == Scene::Kind::windowGroup) {
            // Opening without a value always adds a window at the end, so back() is the new one.
            // Only the first window group is tried, and its window stays open even if it declines
            // and the result is false.
            openWindow(s.id);
            return !impl_->windows.empty() && offer(*impl_->windows.back().inspector, true);
        }
    return false;
}
bool AppHost::quitRequested() const { return impl_->quit; }
void AppHost::setWindowsChangedHandler(std::function<void()> handler) { impl_->onWindowsChanged = std::move(handler); }
// Written through the shared pointer, so windows that are already open use the new resolver as
// well.
void AppHost::setWindowIdentityResolver(std::function<std::optional<WindowIdentity>(const void* window)> resolver) {
    *impl_->windowIdentity = std::move(resolver);
}
void AppHost::setToolkitWindowResolver(std::function<std::shared_ptr<const ToolkitWindow>(const void* window)> resolver) {
    *impl_->toolkitWindow = std::move(resolver);
}
void AppHost::setURLOpener(std::function<void(const std::string& url)> opener) { impl_->urlOpener = std::move(opener); }
void AppHost::setWindowWillCloseHandler(std::function<void(Inspector&)> handler) { impl_->onWindowWillClose = std::move(handler); }

}  // namespace outside::ui
