// The page element classifier: labels the lines of a page's extracted element text (one element
// per line, see KRTPasswordChangeClassifierTokenizer.h) with what the element is, so that the
// automatic password change can tell its agent what to fill and what to click, and can check the
// agent's claims. Hashed word and character n-grams of an element's own text and of what precedes
// it, weighted by a stored IDF table, a one-hot element type and a few attribute flags go into a
// compiled model (Outside/MLModel) whose answer is a label and its probability.
//
// Three resources of the Panemoor bundle make it: the pipeline configuration
// (KRTAutomaticPasswordChangeClassifierPipeline.json), the compiled model
// (KRTAutomaticPasswordChangeElementClassifier.mlmodelc) and the IDF table
// (KRTAutomaticPasswordChangeClassifierIDF.bin: N little-endian half floats, the buckets of
// line_word, line_char, ctx_word and ctx_wide one after another). Their formats and how they are
// trained: DESIGN.md beside this file.
//
// A classifier never changes once loaded; every member may be called from any thread at the same
// time. Classification never fails: what cannot be classified is simply left without a label.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Result.h"
#include "Outside/MLModel/MLModel.h"
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierLabel.h"
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierPipeline.h"
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierPrediction.h"

struct KRTPasswordChangeClassifierLineFeatures;
namespace KRTPasswordChangeClassifierTokenizer {
class Pattern;
}

inline constexpr std::string_view KRTPasswordChangeClassifierLoadErrorDomain = "KRTPasswordChangeClassifier.LoadError";

class KRTPasswordChangeClassifier : public std::enable_shared_from_this<KRTPasswordChangeClassifier> {
public:
    using Prediction = KRTPasswordChangeClassifierPrediction;

    // The codes of KRTPasswordChangeClassifierLoadErrorDomain.
    enum class LoadError : std::int64_t {
        // A resource is not in the bundle; its file name (with extension) is in the details
        // under kResourceNameKey.
        missingResource = 1,
        // The IDF table is shorter than the bucket counts require.
        invalidIDF = 2,
        // The bucket counts are empty or lack a hashed block.
        invalidPipeline = 3,
    };
    static constexpr std::string_view kResourceNameKey = "resourceName";

    static constexpr std::string_view kPipelineResourceName = "KRTAutomaticPasswordChangeClassifierPipeline";
    static constexpr std::string_view kModelResourceName = "KRTAutomaticPasswordChangeElementClassifier";
    static constexpr std::string_view kIDFResourceName = "KRTAutomaticPasswordChangeClassifierIDF";

    // Builds the classifier from the three resources of `bundle`. Fails with a LoadError, the
    // file-reading error, the JSON decoding error or the model runtime's load error, as they came.
    static outside::Result<std::shared_ptr<const KRTPasswordChangeClassifier>> load(const outside::Bundle& bundle);

    // The process-wide classifier, made from the Panemoor bundle on the first call (once, even
    // when several threads ask at the same time); null, for the rest of the process, when that
    // failed (logged once).
    static std::shared_ptr<const KRTPasswordChangeClassifier> shared();

    // The node markers of page text, compiled once: at a word boundary, "uid=" and the node
    // identifier, a run of word characters or hyphens, as the first capture.
    static const KRTPasswordChangeClassifierTokenizer::Pattern& nodeIdentifierCapturePattern();

    const outside::mlmodel::Model& model() const { return *model_; }
    const KRTPasswordChangeClassifierPipeline& pipeline() const { return pipeline_; }
    const std::vector<float>& lineWordIDF() const { return lineWordIDF_; }
    const std::vector<float>& lineCharIDF() const { return lineCharIDF_; }
    const std::vector<float>& ctxWordIDF() const { return ctxWordIDF_; }
    const std::vector<float>& ctxWideIDF() const { return ctxWideIDF_; }
    const std::map<std::string, int, std::less<>>& elementTypeIndex() const { return elementTypeIndex_; }

    // ---- One element text ---------------------------------------------------------------

    // The element text split at every newline character (line feed, carriage return, vertical
    // tab, form feed, next line, line and paragraph separators); "\r\n" leaves an empty line.
    static std::vector<std::string> lines(std::string_view elementText);
    // Each node identifier with the position of the first line it occurs on, in order of first
    // occurrence.
    static std::vector<std::pair<std::string, int>> nodeLines(const std::vector<std::string>& lines);

    // ---- Synchronous entries (on the caller's thread) -------------------------------------

