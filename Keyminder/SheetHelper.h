// Shows the agent's sheet on the user's display. A sandboxed agent can neither start a
// program nor reach the display's files, so before confining itself the agent forks this
// helper, which stays unconfined and does one thing: for each question it starts the sheet
// program (which draws the window and prints the person's answer), waits for it at most
// `kAnswerTimeout`, and passes the answer back. A program that fails, crashes, prints
// something else or takes too long is stopped, and the question has no answer. A question the
// agent withdraws (its request was cancelled) is closed the same way: the helper stops the
// program at once and the question has no answer. A PIN the person types travels only through
// the program's pipe and the helper's socket pair, and each buffer that held it is wiped.
//
// The helper ends when the agent closes its end (or dies), stopping a sheet that is up. ask()
// is thread-safe: one sheet at a time; a question asked while a sheet is up has no answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "Keyminder/AgentSheetPresenter.h"
#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/Result.h"

namespace outside::keyminder {

class SheetHelper {
public:
    static constexpr std::chrono::seconds kAnswerTimeout{120};

    // Must run while the process has a single thread (before the sandbox and any queue).
    static Result<std::shared_ptr<SheetHelper>> spawn(std::filesystem::path sheetProgram);
    // The sheet program beside the running executable.
    static std::filesystem::path defaultSheetProgram();
    ~SheetHelper();

    std::optional<SheetAnswer> ask(const SheetQuestion& question, agent::QuestionCancellation& cancellation);

private:
    SheetHelper(OwnedFd socket, pid_t child) : socket_(std::move(socket)), child_(child) {}
    std::mutex mutex_;  // held while a sheet is up
    std::mutex sendMutex_;  // one message at a time on the socket
    OwnedFd socket_;
    pid_t child_;
    std::uint64_t questions_ = 0;  // guarded by mutex_
};

}  // namespace outside::keyminder
