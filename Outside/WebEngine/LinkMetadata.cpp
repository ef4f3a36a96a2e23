/*
 * Collects the title, summary, images and icon that describe a link, from a URL or from a web
 * view's live document, and archives them as a property list. Both routes meet in
 * parsePageMetadata, which gathers candidates from the markup and ranks them, and in
 * linkMetadataFinishWithPage, which downloads at most one preview image and one icon. A shared
 * Fetch carries the state through the callbacks and delivers its completion at most once.
 * LinkMetadataObject gives callers something to show straight away, then merges in the fetched
 * result and tells its handlers on the main queue.
 */
#include "Outside/WebEngine/LinkMetadata.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

#include <gumbo.h>

#include "Outside/Base/Coding.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Imaging/EncodedImageSize.h"
#include "Outside/Imaging/Image.h"
#include "Outside/WebEngine/ContentWorld.h"
#include "Outside/WebEngine/WebView.h"

namespace outside::webengine {

namespace {

std::string linkMetadataLower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Trims the text and folds each run of whitespace into one space. A space is only noted when seen
// and written once another character follows, so "  a \n b " becomes "a b".
std::string linkMetadataCollapsed(std::string_view text) {
    std::string out;
    bool space = false;
    for (unsigned char c : text) {
        if (std::isspace(c)) {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += char(c);
    }
    return out;
}

// The returned pointer belongs to the parser's output and dies with gumbo_destroy_output, so
// anything kept longer must be copied. Null means the attribute is absent.
const char* linkMetadataAttribute(const GumboElement& element, const char* name) {
    const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
    return attribute ? attribute->value : nullptr;
}

void linkMetadataAppendText(const GumboNode* node, std::string& out) {
    // An explicit stack replaces recursion, so deeply nested markup cannot exhaust the call stack.
    std::vector<const GumboNode*> stack{node};
    while (!stack.empty()) {
        const GumboNode* current = stack.back();
        stack.pop_back();
        if (current->type == GUMBO_NODE_TEXT || current->type == GUMBO_NODE_WHITESPACE || current->type == GUMBO_NODE_CDATA) {
            out += current->v.text.text;
        } else if (current->type == GUMBO_NODE_ELEMENT) {
            const GumboVector& children = current->v.element.children;
            // Children are pushed last to first so that they are popped in document order;
            // otherwise the text would come out in reverse.
            for (unsigned i = children.length; i > 0; --i) stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
        }
    }
}

// Resolves a reference against the base and keeps it only if the result is http or https. An empty
// reference yields nothing, where resolving it would give the address of the page itself.
std::optional<std::string> linkMetadataWebURL(std::string_view reference, const outside::URL& base) {
    auto trimmed = linkMetadataCollapsed(reference);
    if (trimmed.empty()) return std::nullopt;
    auto url = outside::URL::parse(trimmed, base);
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) return std::nullopt;
    return url->absoluteString();
}

void linkMetadataSetOnce(std::optional<std::string>& field, std::string_view value) {
    auto text = linkMetadataCollapsed(value);
    // The first value with any text wins. A blank og:title leaves the field open, so a later one
    // can still fill it.
    if (!field && !text.empty()) field = std::move(text);
}

// What schema.org JSON-LD says, kept apart so that OpenGraph wins over it.
struct LinkMetadataSchemaData {
    std::optional<std::string> name, description;
    std::vector<std::string> images;
};

// Accepts the three shapes in which an image may be given: a plain string, an object with a "url"
// string, or an array, of which just the first entry is followed.
void linkMetadataReadSchemaImage(const outside::Value& value, std::vector<std::string>& images) {
    if (value.isString()) {
        images.push_back(*value.asString());
    } else if (const auto* object = value.asDictionary()) {
        if (auto found = object->find("url"); found != object->end() && found->second.isString())
            images.push_back(*found->second.asString());
    } else if (const auto* array = value.asArray(); array && !array->empty()) {
        linkMetadataReadSchemaImage(array->front(), images);
    }
}

void linkMetadataReadSchema(const outside::Value& document, LinkMetadataSchemaData& schema) {
    std::vector<const outside::Value*> queue{&document};
    // The list grows while it is walked, which visits the document breadth first, and the limit of
    // 256 values bounds the work on large input. The entries point into the document, so it must
    // outlive the walk.
    for (std::size_t i = 0; i < queue.size() && i < 256; ++i) {
        const outside::Value& value = *queue[i];
        if (const auto* array = value.asArray()) {
            for (const auto& item : *array) queue.push_back(&item);
            continue;
        }
        const auto* object = value.asDictionary();
        if (!object) continue;
        auto text = [&](const char* key) -> std::optional<std::string> {
            auto found = object->find(key);
            return found != object->end() && found->second.isString() ? std::optional(*found->second.asString()) : std::nullopt;
        };
        // This must come before the "@type" test. A wrapper object often has only "@context" and
        // "@graph", and its contents would be lost if it were skipped first.
        if (auto graph = object->find("@graph"); graph != object->end()) queue.push_back(&graph->second);
        if (!text("@type")) continue;
        // The first typed object with a name supplies it, whatever its type, while images are
        // gathered from all typed objects visited.
        if (auto name = text("name"); name && !schema.name) schema.name = linkMetadataCollapsed(*name);
        if (auto description = text("description"); description && !schema.description)
            schema.description = linkMetadataCollapsed(*description);
        if (auto image = object->find("image"); image != object->end()) linkMetadataReadSchemaImage(image->second, schema.images);
    }
}

// Decides by the "@context" of the document, or of its first entry if it is an array. A context
// that is an object or a list is not accepted.
bool linkMetadataIsSchemaOrg(const outside::Value& document) {
    const outside::Value* first = &document;
    if (const auto* array = document.asArray()) {
        if (array->empty()) return false;
        first = &array->front();
    }
    const auto* object = first->asDictionary();
    if (!object) return false;
    auto context = object->find("@context");
    if (context == object->end() || !context->second.isString()) return false;
    auto text = *context->second.asString();
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text == "https://schema.org" || text == "http://schema.org";
}

}  // namespace

// Walks the tree once to collect candidates and chooses among them afterwards, because a preferred
// source may stand later in the document than a weaker one. If the parser gives no output, the
// result is an empty page.
PageMetadata parsePageMetadata(std::string_view html, const outside::URL& pageURL) {
    PageMetadata page;
    GumboOptions options = kGumboDefaultOptions;
    // Hostile nesting stops being a tree walk's problem here.
    options.max_errors = 1000;
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    if (!output) return page;

    // References are resolved after the walk, so a base element also governs links that stand
    // before it.
    outside::URL base = pageURL;
    std::optional<std::string> ogTitle, ogSummary, ogURL, documentTitle, metaDescription, twitterTitle, twitterDescription;
    std::vector<std::string> ogImages, twitterImages, ldJSONTexts;
    std::vector<std::pair<std::string, std::string>> iconReferences, canonicalReferences, imageReferences;
    bool baseSeen = false;

    std::vector<const GumboNode*> stack{output->root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT) continue;
        const GumboElement& element = node->v.element;
        switch (element.tag) {
        case GUMBO_TAG_BASE:
            // The first base element with an href is the one that counts, even if its address does
            // not parse; the page URL then stays the base.
            if (const char* href = linkMetadataAttribute(element, "href"); href && !baseSeen) {
                baseSeen = true;
                if (auto resolved = outside::URL::parse(href, pageURL)) base = *resolved;
            }
            break;
        case GUMBO_TAG_TITLE:
            // Once a title has text, later title elements, such as those inside inline SVG
            // drawings, are ignored.
            if (!documentTitle) {
                std::string text;
                linkMetadataAppendText(node, text);
                linkMetadataSetOnce(documentTitle, text);
            }
            break;
        case GUMBO_TAG_META: {
            const char* key = linkMetadataAttribute(element, "property");
            // OpenGraph tags use "property" while Twitter and description tags use "name". Reading
            // either one lets pages that mix them up still work.
            if (!key) key = linkMetadataAttribute(element, "name");
            const char* content = linkMetadataAttribute(element, "content");
            if (!key || !content) break;
            const auto name = linkMetadataLower(key);
            if (name == "og:title") linkMetadataSetOnce(ogTitle, content);
            else if (name == "og:description") linkMetadataSetOnce(ogSummary, content);
            else if (name == "og:site_name") linkMetadataSetOnce(page.siteName, content);
            else if (name == "og:url") linkMetadataSetOnce(ogURL, content);
            else if (name == "og:image" || name == "og:image:url" || name == "og:image:secure_url") ogImages.emplace_back(content);
            else if (name == "twitter:image" || name == "twitter:image:src") twitterImages.emplace_back(content);
            else if (name == "twitter:title") linkMetadataSetOnce(twitterTitle, content);
            else if (name == "twitter:description") linkMetadataSetOnce(twitterDescription, content);
            else if (name == "description") linkMetadataSetOnce(metaDescription, content);
            break;
        }
        case GUMBO_TAG_LINK: {
            const char* rel = linkMetadataAttribute(element, "rel");
            const char* href = linkMetadataAttribute(element, "href");
            if (!rel || !href) break;
            // The whole value is compared, so " Shortcut  ICON" is accepted while a longer list
            // such as "alternate icon" is not.
            const auto relation = linkMetadataCollapsed(linkMetadataLower(rel));
            const char* sizes = linkMetadataAttribute(element, "sizes");
            if (relation == "icon" || relation == "shortcut icon") iconReferences.emplace_back(href, sizes ? sizes : "");
            else if (relation == "canonical") canonicalReferences.emplace_back(href, "");
            else if (relation == "image_src") imageReferences.emplace_back(href, "");
            break;
        }
        case GUMBO_TAG_SCRIPT:
            // Only the first JSON-LD script is kept; the empty-list test turns away any that
            // follow.
            if (const char* type = linkMetadataAttribute(element, "type");
                type && linkMetadataLower(linkMetadataCollapsed(type)) == "application/ld+json" && ldJSONTexts.empty()) {
                std::string text;
                linkMetadataAppendText(node, text);
                ldJSONTexts.push_back(std::move(text));
            }
            break;
        default:
            break;
        }
        const GumboVector& children = element.children;
        // Document order matters here because the first usable title, base and tag values win.
        for (unsigned i = children.length; i > 0; --i) stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }
    // All node and attribute pointers are invalid from here on, which is why the walk copied its
    // findings into strings.
    gumbo_destroy_output(&options, output);

