/*
 * Answers two questions about a CSV file from a descriptor alone: whether it looks like a
 * passwords file, and which credentials it holds. Both calls take the same path: the descriptor is
 * checked, its bytes are read up to a size limit and parsed into an extractor, and the extractor
 * is asked. Each call builds its own extractor, and each path through it replies once and then
 * ends. Error code 0 means the descriptor was refused; code 1 means the file could not be read or
 * parsed.
 */
#include "Siftwell/KRTSiftwell.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "Outside/IPC/Sandbox.h"
#include "Outside/Log/Log.h"
#include "Outside/Velloway/CSVImport/KRTPasswordImportCSVCredentialExtractor.h"

namespace outside::siftwell {
namespace {

const outside::log::Handle& siftwellLog() {
    static const outside::log::Handle handle("com.zantic.Velloway.Siftwell", "default");
    return handle;
}

// "Consumes" a sandbox extension: it must be an open, read-only descriptor of a regular file.
// Answers the errno of the refusal, or 0.
int consume(const outside::Value& extension) {
    const auto* descriptor = extension.asDescriptor();
    // Three different misses share one answer: the value holds no descriptor, its pointer is null,
    // or the descriptor inside is not valid. Text sent in place of a descriptor ends here.
    if (!descriptor || !*descriptor || !(*descriptor)->valid()) return EBADF;
    const int fd = (*descriptor)->get();
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return errno;
    // O_RDONLY is 0 on Linux, so it cannot be tested as a bit; the access mode has to be masked
    // out and compared. A file opened with O_RDWR is refused here.
    if ((flags & O_ACCMODE) != O_RDONLY) return EACCES;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    // A directory can be opened read-only and so passes the access check; only this line turns it
    // away.
    if (!S_ISREG(st.st_mode)) return EINVAL;
    return 0;
}

// Returns null with `error` filled in, or the extractor with `error` left as it was. Reading and
// parsing failures both carry code 1; the underlying error tells them apart.
std::unique_ptr<KRTPasswordImportCSVCredentialExtractor> makeExtractor(const outside::Value& extension,
                                                                        outside::Error& error) {
    auto bytes = outside::ipc::SandboxExtension::readAll(extension, KRTPasswordImportCSVCredentialExtractor::maxFileBytes);
    if (!bytes) {
        error = KRTPasswordImportCSVCredentialExtractor::credentialExtractionErrorForErrorCode(1);
        error.setUnderlyingError(bytes.error());
        return nullptr;
    }
    outside::Error parseError;
    auto extractor = KRTPasswordImportCSVCredentialExtractor::initWithData(*bytes, &parseError);
    if (!extractor) {
        error = KRTPasswordImportCSVCredentialExtractor::credentialExtractionErrorForErrorCode(1);
        error.setUnderlyingError(parseError);
    }
    return extractor;
}

outside::Value errorValue(const outside::Error& error) { return outside::Value(error); }

}  // namespace

void KRTSiftwell::fetchLooksLikeVorerodidCSVFile(const std::string&, const outside::Value& sandboxExtension, Reply reply) {
    if (int code = consume(sandboxExtension)) {
        siftwellLog().error("Error: failed to consume sandbox extension for CSV credential extraction with errno {}.",
                            {outside::log::Pub(code)});
        // The errno goes to the log only; the client sees code 0 whichever check refused the
        // descriptor.
        reply({outside::Value(false), errorValue(KRTPasswordImportCSVCredentialExtractor::credentialExtractionErrorForErrorCode(0))});
        return;
    }
    outside::Error error;
    auto extractor = makeExtractor(sandboxExtension, error);
    if (!extractor) {
        reply({outside::Value(false), errorValue(error)});
        return;
    }
    // A readable table that holds no passwords gives [false, null], so a client tells "no" from
    // "failed" by the second element.
    reply({outside::Value(extractor->looksLikeVorerodidCSVFile()), outside::Value()});
}

void KRTSiftwell::fetchExtractedCredentialsFromCSVFile(const std::string&, const outside::Value& sandboxExtension,
                                                       Reply reply) {
    if (int code = consume(sandboxExtension)) {
        siftwellLog().error("Error: failed to consume sandbox extension for CSV credential extraction with errno {}.",
                            {outside::log::Pub(code)});
        reply({outside::Value(), errorValue(KRTPasswordImportCSVCredentialExtractor::credentialExtractionErrorForErrorCode(0))});
        return;
    }
    outside::Error error;
    auto extractor = makeExtractor(sandboxExtension, error);
    if (!extractor) {
        reply({outside::Value(), errorValue(error)});
        return;
    }
    auto credentials = extractor->extractCredentialsWithError();
    if (!credentials) {
        // Unlike a read or parse failure, this error is passed on as the extractor gave it,
        // without a code 1 wrapper.
        reply({outside::Value(), errorValue(credentials.error())});
        return;
    }
    auto archives = archivedCredentials(*credentials);
    if (!archives) {
        reply({outside::Value(), errorValue(archives.error())});
        return;
    }
    reply({outside::Value(std::move(*archives)), outside::Value()});
}

// No credentials give an empty array, which is a success. The pointers must not be null, as each
// is dereferenced directly.
outside::Result<outside::Value::Array> KRTSiftwell::archivedCredentials(
    const std::vector<std::shared_ptr<KRTPasswordImportedCredential>>& credentials) {
    outside::Value::Array archives;
    archives.reserve(credentials.size());
    for (const auto& credential : credentials) {
        auto bytes = outside::KeyedArchiver::archivedData(*credential);
        if (!bytes) {
            siftwellLog().error("Could not archive an extracted credential: error {}.", {outside::log::Pub(bytes.error().code)});
            return bytes.error();
        }
        archives.emplace_back(std::move(*bytes));
    }
    return archives;
}

}  // namespace outside::siftwell
