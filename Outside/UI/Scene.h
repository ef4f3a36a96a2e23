// Scenes and commands: what an app declares besides its views. Window groups (opened by
// identifier and, for groups of values, with a value), a settings window, a menu-bar extra,
// and the commands placed in the menu bar: groups before, after or instead of a standard
// group, and menus of their own.
//
// Values; build on the main queue.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Outside/UI/Element.h"

namespace outside::ui {

struct Scene {
    enum class Kind { windowGroup, settings, menuBarExtra };
    Kind kind = Kind::windowGroup;
    std::string id;
    std::string title;
    std::string symbol;  // menu-bar extra
    // The content for a value ("" for windows opened without one).
    std::function<Element(const std::string& value)> content;

    static Scene WindowGroup(std::string title, std::string id, std::function<Element()> content);
    // A group whose windows each show one value (the value given to openWindow).
    static Scene WindowGroupForValue(std::string title, std::string id, std::function<Element(const std::string&)> content);
    static Scene Settings(std::function<Element()> content);
    static Scene MenuBarExtra(std::string title, std::string symbol, std::function<Element()> content);
};

// The standard groups of the menu bar, by the menu that holds them.
enum class CommandPlacement {
    appInfo, appSettings, appTermination,         // the application menu
    newItem, saveItem, importExport, printItem,   // File
    undoRedo, pasteboard, textEditing,            // Edit
    sidebar, toolbar,                             // View
    windowList, windowArrangement,                // Window
    help,                                         // Help
    appShortcuts,                                 // the application menu: shortcuts the app offers system-wide
};
const char* menuTitleFor(CommandPlacement placement);

enum class CommandPosition { before = 0, after = 1, replacing = 2 };

Element CommandGroup(CommandPosition position, CommandPlacement placement, std::vector<Element> items);
Element CommandMenu(std::string title, std::vector<Element> items);
Element Commands(std::vector<Element> groups);
// The standard sidebar command ("Show Sidebar" / "Hide Sidebar") bound to a visibility flag.
Element SidebarCommands(Binding<bool> sidebarVisible);

}  // namespace outside::ui
