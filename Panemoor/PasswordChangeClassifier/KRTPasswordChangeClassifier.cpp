/*
 * Turns a page's element text into nodes to fill, click or decline for one phase of a password
 * change. The text is split into lines, the first line carrying each uid is scored by a compiled
 * model, and thresholds plus per-hint label tables decide what stays. predictLabel is the shared
 * core: the synchronous entries call it on the caller's thread, classifyElementText calls it on
 * the global queue and reports on the main queue. Loading checks the pipeline, model and IDF table
 * against each other first, because the constructor and the building of the model input rely on
 * those checks.
 */
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifier.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "Outside/Base/CodingSupport.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierHashing.h"
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierLineFeatures.h"
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierTokenizer.h"

using Label = KRTPasswordChangeClassifierLabel;
using Hint = KRTPasswordChangeClassifierHint;
using Node = KRTPasswordChangeClassifierPrediction::Node;
using outside::dispatch::Queue;
namespace tokenizer = KRTPasswordChangeClassifierTokenizer;
namespace hashing = KRTPasswordChangeClassifierHashing;

namespace {

// The core library's channel of the browser's model-driven features.
const outside::log::Handle& intelligenceLog() { return KRTLog::intelligence(); }

// The order is part of the IDF table's layout: the constructor cuts the table in this sequence and
// pairs entry b with the b-th member vector, so both arrays must change together.
constexpr std::string_view kHashedBlocks[] = {"line_word", "line_char", "ctx_word", "ctx_wide"};
// Every prediction allocates a dense input of `feature_dim` floats: a dimension past this (far
// above any trained pipeline, 256 MiB of input) would exhaust memory on the first line classified,
// so it is refused at load instead.
constexpr std::int64_t kMaxFeatureDim = std::int64_t{1} << 26;

// The enumerator's number becomes the error code within the load error domain, so renumbering
// LoadError changes what callers see.
outside::Error loadError(KRTPasswordChangeClassifier::LoadError code, std::string description) {
    return outside::Error::withDescription(std::string(KRTPasswordChangeClassifierLoadErrorDomain), static_cast<std::int64_t>(code),
                                           std::move(description));
}

outside::Error missingResource(std::string_view name, std::string_view extension) {
    std::string file = std::string(name) + "." + std::string(extension);
    auto error = loadError(KRTPasswordChangeClassifier::LoadError::missingResource, "The resource " + file + " is missing");
    error.set(KRTPasswordChangeClassifier::kResourceNameKey, outside::Value(file));
    return error;
}

bool contains(std::vector<Label> labels, Label label) { return std::find(labels.begin(), labels.end(), label) != labels.end(); }

// clickNodes reads this table alone, while classifyElementText first passes nodes through
// relevantLabels. There a sendOneTimeCode node therefore reaches the click group only for
// enteringOneTimeCode, although it is also listed here for signingIn and changingPassword.
std::vector<Label> clickLabels(Hint hint) {
    switch (hint) {
    case Hint::signingIn:
    case Hint::enteringOneTimeCode:
    case Hint::changingPassword: return {Label::submitOrAdvance, Label::sendOneTimeCode};
    case Hint::navigatingToChangePassword:
    case Hint::finishedWithoutNewPassword: return {Label::passwordChangeNavigation};
    }
    // A hint outside the cases gets no labels, which leaves its groups empty; the two tables below
    // do the same.
    return {};
}

// The first cut in classifyElementText, so a group ends up with the intersection of this table and
// its own. For example, autoFillLabels lists currentPassword for enteringOneTimeCode, but it is
// absent here and such a node is dropped. Labels such as forgotPassword pass this cut and then
// land in no group. declineOrSkip is missing for changingPassword and finishedWithoutNewPassword,
// so those hints have no decline group.
std::vector<Label> relevantLabels(Hint hint) {
    switch (hint) {
    case Hint::signingIn:
        return {Label::currentPassword, Label::usernameOrEmail, Label::submitOrAdvance, Label::alternateAuth,
                Label::forgotPassword,  Label::emailResetLink,  Label::declineOrSkip};
    case Hint::enteringOneTimeCode:
        return {Label::submitOrAdvance, Label::oneTimeCode, Label::sendOneTimeCode, Label::alternateAuth, Label::declineOrSkip};
    case Hint::navigatingToChangePassword: return {Label::passwordChangeNavigation, Label::declineOrSkip};
    case Hint::changingPassword: return {Label::currentPassword, Label::newPassword, Label::submitOrAdvance};
    case Hint::finishedWithoutNewPassword: return {Label::newPassword, Label::passwordChangeNavigation};
    }
    return {};
}

// navigatingToChangePassword has nothing to fill, so its answer depends on the click and decline
// groups alone.
std::vector<Label> autoFillLabels(Hint hint) {
    switch (hint) {
    case Hint::signingIn: return {Label::currentPassword, Label::usernameOrEmail};
    case Hint::enteringOneTimeCode: return {Label::currentPassword, Label::oneTimeCode};
    case Hint::navigatingToChangePassword: return {};
    case Hint::changingPassword: return {Label::currentPassword, Label::newPassword, Label::oneTimeCode};
    case Hint::finishedWithoutNewPassword: return {Label::newPassword};
    }
    return {};
}

void sortByConfidence(std::vector<Node>& nodes) {
    std::stable_sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) { return a.confidence > b.confidence; });
}