    LinkMetadataSchemaData schema;
    for (const auto& text : ldJSONTexts) {
        outside::DecodeLimits limits;
        if (auto document = outside::json::decode(text, limits); document && linkMetadataIsSchemaOrg(*document))
            linkMetadataReadSchema(*document, schema);
    }

    // The order of preference is OpenGraph, Twitter, JSON-LD and then the title element.
    page.title = ogTitle ? ogTitle : twitterTitle ? twitterTitle : schema.name ? schema.name : documentTitle;
    // Kept only when it differs from the chosen title. With og:title "Soup" and a title element
    // "Soup | Recipes", the title is "Soup" and the original title "Soup | Recipes".
    if (documentTitle && page.title != documentTitle) page.originalTitle = documentTitle;
    page.summary = ogSummary ? ogSummary : twitterDescription ? twitterDescription : schema.description ? schema.description
                                                                                                        : metaDescription;
    // The order of these lists decides which URL ends up first, and that is the one downloaded as
    // the preview. Duplicates are found after resolving, so "/a.png" and its absolute form count
    // as one.
    for (const auto* list : {&ogImages, &twitterImages, &schema.images})
        for (const auto& reference : *list)
            if (auto url = linkMetadataWebURL(reference, base);
                url && std::find(page.imageURLs.begin(), page.imageURLs.end(), *url) == page.imageURLs.end())
                page.imageURLs.push_back(*url);
    for (const auto& [reference, unused] : imageReferences)
        if (auto url = linkMetadataWebURL(reference, base);
            url && std::find(page.imageURLs.begin(), page.imageURLs.end(), *url) == page.imageURLs.end())
            page.imageURLs.push_back(*url);
    if (ogURL) page.canonicalURL = linkMetadataWebURL(*ogURL, base);
    // A canonical link is used only if og:url was missing or did not resolve to a web address.
    for (const auto& [reference, unused] : canonicalReferences)
        if (!page.canonicalURL) page.canonicalURL = linkMetadataWebURL(reference, base);
    for (const auto& [reference, sizes] : iconReferences) {
        auto url = linkMetadataWebURL(reference, base);
        if (!url) continue;
        int size = 0;
        // Reads the leading digits: "180x180" gives 180, "16x16 32x32" gives 16 and "any" gives 0.
        // The limit stops the loop before int can overflow, as the largest value reachable is
        // 100000 * 10 + 9 = 1000009.
        for (char c : sizes) {
            if (!std::isdigit(static_cast<unsigned char>(c)) || size > 100000) break;
            size = size * 10 + (c - '0');
        }
        page.iconURLs.push_back({*url, size});
    }
    // Puts the largest declared icon first, where linkMetadataFinishWithPage takes it, and those
    // without a size last. A stable sort keeps equal sizes in document order.
    std::stable_sort(page.iconURLs.begin(), page.iconURLs.end(), [](const auto& a, const auto& b) { return a.size > b.size; });
    return page;
}

