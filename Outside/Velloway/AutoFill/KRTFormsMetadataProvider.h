// The forms the AutoFill page scripts found on one page, each with the handle of the frame that
// holds it. A record of what was found at one moment; it does not follow the page.
//
// Thread-safe for reading; `enumerateFormsAndFramesUsingBlock` calls the block synchronously.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Velloway/AutoFill/KRTFormMetadata.h"

class KRTFormsMetadataProvider {
public:
    struct Entry {
        std::optional<std::string> frameHandle;  // none: the frame is no longer known
        KRTFormMetadataPtr form;                 // none: the form is no longer known
    };
    using Block = std::function<void(const std::optional<std::string>& frameHandle, const KRTFormMetadataPtr& form, bool& stop)>;

    KRTFormsMetadataProvider() = default;
    explicit KRTFormsMetadataProvider(std::vector<Entry> entries) : entries_(std::move(entries)) {}
    virtual ~KRTFormsMetadataProvider() = default;

    virtual std::size_t formCount() const { return entries_.size(); }
    // Calls `block` once per form, in the order the forms were found, until it sets `stop`.
    virtual void enumerateFormsAndFramesUsingBlock(const Block& block) const;

private:
    std::vector<Entry> entries_;
};