std::vector<Node> ofLabels(const std::vector<Node>& nodes, std::vector<Label> labels) {
    std::vector<Node> out;
    for (const auto& node : nodes)
        if (contains(labels, node.classification)) out.push_back(node);
    return out;
}

// The three groups of a classification, before and after the caller's filter.
struct Groups {
    // The click group is sorted by confidence; autoFill and decline stay in page order.
    KRTPasswordChangeClassifierHint hint;
    std::vector<Node> autoFill;
    std::vector<Node> click;
    std::vector<Node> decline;

    // Decides whether the groups add up to something that can be acted on. It runs on the groups
    // as they stand, so after filtering the result can differ from what the unfiltered groups
    // would have given.
    std::optional<KRTPasswordChangeClassifierPrediction> answer() const {
        // Fields to fill without anything to click give no prediction, even when a decline node
        // exists.
        if (!autoFill.empty() && click.empty()) return std::nullopt;
        if (!autoFill.empty() || !click.empty()) return KRTPasswordChangeClassifierPrediction{hint, autoFill, click, decline};
        // With decline nodes alone, the first one also becomes the click target. The group is in
        // page order, so this is the topmost one, not the most probable.
        if (!decline.empty()) return KRTPasswordChangeClassifierPrediction{hint, {}, {decline.front()}, decline};
        return std::nullopt;
    }
};

// Filters the three groups through the caller's predicate, on the main queue: each group asks
// about its own nodes one at a time, the three at once; the answer goes out when all are done.
class GroupFilter : public std::enable_shared_from_this<GroupFilter> {
public:
    // The hint is copied over at once because the filtered groups start empty and the final
    // prediction must still carry its phase.
    GroupFilter(Groups groups, KRTPasswordChangeClassifier::ShouldSkipNode shouldSkip, KRTPasswordChangeClassifier::ClassifyCompletion completion)
        : unfiltered_(std::move(groups)), shouldSkip_(std::move(shouldSkip)), completion_(std::move(completion)) {
        filtered_.hint = unfiltered_.hint;
    }

    // Main queue.
    void start() {
        // Starts three independent chains. An empty group finishes inside its first ask, so with
        // three empty groups the completion runs before start returns.
        for (int group = 0; group < 3; ++group) ask(group, 0);
    }

private:
    // The numbers 0, 1 and 2 must mean the same group here and in kept, since a node read from one
    // is appended to the other under the same number.
    std::vector<Node>& source(int group) { return group == 0 ? unfiltered_.autoFill : group == 1 ? unfiltered_.click : unfiltered_.decline; }
    std::vector<Node>& kept(int group) { return group == 0 ? filtered_.autoFill : group == 1 ? filtered_.click : filtered_.decline; }

