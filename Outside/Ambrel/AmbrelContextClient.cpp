/*
 * Counts the words of a page and turns them into a ranked list of topics. executeRequest does the
 * part that needs the mutex on the caller's thread: it records the request and copies the failure
 * set at that moment. The ranking and the reply then run in a block on the serial queue, which
 * uses only its own captures, so answers come in the order the requests were queued.
 */
#include "Outside/Ambrel/AmbrelContextClient.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace outside::ambrel {

namespace {

// The page's lower-case words and how often each occurs.
std::map<std::string, int> wordCounts(const ContextRequest& request) {
    // Every character that is not a letter or digit ends a word, so "Harbor-side, harbor" counts
    // harbor twice and side once.
    std::map<std::string, int> counts;
    auto add = [&](const std::string& text) {
        std::string word;
        // The added space ends the last word, which would otherwise never reach the map.
        for (char c : text + " ") {
            if (std::isalnum(static_cast<unsigned char>(c))) {
                word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            } else if (!word.empty()) {
                ++counts[word];
                word.clear();
            }
        }
    };
    for (const auto* field : {&request.title, &request.contentDescription, &request.contentKeywords})
        if (*field) add(**field);
    add(request.text);
    return counts;
}

}  // namespace

std::size_t ContextResultHash::operator()(const ContextResult& result) const {
    // A missing identifier hashes like an empty one although operator== tells them apart. That
    // costs only a collision: equal results still hash equally.
    return std::hash<std::string>{}(result.topicIdentifier.value_or("")) * 31 + std::hash<std::string>{}(result.title);
}

std::vector<ContextClient::Topic> ContextClient::deviceTopics() {
    return {
        {"Q1001", "Boats", {"boat", "boats", "sailing", "harbor", "harbour", "yacht", "tides"}},
        {"Q1002", "Gardening", {"garden", "gardening", "seeds", "plants", "compost"}},
        {"Q1003", "Weather", {"weather", "rain", "forecast", "storm", "snow"}},
        {"Q1004", "Cooking", {"recipe", "recipes", "cooking", "baking", "bread"}},
        {"Q1005", "Hiking", {"hiking", "hike", "trail", "trails"}},
        {"Q1006", "Music", {"music", "concert", "album", "songs"}},
        {"Q1007", "Football", {"football", "match", "league", "goal"}},
        {"Q1008", "Astronomy", {"astronomy", "telescope", "planets", "stars"}},
        {"Q1009", "Cycling", {"cycling", "bicycle", "bike", "bikes"}},
        {"Q1010", "Photography", {"photography", "camera", "lens", "photos"}},
    };
}

ContextClient::ContextClient(std::vector<Topic> topics)
    : topics_(std::make_shared<const std::vector<Topic>>(std::move(topics))), queue_(outside::dispatch::Queue::makeSerial("com.zantic.Ambrel.service")) {}

void ContextClient::executeRequest(ContextRequest request, std::function<void(std::shared_ptr<const ContextResponse>)> reply) {
    std::optional<outside::Error> failure;
    {
        std::lock_guard lock(mutex_);
        // A copy, because the request itself is moved into the block below.
        executed_.push_back(request);
        // Taken now, so a setFailure after this call leaves a request that is already queued
        // unchanged.
        failure = failure_;
    }
    // The block shares ownership of the table instead of capturing this, so the Topic pointers in
    // ranked stay valid even if the client is gone.
    queue_->async([topics = topics_, request = std::move(request), failure = std::move(failure), reply = std::move(reply)] {
        auto response = std::make_shared<ContextResponse>();
        if (failure) {
            response->error = failure;
        } else {
            const auto counts = wordCounts(request);
            std::vector<std::pair<int, const Topic*>> ranked;
            for (const Topic& topic : *topics) {
                int occurrences = 0;
                // Each keyword adds its own count: "Boats and a boat in the harbor" gives Boats 3.
                for (const std::string& keyword : topic.keywords)
                    if (auto found = counts.find(keyword); found != counts.end()) occurrences += found->second;
                if (occurrences > 0) ranked.emplace_back(occurrences, &topic);
            }
            std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
                // Identifiers compare as strings, which settles equal counts the same way on every
                // run.
                return a.first != b.first ? a.first > b.first : a.second->identifier < b.second->identifier;
            });
            for (const auto& [occurrences, topic] : ranked) response->results.push_back({topic->identifier, topic->title});
        }
        // A page that matches nothing gets empty results and no error; an empty reply function is
        // skipped.
        if (reply) reply(std::move(response));
    });
}

std::vector<ContextRequest> ContextClient::executedRequests() const {
    std::lock_guard lock(mutex_);
    return executed_;
}

void ContextClient::setFailure(std::optional<outside::Error> error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
}

}  // namespace outside::ambrel
