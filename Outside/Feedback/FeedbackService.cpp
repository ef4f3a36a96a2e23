/*
 * Turns a feedback subject into a JSON report and keeps it as a file of its own in a folder closed
 * to other users. report() first makes or closes the folder, then encodes the whole report in
 * memory, and writes it last, so a folder that can't be used costs no encoding. While encoding,
 * one byte budget is passed by reference through each item to its files, so what one item inlines
 * is no longer there for the next. Failures of the folder or the write are logged and returned to
 * the caller.
 */
#include "Outside/Feedback/FeedbackService.h"

#include <cerrno>
#include <sys/stat.h>

#include <algorithm>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/JSONWriter.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Base/UUID.h"
#include "Outside/Log/Log.h"

namespace outside::feedback {

namespace fs = std::filesystem;

namespace {

const log::Handle& feedbackLog() {
    static const log::Handle handle("com.zantic.outside.feedback", "reports");
    return handle;
}

// Text that is not UTF-8 is written as its bytes in Base64, so no report is refused for it.
void writeText(json::Writer& out, std::string_view name, std::string_view text) {
    (void)out.key(name);
    // The key is already out by now, so text the writer refuses must still get a value: an object
    // with a single "base64" key takes the string's place.
    if (out.string(text)) return;
    out.beginObject();
    (void)out.key("base64");
    (void)out.string(base64Encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
    out.endObject();
}

// The regular files under `root` (links neither followed nor listed), by relative path.
std::vector<fs::path> regularFilesUnder(const fs::path& root) {
    std::vector<fs::path> files;
    std::error_code error;
    const auto status = fs::symlink_status(root, error);
    // A path that can't be inspected gives an empty list, and so an empty "files" array, rather
    // than failing the report.
    if (error) return files;
    if (fs::is_regular_file(status)) return {root};
    if (!fs::is_directory(status)) return files;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error) && !it->is_symlink(error)) files.push_back(it->path());
    // Directory iteration has no set order. Sorting makes the list, and the choice of files that
    // fit the budget, the same for the same folder.
    std::sort(files.begin(), files.end());
    return files;
}

void writeFiles(json::Writer& out, const fs::path& root, std::size_t& budget) {
    (void)out.key("files");
    out.beginArray();
    for (const auto& file : regularFilesUnder(root)) {
        out.beginObject();
        // When the payload is itself a file, its path relative to itself would be ".", so its own
        // name is used.
        const auto relative = file == root ? file.filename() : file.lexically_relative(root);
        writeText(out, "path", relative.string());
        std::error_code error;
        const auto size = fs::file_size(file, error);
        // The size is checked before reading, and the budget also limits the read. An error here
        // only selects the "omitted" branch. With 8 MiB left, a 5 MiB file leaves 3; a 4 MiB file
        // after it is omitted, yet a later 1 MiB file still goes in.
        auto bytes = !error && size <= budget ? readFile(file, budget) : Result<Data>(posixError(EFBIG, "read", file));
        if (bytes) {
            budget -= bytes->size();
            (void)out.key("base64");
            (void)out.string(base64Encode(*bytes));
        } else {
            (void)out.key("omitted");
            out.boolean(true);
        }
        out.endObject();
    }
    out.endArray();
}

void writeItem(json::Writer& out, const Item& item, std::size_t& budget) {
    out.beginObject();
    writeText(out, "description", item.description);
    writeText(out, "displayName", item.displayName);
    writeText(out, "fileName", item.fileName);
    if (const auto* text = std::get_if<std::string>(&item.payload)) {
        writeText(out, "text", *text);
    } else {
        const auto& path = std::get<fs::path>(item.payload);
        writeFiles(out, path, budget);
        writeText(out, "path", path.string());
    }
    out.endObject();
}

std::string encode(Kind kind, const Subject& subject, std::optional<bool> associateWithAccount) {
    std::string text;
    json::Writer out(text, 2);
    // Shared by all items in the order they are written: extra items draw on it first, then the
    // generated content, then the original.
    std::size_t budget = FeedbackService::kMaximumInlinedBytes;
    out.beginObject();
    // No value leaves the key out altogether, which a reader can tell apart from false.
    if (associateWithAccount) {
        (void)out.key("associateWithAccount");
        out.boolean(*associateWithAccount);
    }
    (void)out.key("extraContent");
    out.beginArray();
    for (const auto& item : subject.extraContent) writeItem(out, item, budget);
    out.endArray();
    writeText(out, "featureDomain", subject.featureDomain);
    (void)out.key("generatedContent");
    writeItem(out, subject.generatedContent, budget);
    (void)out.key("highPriority");
    out.boolean(subject.highPriority);
    (void)out.key("kind");
    (void)out.string(kindName(kind));
    (void)out.key("originalContent");
    writeItem(out, subject.originalContent, budget);
    (void)out.key("prefillQuestions");
    out.beginArray();
    for (const auto& [question, answers] : subject.prefillQuestions) {
        out.beginObject();
        (void)out.key("answers");
        out.beginArray();
        for (const auto& answer : answers) (void)out.string(answer);
        out.endArray();
        writeText(out, "question", question);
        out.endObject();
    }
    out.endArray();
    out.endObject();
    text += '\n';
    return text;
}

// The folder, made when missing and closed to others when it was not.
Status privateFolder(const fs::path& folder) {
    if (auto made = createDirectories(folder, kOwnerOnlyDirectoryMode); !made) return made;
    struct stat st {};
    // lstat looks at the path itself, so a symbolic link in the folder's place ends in ENOTDIR and
    // chmod never reaches its target.
    if (::lstat(folder.c_str(), &st) != 0) return posixError(errno, "inspect", folder);
    if (!S_ISDIR(st.st_mode)) return posixError(ENOTDIR, "keep feedback in", folder);
    // Any group or other bit triggers the chmod: 0755 & 077 is 055, so the folder is closed, while
    // 0700 gives 0 and is left alone.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), kOwnerOnlyDirectoryMode) != 0) return posixError(errno, "close", folder);
    return {};
}

}  // namespace

const char* kindName(Kind kind) {
    // Indexed by the enum's value, so the names must stay in the order of Kind, and a new kind
    // needs its name here.
    static constexpr const char* names[] = {"like", "dislike", "concern"};
    return names[static_cast<std::size_t>(kind)];
}

Result<fs::path> FeedbackService::report(Kind kind, const Subject& subject, std::optional<bool> associateWithAccount) const {
    if (auto folder = privateFolder(folder_); !folder) {
        feedbackLog().error("Could not keep a feedback report: {}", {log::Pub(folder.error().localizedDescription())});
        return folder.error();
    }
    // The random UUID keeps concurrent calls from writing to the same file.
    const auto file = folder_ / ("report-" + UUID::random().uuidString() + ".json");
    const auto text = encode(kind, subject, associateWithAccount);
    if (auto written = writeFileAtomically(file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, kOwnerOnlyFileMode); !written) {
        feedbackLog().error("Could not keep a feedback report: {}", {log::Pub(written.error().localizedDescription())});
        return written.error();
    }
    feedbackLog().notice("Kept a feedback report ({}) in {}", {log::Pub(std::string(kindName(kind))), log::Priv(file.string())});
    return file;
}

}  // namespace outside::feedback