    // Handles one node and continues with the next one only after its answer, so a group has at
    // most one question open. An index at the end of the group marks it as finished.
    void ask(int group, std::size_t index) {
        if (index >= source(group).size()) {
            // Each chain reaches its end once, so the count hits 3 exactly once and the completion
            // is called a single time, by whichever group ends last.
            if (++finishedGroups_ == 3) completion_(filtered_.answer());
            return;
        }
        // Each question gets its own flag. It is atomic because answers may come from different
        // queues, and shared because the callback may be copied.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        // Capturing self keeps the filter alive while a question is open; nothing else holds it
        // once start has returned.
        shouldSkip_(source(group)[index], [self = shared_from_this(), group, index, answered](bool skip) {
            if (answered->exchange(true)) return;  // a second answer for one node is ignored
            // Returning to the main queue keeps the kept groups and the counter on one queue
            // without a lock. It also means that a predicate answering immediately does not nest
            // one ask inside another.
            Queue::main()->async([self, group, index, skip] {
                // Kept nodes are appended in source order, so the click group remains sorted and
                // the first decline node remains the topmost kept one.
                if (!skip) self->kept(group).push_back(self->source(group)[index]);
                self->ask(group, index + 1);
            });
        });
    }

    Groups unfiltered_;
    Groups filtered_;
    KRTPasswordChangeClassifier::ShouldSkipNode shouldSkip_;
    KRTPasswordChangeClassifier::ClassifyCompletion completion_;
    // Main queue only.
    int finishedGroups_ = 0;
};

}  // namespace

// Requires a bucket count for each of the four hashed blocks and an idf vector at least as long as
// their sum. load checks both; nothing is checked again here.
KRTPasswordChangeClassifier::KRTPasswordChangeClassifier(std::shared_ptr<const outside::mlmodel::Model> model,
                                                         KRTPasswordChangeClassifierPipeline pipeline, std::vector<float> idf)
    : model_(std::move(model)), pipeline_(std::move(pipeline)) {
    std::vector<float>* blocks[] = {&lineWordIDF_, &lineCharIDF_, &ctxWordIDF_, &ctxWideIDF_};
    std::size_t at = 0;
    // Cuts consecutive slices out of the table. With counts 4 and 3 for the first two blocks,
    // line_word takes values 0 to 3 and line_char 4 to 6.
    for (std::size_t b = 0; b < 4; ++b) {
        auto count = static_cast<std::size_t>(pipeline_.hashFeatureCounts.find(kHashedBlocks[b])->second);
        blocks[b]->assign(idf.begin() + static_cast<std::ptrdiff_t>(at), idf.begin() + static_cast<std::ptrdiff_t>(at + count));
        at += count;
    }
    // If a type is listed twice, its last position wins.
    for (std::size_t i = 0; i < pipeline_.elementTypes.size(); ++i) elementTypeIndex_.insert_or_assign(pipeline_.elementTypes[i], static_cast<int>(i));
}

