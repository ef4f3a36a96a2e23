// Building and comparing attributed strings for the browser's interface: a link with an
// optional title above it, swapping one attribute for others, appending, comparing run by run,
// and turning the first occurrence of a text into a link.
//
// A text attachment is a dictionary under the attachment attribute: its "contents" (data), its
// "fileType" (a media type), its "image", or else its "fileWrapper"; its "bounds",
// "lineLayoutPadding", the "allowsTextAttachmentView" and "usesTextAttachmentView" flags (absent
// is off) and the "identifier" of the attachment object. Two attachments that show the same
// thing (contents, type and image, or the file wrapper when it has none of them) in the same
// bounds, padding and flags are equal whichever objects they are.
//
// Pure functions on values; thread-safe.
#pragma once

#include <optional>
#include <string>

#include "Outside/Base/AttributedString.h"

// The extra title and a line break when there is a title, then the link text (a link to the
// URL when there is one), then a line break.
outside::AttributedString lumora_attributedStringWithLinkText(const std::string& linkText, const std::optional<std::string>& linkUrl,
                                                              const std::optional<std::string>& extraTitle);
// Every run that has the named attribute loses it and takes `attributes` instead; other runs
// are unchanged.
outside::AttributedString lumora_attributedStringByReplacingAttributeName(const outside::AttributedString& string,
                                                                          const std::string& attributeName,
                                                                          const outside::Value::Dictionary& attributes);
outside::AttributedString lumora_attributedStringByAppendingAttributedString(const outside::AttributedString& string,
                                                                             const outside::AttributedString& appended);
// Same text, same run boundaries, same attributes, where attachments compare by
// lumora_isEqualToAttachment.
bool lumora_isEqualToAttributedString(const outside::AttributedString& string, const outside::AttributedString& other);
bool lumora_isEqualToAttachment(const outside::Value* attachment, const outside::Value* other);
// Links the first occurrence of `text` to `link` and replaces it with `replacement` (which
// keeps the link). False, and nothing changed, when `text` does not occur.
bool lumora_replaceOccurrenceOfString(outside::AttributedString& string, const std::string& text, const std::string& replacement,
                                      const outside::Value& link);
