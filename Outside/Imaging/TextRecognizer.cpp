/*
 * Runs the OCR program once per call and turns its output into one observation per line that is
 * not blank. The image is first written whole to a temporary file that becomes the child's
 * standard input; the parent then reads the child's output from a pipe until it ends, the deadline
 * passes or the cap is reached. The child is reaped before any result is returned. The object
 * itself is not changed by a call, so calls share nothing but the read-only path and limits.
 */
#include "Outside/Imaging/TextRecognizer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

extern char** environ;

namespace outside::imaging {

namespace {

constexpr const char* kDomain = "com.zantic.outside.TextRecognition";
enum : std::int64_t { Unavailable = 1, TooLarge = 2, TimedOut = 3, Failed = 4 };

Error recognitionError(std::int64_t code, std::string description) { return Error::withDescription(kDomain, code, std::move(description)); }

// Closes its descriptor on every way out of a function. After a reset the value is -1, so the
// destructor does not close a number that may already belong to another file. Keep one owner for
// each descriptor: a copy would close it again.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

}  // namespace

std::shared_ptr<TextRecognizer> TextRecognizer::shared() {
    static const auto recognizer = std::make_shared<TextRecognizer>("/usr/bin/tesseract");
    return recognizer;
}

TextRecognizer::TextRecognizer(std::string programPath, Limits limits) : program_(std::move(programPath)), limits_(limits) {}

// Asked anew on each call, so a program installed or removed later is noticed. A relative path
// counts as unavailable.
bool TextRecognizer::isAvailable() const { return !program_.empty() && program_.front() == '/' && ::access(program_.c_str(), X_OK) == 0; }

Result<std::vector<RecognizedTextObservation>> TextRecognizer::recognize(const Data& image, TextRecognitionLevel level) const {
    if (!isAvailable()) return recognitionError(Unavailable, "No text recogniser is installed");
    if (image.size() > limits_.maximumImageBytes) return recognitionError(TooLarge, "The image is too large to recognise text in");
    // A fixed argument list: the image from standard input, the text to standard output, the
    // LSTM engine for the fast level; nothing of the caller's reaches the command line.
    std::vector<std::string> arguments = {program_, "stdin", "stdout", "--psm", "3"};
    if (level == TextRecognitionLevel::Fast) arguments.insert(arguments.end(), {"--oem", "1"});
    std::vector<char*> argv;
    // The pointers refer to the strings in `arguments`, so all arguments must be in place first:
    // growing that vector later would leave them dangling.
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The image goes in from an unnamed private file (no pipe to write into while the program
    // may be gone), the text comes out through a pipe.
    FileDescriptor input{::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)};
    if (input.fd < 0) return recognitionError(Failed, "No temporary file for the image");
    // A write may take only part of the data, so the loop goes on from where it stopped. A result
    // of 0 counts as failure, since retrying it could loop forever.
    for (std::size_t written = 0; written < image.size();) {
        const ssize_t n = ::write(input.fd, image.data() + written, image.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return recognitionError(Failed, "The image could not be handed over");
        written += static_cast<std::size_t>(n);
    }
    // The child's descriptor shares this file offset; without the rewind it would start reading at
    // the end and find no image.
    if (::lseek(input.fd, 0, SEEK_SET) != 0) return recognitionError(Failed, "The image could not be handed over");
    int out[2];
    // Close-on-exec keeps the original descriptors out of the child; the duplicates made for its
    // standard input and output stay open.
    if (pipe2(out, O_CLOEXEC) != 0) return recognitionError(Failed, "pipe failed");
    FileDescriptor outRead{out[0]}, outWrite{out[1]};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.fd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outWrite.fd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // One thread: recognitions run one at a time beside everything else on the machine.
    std::vector<std::string> environment = {"OMP_THREAD_LIMIT=1"};
    // An inherited value is left out, so the limit set above is the only one the child sees. The
    // 17 is the length of the compared prefix, including the equals sign.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "OMP_THREAD_LIMIT=", 17) != 0) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    input.reset();
    // The parent must give up its write end before reading: as long as it stays open the pipe
    // never reports its end, and every run would last until the deadline.
    outWrite.reset();
    if (spawned != 0) return recognitionError(Unavailable, "The text recogniser could not be started");

    const auto deadline = std::chrono::steady_clock::now() + limits_.timeout;
    std::string output;
    bool timedOut = false, capped = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd fd = {outRead.fd, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        // A poll that ran out of time returns to the top, where the clock decides whether the
        // deadline has passed.
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(outRead.fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        // Appends no more than the room left, so the output never exceeds the cap and the
        // subtraction cannot wrap. With 63000 of 65536 bytes held, a read of 4096 adds 2536 and
        // ends the loop.
        output.append(buffer, std::min(static_cast<std::size_t>(n), limits_.maximumOutputBytes - output.size()));
        if (output.size() >= limits_.maximumOutputBytes) {
            capped = true;  // the rest is not wanted
            break;
        }
    }
    outRead.reset();
    // The kill must come before the wait, which would otherwise last as long as the child does.
    // Until it is reaped, its process number cannot pass to another process.
    if (timedOut || capped) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) return recognitionError(TimedOut, "Text recognition took too long");
    // A capped run was killed on purpose, so its exit status says nothing and the text read so far
    // is returned; its last line may be cut short.
    if (!capped && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) return recognitionError(Failed, "The text recogniser failed");
    std::vector<RecognizedTextObservation> observations;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Form feeds count as blank, so a line holding just a page break gives no observation.
        // Lines that are kept retain their own leading and trailing spaces.
        if (line.find_first_not_of(" \t\f\v") == std::string::npos) continue;
        observations.push_back({{line}});
    }
    return observations;
}

}  // namespace outside::imaging
