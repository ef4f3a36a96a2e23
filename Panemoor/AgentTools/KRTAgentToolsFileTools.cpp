/*
 * Carries out listing, reading, writing and deleting of files for a language model and answers in
 * plain text, failures included. For each tool a schema describes the fields, fromGeneratedContent
 * turns the model's content into an argument struct, and invoke does the work. A path reaches the
 * disk only as the path a validator callback returned for it. Writing is the one operation that
 * may pause: its checks run as a chain of callbacks, from content validator through the two
 * sanitizers to writeChecked and its finish step. That chain holds its configuration and lock
 * through shared pointers, so it can end after invoke has returned.
 */
#include "Panemoor/AgentTools/KRTAgentToolsFileTools.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "Outside/Base/CodingSupport.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"

namespace fs = std::filesystem;
using outside::Result;
using outside::lm::GeneratedContent;
using outside::lm::GenerationSchema;
using outside::lm::SchemaField;
using outside::lm::SchemaType;
using outside::lm::ToolCompletion;
using outside::log::Priv;

namespace KRTAgentTools {

namespace {

// A size as people read it: "Zero KB", "12 bytes", "3 KB", "1.2 MB" (powers of 1000).
std::string fileSizeText(std::uintmax_t bytes) {
    if (bytes == 0) return "Zero KB";
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    // Rounds to the nearest whole thousand, halves upwards: 1,499 bytes read "1 KB" and 1,500 read
    // "2 KB".
    if (bytes < 1000 * 1000) return std::to_string(static_cast<std::uintmax_t>(std::llround(double(bytes) / 1000))) + " KB";
    const char* units[] = {"MB", "GB", "TB"};
    // From a million bytes on, one decimal is kept. 2,500,000,000 starts as 2500 MB, is divided
    // once and reads "2.5 GB".
    double value = double(bytes) / 1e6;
    // Indexes units, so the loop stops at 2 even when the value is still 1000 or more: 5,000 TB
    // prints as "5000.0 TB" instead of reading past the array.
    int unit = 0;
    while (value >= 1000 && unit < 2) value /= 1000, ++unit;
    // Ample room: the largest 64-bit size comes to about 18446744.1 TB, 13 characters.
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

// The wording put into "Error: " answers. The sanitizer failures in WriteFile use debugDescription
// instead.
std::string describe(const outside::Error& error) { return error.localizedDescription(); }

// An optional text field: absent, null or of another type all give nothing.
std::optional<std::string> lenientText(const GeneratedContent& content, std::string_view name) {
    // A null pointer means the field is absent, so it is tested before the type is asked for.
    const auto* value = content.field(name);
    return value && value->isString() ? std::optional(*value->asString()) : std::nullopt;
}

}  // namespace

// Works on the text alone: no disk access, and links are not resolved. That lets the reject
// patterns judge a requested name before a validator has seen the path. An empty path gives an
// empty name.
std::string standardizedLastComponent(std::string_view path) {
    // Normalising can leave a slash at the end: "a/x.css/." becomes "a/x.css/". Without the
    // trimming below, the last component would be empty and a name pattern would have nothing to
    // match.
    std::string normal = fs::path(std::string(path)).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    // A bare name has no slash and is returned whole. "/" keeps its one slash through the trimming
    // and gives an empty name.
    auto slash = normal.rfind('/');
    return slash == std::string::npos ? normal : normal.substr(slash + 1);
}

// ---- list_files_tool -----------------------------------------------------------------------

GenerationSchema ListFilesArguments::schema() {
    // Built on the first call and reused. Initialisation of a local static is thread-safe, so
    // calls running together need no lock here.
    static const GenerationSchema schema(
        "ListFilesArguments", "",
        {SchemaField::optional("path", "Optional relative path within the directory to list. If not provided, lists all files.",
                               SchemaType::string())});
    return schema;
}

// Has no failing case: a path of the wrong type counts as none given, and the validator then
// receives nullopt.
Result<ListFilesArguments> ListFilesArguments::fromGeneratedContent(const GeneratedContent& content) {
    return ListFilesArguments{lenientText(content, "path")};
}

// The quotes keep an empty path, "", apart from an absent one, nil, in the log.
std::string ListFilesArguments::description() const { return "Arguments(path: " + (path ? "\"" + *path + "\"" : "nil") + ")"; }

// The pattern and the provider may be empty, as both are tested before use. The validator is
// called untested, so it must hold a function.
ListFiles::ListFiles(Validator validator, std::optional<Velloway::RegularExpression> rejectPattern, PendingFilesProvider pendingFilesProvider)
    : validator_(std::move(validator)), rejectPattern_(std::move(rejectPattern)), pendingFilesProvider_(std::move(pendingFilesProvider)) {}

std::string ListFiles::usageDescription() const {
    return "List all files recursively in a directory with paths and sizes. Useful for inspecting directory structure.";
}

// Walks the tree with its own stack of iterators instead of recursion. Files appear in the order
// the file system yields them, unsorted.
void ListFiles::invoke(Arguments arguments, ToolCompletion completion) {
    logToolInvoked(kName, arguments.description());
    auto directory = validator_(arguments.path);
    if (!directory) return answer(completion, "Error: " + describe(directory.error()));

    std::error_code error;
    // A failure here is the one directory error that ends the call. It also covers a validated
    // path that names a file, which cannot be iterated.
    fs::directory_iterator top(*directory, error);
    if (error) return answer(completion, "Error: Unable to access directory");
    std::string listing;
    bool any = false;
    // Depth first, each directory entered where it is met. A directory below that cannot be
    // opened or read further is passed over; the listing goes on with the entries after it.
    std::vector<fs::directory_iterator> open{std::move(top)};
    while (!open.empty()) {
        // A reference into the vector, which push_back below may reallocate. It must not be used
        // once a subdirectory has been pushed.
        auto& it = open.back();
        if (it == fs::directory_iterator()) {
            open.pop_back();
            continue;
        }
        // Copied, because stepping the iterator replaces the entry it refers to. The step comes
        // before all the tests so that a `continue` cannot meet the same entry again, and so that
        // the parent resumes after a subdirectory once that one is popped.
        const fs::directory_entry entry = *it;
        std::error_code stepError;
        it.increment(stepError);  // at an error the iterator has ended, and so has this directory
        std::error_code entryError;
        // A link is listed as what it is, never followed.
        auto status = entry.symlink_status(entryError);
        // An entry whose status cannot be read, such as one removed during the walk, is left out.
        if (entryError) continue;
        if (status.type() == fs::file_type::directory) {
            fs::directory_iterator below(entry.path(), entryError);
            if (!entryError) open.push_back(std::move(below));
            continue;
        }
        // Since symlink_status reports links as links, they drop out here together with sockets,
        // pipes and devices.
        if (status.type() != fs::file_type::regular) continue;
        std::string name = entry.path().filename().string();
        if (rejectPattern_ && rejectPattern_->matches(name)) continue;
        // On failure file_size returns the largest uintmax_t. Setting it to 0 lists the file as
        // "Zero KB" instead of with an enormous size.
        auto size = entry.file_size(entryError);
        if (entryError) size = 0;
        // Paths are relative to the directory being listed, not to the working folder: with "sub"
        // validated to /w/sub, the file /w/sub/img/a.png is shown as "img/a.png".
        listing += "- " + entry.path().lexically_relative(*directory).string() + " (" + fileSizeText(size) + ")\n";
        any = true;
    }
    // Returns before the pending provider is asked, so pending files appear only below at least
    // one listed file. The shorter wording is for a path given as an empty string; an absent path
    // gets the longer one.
    if (!any) {
        bool emptyPath = arguments.path && arguments.path->empty();
        return answer(completion, emptyPath ? "No files found." : "No files found in the specified directory.");
    }
    std::string text = "Files:\n" + listing;
    if (pendingFilesProvider_)
        for (const auto& pending : pendingFilesProvider_()) text += "- " + pending + " (pending)\n";
    answer(completion, std::move(text));
}

// ---- read_file_tool ------------------------------------------------------------------------

GenerationSchema ReadFileArguments::schema() {
    static const GenerationSchema schema(
        "ReadFileArguments", "",
        {SchemaField::required("path", "Relative path to the file within the directory to read.", SchemaType::string())});
    return schema;
}

// Here the path is mandatory, and the error from required is handed on unchanged.
Result<ReadFileArguments> ReadFileArguments::fromGeneratedContent(const GeneratedContent& content) {
    auto path = content.required<std::string>("path");
    if (!path) return std::move(path).error();
    return ReadFileArguments{std::move(*path)};
}

std::string ReadFileArguments::description() const { return "Arguments(path: \"" + path + "\")"; }

ReadFile::ReadFile(Validator validator, std::optional<Velloway::RegularExpression> rejectPattern)
    : validator_(std::move(validator)), rejectPattern_(std::move(rejectPattern)) {}

std::string ReadFile::usageDescription() const {
    return "Read the contents of a file within a directory. Useful for inspecting existing files or understanding\nthe current state.";
}

// Tests the name twice, then reads and checks the whole text before answering, so a failure part
// way never yields partial contents.
void ReadFile::invoke(Arguments arguments, ToolCompletion completion) {
    logToolInvoked(kName, arguments.description());
    constexpr const char* kRefused = "Error: This file cannot be accessed.";
    // Asked before the validator, so a refused name gets the same answer whether or not such a
    // file exists.
    if (rejectPattern_ && rejectPattern_->matches(standardizedLastComponent(arguments.path))) return answer(completion, kRefused);
    auto file = validator_(arguments.path);
    if (!file) return answer(completion, "Error: " + describe(file.error()));
    // The validator's path is the one opened, and its last component may differ from the requested
    // one, so it has to pass the pattern too.
    if (rejectPattern_ && rejectPattern_->matches(file->filename().string())) return answer(completion, kRefused);

    // The whole file, as long as it is one an agent could have written: a file of the folder may
    // have come from another device through sync, and its text goes whole into the
    // conversation, so a larger one is refused (as the platform's read refuses it, "File too
    // large") rather than read into memory however large a peer made it.
    auto bytes = outside::readFile(*file, kMaximumFileBytes);
    if (!bytes) return answer(completion, "Error: Unable to read file: " + describe(bytes.error()));
    std::string text(bytes->begin(), bytes->end());
    // Bytes that are not UTF-8 fail the read as the platform's decoding fails it.
    if (!outside::coding::isValidUTF8(text))
        return answer(completion, "Error: Unable to read file: " + describe(outside::posixError(EILSEQ, "read", *file)));
    // Repeats the path as the model gave it, not the resolved location. An empty file yields the
    // heading alone.
    answer(completion, "File contents of '" + arguments.path + "':\n\n" + text);
}

// ---- write_file_tool -----------------------------------------------------------------------

GenerationSchema WriteFileArguments::schema() {
    static const GenerationSchema schema(
        "WriteFileArguments", "",
        {SchemaField::required("reason", "Why this file is being written and what it accomplishes.", SchemaType::string()),
         SchemaField::required("path", "Relative path within the directory where the file should be written.", SchemaType::string()),
         SchemaField::required("content", "The content to write to the file.", SchemaType::string()),
         SchemaField::optional("allowOverwrite", "Whether to allow overwriting an existing file. Defaults to false.",
                               SchemaType::boolean())});
    return schema;
}

Result<WriteFileArguments> WriteFileArguments::fromGeneratedContent(const GeneratedContent& content) {
    WriteFileArguments arguments;
    // The first element fixes the list's type as pairs of name and string pointer, which lets the
    // others be plain braces. The pointers lead into the local struct, and the first field that
    // fails, in this order, ends the parse.
    for (auto [name, field] : {std::pair{"reason", &arguments.reason}, {"path", &arguments.path}, {"content", &arguments.content}}) {
        auto value = content.required<std::string>(name);
        if (!value) return std::move(value).error();
        *field = std::move(*value);
    }
    // Absent, null or non-boolean values all count as false, so a malformed flag cannot permit a
    // replacement.
    const auto* overwrite = content.field("allowOverwrite");
    arguments.allowOverwrite = overwrite && overwrite->isBool() && overwrite->asBool().value_or(false);
    return arguments;
}

// Apart from the validator, which is called untested, every part may be empty, and its step is
// then skipped. The parts are const once built, so calls on several threads can read them without
// a lock.
WriteFile::WriteFile(Validator validator, std::optional<Velloway::RegularExpression> rejectPattern, ContentValidator contentValidator,
                     Sanitizer contentSanitizer, Sanitizer pathSanitizer, PrerequisiteProvider prerequisiteProvider,
                     WriteCompleted onWriteCompleted, SpaceCheck spaceCheck)
    : parts_(std::make_shared<const Parts>(Parts{std::move(validator), std::move(rejectPattern), std::move(contentValidator),
                                                 std::move(contentSanitizer), std::move(pathSanitizer), std::move(prerequisiteProvider),
                                                 std::move(onWriteCompleted), std::move(spaceCheck)})) {}

std::string WriteFile::usageDescription() const {
    return "Create a new file or write to an existing file within the directory with the specified content.";
}

namespace {

// Steps 5 on: the name, the validator, the folders, an existing file, the prerequisite, the write.
void writeChecked(std::shared_ptr<const WriteFile::Parts> parts, std::shared_ptr<std::mutex> writeLock, std::string path,
                  std::string content, bool allowOverwrite, ToolCompletion completion) {
    // Captures nothing, so finish can hold its own copy and answer after this function has
    // returned.
    auto answer = [](const ToolCompletion& c, std::string text) { c(KRTToolOutputConvertible::toToolOutput(std::move(text))); };
    constexpr const char* kRefused = "Error: This file cannot be modified.";
    // The path may have come from the path sanitizer, so this judges the name about to be written,
    // not the one the model sent.
    if (parts->rejectPattern && parts->rejectPattern->matches(standardizedLastComponent(path))) return answer(completion, kRefused);
    // The model's content fills the person's disk only so far (see the header).
    if (content.size() > kMaximumFileBytes)
        return answer(completion, "Error: Files may hold at most " + std::to_string(kMaximumFileBytes) + " bytes.");
    // Content of exactly 1,048,576 bytes still gets this far; the limit counts bytes, not
    // characters.
    auto file = parts->validator(path, content);
    if (!file) return answer(completion, "Error: " + describe(file.error()));
    if (parts->rejectPattern && parts->rejectPattern->matches(file->filename().string())) return answer(completion, kRefused);
    // The parent folders must exist before the file can be written. They stay in place if a later
    // step refuses.
    if (auto made = outside::createDirectories(file->parent_path()); !made)
        return answer(completion, "Error: Unable to create parent directories: " + describe(made.error()));
    // symlink_status makes a link count as existing even when its target is gone. This early test
    // spares waiting for a prerequisite when the refusal is already clear; the test under the lock
    // is the one that decides.
    std::error_code error;
    if (fs::exists(fs::symlink_status(*file, error)) && !allowOverwrite)
        return answer(completion, "Error: File already exists at path '" + path +
                                      "'. Set `allowOverwrite` to `true` to replace existing files.");

    // Takes copies of all it needs, because the prerequisite provider may call it long after this
    // function's locals are gone. nullopt means go ahead; a text is answered as it stands and
    // nothing is written.
    auto finish = [parts, writeLock, answer, file = *file, path, content, completion, allowOverwrite](std::optional<std::string> refusal) {
        if (refusal) return answer(completion, std::move(*refusal));
        outside::Status written;
        {
            // The block ends before onWriteCompleted runs, so a callback that starts another write
            // with this tool does not wait for a lock its own thread holds.
            std::lock_guard held(*writeLock);
            std::error_code error;
            // With allowOverwrite set the test is skipped, and of two writes to one path the later
            // one stays.
            if (!allowOverwrite && fs::exists(fs::symlink_status(file, error)))
                return answer(completion, "Error: File already exists at path '" + path +
                                              "'. Set `allowOverwrite` to `true` to replace existing files.");
            if (parts->spaceCheck)
                if (auto room = parts->spaceCheck(file, content.size()); !room) return answer(completion, "Error: " + describe(room.error()));
            written = outside::writeFileAtomically(
                file, std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()), 0644);
        }
        if (!written) return answer(completion, "Error: Unable to write file: " + describe(written.error()));
        // Runs after a successful write only, and before the answer, so the callback has returned
        // by the time the completion is told of success.
        if (parts->onWriteCompleted) parts->onWriteCompleted(file);
        answer(completion, "File '" + path + "' written successfully.");
    };
    // Without a provider the write happens within this call.
    if (!parts->prerequisiteProvider) return finish(std::nullopt);
    parts->prerequisiteProvider(path, content, finish);
}

}  // namespace

// Builds the chain back to front: sanitizePath is the step after the content sanitizer, and
// writeChecked the step after that. A missing sanitizer passes its text straight on.
void WriteFile::invoke(Arguments arguments, ToolCompletion completion) {
    logToolInvoked(kName, {{"path", Priv(arguments.path)}, {"reason", Priv(arguments.reason)}});
    // Sees the model's own path and content. It is not asked again after sanitizing;
    // parts->validator is the one that judges the sanitized texts.
    if (parts_->contentValidator) {
        if (auto valid = parts_->contentValidator(arguments.path, arguments.content); !valid)
            return answer(completion, "Error: " + describe(valid.error()));
    }
    // Captures the shared parts and lock rather than `this`, so a sanitizer may answer after the
    // tool object is gone. The path is copied here, before the content is moved out of the
    // arguments below.
    auto sanitizePath = [parts = parts_, lock = writeLock_, completion, path = arguments.path,
                         allowOverwrite = arguments.allowOverwrite](std::string content) {
        if (!parts->pathSanitizer) return writeChecked(parts, lock, path, std::move(content), allowOverwrite, completion);
        // `mutable` allows content to be moved out rather than copied. The sanitizer should
        // therefore call this once: a second call would find content already moved from.
        parts->pathSanitizer(path, [parts, lock, completion, content = std::move(content), allowOverwrite](Result<std::string> sanitized) mutable {
            if (!sanitized) {
                Velloway::intelligenceLog().error("Output sanitization failed for file path: {}", {Priv(sanitized.error().debugDescription())});
                return answer(completion, "File could not be written due to path safety validation: " + sanitized.error().debugDescription());
            }
            writeChecked(parts, lock, std::move(*sanitized), std::move(content), allowOverwrite, completion);
        });
    };
    // sanitizePath owns its copy of the path, so moving the content out of arguments leaves it
    // intact.
    if (!parts_->contentSanitizer) return sanitizePath(std::move(arguments.content));
    parts_->contentSanitizer(std::move(arguments.content), [completion, sanitizePath](Result<std::string> sanitized) {
        if (!sanitized) {
            Velloway::intelligenceLog().error("Output sanitization failed for file content: {}", {Priv(sanitized.error().debugDescription())});
            return answer(completion, "File could not be written due to content safety validation: " + sanitized.error().debugDescription());
        }
        sanitizePath(std::move(*sanitized));
    });
}

// ---- delete_file_tool ----------------------------------------------------------------------

GenerationSchema DeleteFileArguments::schema() {
    static const GenerationSchema schema(
        "DeleteFileArguments", "",
        {SchemaField::required("reason", "Why this file is being deleted.", SchemaType::string()),
         SchemaField::required("path", "Relative path within the directory of the file to delete.", SchemaType::string())});
    return schema;
}

// Reason is read before path, so when both are missing the error is about the reason.
Result<DeleteFileArguments> DeleteFileArguments::fromGeneratedContent(const GeneratedContent& content) {
    auto reason = content.required<std::string>("reason");
    if (!reason) return std::move(reason).error();
    auto path = content.required<std::string>("path");
    if (!path) return std::move(path).error();
    return DeleteFileArguments{std::move(*reason), std::move(*path)};
}

DeleteFile::DeleteFile(Validator validator, DeleteCompleted onDeleteCompleted)
    : validator_(std::move(validator)), onDeleteCompleted_(std::move(onDeleteCompleted)) {}

std::string DeleteFile::usageDescription() const { return "Delete an existing file within the directory."; }

// Has no reject pattern: the validator alone decides which files may go.
void DeleteFile::invoke(Arguments arguments, ToolCompletion completion) {
    logToolInvoked(kName, {{"path", Priv(arguments.path)}, {"reason", Priv(arguments.reason)}});
    auto file = validator_(arguments.path);
    if (!file) return answer(completion, "Error: " + describe(file.error()));
    // remove returns false without an error when nothing is there, which is why the answer has a
    // text of its own for that case. It also removes an empty directory, while one with contents
    // fails with an error.
    std::error_code error;
    // remove() takes away a link itself, never what it points to.
    if (!fs::remove(*file, error) || error)
        return answer(completion, "Error: Unable to delete file: " + (error ? error.message() : std::string("File does not exist")));
    // Reached only when something was really removed, so the callback does not hear of failed
    // attempts.
    if (onDeleteCompleted_) onDeleteCompleted_(*file);
    answer(completion, "File '" + arguments.path + "' deleted successfully.");
}

}  // namespace KRTAgentTools
