/*
 * Builds the values that describe an app's windows and menu commands. The scene factories bring
 * their content to one callback shape that takes a text value, so a host can open any scene in the
 * same way. The command factories build element nodes that carry a menu title or a position and
 * placement, and menuTitleFor tells which standard menu a placement belongs to.
 */
#include "Outside/UI/Scene.h"

#include "Outside/UI/ElementData.h"
#include "Outside/UI/Views.h"

namespace outside::ui {

// The value passed at opening is dropped, so every window of this group gets its content from the
// same call. The braces follow the field order of Scene, identifier before title, which is the
// reverse of the parameters.
Scene Scene::WindowGroup(std::string title, std::string id, std::function<Element()> content) {
    return Scene{Kind::windowGroup, std::move(id), std::move(title), {},
                 [content = std::move(content)](const std::string&) { return content(); }};
}
Scene Scene::WindowGroupForValue(std::string title, std::string id, std::function<Element(const std::string&)> content) {
    return Scene{Kind::windowGroup, std::move(id), std::move(title), {}, std::move(content)};
}
// The identifier is fixed, so a second settings scene in one app would carry the same one.
Scene Scene::Settings(std::function<Element()> content) {
    return Scene{Kind::settings, "settings", "Settings", {},
                 [content = std::move(content)](const std::string&) { return content(); }};
}
Scene Scene::MenuBarExtra(std::string title, std::string symbol, std::function<Element()> content) {
    return Scene{Kind::menuBarExtra, "menuBarExtra", std::move(title), std::move(symbol),
                 [content = std::move(content)](const std::string&) { return content(); }};
}

const char* menuTitleFor(CommandPlacement p) {
    switch (p) {
    case CommandPlacement::appInfo:
    case CommandPlacement::appSettings:
    case CommandPlacement::appTermination:
    case CommandPlacement::appShortcuts: return "";  // the application menu, titled by the app
    case CommandPlacement::newItem:
    case CommandPlacement::saveItem:
    case CommandPlacement::importExport:
    case CommandPlacement::printItem: return "File";
    case CommandPlacement::undoRedo:
    case CommandPlacement::pasteboard:
    case CommandPlacement::textEditing: return "Edit";
    case CommandPlacement::sidebar:
    case CommandPlacement::toolbar: return "View";
    case CommandPlacement::windowList:
    case CommandPlacement::windowArrangement: return "Window";
    case CommandPlacement::help: return "Help";
    }
    // Reached only for a number outside the enumeration. The switch has no default case, which
    // lets a compiler warn when a new placement is not handled.
    return "";
}

Element CommandGroup(CommandPosition position, CommandPlacement placement, std::vector<Element> items) {
    auto d = std::make_shared<ElementData>();
    d->kind = Kind::commandGroup;
    d->children = std::move(items);
    // Position and placement are kept as plain integers, so whoever reads the node must convert
    // them back to the same enumerations.
    d->position = int(position);
    d->placement = int(placement);
    return Element(std::shared_ptr<const ElementData>(std::move(d)));
}

Element CommandMenu(std::string title, std::vector<Element> items) {
    auto d = std::make_shared<ElementData>();
    d->kind = Kind::commandMenu;
    d->text.key = std::move(title);
    d->children = std::move(items);
    return Element(std::shared_ptr<const ElementData>(std::move(d)));
}

Element Commands(std::vector<Element> groups) { return Group(std::move(groups)); }

Element SidebarCommands(Binding<bool> sidebarVisible) {
    // The label is fixed when the element is built, but the action reads the flag when pressed.
    // Built with the flag true, it says "Hide Sidebar" and a press sets false; the label changes
    // only when the command is built again.
    return CommandGroup(CommandPosition::before, CommandPlacement::sidebar,
                        {Button(sidebarVisible.get() ? "Hide Sidebar" : "Show Sidebar",
                                [sidebarVisible] { sidebarVisible.set(!sidebarVisible.get()); })
                             .keyboardShortcut({"s", EventModifiers::command | EventModifiers::control})});
}

}  // namespace outside::ui
