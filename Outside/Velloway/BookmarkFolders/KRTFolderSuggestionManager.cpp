/*
 * Commits missing embeddings one at a time, each commit's callback starting the next, then
 * delivers all available embeddings together on the main queue.
 */
#include "Outside/Velloway/BookmarkFolders/KRTFolderSuggestionManager.h"

#include "Outside/Dispatch/Queue.h"

namespace {

// The shared vector stays alive across callbacks; absent contexts and those already embedded are
// skipped.
void commitFrom(std::shared_ptr<std::vector<std::shared_ptr<KRTPageContext>>> contexts, std::size_t index,
                std::function<void(std::vector<KRTEmbedding>)> completion) {
    while (index < contexts->size() && (!(*contexts)[index] || (*contexts)[index]->embedding())) ++index;
    if (index >= contexts->size()) {
        std::vector<KRTEmbedding> embeddings;
        for (const auto& context : *contexts)
            if (context)
                if (auto embedding = context->embedding()) embeddings.push_back(std::move(*embedding));
        // Even an empty list completes through the queue, never inside the call.
        outside::dispatch::Queue::main()->async([completion = std::move(completion), embeddings = std::move(embeddings)]() mutable { completion(std::move(embeddings)); });
        return;
    }
    (*contexts)[index]->commitEmbeddingWithCompletionHandler([contexts, index, completion = std::move(completion)](KRTCommitEmbeddingResult) mutable {
        // The commit result is ignored: a context still without an embedding is passed over, not
        // retried, and the final collection omits it.
        commitFrom(contexts, index + 1, std::move(completion));
    });
}

}  // namespace

void KRTCommitPageContextEmbeddings(std::vector<std::shared_ptr<KRTPageContext>> contexts, std::function<void(std::vector<KRTEmbedding>)> completion) {
    commitFrom(std::make_shared<std::vector<std::shared_ptr<KRTPageContext>>>(std::move(contexts)), 0, std::move(completion));
}
