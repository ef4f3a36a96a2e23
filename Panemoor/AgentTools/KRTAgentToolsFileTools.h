// The file tools of the extension creation and refinement agents, over one working folder that
// only their validators know: list_files_tool lists its regular files with their sizes (and the
// files the variable store will generate), read_file_tool reads one file's text,
// write_file_tool creates or replaces one text file, delete_file_tool removes one file.
//
// Every path goes through the validator the agent gives (which keeps it inside the folder), and
// a reject pattern hides or refuses files by name. Writes replace a file atomically.
//
// Sizes are bounded, the safe form for what comes from outside: what the model dictates (which a
// page it read may steer) and files that came from another device through sync. A write holds at
// most kMaximumFileBytes and, with a SpaceCheck, keeps the extension within its total; a read
// takes a file of at most kMaximumFileBytes, which is all an agent can write, and refuses a
// larger one with the platform's "File too large" rather than read a peer's file into memory
// and the conversation whatever its size.
//
// Immutable; any thread, several calls at once.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Velloway/AgentTools/VellowayRegularExpression.h"
#include "Panemoor/AgentTools/KRTAgentToolFrame.h"

namespace KRTAgentTools {

inline constexpr std::size_t kMaximumFileBytes = std::size_t{1} << 20;
// The most the arguments of an agent's tool call may hold where it writes files: a file too
// large to write never enters the conversation, its call refused before it runs (the room above
// kMaximumFileBytes is for the other fields and the escapes of the content).
inline constexpr std::size_t kMaximumWriteCallArgumentBytes = kMaximumFileBytes + (std::size_t{256} << 10);

// The file name a path standardised as a file path ends in ("a/./b/../unsafe-x.css" names
// "unsafe-x.css").
std::string standardizedLastComponent(std::string_view path);

struct ListFilesArguments {
    std::optional<std::string> path;
    static outside::lm::GenerationSchema schema();
    static outside::lm::GenerationSchema generationSchema() { return schema(); }
    static outside::Result<ListFilesArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    std::string description() const;
    bool operator==(const ListFilesArguments&) const = default;
};

class ListFiles : public Tooling<ListFiles, ListFilesArguments> {
public:
    using Arguments = ListFilesArguments;
    static constexpr std::string_view kName = "list_files_tool";
    using Validator = std::function<outside::Result<std::filesystem::path>(const std::optional<std::string>& path)>;
    using PendingFilesProvider = std::function<std::vector<std::string>()>;

    ListFiles(Validator validator, std::optional<Velloway::RegularExpression> rejectPattern, PendingFilesProvider pendingFilesProvider);

    std::string usageDescription() const;
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;

private:
    Validator validator_;
    std::optional<Velloway::RegularExpression> rejectPattern_;
    PendingFilesProvider pendingFilesProvider_;
};

struct ReadFileArguments {
    std::string path;
    static outside::lm::GenerationSchema schema();
    static outside::lm::GenerationSchema generationSchema() { return schema(); }
    static outside::Result<ReadFileArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    std::string description() const;
    bool operator==(const ReadFileArguments&) const = default;
};

class ReadFile : public Tooling<ReadFile, ReadFileArguments> {
public:
    using Arguments = ReadFileArguments;
    static constexpr std::string_view kName = "read_file_tool";
    using Validator = std::function<outside::Result<std::filesystem::path>(const std::string& path)>;

    ReadFile(Validator validator, std::optional<Velloway::RegularExpression> rejectPattern);

    std::string usageDescription() const;
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;

private:
    Validator validator_;
    std::optional<Velloway::RegularExpression> rejectPattern_;
};

struct WriteFileArguments {
    std::string reason;
    std::string path;
    std::string content;
    bool allowOverwrite = false;
    static outside::lm::GenerationSchema schema();
    static outside::lm::GenerationSchema generationSchema() { return schema(); }
    static outside::Result<WriteFileArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    bool operator==(const WriteFileArguments&) const = default;
};

class WriteFile : public Tooling<WriteFile, WriteFileArguments> {
public:
    using Arguments = WriteFileArguments;
    static constexpr std::string_view kName = "write_file_tool";
    using Validator = std::function<outside::Result<std::filesystem::path>(const std::string& path, const std::string& content)>;
    using ContentValidator = std::function<outside::Status(const std::string& path, const std::string& content)>;
    // Asynchronous: answers the text to use, or an error.
    using Sanitizer = std::function<void(std::string text, std::function<void(outside::Result<std::string>)> done)>;
    // Asynchronous: a text means the write must not happen, and is the answer.
    using PrerequisiteProvider =
        std::function<void(std::string path, std::string content, std::function<void(std::optional<std::string>)> done)>;
    using WriteCompleted = std::function<void(const std::filesystem::path& written)>;
    // Whether `size` bytes may be written at `file` (replacing what is there); an error is the
    // refusal. Asked under the write lock, so writes running together are counted one by one.
    using SpaceCheck = std::function<outside::Status(const std::filesystem::path& file, std::size_t size)>;

    WriteFile(Validator validator, std::optional<Velloway::RegularExpression> rejectPattern, ContentValidator contentValidator,
              Sanitizer contentSanitizer, Sanitizer pathSanitizer, PrerequisiteProvider prerequisiteProvider,
              WriteCompleted onWriteCompleted, SpaceCheck spaceCheck = nullptr);

    std::string usageDescription() const;
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;

    struct Parts {
        Validator validator;
        std::optional<Velloway::RegularExpression> rejectPattern;
        ContentValidator contentValidator;
        Sanitizer contentSanitizer;
        Sanitizer pathSanitizer;
        PrerequisiteProvider prerequisiteProvider;
        WriteCompleted onWriteCompleted;
        SpaceCheck spaceCheck;
    };

private:
    // Shared with the steps that run after a sanitizer answers, so they never outlive it.
    std::shared_ptr<const Parts> parts_;
    // Held over the last existence test and the write, so that of two calls writing one new
    // file while the prerequisite is awaited, the second finds the first's file.
    std::shared_ptr<std::mutex> writeLock_ = std::make_shared<std::mutex>();
};

struct DeleteFileArguments {
    std::string reason;
    std::string path;
    static outside::lm::GenerationSchema schema();
    static outside::lm::GenerationSchema generationSchema() { return schema(); }
    static outside::Result<DeleteFileArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    bool operator==(const DeleteFileArguments&) const = default;
};

class DeleteFile : public Tooling<DeleteFile, DeleteFileArguments> {
public:
    using Arguments = DeleteFileArguments;
    static constexpr std::string_view kName = "delete_file_tool";
    using Validator = std::function<outside::Result<std::filesystem::path>(const std::string& path)>;
    using DeleteCompleted = std::function<void(const std::filesystem::path& deleted)>;

    DeleteFile(Validator validator, DeleteCompleted onDeleteCompleted);

    std::string usageDescription() const;
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;

private:
    Validator validator_;
    DeleteCompleted onDeleteCompleted_;
};

}  // namespace KRTAgentTools