// MARK: - Archive

namespace {

// Stores the encoded bytes and not the decoded picture, which can be made again from them.
outside::Value linkMetadataArchiveImage(const LinkMetadataImage& image) {
    return outside::Value(outside::Value::Dictionary{{"url", image.url},
                                                     {"data", image.data},
                                                     {"width", image.pixelSize.width},
                                                     {"height", image.pixelSize.height}});
}

// All four fields must be present with the right type, otherwise the image is dropped. Callers
// treat that as a missing image and not as a broken archive.
std::optional<LinkMetadataImage> linkMetadataUnarchiveImage(const outside::Value& archived) {
    if (!archived.isDictionary()) return std::nullopt;
    const auto& fields = *archived.asDictionary();
    auto url = fields.find("url");
    auto data = fields.find("data");
    auto width = fields.find("width");
    auto height = fields.find("height");
    if (url == fields.end() || !url->second.isString() || data == fields.end() || !data->second.asData() ||
        width == fields.end() || !width->second.isNumber() || height == fields.end() || !height->second.isNumber())
        return std::nullopt;
    return LinkMetadataImage{*url->second.asString(), *data->second.asData(),
                             {width->second.asDouble().value_or(0), height->second.asDouble().value_or(0)}};
}

std::optional<LinkMetadataImage> linkMetadataUnarchiveImage(const outside::Value::Dictionary& root, const char* key) {
    auto found = root.find(key);
    return found == root.end() ? std::nullopt : linkMetadataUnarchiveImage(found->second);
}

}  // namespace

