// The start page of a profile used through the browser: pages served on loopback names are
// visited with lumora-browser (a few of them, then a few hundred more visits through the same
// recording path), one of them loading a script from a tracker's host, one declaring its icon;
// a background is chosen with lumora-browser (the tracker refused and counted); then
// `lumora-browser --window` shows the start page on this X server, while this test answers as
// the sync service with a tab open on another device. What a person reads there (OCR) holds a
// frequent site, a recent page, the privacy report's count and the other device's tab For You
// found by the topic of a visited page; the site's own icon is drawn on its tile; a click on the
// frequent site opens it (with xdotool, where it is installed).
// Needs an X server, Chromium and tesseract (skipped without them).
#include <gtest/gtest.h>

#include <thread>

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "Hosts/Browser/BrowserBlockedRequests.h"
#include "Hosts/Browser/BrowserHistory.h"
#include "Hosts/Browser/BrowserPrivacyReport.h"
#include "Hosts/Browser/Tests/WindowText.h"
#include "Outside/Marrowin/Support/KRTCoreProfilesConstants.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProtocol.h"
#include "Outside/Folioset/TabCollection/FoliosetTabCollection.h"
#include "Outside/Folioset/TabCollection/QNCollectionConfiguration.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Imaging/TextRecognizer.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/Privacy/KRTContentBlockerStatisticsStore.h"
#include "Outside/WebEngine/ChromiumEngine.h"

namespace {

using outside::testing::LoopbackHTTPServer;
using Clock = std::chrono::steady_clock;

std::string browserProgram;

// A child of this test with its standard error on a pipe.
struct Child {
    pid_t pid = -1;
    int errors = -1;   // read end
    int exited = -1;   // a pidfd: readable once the child has ended
    std::string text;  // what it wrote so far

    // Reads what the child writes until `line` has come, the child ended, or the deadline.
    bool waitForText(const std::string& line, Clock::time_point deadline) {
        while (text.find(line) == std::string::npos)
            if (!readSome(deadline)) return text.find(line) != std::string::npos;
        return true;
    }
    // Waits for the child's end until the deadline; its exit status, or -1. What it writes
    // meanwhile is read: a child whose pipe is full would wait on its write forever.
    int wait(Clock::time_point deadline) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return -1;
            pollfd fds[2]{{exited, POLLIN, 0}, {errors, POLLIN, 0}};
            if (::poll(fds, errors >= 0 ? 2 : 1, static_cast<int>(left)) <= 0) return -1;
            if (fds[0].revents & POLLIN) break;
            if (fds[1].revents) readSome(deadline);
        }
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Adds what the child wrote next, waiting until the deadline for it; false at the deadline
    // or once the pipe is closed.
    bool readSome(Clock::time_point deadline) {
        if (errors < 0) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd fd{errors, POLLIN, 0};
        if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(errors, buffer, sizeof buffer);
        if (n <= 0) {
            ::close(std::exchange(errors, -1));
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (errors >= 0) ::close(errors);
        if (exited >= 0) ::close(exited);
    }
};

std::unique_ptr<Child> start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return nullptr;
    auto child = std::make_unique<Child>();
    child->pid = ::fork();
    if (child->pid == 0) {
        ::dup2(pipeEnds[1], STDERR_FILENO);
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        for (const auto& setting : environment) ::putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> argv{const_cast<char*>(browserProgram.c_str())};
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(browserProgram.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    child->errors = pipeEnds[0];
    child->exited = static_cast<int>(::syscall(SYS_pidfd_open, child->pid, 0));
    return child;
}

// Runs the browser to its end (at most two minutes); its exit status and what it wrote.
std::pair<int, std::string> run(const std::vector<std::string>& arguments) {
    auto child = start(arguments);
    if (!child) return {-1, "not started"};
    const auto deadline = Clock::now() + std::chrono::minutes(2);
    child->waitForText("\x01never", deadline);
    return {child->wait(deadline), child->text};
}

LoopbackHTTPServer::Response page(const std::string& title, const std::string& body) {
    LoopbackHTTPServer::Response response;
    response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    response.body = "<!DOCTYPE html><html><head><meta charset=utf-8><title>" + title + "</title></head><body>" + body + "</body></html>";
    return response;
}

// Answers as the sync service does: the other devices' tabs it keeps are `devices`.
struct CloudTabsService : outside::ipc::ListenerDelegate {
    outside::Value devices;
    bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) override {
        auto table = std::make_shared<outside::ipc::MethodTable>();
        table->on(KRTLumoraBookmarksSyncAgentProtocol::getCloudTabDevices, [this](outside::ipc::Invocation& i) { i.reply({devices}); });
        connection->setExportedInterface(KRTLumoraBookmarksSyncAgentProtocol::interface());
        connection->setExportedObject(table);
        connection->resume();
        return true;
    }
};

// The pixels of the picture within a few steps of the colour.
int pixelsOfColour(const QImage& picture, QColor colour) {
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) + std::abs(pixel.blue() - colour.blue()) < 24) ++count;
        }
    return count;
}

