/*
 * Resolves a symbol name to a QIcon by trying a chain of sources, where a null icon means "not
 * here, try the next". iconForSymbol first branches on the prefixes "file:", "app:" and "type:"; a
 * plain name goes through themeIconName to the installed theme, then through the symbol library's
 * name for it, and at last to a mark painted on the spot. Theme queries must come after
 * setUpTheme, which adjusts Qt's process-wide icon search paths and theme name once. Nothing is
 * cached here apart from the name table, so each call repeats the search.
 */
#include "Outside/UI/Qt/Symbols.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

#include "Outside/Imaging/SymbolImages.h"

namespace outside::ui::qt {

// Built on the first call and kept until the process ends, so callers may hold the reference.
// Several symbols may share one theme icon ("lock" and "lock.badge.clock" both give
// "changes-prevent"), so the table cannot be read backwards.
const std::map<std::string, std::string>& symbolTable() {
    static const std::map<std::string, std::string> table = {
        {"ant.fill", "applications-engineering"},
        {"app.2.stack.3d", "view-app-grid"},
        {"arrow.clockwise", "view-refresh"},
        {"arrow.down", "go-down"},
        {"arrow.forward.square", "go-next"},
        {"arrow.trianglehead.2.clockwise.rotate.90", "emblem-synchronizing"},
        {"arrow.up", "go-up"},
        {"arrow.up.arrow.down", "view-sort-ascending"},
        {"arrow.up.bin", "document-revert"},
        {"arrow.up.forward.app.fill", "go-jump"},
        {"arrow.up.forward.square", "go-jump"},
        {"arrow.uturn.backward", "edit-undo"},
        {"bell", "preferences-system-notifications"},
        {"bell.bad", "notifications-disabled"},
        {"brain", "applications-science"},
        {"checkmark", "object-select"},
        {"checkmark.circle", "emblem-ok"},
        {"checkmark.circle.fill", "emblem-ok"},
        {"checkmark.rectangle.stack.fill", "view-dual"},
        {"checkmark.seal.fill", "emblem-ok"},
        {"checkmark.shield.fill", "security-high"},
        {"chevron.backward", "go-previous"},
        {"chevron.down", "go-down"},
        {"chevron.down.circle", "go-down"},
        {"chevron.forward", "go-next"},
        {"chevron.forward.circle", "go-next"},
        {"chevron.right", "go-next"},
        {"circle", "radio"},
        {"clock", "document-open-recent"},
        {"clock.fill", "document-open-recent"},
        {"desktopcomputer", "computer"},
        {"desktopcomputer.and.arrow.down", "computer"},
        {"doc.on.doc", "edit-copy"},
        {"doc.on.doc.fill", "edit-copy"},
        {"document.on.document", "edit-copy"},
        {"document.title", "text-x-generic"},
        {"ellipsis.circle", "view-more-horizontal"},
        {"ellipsis.rectangle", "view-more-horizontal"},
        {"envelope", "mail-unread"},
        {"envelope.fill", "mail-unread"},
        {"exclamationmark", "emblem-important"},
        {"exclamationmark.circle", "emblem-important"},
        {"exclamationmark.circle.fill", "emblem-important"},
        {"exclamationmark.arrow.triangle.2.circlepath", "dialog-warning"},
        {"exclamationmark.triangle", "dialog-warning"},
        {"exclamationmark.triangle.fill", "dialog-warning"},
        {"eye", "view-reveal"},
        {"eye.fill", "view-reveal"},
        {"eye.slash", "view-conceal"},
        {"eye.slash.circle.fill", "view-conceal"},
        {"eye.slash.fill", "view-conceal"},
        {"fireworks", "starred"},
        {"folder", "folder"},
        {"folder.and.person", "folder-publicshare"},
        {"folder.badge.person.crop", "folder-publicshare"},
        {"folder.badge.plus", "folder-new"},
        {"folder.fill.badge.person.crop", "folder-publicshare"},
        {"gear", "emblem-system"},
        {"gearshape", "emblem-system"},
        {"gearshape.fill", "emblem-system"},
        {"globe", "web-browser"},
        {"halvowindow.badge.plus", "window-new"},
        {"hammer.fill", "applications-engineering"},
        {"info", "dialog-information"},
        {"info.circle", "help-about"},
        {"key", "dialog-password"},
        {"key.2.on.ring.fill", "dialog-password"},
        {"key.dots.fill", "dialog-password"},
        {"key.fill", "dialog-password"},
        {"key.slash.fill", "channel-insecure"},
        {"laptopcomputer", "computer"},
        {"largecircle.fill.circle", "radio-checked"},
        {"lock", "changes-prevent"},
        {"lock.badge.clock", "changes-prevent"},
        {"lock.badge.clock.fill", "changes-prevent"},
        {"lock.fill", "changes-prevent"},
        {"lock.open", "changes-allow"},
        {"lock.shield.fill", "security-high"},
        {"lumora", "web-browser"},
        {"macwindow", "focus-windows"},
        {"magnifyingglass", "edit-find"},
        {"minus", "list-remove"},
        {"minus.circle", "list-remove"},
        {"pencil", "document-edit"},
        {"pencil.line", "document-edit"},
        {"person", "avatar-default"},
        {"person.2", "system-users"},
        {"person.2.badge.key.fill", "system-users"},
        {"person.2.fill", "system-users"},
        {"person.badge.key", "channel-secure"},
        {"person.badge.key.fill", "channel-secure"},
        {"person.crop.circle", "avatar-default"},
        {"person.crop.circle.badge.checkmark", "user-available"},
        {"person.crop.circle.fill", "avatar-default"},
        {"person.fill", "avatar-default"},
        {"person.lanyardcard.fill", "avatar-default"},
        {"personalhotspot", "network-wireless-hotspot"},
        {"phone", "call-start"},
        {"phone.fill", "call-start"},
        {"plus", "list-add"},
        {"plus.circle", "list-add"},
        {"puzzlepiece.extension", "application-x-addon"},
        {"qrcode", "view-app-grid"},
        {"qrcode.viewfinder", "view-app-grid"},
        {"questionmark.circle.fill", "dialog-question"},
        {"rectangle.and.pencil.and.ellipsis", "document-edit"},
        {"rectangle.badge.plus", "tab-new"},
        {"safari", "web-browser"},
        {"security.key", "auth-smartcard"},
        {"server.rack", "network-server"},
        {"shareplay", "video-display"},
        {"shield", "security-high"},
        {"shield.righthalf.filled", "security-medium"},
        {"sidebar.left", "sidebar-show"},
        {"signinwithzantic.logo", "avatar-default"},
        {"square.and.arrow.down", "folder-download"},
        {"square.and.arrow.down.on.square", "folder-download"},
        {"square.and.arrow.up", "document-send"},
        {"square.and.arrow.up.on.square", "document-send"},
        {"square.stack.3d.up.fill", "view-dual"},
        {"star", "non-starred"},
        {"star.fill", "starred"},
        {"tablet.landscape", "input-tablet"},
        {"textformat.alt", "preferences-desktop-font"},
        {"textformat.size", "preferences-desktop-font"},
        {"touchid", "auth-fingerprint"},
        {"trash", "user-trash"},
        {"trash.fill", "user-trash"},
        {"trash.slash", "edit-delete"},
        {"tray", "mail-unread"},
        {"tray.fill", "mail-unread"},
        {"wand.and.sparkles", "system-run"},
        {"wifi", "network-wireless"},
        {"wifi.circle", "network-wireless"},
        {"x.circle", "window-close"},
        {"xmark", "window-close"},
        {"xmark.circle", "window-close"},
        {"xmark.circle.fill", "window-close"},
        {"xmark.none", "process-stop"},
        // The automatic password fix's debug menu item.
        {"zantic.intelligence", "system-run"},
        // The app's own picture in its import and onboarding pages.
        {"zantic.tallykeep", "dialog-password"},
    };
    return table;
}

// Matches the whole name only; a variant does not inherit the entry of its base name. "bell" is
// listed and gives "preferences-system-notifications", while "bell.fill" is not and becomes
// "bell-fill". The result is just a name: whether the theme has such an icon is found out later,
// in themed().
std::string themeIconName(const std::string& symbol) {
    const auto& table = symbolTable();
    if (auto it = table.find(symbol); it != table.end()) return it->second;
    std::string dashed = symbol;
    for (char& c : dashed)
        if (c == '.') c = '-';
    return dashed;
}

namespace {

// Platforms without a desktop theme (offscreen, minimal) search nothing by default: look
// where freedesktop icon themes are installed.
void setUpTheme() {
    // The initialiser of a function-local static runs once, so the paths are extended on the first
    // theme query and later calls cost next to nothing. A change of XDG_DATA_DIRS after that has
    // no effect.
    static const bool ready = [] {
        QStringList paths = QIcon::themeSearchPaths();
        QByteArray dirs = qgetenv("XDG_DATA_DIRS");
        // An unset and an empty variable are treated alike. The default then adds
        // "/usr/local/share/icons" and "/usr/share/icons", in that order.
        if (dirs.isEmpty()) dirs = "/usr/local/share:/usr/share";
        // Paths are appended after those Qt already searches, so Qt's own keep their precedence.
        // Empty parts, as in "/a::/b", are skipped, since they would otherwise add "/icons" at the
        // file system root; a directory already listed is not added twice.
        for (const QByteArray& d : dirs.split(':'))
            if (!d.isEmpty() && !paths.contains(QString::fromLocal8Bit(d) + "/icons")) paths << QString::fromLocal8Bit(d) + "/icons";
        QIcon::setThemeSearchPaths(paths);
        // hicolor is the fallback theme of the freedesktop scheme and counts here as no choice at
        // all. Any other theme the desktop has set is kept.
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") QIcon::setThemeName("Adwaita");
        return true;
    }();
    (void)ready;
}

// The theme's symbolic form first: views name single-colour shapes, which take the colour the
// view gives them; a full-colour icon painted in one colour would be a solid blot.
QIcon themed(const QString& name) {
    setUpTheme();
    // Asking hasThemeIcon before loading lets a missing symbolic form move on to the plain name.
    // When neither exists the null icon tells iconForSymbol to try its next source.
    for (const QString& candidate : {name + "-symbolic", name})
        if (QIcon::hasThemeIcon(candidate)) return QIcon::fromTheme(candidate);
    return {};
}

// The palette belongs to the application, so without one the ink falls back to black. The colour
// is read at the moment of drawing and baked into the pixmap; a mark drawn earlier does not follow
// a later palette change.
QColor textColour() {
    return QApplication::instance() ? QApplication::palette().color(QPalette::WindowText) : QColor(Qt::black);
}

// A drawn mark for a symbol the theme cannot show: a ring with the symbol's initial.
QIcon drawnMark(const std::string& symbol) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = textColour();
    p.setPen(QPen(ink, 2.5));
    // The 2.5 wide pen is centred on the ellipse's edge, so the ring reaches from 1.75 to 30.25
    // and stays inside the 32 pixel pixmap without being clipped.
    p.drawEllipse(QRectF(3, 3, 26, 26));
    QFont f = p.font();
    f.setPixelSize(16);
    f.setBold(true);
    p.setFont(f);
    // Takes the first character only: "bell" shows a B. An empty string shows a question mark,
    // which happens for a bare "type:" whose remainder is empty.
    p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QString(QChar(symbol.empty() ? '?' : std::toupper(symbol.front()))));
    return QIcon(pixmap);
}

