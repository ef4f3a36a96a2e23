// The reader through the browser: the loopback article pages of Tests/reader-pages (a news
// article, a blog post with comments, an article over two pages, and a sign-in page that is no
// article) opened with `lumora-browser --window --reader` on this X server, each in a theme of
// its own. What a person reads in the reader's picture (OCR) is the article, without the
// page's surroundings or the blog's comments, and both pages of the long article; the sign-in
// page is refused. Needs an X server, Chromium and tesseract (skipped without them).
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Hosts/Browser/Tests/WindowText.h"
#include "Outside/Imaging/TextRecognizer.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/ChromiumEngine.h"

namespace {

std::string browserProgram;
std::string pagesFolder;

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ofstream::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// lumora-browser in a window of this X server, read until it printed one of `ends` (or ended,
// or two minutes passed); then it is asked to quit, as closing its window would.
std::string runBrowser(const std::string& home, const std::vector<std::string>& arguments, const std::vector<std::string>& ends) {
    std::vector<std::string> words = {browserProgram, "--window", "--profile", home + "/profile"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
        ::execv(browserProgram.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    auto ended = [&] {
        for (const auto& end : ends)
            if (text.find(end) != std::string::npos && text.find('\n', text.find(end)) != std::string::npos) return true;
        return false;
    };
    while (!ended()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd fd{out[0], POLLIN, 0};
        if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) break;
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    return text;
}

TEST(BrowserReaderWindow, ArticlesOpenInTheReaderInTheirThemeAndOtherPagesAreRefused) {
    if (browserProgram.empty() || !outside::webengine::chromiumExecutable()) GTEST_SKIP() << "no browser or Chromium";
    if (!outside::imaging::TextRecognizer::shared()->isAvailable()) GTEST_SKIP() << "no OCR program (tesseract)";
    outside::testing::LoopbackHTTPServer server;
    for (const char* page : {"news.html", "blog.html", "long.html", "long-2.html", "signin.html"}) {
        outside::testing::LoopbackHTTPServer::Response response;
        response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        response.body = fileText(pagesFolder + "/" + page);
        ASSERT_FALSE(response.body.empty()) << page;
        server.setResponse(std::string("/") + page, response);
    }
    outside::testing::TemporaryDirectory home;
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    struct Case {
        const char* page;
        const char* theme;
        std::string title;
        std::vector<std::string> read, notRead;
    };
    const Case cases[] = {
        {"news.html", "sepia", "Harbour bridge reopens after repairs", {"Harbour", "reopened", "bolts"}, {"Subscribe", "Advertisement", "Injected", "Sport"}},
        {"blog.html", "night", "Notes on sourdough", {"sourdough", "starter", "pantry"}, {"Commenter", "Olga"}},
        {"long.html", "white", "The long history of lighthouses", {"lighthouses", "first", "second"}, {}},
    };
    for (const auto& c : cases) {
        const std::string picture = home.path().string() + "/" + c.page + ".png";
        auto output = runBrowser(home.path().string(), {"--reader", "--reader-theme", c.theme, "--screenshot", picture, server.url(std::string("/") + c.page)},
                                 {"Reader: ", "lumora-browser: "});
        ASSERT_NE(output.find("Reader: " + c.title), std::string::npos) << c.page << "\n" << output;
        ASSERT_TRUE(std::filesystem::exists(picture)) << output;
        if (const char* keep = std::getenv("LUMORA_READER_PICTURES")) std::ofstream(std::string(keep) + "/" + c.page + ".png", std::ofstream::binary) << fileText(picture);
        const auto png = fileText(picture);
        const auto text = lumora::browser::testing::readPicture(outside::Data(png.begin(), png.end()));
        for (const auto& word : c.read) EXPECT_TRUE(lumora::browser::testing::readsWord(text, word)) << c.page << " lacks " << word << ":\n" << text;
        for (const auto& word : c.notRead) EXPECT_FALSE(lumora::browser::testing::readsWord(text, word)) << c.page << " shows " << word << ":\n" << text;
    }
    auto refused = runBrowser(home.path().string(), {"--reader", server.url("/signin.html")}, {"holds no article for the reader", "Reader: "});
    EXPECT_NE(refused.find("holds no article for the reader"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("Reader: "), std::string::npos) << refused;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) browserProgram = argv[1];
    if (argc > 2) pagesFolder = argv[2];
    return RUN_ALL_TESTS();
}
