// A short description of the app behind a request, for agent-side services: its name for
// prompts, whether it is a web browser and whether it is really installed, looked up afresh in
// the application registry on every call. The resolver keeps nothing and may be called from
// any thread.
#pragma once

#include <optional>
#include <string>

#include "Keystile/Authorization/ProviderData/HZApplicationRecord.h"
#include "Outside/Base/Result.h"

class HZApplicationRecordResolver {
public:
    virtual ~HZApplicationRecordResolver() = default;
    // The record of an application identifier, or the registry's error when it knows none.
    virtual outside::Result<HZApplicationRecord> recordForIdentifier(const std::string& identifier) const = 0;
};

class HZApplicationRecordResolverImplementation final : public HZApplicationRecordResolver {
public:
    outside::Result<HZApplicationRecord> recordForIdentifier(const std::string& identifier) const override;
};
