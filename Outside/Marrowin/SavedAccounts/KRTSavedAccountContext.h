// The context in which saved accounts are used (for last-used dates). One default context;
// others are made by callers that keep separate usage, such as private browsing.
#pragma once

#include <memory>
#include <string>

class KRTSavedAccountContext {
public:
    explicit KRTSavedAccountContext(std::string name) : name_(std::move(name)) {}
    static std::shared_ptr<KRTSavedAccountContext> defaultContext();
    const std::string& name() const { return name_; }

private:
    std::string name_;
};