outside::Data LinkMetadata::archivedData() const {
    outside::Value::Dictionary root{{"version", 1}};
    // Unset fields get no key, so reading the archive back can tell an unset field from an empty
    // string.
    auto put = [&](const char* key, const std::optional<std::string>& value) {
        if (value) root.emplace(key, *value);
    };
    put("originalURL", originalURL);
    put("url", url);
    put("title", title);
    put("originalTitle", originalTitle);
    put("summary", summary);
    put("siteName", siteName);
    if (image) root.emplace("image", linkMetadataArchiveImage(*image));
    if (icon) root.emplace("icon", linkMetadataArchiveImage(*icon));
    auto putImages = [&](const char* key, const std::vector<LinkMetadataImage>& images) {
        // An empty list needs no key, because a missing one reads back as an empty list.
        if (images.empty()) return;
        outside::Value::Array archived;
        for (const auto& image : images) archived.push_back(linkMetadataArchiveImage(image));
        root.emplace(key, outside::Value(std::move(archived)));
    };
    putImages("contentImages", contentImages);
    putImages("alternateImages", alternateImages);
    put("selectedText", selectedText);
    if (passwordGroupInvitation)
        root.emplace("passwordGroupInvitation", outside::Value(outside::Value::Dictionary{{"urlParameters", passwordGroupInvitation->urlParameters},
                                                                                        {"groupName", passwordGroupInvitation->groupName}}));
    auto bytes = outside::plist::encode(outside::Value(std::move(root)), outside::plist::Format::Binary);
    // A failed encoding shows up as empty data, so callers have to test for that.
    return bytes ? std::move(*bytes) : outside::Data{};
}

// Fails only if the bytes do not decode or the root is not a dictionary. A field that is missing
// or has the wrong type is left unset and the rest is still read.
outside::Result<LinkMetadata> LinkMetadata::fromArchivedData(const outside::Data& data) {
    auto decoded = outside::plist::decode(data);
    if (!decoded) return decoded.error();
    const auto* root = decoded->asDictionary();
    if (!root) return outside::Error::withDescription(std::string(kLinkMetadataErrorDomain), 3, "The archive is not link metadata.");
    LinkMetadata metadata;
    auto get = [&](const char* key, std::optional<std::string>& field) {
        if (auto found = root->find(key); found != root->end() && found->second.isString()) field = *found->second.asString();
    };
    get("originalURL", metadata.originalURL);
    get("url", metadata.url);
    get("title", metadata.title);
    get("originalTitle", metadata.originalTitle);
    get("summary", metadata.summary);
    get("siteName", metadata.siteName);
    metadata.image = linkMetadataUnarchiveImage(*root, "image");
    metadata.icon = linkMetadataUnarchiveImage(*root, "icon");
    auto getImages = [&](const char* key, std::vector<LinkMetadataImage>& images) {
        auto found = root->find(key);
        if (found == root->end() || !found->second.asArray()) return;
        // Unusable entries are skipped one by one, so the list read may be shorter than the one
        // stored.
        for (const auto& entry : *found->second.asArray()) {
            if (auto image = linkMetadataUnarchiveImage(entry)) images.push_back(std::move(*image));
        }
    };
    getImages("contentImages", metadata.contentImages);
    getImages("alternateImages", metadata.alternateImages);
    get("selectedText", metadata.selectedText);
    if (auto found = root->find("passwordGroupInvitation"); found != root->end() && found->second.isDictionary()) {
        const auto& fields = *found->second.asDictionary();
        auto parameters = fields.find("urlParameters");
        auto name = fields.find("groupName");
        // An invitation is restored only as a pair; one half alone leaves it unset.
        if (parameters != fields.end() && parameters->second.isString() && name != fields.end() && name->second.isString())
            metadata.passwordGroupInvitation = LinkMetadataPasswordGroupInvitation{*parameters->second.asString(), *name->second.asString()};
    }
    return metadata;
}

