// The requests of the CSV extraction service. Both take the file's URL (for the logs) and a
// sandbox extension: an open read-only descriptor of the file, the only way the service can
// read it. Replies: (looks like a passwords file, error or null) and (array of archived
// KRTPasswordImportedCredential or null, error or null).
#pragma once

#include <memory>

#include "Outside/IPC/Interface.h"
#include "Outside/Velloway/CSVImport/KRTPasswordImportedCredential.h"

namespace KRTSiftwellProtocol {

inline constexpr const char* serviceName = "com.zantic.Velloway.Siftwell";
inline constexpr const char* fetchLooksLikeVorerodidCSVFile =
    "fetchLooksLikeVorerodidCSVFile:sandboxExtension:completionHandler:";
inline constexpr const char* fetchExtractedCredentialsFromCSVFile =
    "fetchExtractedCredentialsFromCSVFile:sandboxExtension:completionHandler:";

inline std::shared_ptr<const outside::ipc::Interface> interface() {
    static const std::shared_ptr<const outside::ipc::Interface> i = [] {
        auto made = outside::ipc::Interface::make("KRTSiftwellProtocol");
        made->addMethod(fetchLooksLikeVorerodidCSVFile, 2, true).addMethod(fetchExtractedCredentialsFromCSVFile, 2, true);
        made->setClasses(fetchExtractedCredentialsFromCSVFile, 0,
                         {std::string(KRTPasswordImportedCredential::className)}, true);
        return made;
    }();
    return i;
}

}  // namespace KRTSiftwellProtocol
