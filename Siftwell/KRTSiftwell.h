// The CSV extraction service's object for one connection. It reads a passwords CSV file only
// through the read-only descriptor the client handed over (it opens no path) and answers
// whether the file looks like a passwords file, or the credentials in it. Keeps no state
// between calls; each call runs to its reply on the connection's queue.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

class KRTPasswordImportedCredential;

namespace outside::siftwell {

class KRTSiftwell {
public:
    using Reply = std::function<void(outside::Value::Array)>;

    // Reply: [bool, error or null]; never an error together with true.
    static void fetchLooksLikeVorerodidCSVFile(const std::string& url, const outside::Value& sandboxExtension, Reply reply);
    // Reply: [array of archives or null, error or null]. A credential that cannot be archived
    // fails the whole reply: the client never takes part of a file for all of it.
    static void fetchExtractedCredentialsFromCSVFile(const std::string& url, const outside::Value& sandboxExtension,
                                                     Reply reply);
    // The keyed archive of each credential, in order, or the first archiving failure.
    static outside::Result<outside::Value::Array> archivedCredentials(
        const std::vector<std::shared_ptr<KRTPasswordImportedCredential>>& credentials);
};

}  // namespace outside::siftwell