// MARK: - Provider

struct LinkMetadataProvider::Fetch {
    // Guards the completion, and also the metadata and the count while image results are landing.
    std::mutex mutex;
    LinkMetadata metadata;
    // Counts results still awaited, failed ones included. The one that brings it to zero finishes
    // the fetch.
    int pendingImages = 0;
    outside::dispatch::QueuePtr queue;
    Completion completion;

    void finish(std::optional<LinkMetadata> result, std::optional<outside::Error> error) {
        Completion handler;
        {
            std::lock_guard lock(mutex);
            handler = std::move(completion);
            // A moved-from std::function has no defined content, so it is cleared explicitly. A
            // second finish() then finds it empty and does nothing.
            completion = nullptr;
        }
        // The handler is posted after the lock is released, so it never runs while the mutex is
        // held by this call.
        if (handler) queue->async([handler, result = std::move(result), error = std::move(error)] { handler(result, error); });
    }
};

namespace {

// The byte limit is part of the session's configuration, which is why the provider keeps one
// session for pages and another for images.
std::shared_ptr<outside::URLSession> linkMetadataSession(std::size_t maximumBytes, std::chrono::milliseconds timeout,
                                                         long maximumRedirects) {
    auto configuration = outside::URLSessionConfiguration::ephemeral();
    configuration.maximumRedirects = maximumRedirects;
    configuration.maximumResponseBytes = maximumBytes;
    configuration.timeoutIntervalForRequest = timeout;
    configuration.timeoutIntervalForResource = timeout;
    return outside::URLSession::make(configuration);
}

// Checks the declared dimensions first, then that a codec really decodes it.
std::optional<outside::imaging::Size> linkMetadataAcceptableImage(const outside::Data& bytes, int maximumDimension) {
    // A small file can declare enormous dimensions, so the declared size is tested before the
    // costly decode. An image whose size cannot be told is refused.
    auto size = outside::imaging::encodedPixelSize(bytes);
    if (!size || size->width < 1 || size->height < 1 || size->width > maximumDimension || size->height > maximumDimension)
        return std::nullopt;
    // The decoded picture is thrown away; this only proves that the bytes can be shown, and the
    // caller keeps them in encoded form.
    if (!outside::imaging::Image::withData(bytes)) return std::nullopt;
    return size;
}

// Fills the metadata from what the page declares and downloads its preview image and icon.
void linkMetadataFinishWithPage(const std::shared_ptr<LinkMetadataProvider::Fetch>& fetch, const PageMetadata& page,
                                const outside::URL& pageURL, const std::shared_ptr<outside::URLSession>& imageSession,
                                const LinkMetadataProvider::Limits& limits) {
    auto& metadata = fetch->metadata;
    // This is the address the page was read from, while originalURL, set when the fetch began,
    // stays as it was asked for.
    metadata.url = pageURL.absoluteString();
    metadata.title = page.title;
    metadata.originalTitle = page.originalTitle;
    metadata.summary = page.summary;
    metadata.siteName = page.siteName;

    // The flag is true for the preview image and false for the icon, and tells the landing code
    // which field to fill.
    std::vector<std::pair<std::string, bool>> downloads;
    // Not downloaded, the preview image is still named: by its URL alone.
    if (!limits.shouldFetchSubresources && !page.imageURLs.empty()) metadata.image = LinkMetadataImage{page.imageURLs.front(), {}, {}};
    if (limits.shouldFetchSubresources) {
        if (!page.imageURLs.empty()) downloads.emplace_back(page.imageURLs.front(), true);
        if (!page.iconURLs.empty()) {
            downloads.emplace_back(page.iconURLs.front().url, false);
        } else if (auto fallback = outside::URL::parse("/favicon.ico", pageURL)) {
            downloads.emplace_back(fallback->absoluteString(), false);
        }
    }
    // With subresource fetching turned off the list is empty and the fetch ends here.
    if (downloads.empty()) return fetch->finish(metadata, std::nullopt);
    // The full count must be set before the first task starts. If it grew with each task, a quick
    // first result could bring it to zero and finish the fetch without the second.
    fetch->pendingImages = int(downloads.size());
    for (const auto& [imageURL, isImage] : downloads) {
        auto parsed = outside::URL::parse(imageURL);
        // Handles the result of one download. Capturing the shared Fetch keeps it alive until the
        // last result is in.
        auto landed = [fetch, imageURL = imageURL, isImage = isImage, limits](std::optional<outside::DataTaskResult> image) {
            bool done = false;
            {
                std::lock_guard lock(fetch->mutex);
                // A failed request, a status outside 200 to 299 or an unacceptable image leaves
                // the field as it was. The fetch still succeeds, without that picture.
                if (image && *image && (*image)->first.statusCode >= 200 && (*image)->first.statusCode <= 299) {
                    if (auto size = linkMetadataAcceptableImage((*image)->second, limits.maximumImageDimension)) {
                        LinkMetadataImage found{imageURL, (*image)->second, *size};
                        (isImage ? fetch->metadata.image : fetch->metadata.icon) = std::move(found);
                    }
                }
                // Counted down on failure too, otherwise the completion would wait forever.
                done = --fetch->pendingImages == 0;
            }
            // Called outside the block above because finish() takes the same mutex, which is not
            // recursive, and would deadlock. Only one result can see the count reach zero.
            if (done) fetch->finish(fetch->metadata, std::nullopt);
        };
        // An address that does not parse starts no task, so it is reported as a failed result here
        // to keep the count right.
        if (!parsed) {
            landed(std::nullopt);
            continue;
        }
        imageSession->dataTask(outside::URLRequest(*parsed), [landed](outside::DataTaskResult image) { landed(std::move(image)); })
            ->resume();
    }
}

}  // namespace