    // The label of the element with the node identifier, whatever its probability; nothing when
    // the identifier does not occur or its line gets no prediction.
    std::optional<KRTPasswordChangeClassifierLabel> classification(std::string_view nodeID, std::string_view elementText) const;
    // The elements that are click targets of the hint at or above their best-F1 threshold, most
    // probable first (equal probabilities in element text order). Without a hint there is no
    // phase whose click labels could be read, so there are none.
    std::vector<Prediction::Node> clickNodes(std::string_view elementText, std::optional<KRTPasswordChangeClassifierHint> hint,
                                             const std::set<std::string>& excludingNodeIDs) const;

    // ---- Asynchronous classification ----------------------------------------------------

    // Answers on the main queue whether a node must be dropped; may answer from any queue,
    // exactly once.
    using ShouldSkipNode = std::function<void(const Prediction::Node& node, std::function<void(bool skip)> answer)>;
    using ClassifyCompletion = std::function<void(std::optional<Prediction>)>;
    // Classifies every element of the page for the hint on the shared concurrent queue and calls
    // `completion` on the main queue, exactly once, with the prediction or nothing (no usable
    // action on the page). With `shouldSkipNode`, the AutoFill, click and decline groups are
    // filtered at the same time, each asking about its own nodes one at a time: at most three
    // questions of one call are open at once. The classifier stays alive until the answer.
    // The hint may be absent: the label tables are read for a phase and a prediction carries the
    // phase it was made for, so without one no prediction can be made and the answer is nothing
    // (on the main queue, as always).
    void classifyElementText(std::string elementText, std::optional<KRTPasswordChangeClassifierHint> hint, std::set<std::string> excludingNodeIDs,
                             ShouldSkipNode shouldSkipNode, ClassifyCompletion completion) const;
    // Asked on the main queue whether a predicted node still stands for an element of the page
    // (the caller makes it of the page's extraction and its web view); may answer from any
    // queue, exactly once.
    using NodeResolver = std::function<void(const Prediction::Node& node, std::function<void(bool found)> answer)>;
    // As above; with `resolveNode`, a node it cannot find is dropped like one `shouldSkipNode`
    // skips. The resolver is asked only about the nodes the skip filter keeps.
    void classifyElementText(std::string elementText, std::optional<KRTPasswordChangeClassifierHint> hint, std::set<std::string> excludingNodeIDs,
                             ShouldSkipNode shouldSkipNode, NodeResolver resolveNode, ClassifyCompletion completion) const;

    // ---- One line ------------------------------------------------------------------------

    // The smallest and largest n-gram length of a hashed block (1 when it has none).
    int ngramMinimum(std::string_view block) const;
    int ngramMaximum(std::string_view block) const;
    // The dense model input of one line, shape [1, featureDim].
    outside::mlmodel::MultiArray modelInput(const KRTPasswordChangeClassifierLineFeatures& features) const;
    // The label and probability of the line at `lineIndex` (which must lie within `lines`), or
    // nothing when the line is not classified or the model gives no usable answer.
    std::optional<std::pair<KRTPasswordChangeClassifierLabel, double>> predictLabel(int lineIndex, const std::vector<std::string>& lines) const;

    KRTPasswordChangeClassifier(std::shared_ptr<const outside::mlmodel::Model> model, KRTPasswordChangeClassifierPipeline pipeline,
                                std::vector<float> idf);

private:
    std::shared_ptr<const outside::mlmodel::Model> model_;
    KRTPasswordChangeClassifierPipeline pipeline_;
    // Each holds exactly as many values as its block has buckets.
    std::vector<float> lineWordIDF_;
    std::vector<float> lineCharIDF_;
    std::vector<float> ctxWordIDF_;
    std::vector<float> ctxWideIDF_;
    std::map<std::string, int, std::less<>> elementTypeIndex_;
};

// The label of the element on the line at `lineIndex` of a page text split into lines; none when
// the classifier gives that line none.
std::optional<KRTPasswordChangeClassifierLabel> classifierLabel(int lineIndex, const std::vector<std::string>& lines,
                                                                const KRTPasswordChangeClassifier& classifier);
// The label of the element on the first line of `pageText` that carries the node's marker; none
// when no line carries it.
std::optional<KRTPasswordChangeClassifierLabel> classifierLabel(std::string_view node, std::string_view pageText,
                                                                const KRTPasswordChangeClassifier& classifier);

