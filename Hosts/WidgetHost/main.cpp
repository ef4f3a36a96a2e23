// lumora-widget-host: the desktop's widget host with the reading list widget in it. Opens one
// window, "Widgets", with the widget in its small, medium and large sizes, read from the
// profile's reading list (the bookmark database of the XDG home); the widget shows the list
// anew whenever the database changes. A tapped widget prints "open URL".
#include <cstdio>
#include <string_view>

#include "Glimmerpane/ReadingListWidget.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fputs("usage: lumora-widget-host [QT-OPTION...]\n"
                   "       lumora-widget-host --help\n"
                   "\n"
                   "Opens the widget host's window with the reading list widget in its small, medium\n"
                   "and large sizes, showing the first unread items of the profile's reading list.\n"
                   "Qt's own options, such as -platform offscreen, are passed to Qt.\n"
                   "\n"
                   "Options:\n"
                   "  --help   print this help\n"
                   "\n"
                   "See the manual: man lumora-widget-host (docs/man/lumora-widget-host.1.md)\n",
                   stdout);
        return 0;
    }
    return glimmerpaneMain(argc, argv);
}