// Reads the pipeline, the model and the IDF table in that order and returns at the first failure,
// so with several broken resources only the first is reported. The pipeline's values and the
// table's length are checked once everything has been read.
outside::Result<std::shared_ptr<const KRTPasswordChangeClassifier>> KRTPasswordChangeClassifier::load(const outside::Bundle& bundle) {
    auto pipelinePath = bundle.pathForResource(kPipelineResourceName, "json");
    if (!pipelinePath) return missingResource(kPipelineResourceName, "json");
    auto pipelineBytes = outside::readFile(*pipelinePath, std::numeric_limits<std::size_t>::max());
    if (!pipelineBytes) return pipelineBytes.error();
    auto pipeline = KRTPasswordChangeClassifierPipeline::decodeJSON(
        std::string_view(reinterpret_cast<const char*>(pipelineBytes->data()), pipelineBytes->size()));
    if (!pipeline) return pipeline.error();

    auto modelPath = bundle.pathForResource(kModelResourceName, "mlmodelc");
    if (!modelPath) return missingResource(kModelResourceName, "mlmodelc");
    auto model = outside::mlmodel::Model::load(*modelPath);
    if (!model) return model.error();

    auto idfPath = bundle.pathForResource(kIDFResourceName, "bin");
    if (!idfPath) return missingResource(kIDFResourceName, "bin");
    auto idfBytes = outside::readFile(*idfPath, std::numeric_limits<std::size_t>::max());
    if (!idfBytes) return idfBytes.error();

    // A dimension that could not come from training is refused here (see kMaxFeatureDim), so that
    // building a model input never has to guard against it. Offsets and n-gram lengths of any
    // size are taken: positions outside the input are dropped where they are added.
    if (pipeline->hashFeatureCounts.empty() || pipeline->featureDim < 0 || pipeline->featureDim > kMaxFeatureDim)
        return loadError(LoadError::invalidPipeline, "The pipeline has no bucket counts or a feature dimension out of range");
    // Counts too large for any file saturate, so the table is then too short whatever its size.
    std::size_t total = 0;
    for (auto block : kHashedBlocks) {
        // Zero and negative counts must be refused before the cast to an unsigned type below,
        // which would turn a negative count into a huge one.
        auto it = pipeline->hashFeatureCounts.find(block);
        if (it == pipeline->hashFeatureCounts.end() || it->second < 1)
            return loadError(LoadError::invalidPipeline, "The pipeline has no bucket count for " + std::string(block));
        const auto count = static_cast<std::uint64_t>(it->second);
        // The comparison subtracts instead of adding so that it cannot overflow itself. total
        // never exceeds half the range of size_t, which also keeps the product 2 * total below
        // from wrapping.
        total = count > std::numeric_limits<std::size_t>::max() / 2 - total ? std::numeric_limits<std::size_t>::max() / 2 : total + count;
    }
    // Bytes past the table the bucket counts need are ignored.
    if (idfBytes->size() < 2 * total) return loadError(LoadError::invalidIDF, "The IDF table is shorter than the bucket counts require");
    std::vector<float> idf(total);
    // Each value is two bytes, low byte first: the bytes 0x00 0x3C give 0x3C00, which is 1.0 as a
    // half float.
    for (std::size_t i = 0; i < total; ++i)
        idf[i] = static_cast<float>(outside::coding::halfToDouble(static_cast<std::uint16_t>((*idfBytes)[2 * i] | (*idfBytes)[2 * i + 1] << 8)));
    // The object must be owned by a shared_ptr, because classifyElementText calls shared_from_this
    // to keep it alive across queues.
    return std::shared_ptr<const KRTPasswordChangeClassifier>(std::make_shared<KRTPasswordChangeClassifier>(std::move(*model), std::move(*pipeline), std::move(idf)));
}

// The leading word boundary keeps longer words from matching: "uid=a1-b" captures "a1-b", while
// "guid=12" gives no match.
const tokenizer::Pattern& KRTPasswordChangeClassifier::nodeIdentifierCapturePattern() {
    static const tokenizer::Pattern pattern(R"(\buid=([\w-]+))");
    return pattern;
}

std::shared_ptr<const KRTPasswordChangeClassifier> KRTPasswordChangeClassifier::shared() {
    static const std::shared_ptr<const KRTPasswordChangeClassifier> classifier = []() -> std::shared_ptr<const KRTPasswordChangeClassifier> {
        auto bundle = outside::Bundle::named("Panemoor");
        // A missing bundle is turned into the same result type as a failed load, so one log line
        // and one null return cover both.
        auto loaded = bundle ? load(*bundle) : outside::Result<std::shared_ptr<const KRTPasswordChangeClassifier>>(bundle.error());
        if (loaded) return *loaded;
        intelligenceLog().error("⚠️ KRTPasswordChangeClassifier failed to load: {}", {outside::log::Pub(loaded.error().debugDescription())});
        return nullptr;
    }();
    return classifier;
}