// An application without an icon of its own in the theme: a rounded tile with the initial of
// its name, as launchers draw one, rather than the theme's generic program icon.
QIcon drawnApplicationTile(const QString& identifier) {
    // The last dot-separated part is the name: "org.example.editor" gives "editor" and the letter
    // E. An identifier without dots is used whole, and one that ends in a dot leaves an empty
    // name, drawn as a question mark.
    const QString name = identifier.section('.', -1);
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, 64);
    fill.setColorAt(0, QColor(0x4a, 0x8c, 0xff));
    fill.setColorAt(1, QColor(0x1f, 0x5f, 0xd6));
    QPainterPath tile;
    tile.addRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    p.fillPath(tile, fill);
    QFont f = p.font();
    f.setPixelSize(34);
    f.setBold(true);
    p.setFont(f);
    // White rather than the palette's text colour, because the tile beneath has fixed blues that
    // do not change with a light or dark palette.
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, name.isEmpty() ? QString("?") : name.left(1).toUpper());
    return QIcon(pixmap);
}

}  // namespace

QIcon iconForSymbol(const std::string& symbol, bool includingInternal) {
    if (symbol.empty()) return {};
    // rfind with position 0 can match only at the start, so it is a prefix test that does not scan
    // the rest of the name.
    if (symbol.rfind("file:", 0) == 0) {
        // An image file found by a view.
        const QString path = QString::fromStdString(symbol.substr(5));
        // Checked up front because a QIcon made from a path that cannot be read is not reported as
        // a failure here; the question mark takes its place.
        if (QFileInfo(path).isReadable()) return QIcon(path);
        return drawnMark("?");
    }
    if (symbol.rfind("app:", 0) == 0) {
        const QString id = QString::fromStdString(symbol.substr(4));
        // This branch queries the theme directly instead of through themed(), so it has to prepare
        // the search paths itself. It also skips the symbolic form, which keeps an application's
        // icon in full colour.
        setUpTheme();
        // The full identifier goes first, then its last part in lower case: "org.example.Notes" is
        // looked up as such and then as "notes".
        for (const QString& candidate : {id, id.section('.', -1).toLower()})
            if (!candidate.isEmpty() && QIcon::hasThemeIcon(candidate)) return QIcon::fromTheme(candidate);
        return drawnApplicationTile(id);
    }
    if (symbol.rfind("type:", 0) == 0) {
        // The icon of a document or settings type.
        if (QIcon icon = themed("preferences-system"); !icon.isNull()) return icon;
        return drawnMark(symbol.substr(5));
    }
    // The views' table is asked before the symbol library, so an entry in it overrides whatever
    // the library would suggest.
    if (QIcon icon = themed(QString::fromStdString(themeIconName(symbol))); !icon.isNull()) return icon;
    const auto lookup = includingInternal ? imaging::SymbolLookup::includingInternal : imaging::SymbolLookup::publicSymbols;
    // Reached only when the theme has no icon under the first name. The library's name is passed
    // with its length, so it need not end in a null character. A name the library knows but the
    // theme lacks still falls through to the drawn mark.
    if (auto library = imaging::themeIconNameForSymbol(symbol, lookup))
        if (QIcon icon = themed(QString::fromUtf8(library->data(), qsizetype(library->size()))); !icon.isNull()) return icon;
    return drawnMark(symbol);
}

}  // namespace outside::ui::qt