// State of a decode that is done once and then reused. A std::once_flag can be neither copied nor
// moved, so it lives behind a shared pointer.
struct LinkMetadataImage::DecodedPicture {
    std::once_flag once;
    std::atomic<bool> done{false};
    std::shared_ptr<const outside::imaging::Image> picture;
};

std::shared_ptr<LinkMetadataImage::DecodedPicture> LinkMetadataImage::makeDecodedPicture() { return std::make_shared<DecodedPicture>(); }

std::shared_ptr<const outside::imaging::Image> LinkMetadataImage::platformImage() const {
    // Without shared state nothing can be remembered, and each call decodes the bytes again.
    if (!decoded) return outside::imaging::Image::withData(data);
    // Threads that arrive during the first decode wait for it and get the same picture. A failed
    // decode is remembered as well, as a null picture, and is not tried again.
    std::call_once(decoded->once, [this] {
        decoded->picture = outside::imaging::Image::withData(data);
        // Set after the picture is stored, so whoever reads true can rely on the decode being
        // over.
        decoded->done = true;
    });
    return decoded->picture;
}

// Answers without waiting for a decode in progress. It is also true after a decode that gave no
// picture.
bool LinkMetadataImage::isPlatformImageDecoded() const { return decoded && decoded->done; }

namespace {
std::mutex& linkMetadataDefaultLimitsMutex() {
    // Allocated once and not freed, so it stays usable by code that still runs while static
    // objects are destroyed at exit. The limits below are held the same way.
    static auto* mutex = new std::mutex();
    return *mutex;
}
LinkMetadataProvider::Limits& linkMetadataDefaultLimits() {
    static auto* limits = new LinkMetadataProvider::Limits();
    return *limits;
}
}  // namespace

// A provider takes its limits in its constructor, so a change here does not reach providers that
// already exist.
void LinkMetadataProvider::setDefaultLimits(Limits limits) {
    std::lock_guard lock(linkMetadataDefaultLimitsMutex());
    linkMetadataDefaultLimits() = limits;
}

LinkMetadataProvider::Limits LinkMetadataProvider::defaultLimits() {
    std::lock_guard lock(linkMetadataDefaultLimitsMutex());
    return linkMetadataDefaultLimits();
}

LinkMetadataProvider::LinkMetadataProvider(Limits limits)
    : limits_(limits),
      pageSession_(linkMetadataSession(limits.maximumPageBytes, limits.timeout, limits.maximumRedirects)),
      imageSession_(linkMetadataSession(limits.maximumImageBytes, limits.timeout, limits.maximumRedirects)) {}

// Destroying the provider cancels its sessions, so the owner must keep it alive for as long as it
// wants a result.
LinkMetadataProvider::~LinkMetadataProvider() { cancel(); }

void LinkMetadataProvider::cancel() {
    // The sessions are invalidated and not replaced, so a new fetch after this needs a new
    // provider.
    pageSession_->invalidateAndCancel();
    imageSession_->invalidateAndCancel();
}

