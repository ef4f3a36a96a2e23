// A real second process sees the change notification after a save in this one.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

// One line from `fd`, waiting at most `timeoutMs` for each chunk (a guard against a hung
// helper, not a delay: the line normally arrives at once).
std::string readLine(int fd, int timeoutMs) {
    std::string line;
    char c;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return line + "<timeout>";
        if (::read(fd, &c, 1) != 1) return line + "<eof>";
        if (c == '\n') return line;
        line.push_back(c);
    }
}

}  // namespace

TEST(SavedAccountStoreCrossProcess, AnotherProcessHearsOfTheSave) {
    outside::testing::TemporaryDirectory dir;
    KRTSavedAccountStore::Options options;
    options.directory = dir.path();
    options.externalChangePollInterval = std::chrono::nanoseconds(0);
    auto store = KRTSavedAccountStore::makeWithOptions(options);
    ASSERT_TRUE(store);

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(SAVED_ACCOUNT_STORE_WATCHER, SAVED_ACCOUNT_STORE_WATCHER, dir.path().c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    EXPECT_EQ(readLine(out[0], 60000), "ready 0");

    std::promise<bool> saved;
    (*store)->saveUser("alice", "Pw-Cross-1", "example.com", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                       [&](KRTSavedAccountPtr a) { saved.set_value(a != nullptr); });
    ASSERT_TRUE(saved.get_future().get());

    EXPECT_EQ(readLine(out[0], 60000), "changed 1");
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(out[0]);
}
