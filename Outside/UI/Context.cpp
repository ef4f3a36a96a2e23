#include "Outside/UI/Context.h"

#include <cstring>

#include "Outside/UI/ViewGraph.h"

namespace outside::ui {

std::shared_ptr<detail::StateBoxBase> Context::stateSlot(
    const char* name, std::type_index type, const std::function<std::shared_ptr<detail::StateBoxBase>()>& make) {
    for (auto& [key, box] : node_.states_)
        if (key == name) {
            if (box->type() == type) return box;
            box = make();  // the view now keeps another type under this name: start afresh
            box->invalidate = invalidator();
            return box;
        }
    auto box = make();
    box->invalidate = invalidator();
    node_.states_.emplace_back(name, box);
    return box;
}

void Context::recordEnvironmentRead(const char* name) {
    for (const char* n : node_.environmentReads_)
        if (n == name || std::strcmp(n, name) == 0) return;
    node_.environmentReads_.push_back(name);
}

const void* Context::focusedRaw(const char* key) { return graph_.focusedValue(key, &node_); }

ContextReader Context::reader() { return ContextReader(node_.self_, &graph_); }

// A node outlives its graph only as a dead node, so the graph is valid while the node is alive.
const EnvironmentValues* ContextReader::environmentValues() const {
    auto node = node_.lock();
    return node && node->isAlive() ? &node->env : nullptr;
}

const void* ContextReader::focusedRaw(const char* key) const {
    auto node = node_.lock();
    return node && node->isAlive() ? graph_->focusedValue(key, nullptr) : nullptr;
}

std::function<void()> Context::invalidator() {
    std::weak_ptr<Node> weak = node_.self_;
    ViewGraph* graph = &graph_;
    return [weak, graph] {
        // A node outlives its graph only as a dead node, so the graph is valid while alive.
        if (auto n = weak.lock(); n && n->alive_) graph->markDirty(*n);
    };
}

void Context::keep(const void* key, std::shared_ptr<void> token) {
    for (auto& [k, value] : node_.kept_)
        if (k == key) {
            value = std::move(token);
            return;
        }
    node_.kept_.emplace_back(key, std::move(token));
}

bool Context::isKept(const void* key) const {
    for (const auto& kept : node_.kept_)
        if (kept.first == key) return true;
    return false;
}

std::shared_ptr<void> Context::kept(const void* key) const {
    for (const auto& kept : node_.kept_)
        if (kept.first == key) return kept.second;
    return nullptr;
}

}  // namespace outside::ui
