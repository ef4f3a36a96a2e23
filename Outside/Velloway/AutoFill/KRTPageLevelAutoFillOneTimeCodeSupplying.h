// What the browser's page-level AutoFill asks for when it reaches a one-time-code field: the
// code for the field, and whether it was generated from the account's verification-code seed.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Outside/Base/URL.h"
#include "Outside/Velloway/AutoFill/KRTFormMetadata.h"

class KRTPageLevelAutoFillOneTimeCodeSupplying {
public:
    virtual ~KRTPageLevelAutoFillOneTimeCodeSupplying() = default;
    // Returns at once; the completion runs once, on the main queue.
    virtual void oneTimeCodeForFieldWithMetadata(const KRTFormControlMetadata& metadata, const outside::URL& url, bool expectsGeneratedCode,
                                                 std::function<void(std::optional<std::string> code, bool generatedFromSeed)> completion) = 0;
};