// Scans UTF-8 bytes. A text with n separators gives n + 1 lines, and an empty text gives one empty
// line. Empty lines are kept because positions in this list serve as line indices everywhere else:
// "a\r\nb" puts "b" at index 2.
std::vector<std::string> KRTPasswordChangeClassifier::lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and
        // the comparisons with 0xC2 and 0xE2 would fail.
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') length = 1;
        else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) length = 2;  // next line
        else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
            length = 3;  // line and paragraph separators
        // Stepping a single byte is enough inside other characters, since UTF-8 continuation bytes
        // equal none of the values tested as a first byte.
        if (!length) {
            ++i;
            continue;
        }
        out.emplace_back(text.substr(start, i - start));
        i += length;
        start = i;
    }
    // The rest after the last separator is added even when empty, so text ending in a newline
    // yields a final empty line.
    out.emplace_back(text.substr(start));
    return out;
}

// One line may carry several identifiers, which then share its index. Records come out in page
// order, which the relabelling in classifyElementText depends on.
std::vector<std::pair<std::string, int>> KRTPasswordChangeClassifier::nodeLines(const std::vector<std::string>& lines) {
    std::vector<std::pair<std::string, int>> records;
    std::set<std::string, std::less<>> seen;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A plain substring search spares most lines without a marker the costlier pattern
        // matching.
        if (lines[i].find("uid=") == std::string::npos) continue;  // the pattern cannot match
        for (const auto& match : KRTPasswordChangeClassifier::nodeIdentifierCapturePattern().matches(lines[i])) {
            std::string uid(match.capture->in(lines[i]));
            // insert takes its own copy of uid, so moving the string into the record afterwards
            // leaves the set intact.
            if (seen.insert(uid).second) records.emplace_back(std::move(uid), static_cast<int>(i));
        }
    }
    return records;
}

std::optional<KRTPasswordChangeClassifierLabel> KRTPasswordChangeClassifier::classification(std::string_view nodeID, std::string_view elementText) const {
    auto all = lines(elementText);
    for (const auto& [uid, line] : nodeLines(all)) {
        // Identifiers are unique in the records, so the model runs for the one matching line at
        // most. No threshold is applied, unlike in clickNodes and classifyElementText.
        if (uid != nodeID) continue;
        auto prediction = predictLabel(line, all);
        if (!prediction) return std::nullopt;
        return prediction->first;
    }
    return std::nullopt;
}

std::optional<KRTPasswordChangeClassifierLabel> classifierLabel(int lineIndex, const std::vector<std::string>& lines,
                                                                const KRTPasswordChangeClassifier& classifier) {
    auto prediction = classifier.predictLabel(lineIndex, lines);
    return prediction ? std::optional(prediction->first) : std::nullopt;
}

std::optional<KRTPasswordChangeClassifierLabel> classifierLabel(std::string_view node, std::string_view pageText,
                                                                const KRTPasswordChangeClassifier& classifier) {
    return classifier.classification(node, pageText);
}

std::vector<Node> KRTPasswordChangeClassifier::clickNodes(std::string_view elementText, std::optional<KRTPasswordChangeClassifierHint> hint,
                                                          const std::set<std::string>& excludingNodeIDs) const {
    if (!hint) return {};
    auto all = lines(elementText);
    std::vector<Node> nodes;
    for (const auto& [uid, line] : nodeLines(all)) {
        // Excluded nodes are dropped before the prediction, which is the expensive step.
        if (excludingNodeIDs.contains(uid)) continue;
        auto prediction = predictLabel(line, all);
        if (!prediction || !contains(clickLabels(*hint), prediction->first)) continue;
        auto threshold = pipeline_.bestF1Thresholds.find(rawValue(prediction->first));
        // A label without a best-F1 threshold is dropped here, whereas classifyElementText keeps a
        // label that has no default threshold. A probability equal to the threshold passes: with
        // 0.6, a node at 0.6 stays and one at 0.59 goes.
        if (threshold == pipeline_.bestF1Thresholds.end() || prediction->second < threshold->second) continue;
        nodes.push_back(Node{uid, std::string(tokenizer::trimmingWhitespace(all[line])), prediction->first, prediction->second, line});
    }
    sortByConfidence(nodes);
    return nodes;
}

