// Symbols: the one table from the symbol names views use to freedesktop icon-theme names, and
// the icons drawn from it. A name the theme lacks (or one the table does not know) draws a
// plain fallback mark rather than an empty box, so no icon place is ever left blank.
//
// Qt's GUI thread only (icons need a QGuiApplication).
#pragma once

#include <map>
#include <string>

class QIcon;

namespace outside::ui::qt {

// Every symbol name the views use, with the theme icon standing for it.
const std::map<std::string, std::string>& symbolTable();
// The freedesktop icon name a symbol name maps to; an unknown name gives its dashed form.
std::string themeIconName(const std::string& symbolName);
// The icon of a symbol name ("app:<id>" and "file:<path>" too): the theme icon of the views'
// table, else of the system's symbol library (its public symbols, or all of them, internal
// ones too, when `includingInternal`), else a drawn fallback (for an application: a rounded
// tile with its name's initial, never the theme's generic program icon). Only the empty name
// gives an empty icon.
QIcon iconForSymbol(const std::string& symbolName, bool includingInternal = false);

}  // namespace outside::ui::qt