void LinkMetadataProvider::startFetchingMetadataForURL(const outside::URL& url, outside::dispatch::QueuePtr queue,
                                                       Completion completion) {
    auto fetch = std::make_shared<Fetch>();
    // Without a queue the completion goes to the global queue, so such callers must not count on
    // the main thread.
    fetch->queue = queue ? std::move(queue) : outside::dispatch::Queue::global();
    fetch->completion = std::move(completion);
    fetch->metadata.originalURL = url.absoluteString();
    outside::URLRequest request(url);
    request.setValue("text/html,application/xhtml+xml", "Accept");
    // The session and limits are copied so that the callback need not capture the provider, which
    // may be gone by then.
    auto imageSession = imageSession_;
    const auto limits = limits_;
    auto task = pageSession_->dataTask(std::move(request), [fetch, imageSession, limits](outside::DataTaskResult result) {
        // A transport error is passed on unchanged. Below, code 2 stands for an HTTP status
        // outside 200 to 299 and code 1 for a resource that is not a web page.
        if (!result) return fetch->finish(std::nullopt, result.error());
        const auto& [response, body] = *result;
        if (response.statusCode < 200 || response.statusCode > 299)
            return fetch->finish(std::nullopt, outside::Error::withDescription(std::string(kLinkMetadataErrorDomain), 2,
                                                                               "The server answered with an HTTP error."));
        // A missing header counts as HTML. Searching for "html" accepts both "text/html;
        // charset=utf-8" and "application/xhtml+xml".
        const auto type = linkMetadataLower(response.value("Content-Type").value_or("text/html"));
        if (type.find("html") == std::string::npos)
            return fetch->finish(std::nullopt, outside::Error::withDescription(std::string(kLinkMetadataErrorDomain), 1,
                                                                               "The resource is not a web page."));
        // The response's URL is passed, not the requested one, so relative references resolve
        // against the address that answered.
        const auto page = parsePageMetadata(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()),
                                            response.url);
        linkMetadataFinishWithPage(fetch, page, response.url, imageSession, limits);
    });
    task->resume();
}

void LinkMetadataProvider::startFetchingMetadataForWebView(const std::shared_ptr<WebView>& webView, outside::dispatch::QueuePtr queue,
                                                           Completion completion) {
    auto fetch = std::make_shared<Fetch>();
    fetch->queue = queue ? std::move(queue) : outside::dispatch::Queue::global();
    fetch->completion = std::move(completion);
    auto imageSession = imageSession_;
    const auto limits = limits_;
    // The view is used on the main queue, and the captured shared pointer keeps it alive until
    // then. A null view is reported as an error through the completion.
    outside::dispatch::Queue::main()->async([fetch, webView, imageSession, limits] {
        const auto pageURL = webView ? outside::URL::parse(webView->url()) : std::nullopt;
        if (!pageURL || (pageURL->scheme() != "http" && pageURL->scheme() != "https"))
            return fetch->finish(std::nullopt, outside::Error::withDescription(std::string(kLinkMetadataErrorDomain), 1,
                                                                               "The web view shows no web page."));
        fetch->metadata.originalURL = pageURL->absoluteString();
        // Read in a world of our own, so the page's scripts cannot stand in for the document's
        // markup getters.
        webView->evaluateJavaScript(
            "document.documentElement ? document.documentElement.outerHTML : ''", std::nullopt, ContentWorld::defaultClientWorld(),
            [fetch, pageURL = *pageURL, imageSession, limits](outside::Result<outside::Value> markup) {
                if (!markup) return fetch->finish(std::nullopt, markup.error());
                const std::string* html = markup->asString();
                // No page session is involved on this route, so the page size limit has to be
                // applied by hand. A result that is not a string gives a null pointer and is
                // refused too.
                if (!html || html->size() > limits.maximumPageBytes)
                    return fetch->finish(std::nullopt, outside::Error::withDescription(std::string(kLinkMetadataErrorDomain), 1,
                                                                                       "The web view's document cannot be read."));
                // The markup is the document as it stands now, so tags added by the page's scripts
                // are read as well.
                linkMetadataFinishWithPage(fetch, parsePageMetadata(*html, pageURL), pageURL, imageSession, limits);
            });
    });
}

LinkMetadata LinkMetadataObject::metadata() const {
    std::lock_guard lock(mutex_);
    return metadata_;
}

bool LinkMetadataObject::isComplete() const {
    std::lock_guard lock(mutex_);
    return complete_;
}

void LinkMetadataObject::setTitle(std::optional<std::string> title) {
    std::lock_guard lock(mutex_);
    metadata_.title = std::move(title);
    // Makes the title outlast the fetch. This holds for an unset title too: passing none means the
    // finished metadata has none.
    keepsTitle_ = true;
}

void LinkMetadataObject::setIcon(std::optional<LinkMetadataImage> icon) {
    std::lock_guard lock(mutex_);
    metadata_.icon = std::move(icon);
    // Unlike the title, an unset icon does not block the fetched one, because finishIfReady() also
    // requires an icon to be present.
    keepsIcon_ = true;
}