// What OCR reads on the whole X screen, drawn at twice its size; the picture is kept where
// the environment's LUMORA_START_PAGE_PICTURE says.
std::string readScreen(QPixmap picture) {
    if (const char* keep = std::getenv("LUMORA_START_PAGE_PICTURE")) EXPECT_TRUE(picture.save(QString::fromUtf8(keep), "PNG"));
    const QPixmap larger = picture.scaled(picture.width() * 2, picture.height() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(larger.save(&buffer, "PNG"));
    auto lines = outside::imaging::TextRecognizer::shared()->recognize(outside::Data(png.begin(), png.end()),
                                                                       outside::imaging::TextRecognitionLevel::Accurate);
    EXPECT_TRUE(lines.ok());
    std::string text;
    if (lines)
        for (const auto& line : *lines)
            if (!line.topCandidates.empty()) text += line.topCandidates.front() + "\n";
    return text;
}

TEST(BrowserStartPageWindow, APageVisitedThroughTheBrowserShowsItsSitesRecentsAndPrivacyReport) {
    if (!outside::webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!outside::imaging::TextRecognizer::shared()->isAvailable()) GTEST_SKIP() << "no OCR program (tesseract)";
    ASSERT_FALSE(browserProgram.empty()) << "the browser program is the first argument";

    // The tracker blocking rules refuse a known tracker's host (every name under localhost is
    // this machine), as the privacy lists' compiled rules would.
    const auto rules = lumora::browser::BrowserBlockedRequests::defaultRulesDirectory();
    std::filesystem::create_directories(rules);
    std::ofstream(rules / "com.zantic.Cloakwise.TrackingResourceRequestContentBlocker.json")
        << R"([{"trigger": {"url-filter": "^https?://([^/:]*\\.)?trackmill\\.localhost[:/]"}, "action": {"type": "block"}}])";
    LoopbackHTTPServer sites;
    sites.setResponse("/harbor", page("Harbor Almanac", "<link rel=\"icon\" href=\"/harbor-icon.png\"><h1>Tides and boats</h1>"));
    // The harbour's icon: a colour nothing else on the page has.
    const QColor iconColour(200, 30, 150);
    LoopbackHTTPServer::Response icon;
    icon.headers = {{"Content-Type", "image/png"}};
    const auto iconPNG = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(32, 32, 200, 30, 150));
    ASSERT_TRUE(iconPNG);
    icon.body.assign(iconPNG->begin(), iconPNG->end());
    sites.setResponse("/harbor-icon.png", icon);
    sites.setResponse("/garden", page("Garden Ledger", "<h1>Seeds</h1>"));
    sites.setResponse("/weather", page("Weather Station", "<h1>Rain later</h1><script src=\"http://pixel.trackmill.localhost:" +
                                                              std::to_string(sites.port()) + "/pixel.js\"></script>"));
    LoopbackHTTPServer::Response script;
    script.headers = {{"Content-Type", "text/javascript"}};
    script.body = "window.followed = true;";
    sites.setResponse("/pixel.js", script);
    const auto at = [&](const char* host, const char* path) { return "http://" + std::string(host) + ".localhost:" + std::to_string(sites.port()) + path; };
    const std::string harbor = at("harbor", "/harbor"), garden = at("garden", "/garden"), weather = at("weather", "/weather");

    outside::testing::TemporaryDirectory dir;
    const std::string profile = (dir / "profile").string();
    // A few hundred visits, recorded as the browser records a finished page; then each page once
    // through the browser, the weather page (with its tracker) last.
    {
        auto history = lumora::browser::openBrowserHistory(profile);
        ASSERT_TRUE(history.ok());
        for (const auto& [url, title, times] : {std::tuple{harbor, "Harbor Almanac", 160}, std::tuple{garden, "Garden Ledger", 100}})
            for (int i = 0; i < times; ++i) ASSERT_TRUE(lumora::browser::recordFinishedVisit(**history, url, title).ok());
        ASSERT_EQ(lumora::browser::recentBrowserVisits(**history, 1000)->size(), 260u);
    }
    std::string weatherOutput;
    for (const auto& url : {harbor, garden, weather}) {
        auto [status, output] = run({"--profile", profile, "--headless", url});
        ASSERT_EQ(status, 0) << url << ": " << output;
        weatherOutput = output;
    }
    // The weather page's refused script is kept in the profile as the weather site's.
    {
        auto statistics = KRTContentBlockerStatisticsStore::openAtURL(lumora::browser::contentBlockerStatisticsPath(profile));
        ASSERT_TRUE(statistics.ok());
        std::promise<outside::Result<KRTBlockedThirdParties>> answer;
        (*statistics)->getBlockedThirdPartiesFromStartDate(outside::Date{0}, outside::Date::now().addingSeconds(3600), std::nullopt,
                                                          [&](outside::Result<KRTBlockedThirdParties> blocked) { answer.set_value(std::move(blocked)); });
        auto future = answer.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        auto blocked = future.get();
        ASSERT_TRUE(blocked.ok());
        std::string kept;
        for (const auto& [third, records] : *blocked)
            for (const auto& record : records) kept += third + " on " + record.firstPartyDomain + "\n";
        EXPECT_EQ(kept, "trackmill.localhost on weather.localhost\n") << "the weather run wrote:\n" << weatherOutput;
    }
    auto [listed, visits] = run({"--profile", profile, "--history"});
    ASSERT_EQ(listed, 0);
    // The program's log lines may come before the listing (they go to the other stream).
    EXPECT_EQ(visits.find(weather + "\tWeather Station"), visits.find("http://")) << "the latest visit first: " << visits.substr(0, 400);

    // A light picture, as a person would choose one; a damaged file is refused with its reason.
    const auto pictureFile = dir / "meadow.png";
    auto meadow = outside::imaging::Bitmap::filled(1200, 800, 236, 242, 230);
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 1200; ++x) meadow.pixel(x, y)[2] = static_cast<std::uint8_t>(200 + (x + y) % 40);
    const auto encoded = outside::imaging::encodePNG(meadow);
    ASSERT_TRUE(encoded);
    std::ofstream(pictureFile, std::ofstream::binary) << std::string(encoded->begin(), encoded->end());
    std::ofstream(dir / "damaged.png", std::ofstream::binary) << std::string("\x89PNG\r\n\x1a\n") + std::string(64, 'x');
    auto [refused, reason] = run({"--profile", profile, "--start-page-background", (dir / "damaged.png").string()});
    EXPECT_EQ(refused, 1) << reason;
    EXPECT_NE(reason.find("lumora-browser: "), std::string::npos) << reason;
    // Without a window a page is needed, and what needs a page before it opens needs one too.
    const std::vector<std::string> usageErrors[] = {{"--profile", profile}, {"--profile", profile, "--window", "--unhide-all"},
                                                    {"--profile", profile, "--window", "--hidden"}};
    for (const auto& arguments : usageErrors) EXPECT_EQ(run(arguments).first, 2) << arguments.back();
    auto [chosen, chosenOutput] = run({"--profile", profile, "--start-page-background", pictureFile.string()});
    ASSERT_EQ(chosen, 0) << chosenOutput;

    // The sync service of this test's own services folder keeps a tab of another device, about
    // boats as the harbour page is.
    const std::string services = "LUMORA_IPC_DIR=" + (dir / "services").string();
    ::putenv(const_cast<char*>(services.c_str()));
    auto cloudTabs = std::make_shared<CloudTabsService>();
    using outside::Value;
    cloudTabs->devices = Value(Value::Array{Value(Value::Dictionary{
        {"DeviceName", Value("Laptop")},
        {"Tabs", Value(Value::Array{Value(Value::Dictionary{{"Title", Value("Boats for beginners")}, {"URL", Value("https://boats.example/start")}})})}})});
    auto listener = outside::ipc::Listener::startForService(KRTLumoraBookmarksSyncAgentProtocol::serviceName, cloudTabs);
    ASSERT_TRUE(listener.ok()) << listener.error().localizedDescription();
    struct ListenerStop {
        outside::ipc::Listener::Ptr listener;
        ~ListenerStop() { listener->invalidate(); }
    } listenerStop{*listener};

    auto window = start({"--profile", profile, "--window"}, {"QT_SCALE_FACTOR=1.25", "QT_QPA_PLATFORM=xcb"});
    ASSERT_TRUE(window);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    ASSERT_TRUE(window->waitForText("the start page is shown", deadline)) << window->text;
    QApplication::processEvents();
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    const std::string text = readScreen(screen);
    EXPECT_GT(pixelsOfColour(screen.toImage(), iconColour), 32 * 32 / 2) << "the harbour's own icon on its tile, not the placeholder";
    struct Case {
        const char* words;
        const char* why;
    } cases[] = {
        {"Frequently Visited", "the frequent sites' section"},
        {"Harbor Almanac", "the most frequent site's title"},
        {"Recently Viewed", "the recents' section"},
        {"On This Computer", "a recent page's place"},
        {"Privacy Report", "the privacy report's section"},
        {"Lumora has prevented 1 tracker", "the privacy report's count of the tracker refused"},
        {"Boats for beginners", "the other device's tab For You found by the harbour page's topic"},
    };
    for (const auto& c : cases) EXPECT_NE(text.find(c.words), std::string::npos) << c.why << "; read:\n" << text;
    for (const auto& request : sites.requests()) EXPECT_NE(request.target, "/pixel.js") << "the tracker's script was refused";

    // A click on the first frequent site (at its place on this screen) opens it in the engine,
    // which records the visit.
    if (std::system("command -v xdotool >/dev/null") == 0) {
        const auto requestsBefore = sites.requests().size();
        EXPECT_EQ(std::system("xdotool mousemove 150 165 click 1"), 0);
        EXPECT_TRUE(window->waitForText("opening " + harbor + " from the start page", Clock::now() + std::chrono::seconds(20))) << window->text;
        EXPECT_TRUE(sites.waitForRequests(requestsBefore + 1, std::chrono::seconds(20)));
        bool recorded = false;
        for (int attempt = 0; attempt < 20 && !recorded; ++attempt) recorded = run({"--profile", profile, "--history"}).second.find(harbor) == 0;
        EXPECT_TRUE(recorded) << "the site opened from the start page is the latest visit";
    }
    ::kill(window->pid, SIGINT);
    EXPECT_EQ(window->wait(Clock::now() + std::chrono::seconds(30)), 0) << window->text;
}

