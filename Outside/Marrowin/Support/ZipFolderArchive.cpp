/*
 * Packs a folder into a ZIP file and unpacks one again through libarchive, with the same kind of
 * limits on entries and bytes in both directions. Packing writes the top folder's entry, then
 * walks the tree and streams each regular file through a 64 KiB buffer; closing the archive has to
 * come last, before the sync to disk. Unpacking checks an entry's name, link fields and type
 * before it touches the disk, then counts each block before writing it. Both stop at the first
 * error they detect and return it, while small owner structs release the libarchive objects and
 * descriptors.
 */
#include "Outside/Marrowin/Support/ZipFolderArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using outside::Error;

namespace outside::ziparchive {

namespace {

// The enum value becomes the numeric code in this module's error domain, so a failed write is
// reported as code 2. Callers can tell failures apart by code and need not compare the text.
Error archiveError(ErrorCode code, std::string description) {
    return Error::withDescription(kErrorDomain, static_cast<std::int64_t>(code), std::move(description));
}

// Owns the libarchive reader, so each early return in the unpacking loop frees it without cleanup
// code of its own.
struct ReadArchive {
    ::archive* a = ::archive_read_new();
    ~ReadArchive() { ::archive_read_free(a); }
};
struct WriteArchive {
    ::archive* a = ::archive_write_new();
    ~WriteArchive() { ::archive_write_free(a); }
};
struct Entry {
    ::archive_entry* e = ::archive_entry_new();
    ~Entry() { ::archive_entry_free(e); }
};
// Owns a file descriptor. The value -1 means none is held, so a failed open leaves nothing to
// close.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// libarchive returns null when it has recorded no message, and building a std::string from null is
// undefined, hence the substitute text.
std::string libraryMessage(::archive* a) {
    const char* text = ::archive_error_string(a);
    return text ? text : "unknown error";
}

// The components of an entry name, or nothing when unpacking refuses the name.
std::optional<std::vector<std::string>> safeComponents(const char* name) {
    if (!name || !*name || name[0] == '/') return std::nullopt;
    std::string text(name);
    if (text.find('\\') != std::string::npos || text.find('\0') != std::string::npos) return std::nullopt;
    std::vector<std::string> components;
    std::size_t start = 0;
    // The bound is <= so that the empty piece after a trailing slash is visited too. "a/b/" gives
    // "a", "b" and an empty piece ending at the text's size, which is accepted and dropped; in
    // "a//b" the empty piece ends at 2, not 4, so the name is refused.
    while (start <= text.size()) {
        auto end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        std::string component = text.substr(start, end - start);
        if (component == "." || component == "..") return std::nullopt;
        // A trailing slash (a directory) leaves one empty component at the end; others are refused.
        if (component.empty() && end != text.size()) return std::nullopt;
        if (!component.empty()) components.push_back(std::move(component));
        start = end + 1;
    }
    if (components.empty()) return std::nullopt;
    return components;
}

}  // namespace

outside::Status writeFolderArchive(const fs::path& folder, const fs::path& archivePath, const Limits& limits) {
    std::error_code error;
    // symlink_status does not follow a link at the end of the path, so a link given without a
    // trailing slash is refused even when it leads to a folder.
    auto status = fs::symlink_status(folder, error);
    if (error || !fs::is_directory(status)) return archiveError(ErrorCode::CannotRead, "The extension folder is missing");
    // A path with a trailing slash has an empty filename: for "/x/Foo/" the name "Foo" comes from
    // the parent path "/x/Foo", which also becomes the root. For "/" both are empty, and the next
    // check refuses it.
    fs::path top = folder.filename().empty() ? folder.parent_path().filename() : folder.filename();
    fs::path root = folder.filename().empty() ? folder.parent_path() : folder;
    if (top.empty()) return archiveError(ErrorCode::CannotRead, "The extension folder has no name");

    WriteArchive out;
    if (::archive_write_set_format_zip(out.a) != ARCHIVE_OK || ::archive_write_zip_set_compression_deflate(out.a) != ARCHIVE_OK) {
        return archiveError(ErrorCode::CannotWrite, libraryMessage(out.a));
    }
    Descriptor file;
    // O_EXCL makes an existing file an error instead of overwriting it, and mode 0600 keeps the
    // new archive private to its owner.
    file.fd = ::open(archivePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file.fd < 0) return archiveError(ErrorCode::CannotWrite, std::string("Cannot create the archive: ") + std::strerror(errno));
    if (::archive_write_open_fd(out.a, file.fd) != ARCHIVE_OK) return archiveError(ErrorCode::CannotWrite, libraryMessage(out.a));

    std::size_t entries = 0;
    std::uint64_t total = 0;
    // Every entry goes through this lambda, so the count includes folders and the top folder
    // itself: with a limit of 2048, 2047 entries fit below the top. The size goes into the header,
    // so it must be known before any data is written.
    auto writeHeader = [&](const std::string& name, bool directory, std::uint64_t size) -> outside::Status {
        if (++entries > limits.maximumEntries) return archiveError(ErrorCode::TooLarge, "The extension folder holds too many files");
        Entry entry;
        ::archive_entry_set_pathname(entry.e, name.c_str());
        ::archive_entry_set_filetype(entry.e, directory ? AE_IFDIR : AE_IFREG);
        ::archive_entry_set_perm(entry.e, directory ? 0755 : 0644);
        ::archive_entry_set_size(entry.e, directory ? 0 : static_cast<la_int64_t>(size));
        if (::archive_write_header(out.a, entry.e) != ARCHIVE_OK) return archiveError(ErrorCode::CannotWrite, libraryMessage(out.a));
        return {};
    };
    // Written before the walk, so that even an empty folder gives an archive with one entry.
    if (auto written = writeHeader(top.string() + "/", true, 0); !written) return written;
    // With no options set the iterator does not descend into linked directories, which keeps the
    // walk inside the root.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end;
    if (error) return archiveError(ErrorCode::CannotRead, "Cannot list the extension folder: " + error.message());
    std::vector<char> buffer(64 * 1024);
    for (; it != end; it.increment(error)) {
        if (error) return archiveError(ErrorCode::CannotRead, "Cannot list the extension folder: " + error.message());
        const auto entryStatus = it->symlink_status(error);
        if (error) return archiveError(ErrorCode::CannotRead, error.message());
        // Puts the top folder's name before the path relative to the root: with root "/x/Foo", the
        // file "/x/Foo/a/b.js" is stored as "Foo/a/b.js".
        const std::string name = (top / it->path().lexically_relative(root)).generic_string();
        if (fs::is_directory(entryStatus)) {
            if (auto written = writeHeader(name + "/", true, 0); !written) return written;
            continue;
        }
        // Links and special files stay out: the receiver would refuse them.
        if (!fs::is_regular_file(entryStatus)) continue;
        Descriptor source;
        // The file may have been replaced since its status was read. O_NOFOLLOW refuses a link put
        // in its place, and fstat checks the type and takes the size from the file that is really
        // open.
        source.fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        if (source.fd < 0 || ::fstat(source.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            return archiveError(ErrorCode::CannotRead, "Cannot read " + name);
        }
        const auto size = static_cast<std::uint64_t>(info.st_size);
        // A file at exactly the limit passes. By default four files of 16 MiB reach the 64 MiB
        // total and are accepted; one more byte is refused.
        if (size > limits.maximumFileBytes || (total += size) > limits.maximumTotalBytes) {
            return archiveError(ErrorCode::TooLarge, "The extension folder is too large");
        }
        if (auto written = writeHeader(name, false, size); !written) return written;
        std::uint64_t left = size;
        // Reads exactly the size announced in the header: 150,000 bytes may come as 65,536, 65,536
        // and 18,928. Bytes added to the file meanwhile are left out, and a file that became
        // shorter gives a read of 0 and fails.
        while (left > 0) {
            const auto got = ::read(source.fd, buffer.data(), std::min<std::uint64_t>(buffer.size(), left));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return archiveError(ErrorCode::CannotRead, "Cannot read " + name);
            if (::archive_write_data(out.a, buffer.data(), static_cast<std::size_t>(got)) != got) {
                return archiveError(ErrorCode::CannotWrite, libraryMessage(out.a));
            }
            left -= static_cast<std::uint64_t>(got);
        }
    }
    // Closing writes the ZIP's central directory, so the file is incomplete until then and the
    // sync must follow. The descriptor is still open here because libarchive does not close one it
    // was handed.
    if (::archive_write_close(out.a) != ARCHIVE_OK) return archiveError(ErrorCode::CannotWrite, libraryMessage(out.a));
    if (::fsync(file.fd) != 0) return archiveError(ErrorCode::CannotWrite, std::strerror(errno));
    return {};
}

outside::Status extractArchive(const fs::path& archivePath, const fs::path& destination, const Limits& limits) {
    std::error_code error;
    // An early refusal by the size of the packed file; the unpacked bytes are counted separately
    // below.
    const auto size = fs::file_size(archivePath, error);
    if (error) return archiveError(ErrorCode::CannotRead, "Cannot read the archive: " + error.message());
    if (size > limits.maximumTotalBytes) return archiveError(ErrorCode::TooLarge, "The archive is too large");

    ReadArchive in;
    ::archive_read_support_format_zip(in.a);
    if (::archive_read_open_filename(in.a, archivePath.c_str(), 64 * 1024) != ARCHIVE_OK) {
        return archiveError(ErrorCode::CannotRead, libraryMessage(in.a));
    }
    std::size_t entries = 0;
    std::uint64_t total = 0;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        ::archive_entry* entry = nullptr;
        const int read = ::archive_read_next_header(in.a, &entry);
        if (read == ARCHIVE_EOF) break;
        // Warnings count as failures too, since anything but ARCHIVE_OK ends the unpacking.
        if (read != ARCHIVE_OK) return archiveError(ErrorCode::CannotRead, libraryMessage(in.a));
        if (++entries > limits.maximumEntries) return archiveError(ErrorCode::TooLarge, "The archive holds too many entries");
        auto components = safeComponents(::archive_entry_pathname(entry));
        if (!components) return archiveError(ErrorCode::UnsafeEntry, "The archive holds an entry with an unsafe name");
        // Checked apart from the file type, because a hard link can be reported as a regular file.
        if (::archive_entry_hardlink(entry) || ::archive_entry_symlink(entry)) {
            return archiveError(ErrorCode::UnsafeEntry, "The archive holds a link");
        }
        const auto type = ::archive_entry_filetype(entry);
        if (type != AE_IFDIR && type != AE_IFREG) return archiveError(ErrorCode::UnsafeEntry, "The archive holds a special file");

        // The target is built from the checked components, not from the raw name. Parent folders
        // are made even when the archive has no entry for them.
        fs::path target = destination;
        for (const auto& component : *components) target /= component;
        // Every folder below the destination was made here, so none of them is a link.
        fs::create_directories(type == AE_IFDIR ? target : target.parent_path(), error);
        if (error) return archiveError(ErrorCode::CannotWrite, "Cannot make a folder: " + error.message());
        if (type == AE_IFDIR) continue;

        Descriptor file;
        // A second entry with the same name fails here because of O_EXCL. The permissions stored
        // in the archive are not applied.
        file.fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file.fd < 0) return archiveError(ErrorCode::CannotWrite, std::string("Cannot create a file: ") + std::strerror(errno));
        std::uint64_t written = 0;
        for (;;) {
            const auto got = ::archive_read_data(in.a, buffer.data(), buffer.size());
            if (got == 0) break;
            if (got < 0) return archiveError(ErrorCode::CannotRead, libraryMessage(in.a));
            // Counted before the write, so a block that crosses a limit never reaches the disk.
            written += static_cast<std::uint64_t>(got);
            total += static_cast<std::uint64_t>(got);
            if (written > limits.maximumFileBytes || total > limits.maximumTotalBytes) {
                return archiveError(ErrorCode::TooLarge, "The archive unpacks to too many bytes");
            }
            // write may take only part of a block: after 40,000 of 65,536 bytes, the next call
            // starts at offset 40,000 with 25,536 left.
            for (ssize_t done = 0; done < got;) {
                const auto put = ::write(file.fd, buffer.data() + done, static_cast<std::size_t>(got - done));
                if (put < 0 && errno == EINTR) continue;
                if (put <= 0) return archiveError(ErrorCode::CannotWrite, std::string("Cannot write a file: ") + std::strerror(errno));
                done += put;
            }
        }
    }
    return {};
}

}  // namespace outside::ziparchive