void LinkMetadataObject::notifyWhenComplete(std::function<void(const LinkMetadata&)> handler) {
    std::unique_lock lock(mutex_);
    // Testing and storing happen under one lock; otherwise the object could complete in between
    // and the handler would never be called.
    if (!complete_) {
        handlers_.push_back(std::move(handler));
        return;
    }
    auto metadata = metadata_;
    lock.unlock();
    // Even when the metadata is already there, the handler is posted and not called in place, so
    // it sees the same order of events either way.
    outside::dispatch::Queue::main()->async([handler = std::move(handler), metadata] { handler(metadata); });
}

void LinkMetadataObject::complete(const std::optional<LinkMetadata>& fetched) {
    std::unique_lock lock(mutex_);
    // The first outcome counts, even while a hold keeps it waiting, and later ones are ignored.
    if (complete_ || pendingOutcome_) return;
    // This is an optional inside an optional: the outer one says that an outcome has arrived, and
    // an empty inner one says that the fetch failed.
    pendingOutcome_ = fetched;
    finishIfReady(lock);
}

// Delays completion until the returned function is called. That function must be called, as merely
// destroying it does not give the hold back. It also keeps the object alive, which requires the
// object to be owned by a shared pointer.
std::function<void()> LinkMetadataObject::holdCompletion() {
    {
        std::lock_guard lock(mutex_);
        ++holds_;
    }
    auto released = std::make_shared<std::atomic<bool>>(false);
    return [self = shared_from_this(), released] {
        // Copies of the function share this flag, so calling it twice, or calling two copies,
        // lowers the count by one only.
        if (released->exchange(true)) return;
        std::unique_lock lock(self->mutex_);
        --self->holds_;
        self->finishIfReady(lock);
    };
}

// Must be called with the lock held. It returns with the lock released if it completed the object,
// so callers must not touch guarded state afterwards.
void LinkMetadataObject::finishIfReady(std::unique_lock<std::mutex>& lock) {
    if (complete_ || holds_ > 0 || !pendingOutcome_) return;
    // After a failed fetch the metadata stays as it was, with the address asked for and whatever
    // was set meanwhile, and the object still completes.
    if (const auto& fetched = *pendingOutcome_) {
        auto merged = *fetched;
        if (keepsTitle_) merged.title = metadata_.title;
        if (keepsIcon_ && metadata_.icon) merged.icon = metadata_.icon;
        if (!merged.originalURL) merged.originalURL = metadata_.originalURL;
        if (!merged.url) merged.url = metadata_.url;
        metadata_ = std::move(merged);
    }
    pendingOutcome_.reset();
    complete_ = true;
    std::vector<std::function<void(const LinkMetadata&)>> handlers;
    // Taking the list out under the lock ensures that each stored handler is called once.
    handlers.swap(handlers_);
    // The handlers get this snapshot, so a title set before they run does not change what they
    // receive.
    auto metadata = metadata_;
    lock.unlock();
    for (auto& handler : handlers)
        outside::dispatch::Queue::main()->async([handler = std::move(handler), metadata] { handler(metadata); });
}

namespace {

std::shared_ptr<LinkMetadataObject> linkMetadataObjectAskedFor(const std::string& url) {
    LinkMetadata initial;
    // Until the fetch ends the object can already show the address that was asked for.
    initial.originalURL = url;
    initial.url = url;
    return std::make_shared<LinkMetadataObject>(std::move(initial));
}

LinkMetadataProvider::Completion linkMetadataObjectCompletion(std::shared_ptr<LinkMetadataObject> object,
                                                              LinkMetadataProvider::Completion completion) {
    return [object, completion](std::optional<LinkMetadata> metadata, std::optional<outside::Error> error) {
        // The object is completed before the caller's completion runs, so that completion finds
        // the fetched values in it unless a hold is open. The metadata is moved only afterwards.
        object->complete(metadata);
        if (completion) completion(std::move(metadata), std::move(error));
    };
}

}  // namespace

std::shared_ptr<LinkMetadataObject> LinkMetadataProvider::startFetchingMetadataObjectForURL(const outside::URL& url, Completion completion) {
    auto object = linkMetadataObjectAskedFor(url.absoluteString());
    startFetchingMetadataForURL(url, outside::dispatch::Queue::main(), linkMetadataObjectCompletion(object, std::move(completion)));
    return object;
}

std::shared_ptr<LinkMetadataObject> LinkMetadataProvider::startFetchingMetadataObjectForWebView(const std::shared_ptr<WebView>& webView,
                                                                                               Completion completion) {
    // A null view gives an empty address here. The fetch then reports its error and the object
    // completes with that address.
    auto object = linkMetadataObjectAskedFor(webView ? webView->url() : std::string());
    startFetchingMetadataForWebView(webView, outside::dispatch::Queue::main(), linkMetadataObjectCompletion(object, std::move(completion)));
    return object;
}

}  // namespace outside::webengine