// The bounds of the pixels within a few steps of the colour (empty without any).
QRect boundsOfColour(const QImage& picture, QColor colour) {
    QRect bounds;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) + std::abs(pixel.blue() - colour.blue()) < 24)
                bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}

// A picture offered on the start page of `lumora-browser --window` shows as a thumbnail beside
// its name; pressing Use This Background (with xdotool) keeps it, and the page is then drawn
// over it. On a tab group's start page (`--tab-group`) it is kept as the group's own.
TEST(BrowserStartPageWindow, APictureOfferedOnTheStartPageIsDrawnOnceKept) {
    if (!outside::webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!outside::imaging::TextRecognizer::shared()->isAvailable()) GTEST_SKIP() << "no OCR program (tesseract)";
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "no xdotool";
    ASSERT_FALSE(browserProgram.empty()) << "the browser program is the first argument";

    outside::testing::TemporaryDirectory dir;
    // A green picture, its luminance in its name.
    const QColor green(40, 170, 90);
    const auto pictureFile = dir / "Lagoon.350.png";
    const auto encoded = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(1200, 800, 40, 170, 90));
    ASSERT_TRUE(encoded);
    std::ofstream(pictureFile, std::ofstream::binary) << std::string(encoded->begin(), encoded->end());
    for (const bool tabGroup : {false, true}) {
        SCOPED_TRACE(tabGroup ? "a tab group's start page" : "the profile's start page");
        const std::string profile = (dir / (tabGroup ? "group" : "profile")).string();
        std::vector<std::string> arguments{"--profile", profile, "--window", "--start-page-background", pictureFile.string()};
        // The group's own background file, in the profile's backgrounds.
        std::filesystem::path groupsFile;
        if (tabGroup) {
            std::filesystem::create_directories(profile);
            auto configuration = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
            configuration.setDatabasePathOverride(std::filesystem::path(profile) / "TabCollection.db");
            auto collection = FoliosetTabCollection::initWithConfiguration(configuration);
            ASSERT_TRUE(collection);
            const auto trip = collection->accessor().copyUUIDWithItem(collection->createTabGroup("Trip", BookmarksRootID));
            ASSERT_TRUE(trip);
            groupsFile = std::filesystem::path(profile) / "StartPageBackground" / (*trip + ".heic");
            arguments.insert(arguments.end(), {"--tab-group", "Trip"});
        }

        auto window = start(arguments, {"QT_SCALE_FACTOR=1.25", "QT_QPA_PLATFORM=xcb"});
        ASSERT_TRUE(window);
        ASSERT_TRUE(window->waitForText("the start page offers the background Lagoon.350", Clock::now() + std::chrono::seconds(60))) << window->text;
        // The browser says so once the offer is made; the window draws it at its next frame, which
        // on a loaded machine can come later: the screen is read until it shows the offer.
        QImage offered;
        std::string text;
        // The offer's row is read alone, as below: OCR of the whole screen passes over a lone
        // button at the foot now and then.
        for (const auto deadline = Clock::now() + std::chrono::seconds(30); Clock::now() < deadline;) {
            QApplication::processEvents();
            offered = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            const QRect drawn = boundsOfColour(offered, green);
            text = drawn.isEmpty() ? std::string()
                                   : readScreen(QPixmap::fromImage(offered.copy(0, drawn.top() - 20, offered.width() / 2, drawn.height() + 40)));
            if (text.find("Use This Background") != std::string::npos && text.find("Lagoon.350") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        if (const char* keep = std::getenv("LUMORA_START_PAGE_PICTURE")) offered.save(QString::fromUtf8(keep) + ".offered.png");
        EXPECT_NE(text.find("Use This Background"), std::string::npos) << text;
        EXPECT_NE(text.find("Lagoon.350"), std::string::npos) << "the offered picture's name; read:\n" << text;
        // The thumbnail, and only it, in the picture's colour.
        const QRect thumbnail = boundsOfColour(offered, green);
        ASSERT_FALSE(thumbnail.isEmpty()) << "the thumbnail is drawn";
        EXPECT_LT(thumbnail.width(), offered.width() / 4);
        EXPECT_LT(pixelsOfColour(offered, green), offered.width() * offered.height() / 20) << "not kept yet";

        // The button stands left of the thumbnail, on its row.
        const int x = (thumbnail.left() + 36) / 2, y = thumbnail.center().y();
        const std::string click = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1";
        EXPECT_EQ(std::system(click.c_str()), 0);
        // The kept picture covers the window behind the sections.
        // The start page's window, 1100 x 760 points, at this test's scale.
        const int windowArea = int(1100 * 1.25) * int(760 * 1.25);
        // The row the offer stood in is read alone (OCR passes over a lone button at the foot);
        // it offers to remove the kept picture once the page took the keeping's answer.
        const auto rowOf = [&](const QImage& screen) { return screen.copy(0, thumbnail.top() - 20, screen.width() / 2, thumbnail.height() + 40); };
        QImage kept;
        std::string keptText;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        auto clickedAt = Clock::now();
        do {
            window->waitForText("\x01never", Clock::now() + std::chrono::milliseconds(500));
            QApplication::processEvents();
            kept = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            if (pixelsOfColour(kept, green) > windowArea / 2) {
                keptText = readScreen(QPixmap::fromImage(rowOf(kept)));
            } else if (Clock::now() - clickedAt > std::chrono::seconds(10)) {
                // A busy display can drop a click that comes while the window is still taking
                // the pointer: while the row still offers the picture, the button is pressed
                // again (once kept, the row offers removal and is left alone).
                if (readScreen(QPixmap::fromImage(rowOf(kept))).find("Use This Background") != std::string::npos)
                    EXPECT_EQ(std::system(click.c_str()), 0);
                clickedAt = Clock::now();
            }
        } while (keptText.find("Remove Background") == std::string::npos && Clock::now() < deadline);
        if (const char* keep = std::getenv("LUMORA_START_PAGE_PICTURE")) kept.save(QString::fromUtf8(keep) + ".kept.png");
        EXPECT_GT(pixelsOfColour(kept, green), windowArea / 2) << "the kept picture is the page's background";
        EXPECT_NE(keptText.find("Remove Background"), std::string::npos) << "the kept picture can be removed; read:\n" << keptText;
        ::kill(window->pid, SIGINT);
        EXPECT_EQ(window->wait(Clock::now() + std::chrono::seconds(30)), 0) << window->text;
        // The browser finishes storing the picture before it ends.
        if (tabGroup) EXPECT_TRUE(std::filesystem::exists(groupsFile)) << "kept as the group's own";
    }
}

// A named profile of the store whose start page has no background of its own
// (`lumora-browser --window --named-profile`) is drawn over a tile made from its symbol, in the
// symbol's colour, repeated over the window.
TEST(BrowserStartPageWindow, ANamedProfilesPageWithoutABackgroundIsDrawnOverItsSymbolsTile) {
    if (!outside::webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    ASSERT_FALSE(browserProgram.empty()) << "the browser program is the first argument";

    outside::testing::TemporaryDirectory dir;
    const std::filesystem::path profile = dir / "profile";
    std::filesystem::create_directories(profile);
    std::string school;
    {
        auto configuration = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
        configuration.setDatabasePathOverride(profile / "TabCollection.db");
        auto collection = FoliosetTabCollection::initWithConfiguration(configuration);
        ASSERT_TRUE(collection);
        const auto item = collection->createProfile("School");
        ASSERT_TRUE(collection->accessor().setValue(outside::Value("graduationcap.fill"), "SymbolImageName", item));
        school = collection->accessor().copyUUIDWithItem(item).value_or("");
    }
    ASSERT_FALSE(school.empty());
    // The symbol's preset colour (the second of the profile colours).
    const auto& option = KRTCoreProfilesConstants::orderedProfileColorOptions().at(1);
    const QColor colour(int(option.red * 255 + 0.5), int(option.green * 255 + 0.5), int(option.blue * 255 + 0.5));

    auto window = start({"--profile", profile.string(), "--window", "--named-profile", "School"}, {"QT_SCALE_FACTOR=1.25", "QT_QPA_PLATFORM=xcb"});
    ASSERT_TRUE(window);
    // The start page's window, 1100 x 760 points, at this test's scale.
    const int windowArea = int(1100 * 1.25) * int(760 * 1.25);
    QImage screen;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    do {
        window->waitForText("\x01never", Clock::now() + std::chrono::milliseconds(500));
        QApplication::processEvents();
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    } while (pixelsOfColour(screen, colour) < windowArea / 2 && Clock::now() < deadline);
    if (const char* keep = std::getenv("LUMORA_START_PAGE_PICTURE")) screen.save(QString::fromUtf8(keep) + ".tile.png");
    EXPECT_GT(pixelsOfColour(screen, colour), windowArea / 2) << "the tile's colour behind the sections";
    ::kill(window->pid, SIGINT);
    EXPECT_EQ(window->wait(Clock::now() + std::chrono::seconds(30)), 0) << window->text;
    // The browser finishes storing the tile before it ends.
    EXPECT_TRUE(std::filesystem::exists(profile / "StartPageBackground" / (school + ".heic"))) << "stored as the named profile's own";
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) browserProgram = argv[1];
    return RUN_ALL_TESTS();
}
