#include "Keyminder/SheetHelper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "Keyminder/UnconfinedHelper.h"
#include "Outside/Crypto/SecureBytes.h"

extern char** environ;

namespace outside::keyminder {

namespace {

constexpr std::size_t kMaxMessage = 64 * 1024;

std::int64_t millisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left > 0 ? left : 0;
}

// Each message starts with the question's number (kNumberLength bytes), which its answer
// repeats: an answer that comes too late for its question is never taken for the next one's.
// A number alone from the agent withdraws that question; from the helper it says "no answer".
constexpr std::size_t kNumberLength = sizeof(std::uint64_t);

// Runs the sheet program on one question; its first output line, or nothing. Also watches the
// agent's socket: a withdrawal of this question (`number`) or the agent going away stops the
// program at once.
std::optional<std::string> runSheet(const std::string& program, const std::string& question, int socket, const std::string& number) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return std::nullopt;
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close_range(3, ~0U, 0);
        ::execve(program.c_str(), argv.data(), environ);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    OwnedFd toSheet(in[1]), fromSheet(out[0]);
    if (child < 0) return std::nullopt;
    const std::string line = question + "\n";
    // The question is far below a pipe's buffer; a sheet that does not read it still lets
    // the write finish.
    (void)!::write(toSheet.get(), line.data(), line.size());
    toSheet = OwnedFd();

    const auto deadline = std::chrono::steady_clock::now() + SheetHelper::kAnswerTimeout;
    std::string answer;
    bool complete = false;
    bool agentGone = false;
    while (!complete && answer.size() <= kMaxMessage) {
        pollfd p[2] = {{fromSheet.get(), POLLIN, 0}, {socket, POLLIN, 0}};
        const int ready = ::poll(p, 2, static_cast<int>(millisecondsLeft(deadline)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        if (p[1].revents != 0) {
            char message[kNumberLength + 1];
            const ssize_t n = ::recv(socket, message, sizeof message, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                agentGone = true;
                break;
            }
            // Only the withdrawal of this question counts; a stale one is dropped.
            if (n == static_cast<ssize_t>(kNumberLength) && std::string_view(message, kNumberLength) == number) break;
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(fromSheet.get(), buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
        complete = answer.find('\n') != std::string::npos;
    }
    // Whatever happened, the window goes away with its program.
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (agentGone) ::_exit(0);
    std::optional<std::string> firstLine;
    if (complete) firstLine = answer.substr(0, answer.find('\n'));
    wipePIN(answer);  // an answer may carry a PIN
    return firstLine;
}

[[noreturn]] void serve(int socket, const std::string& program) {
    std::string buffer(kMaxMessage + kNumberLength, '\0');
    for (;;) {
        const ssize_t n = ::recv(socket, buffer.data(), buffer.size(), 0);
        if (n <= 0) ::_exit(0);
        // A withdrawal that arrives after its sheet closed has nothing left to close.
        if (static_cast<std::size_t>(n) <= kNumberLength) continue;
        const std::string number = buffer.substr(0, kNumberLength);
        auto answer = runSheet(program, buffer.substr(kNumberLength, static_cast<std::size_t>(n) - kNumberLength), socket, number);
        // A number alone says "no answer".
        std::string reply = number + answer.value_or(std::string());
        if (answer) wipePIN(*answer);
        const bool sent = ::send(socket, reply.data(), reply.size(), MSG_NOSIGNAL) >= 0;
        wipePIN(reply);
        if (!sent) ::_exit(0);
    }
}

}  // namespace

std::filesystem::path SheetHelper::defaultSheetProgram() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path() / "KeyminderSheet";
}

Result<std::shared_ptr<SheetHelper>> SheetHelper::spawn(std::filesystem::path sheetProgram) {
    const std::string program = sheetProgram.string();
    auto helper = forkUnconfinedHelper([&program](int socket) { serve(socket, program); }, "com.zantic.Keyminder.Sheet");
    if (!helper) return helper.error();
    return std::shared_ptr<SheetHelper>(new SheetHelper(std::move(helper->socket), helper->child));
}

SheetHelper::~SheetHelper() {
    socket_ = OwnedFd();
    // A sheet still up is closed with its program as soon as the helper sees the socket closed.
    reapUnconfinedHelper(child_, std::chrono::seconds(5));
}

std::optional<SheetAnswer> SheetHelper::ask(const SheetQuestion& question, agent::QuestionCancellation& cancellation) {
    // A person answers one sheet at a time; a question while one is up is refused rather than
    // queued behind it (nor does it hold another thread for minutes).
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    const std::uint64_t number = ++questions_;
    const std::string tag(reinterpret_cast<const char*>(&number), kNumberLength);
    const std::string text = tag + encodeSheetQuestion(question);
    if (text.size() > kMaxMessage + kNumberLength) return std::nullopt;
    {
        std::lock_guard sending(sendMutex_);
        if (::send(socket_.get(), text.data(), text.size(), MSG_NOSIGNAL) < 0) return std::nullopt;
    }
    // A withdrawal closes the sheet; the helper then answers this question with nothing.
    cancellation.setHandler([this, tag] {
        std::lock_guard sending(sendMutex_);
        (void)::send(socket_.get(), tag.data(), tag.size(), MSG_NOSIGNAL);
    });
    struct Clear {
        agent::QuestionCancellation& cancellation;
        ~Clear() { cancellation.clearHandler(); }
    } clear{cancellation};
    // The helper gives up on the program at the time-out; a little more covers starting it.
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout + std::chrono::seconds(5);
    std::string answer(kMaxMessage + kNumberLength, '\0');
    for (;;) {
        pollfd p{socket_.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(millisecondsLeft(deadline)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        const ssize_t n = ::recv(socket_.get(), answer.data(), answer.size(), 0);
        if (n <= 0) return std::nullopt;
        std::uint64_t answered = 0;
        if (static_cast<std::size_t>(n) < kNumberLength) continue;
        std::memcpy(&answered, answer.data(), kNumberLength);
        auto decoded = decodeSheetAnswer(std::string_view(answer).substr(kNumberLength, static_cast<std::size_t>(n) - kNumberLength));
        crypto::secureWipe(answer.data(), static_cast<std::size_t>(n));  // it may have carried a PIN
        if (answered != number) {  // the late answer of an earlier question
            if (decoded) wipePIN(decoded->pin);
            continue;
        }
        if (!decoded) return std::nullopt;
        return std::move(*decoded);
    }
}

}  // namespace outside::keyminder
