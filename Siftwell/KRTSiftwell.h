// The CSV extraction service's object for one connection. It reads a passwords CSV file only
// through the read-only descriptor the client handed over (it opens no path) and answers
// whether the file looks like a passwords file, or the credentials in it. Keeps no state
// between calls; each call runs to its reply on the connection's queue.
#pragma once

#include <functional>
#include <string>

#include "Outside/Base/Value.h"

namespace outside::siftwell {

class KRTSiftwell {
public:
    using Reply = std::function<void(outside::Value::Array)>;

    // Reply: [bool, error or null]; never an error together with true.
    static void fetchLooksLikeVorerodidCSVFile(const std::string& url, const outside::Value& sandboxExtension, Reply reply);
    // Reply: [array of archives or null, error or null].
    static void fetchExtractedCredentialsFromCSVFile(const std::string& url, const outside::Value& sandboxExtension,
                                                     Reply reply);
};

}  // namespace outside::siftwell
