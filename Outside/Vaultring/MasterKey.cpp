/*
 * Loads the raw master key from its file, or creates that file once, and turns the key into two
 * purpose-bound keys. loadOrCreate() tries to read first, writes a new file only when none exists,
 * and then reads again, so both paths pass the same checks. The raw bytes feed the constructor's
 * derivation and are not kept in the object.
 */
#include "Outside/Vaultring/MasterKey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "Outside/Crypto/HmacSha256.h"
#include "Outside/Crypto/Random.h"
#include "Outside/Log/Log.h"
#include "Outside/Vaultring/VaultringError.h"

namespace outside::vaultring {
namespace {

constexpr std::string_view kMagic = "LVRTKEY1";
constexpr std::size_t kFileSize = 8 + MasterKey::kKeySize;

const log::Handle& vaultLog() {
    static const log::Handle handle("com.zantic.Vaultring", "MasterKey");
    return handle;
}

Error keyError(const std::string& what) { return makeError(ErrorCode::KeyUnavailable, what); }

// Ownership, type and mode are checked on the open descriptor, so they concern the very file that
// is read. O_NOFOLLOW makes a symbolic link in the last path component fail to open.
Result<crypto::SecureBytes> readKeyFile(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return keyError("The master key file is missing.");
        return keyError(std::string("The master key file cannot be opened: ") + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return keyError("The master key file is not a regular file.");
    }
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        return keyError("The master key file belongs to another user.");
    }
    // Any group or other bit counts: 0644 & 077 leaves 044, so the mode is tightened and reading
    // goes on.
    if ((st.st_mode & 077) != 0) {
        vaultLog().error("Master key file was readable by others; restricting it to its owner", {});
        ::fchmod(fd, 0600);
    }
    // One byte more than a valid file holds, so a longer file shows itself: 41 bytes read differ
    // from the 40 expected.
    crypto::SecureBytes bytes(kFileSize + 1);
    std::size_t total = 0;
    while (total < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + total, bytes.size() - total);
        if (n < 0 && errno == EINTR) continue;
        // End of file and a read error both stop here; the size check below turns a short result
        // into an error.
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (total != kFileSize || std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0) {
        return keyError("The master key file is not a key file of this store.");
    }
    return crypto::SecureBytes(bytes.begin() + 8, bytes.begin() + static_cast<std::ptrdiff_t>(kFileSize));
}

Status writeNewKeyFile(const std::filesystem::path& file) {
    crypto::SecureBytes contents(kFileSize);
    std::memcpy(contents.data(), kMagic.data(), kMagic.size());
    if (auto s = crypto::fillRandom(std::span(contents.data() + 8, MasterKey::kKeySize)); !s) return s.error();
    // Written under a temporary name and linked into place, so a reader never sees a partial
    // key and two creators cannot both win.
    auto temporary = file;
    temporary += ".new-" + std::to_string(::getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return keyError(std::string("The master key file cannot be created: ") + std::strerror(errno));
    bool ok = ::write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // link() fails with EEXIST where rename() would replace the existing key. It runs only after
    // fsync(), so the final name never points at unwritten contents.
    int linked = ok ? ::link(temporary.c_str(), file.c_str()) : -1;
    // Saved at once, as close() has already run and unlink() may change errno again.
    int linkErrno = errno;
    ::unlink(temporary.c_str());
    if (!ok) return keyError("The master key file cannot be written.");
    // EEXIST means another creator was first. That counts as success, and the caller then reads
    // the winner's key.
    if (linked != 0 && linkErrno != EEXIST) {
        return keyError(std::string("The master key file cannot be created: ") + std::strerror(linkErrno));
    }
    // Syncs the directory too, so that the new name survives a crash, not just the contents.
    if (int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace

MasterKey::MasterKey(crypto::ByteView raw) {
    // The purpose text is the HMAC message. Changing either text gives a different key, and what
    // was sealed or indexed under the old one no longer matches.
    auto derive = [&](std::string_view purpose) {
        auto mac = crypto::HmacSha256::mac(raw, crypto::asBytes(purpose));
        return crypto::SecureBytes(mac.begin(), mac.end());
    };
    sealingKey_ = derive("vaultring item sealing v1");
    indexKey_ = derive("vaultring attribute index v1");
}

MasterKey MasterKey::fromBytesForTesting(crypto::ByteView bytes) { return MasterKey(bytes); }

Result<MasterKey> MasterKey::loadOrCreate(const std::filesystem::path& file, bool mayCreate) {
    auto existing = readKeyFile(file);
    if (existing) return MasterKey(*existing);
    std::error_code ec;
    // A file that exists but was refused, say one of 39 bytes, ends here with the read error and
    // stays untouched.
    if (!mayCreate || std::filesystem::exists(file, ec)) return existing.error();
    if (auto s = writeNewKeyFile(file); !s) return s.error();
    // Read back instead of using the bytes just generated, because the file may hold another
    // process's key.
    auto created = readKeyFile(file);
    if (!created) return created.error();
    return MasterKey(*created);
}

}  // namespace outside::vaultring
