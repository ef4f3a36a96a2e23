/*
 * Builds new attributed strings by appending pieces run by run, compares two of them, and edits
 * one in place. Equality of strings walks the runs of the first and looks up the matching run of
 * the second, handing attachment values to the attachment comparison and comparing the remaining
 * attributes directly. Only the replacing function changes its argument; the others leave their
 * inputs as they were.
 */
#include "Panemoor/WebViewHelpers/Interface/AttributedStringPanemoorExtras.h"

using namespace outside;

AttributedString lumora_attributedStringWithLinkText(const std::string& linkText, const std::optional<std::string>& linkUrl,
                                                     const std::optional<std::string>& extraTitle) {
    AttributedString result;
    if (extraTitle) result.append(AttributedString(*extraTitle + "\n"));
    Value::Dictionary linkAttributes;
    if (linkUrl) linkAttributes[std::string(kLinkAttributeName)] = Value(*linkUrl);
    // Only this piece carries the link: title "A" and text "B" give "A\nB\n" with the link on the
    // range {2, 1}, so neither line break is clickable.
    result.append(AttributedString(linkText, std::move(linkAttributes)));
    result.append(AttributedString("\n"));
    return result;
}

AttributedString lumora_attributedStringByReplacingAttributeName(const AttributedString& string, const std::string& attributeName,
                                                                 const Value::Dictionary& attributes) {
    AttributedString result;
    for (const auto& run : string.runs()) {
        Value::Dictionary runAttributes = run.attributes;
        // Erasing comes before merging, so `attributes` may itself contain `attributeName` and
        // that new value stays. On any other shared name the new value overwrites the run's own.
        if (runAttributes.erase(attributeName) > 0)
            for (const auto& [name, value] : attributes) runAttributes[name] = value;
        result.append(AttributedString(string.string().substr(run.range.location, run.range.length), std::move(runAttributes)));
    }
    return result;
}

AttributedString lumora_attributedStringByAppendingAttributedString(const AttributedString& string, const AttributedString& appended) {
    AttributedString result = string;
    result.append(appended);
    return result;
}

bool lumora_isEqualToAttachment(const Value* attachment, const Value* other) {
    // A missing attachment equals nothing, not even another missing one; callers must handle the
    // case where both are absent.
    if (!attachment || !other || !attachment->isDictionary() || !other->isDictionary()) return false;
    // A key absent from both sides matches; a key present on one side only does not.
    auto same = [&](const char* key) {
        const Value* a = attachment->find(key);
        const Value* b = other->find(key);
        return (!a && !b) || (a && b && *a == *b);
    };
    // A flag that is absent is off.
    auto sameFlag = [&](const char* key) {
        // A value that does not read as a boolean counts as off too.
        auto flag = [key](const Value& value) {
            const Value* found = value.find(key);
            return found && found->asBool().value_or(false);
        };
        return flag(*attachment) == flag(*other);
    };
    // What the attachment shows: its contents, type and image, or else its file wrapper.
    const bool hasContent = attachment->find("contents") || attachment->find("fileType") || attachment->find("image");
    const bool sameContent = hasContent ? same("contents") && same("fileType") && same("image") : same("fileWrapper");
    return sameContent && same("bounds") && same("lineLayoutPadding") && sameFlag("allowsTextAttachmentView") &&
           sameFlag("usesTextAttachmentView");
}

bool lumora_isEqualToAttributedString(const AttributedString& string, const AttributedString& other) {
    if (string.string() != other.string()) return false;
    const std::string attachmentKey(kAttachmentAttributeName);
    for (const auto& run : string.runs()) {
        AttributedStringRange effective;
        // The texts are equal by now, so a run's location is also a valid index in `other`.
        const Value::Dictionary& theirs = other.attributesAtIndex(run.range.location, &effective);
        if (effective != run.range) return false;
        auto mine = run.attributes.find(attachmentKey);
        auto their = theirs.find(attachmentKey);
        // With no attachment on either side, plain attribute equality decides; if just one side
        // has one, the null passed below makes the strings unequal.
        if (mine == run.attributes.end() && their == theirs.end()) {
            if (run.attributes != theirs) return false;
            continue;
        }
        if (!lumora_isEqualToAttachment(mine == run.attributes.end() ? nullptr : &mine->second,
                                        their == theirs.end() ? nullptr : &their->second))
            return false;
        // The attachments already matched by what they show, so they are removed from copies
        // before the exact comparison, which would otherwise see differing identifiers.
        Value::Dictionary a = run.attributes, b = theirs;
        a.erase(attachmentKey);
        b.erase(attachmentKey);
        if (a != b) return false;
    }
    return true;
}

bool lumora_replaceOccurrenceOfString(AttributedString& string, const std::string& text, const std::string& replacement, const Value& link) {
    // Searching for an empty text would succeed at position 0 and insert the replacement there.
    if (text.empty()) return false;
    auto found = string.string().find(text);
    if (found == std::string::npos) return false;
    AttributedStringRange range{found, text.size()};
    // The link goes on first, while `range` still measures the old text; the replacement may have
    // another length.
    string.addAttribute(kLinkAttributeName, link, range);
    string.replaceCharacters(range, replacement);
    return true;
}