// Predicts, relabels, groups and prunes on the global queue, then moves to the main queue for the
// caller's filter and the completion. Must be called on an instance owned by a shared_ptr.
void KRTPasswordChangeClassifier::classifyElementText(std::string elementText, std::optional<KRTPasswordChangeClassifierHint> phase,
                                                      std::set<std::string> excludingNodeIDs, ShouldSkipNode shouldSkipNode,
                                                      ClassifyCompletion completion) const {
    // The completion is still posted rather than called directly, so callers see the same
    // asynchronous order on every path. The skip filter is not asked.
    if (!phase) {
        Queue::main()->async([completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    // self keeps the classifier alive while the work is queued. The lambda is mutable so that the
    // callbacks it captured can be moved onward.
    Queue::global()->async([self = shared_from_this(), elementText = std::move(elementText), hint = *phase, excludingNodeIDs = std::move(excludingNodeIDs),
                            shouldSkipNode = std::move(shouldSkipNode), completion = std::move(completion)]() mutable {
        auto all = lines(elementText);
        std::vector<Node> candidates;
        for (const auto& [uid, line] : nodeLines(all)) {
            if (excludingNodeIDs.contains(uid)) continue;
            auto prediction = self->predictLabel(line, all);
            if (!prediction || prediction->first == Label::other) continue;
            auto threshold = self->pipeline_.defaultThresholds.find(rawValue(prediction->first));
            // The threshold belongs to the label the model gave; the relabelling below does not
            // test the node again.
            if (threshold != self->pipeline_.defaultThresholds.end() && threshold->second > prediction->second) continue;
            candidates.push_back(Node{uid, std::string(tokenizer::trimmingWhitespace(all[line])), prediction->first, prediction->second, line});
        }

        bool seenNewPassword = false;
        for (auto& node : candidates) {
            if (hint == Hint::signingIn && node.classification == Label::newPassword) node.classification = Label::currentPassword;
            if (hint == Hint::changingPassword && node.classification == Label::passwordChangeNavigation && seenNewPassword)
                node.classification = Label::submitOrAdvance;
            if (node.classification == Label::newPassword) seenNewPassword = true;
        }
        // Must follow the relabelling: newPassword is not relevant to signingIn, so filtering
        // first would lose the fields that have just become currentPassword.
        auto kept = ofLabels(candidates, relevantLabels(hint));

        Groups groups{hint, ofLabels(kept, autoFillLabels(hint)), ofLabels(kept, clickLabels(hint)), ofLabels(kept, {Label::declineOrSkip})};
        // Only the click group is ranked; the other two keep page order, which the choice of the
        // first decline node relies on.
        sortByConfidence(groups.click);
        if (!groups.autoFill.empty()) {
            int topmost = groups.autoFill.front().lineIndex;
            for (const auto& node : groups.autoFill) topmost = std::min(topmost, node.lineIndex);
            std::erase_if(groups.click, [&](const Node& node) { return node.classification == Label::submitOrAdvance && node.lineIndex <= topmost; });
        }

        if (!shouldSkipNode) {
            Queue::main()->async([completion = std::move(completion), answer = groups.answer()] { completion(answer); });
            return;
        }
        // The filter is built here but started on the main queue, where its state must be used.
        // The posted block holds it until start has run, and open questions hold it after that.
        Queue::main()->async([filter = std::make_shared<GroupFilter>(std::move(groups), std::move(shouldSkipNode), std::move(completion))] {
            filter->start();
        });
    });
}

// Folds the resolver into the skip predicate and hands over to the overload above, so grouping and
// answering exist once. Without a resolver the predicate passes through unchanged, even when it is
// empty.
void KRTPasswordChangeClassifier::classifyElementText(std::string elementText, std::optional<KRTPasswordChangeClassifierHint> hint,
                                                      std::set<std::string> excludingNodeIDs, ShouldSkipNode shouldSkipNode,
                                                      NodeResolver resolveNode, ClassifyCompletion completion) const {
    if (resolveNode) {
        shouldSkipNode = [skip = std::move(shouldSkipNode), resolve = std::move(resolveNode)](const Node& node, std::function<void(bool)> answer) {
            // The node is captured by value because the question may be asked after the reference
            // passed in has expired. The result is inverted: found means do not skip.
            auto ask = [resolve, node, answer] { resolve(node, [answer](bool found) { answer(!found); }); };
            // Without a skip filter the resolver can be asked directly, since GroupFilter already
            // calls this predicate on the main queue.
            if (!skip) return ask();
            skip(node, [ask, answer](bool skipped) {
                if (skipped) return answer(true);
                // The skip filter may have answered on any queue, so the resolver's question is
                // posted to the main queue, where it is promised to be asked.
                Queue::main()->async(ask);
            });
        };
    }
    classifyElementText(std::move(elementText), hint, std::move(excludingNodeIDs), std::move(shouldSkipNode), std::move(completion));
}

namespace {

// A length beyond `int` makes no more n-grams than the largest `int` does.
int ngramLength(std::int64_t length) {
    return static_cast<int>(std::clamp<std::int64_t>(length, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

// A block's range is a list whose first entry is the minimum and whose last is the maximum: [3, 5]
// gives 3 and 5, and a single entry [2] gives 2 for both. A missing or empty list means single
// units.
int KRTPasswordChangeClassifier::ngramMinimum(std::string_view block) const {
    auto it = pipeline_.ngramRanges.find(block);
    return it == pipeline_.ngramRanges.end() || it->second.empty() ? 1 : ngramLength(it->second.front());
}

int KRTPasswordChangeClassifier::ngramMaximum(std::string_view block) const {
    auto it = pipeline_.ngramRanges.find(block);
    return it == pipeline_.ngramRanges.end() || it->second.empty() ? 1 : ngramLength(it->second.back());
}

// Dereferences the new array without a check, relying on load having limited featureDim to between
// 0 and kMaxFeatureDim.
outside::mlmodel::MultiArray KRTPasswordChangeClassifier::modelInput(const KRTPasswordChangeClassifierLineFeatures& features) const {
    // Each block's entries added straight into the input where they fall within it, in the
    // order of the blocks.
    auto input = *outside::mlmodel::MultiArray::zeros({1, pipeline_.featureDim});
    auto values = input.mutableValues();
    // Assigns one value, and drops it when the offset and index lead outside the input.
    auto set = [&](std::int64_t offset, std::int64_t index, float value) {
        if (auto position = hashing::inputPosition(offset, index, values.size())) values[*position] = value;
    };
    std::vector<std::int64_t> buckets;
    // Hashes a block's n-grams into bucket numbers, then adds them with the block's IDF weights at
    // its offset. The bucket list is shared between blocks to reuse its memory, so it must be
    // cleared each time.
    auto hashBlock = [&](std::string_view block, auto forEachNgram, const std::string& text, const std::vector<float>& idf) {
        auto count = pipeline_.hashFeatureCounts.find(block);
        auto offset = pipeline_.featureOffsets.find(block);
        // A block without a count or an offset contributes nothing and its part of the input stays
        // zero.
        if (count == pipeline_.hashFeatureCounts.end() || offset == pipeline_.featureOffsets.end()) return;
        buckets.clear();
        forEachNgram(text, ngramMinimum(block), ngramMaximum(block),
                     [&](std::string_view gram) { buckets.push_back(hashing::bucket(gram, count->second, pipeline_.hashSeed)); });
        hashing::addBlock(buckets, idf, offset->second, values);
    };
    // The word and character blocks both read the element's own text; the two context blocks read
    // the text around it. Each must be paired with its own IDF vector, whose length equals that
    // block's bucket count.
    hashBlock("line_word", hashing::forEachWordNgram, features.lineText, lineWordIDF_);
    hashBlock("line_char", hashing::forEachCharWordBoundaryNgram, features.lineText, lineCharIDF_);
    hashBlock("ctx_word", hashing::forEachWordNgram, features.contextText, ctxWordIDF_);
    if (!features.contextWideText.empty()) hashBlock("ctx_wide", hashing::forEachWordNgram, features.contextWideText, ctxWideIDF_);
    // One-hot encoding: the type listed third in elementTypes has index 2 and sets that slot to 1.
    // A type the pipeline does not list leaves the whole block zero.
    if (auto offset = pipeline_.featureOffsets.find("elem_enc"); offset != pipeline_.featureOffsets.end())
        if (auto index = elementTypeIndex_.find(features.elementType); index != elementTypeIndex_.end()) set(offset->second, index->second, 1.0f);
    // An attribute's slot is its position in features.attributes. Zeros need no write because the
    // input starts out zeroed.
    if (auto offset = pipeline_.featureOffsets.find("attrs"); offset != pipeline_.featureOffsets.end())
        for (std::size_t i = 0; i < features.attributes.size(); ++i)
            if (features.attributes[i] != 0) set(offset->second, static_cast<std::int64_t>(i), static_cast<float>(features.attributes[i]));
    return input;
}

std::optional<std::pair<KRTPasswordChangeClassifierLabel, double>> KRTPasswordChangeClassifier::predictLabel(int lineIndex,
                                                                                                           const std::vector<std::string>& lines) const {
    const auto& line = lines[static_cast<std::size_t>(lineIndex)];
    KRTPasswordChangeClassifierLineFeatures features(line, lineIndex, lines, pipeline_.attributeKeys);
    // Both exclusions come before the model input is built, so excluded lines cost neither the
    // dense array nor a model run.
    if (tokenizer::nonClassifiedElementTypes().contains(features.elementType)) return std::nullopt;
    if (tokenizer::nonClassifiedRolePattern().occursIn(line)) return std::nullopt;

    std::map<std::string, outside::mlmodel::FeatureValue, std::less<>> inputs;
    // The names "features", "classLabel" and "probabilities" must match the compiled model's own;
    // with an output name that differs, every line would go without a label.
    inputs.emplace("features", outside::mlmodel::FeatureValue::multiArray(modelInput(features)));
    auto provider = outside::mlmodel::FeatureProvider::withDictionary(std::move(inputs));
    if (!provider) return std::nullopt;
    auto output = model_->prediction(*provider);
    if (!output) return std::nullopt;
    const auto* labelValue = output->featureValue("classLabel");
    const auto* classLabel = labelValue ? labelValue->stringValue() : nullptr;
    if (!classLabel) return std::nullopt;
    const auto* probabilitiesValue = output->featureValue("probabilities");
    const auto* probabilities = probabilitiesValue ? probabilitiesValue->dictionaryValue() : nullptr;
    if (!probabilities) return std::nullopt;
    auto confidence = probabilities->find(*classLabel);
    // The probability is that of the label the model chose. Non-finite values are refused because
    // a NaN would slip through the threshold tests, whose comparisons would be false, and would
    // break the ordering that sortByConfidence needs.
    if (confidence == probabilities->end() || !std::isfinite(confidence->second)) return std::nullopt;
    auto label = KRTPasswordChangeClassifierLabelFromRawValue(*classLabel);
    // A label string the enumeration does not know is logged and treated as no prediction, so a
    // model with additional classes still works for the known ones.
    if (!label) {
        intelligenceLog().error("KRTPasswordChangeClassifier: unrecognized class label {}", {outside::log::Pub(*classLabel)});
        return std::nullopt;
    }
    return std::pair{*label, confidence->second};
}
