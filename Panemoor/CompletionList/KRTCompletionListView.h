// The view of the completion list: the model's displayed sections as one list of rows, one
// cell per item. It reports the chosen row and the height of the list's scrollable content, as
// the renderer lays it out (wrapped titles and grown rows included), to the model's delegate and
// hands rows the user deletes to the model. A row never stays selected: the
// choice is reported, then cleared, so choosing the same row again reports it again.
// Made only by the model.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"
#include "Panemoor/CompletionList/KRTCompletionList.h"

struct KRTCompletionListView {
    // Held weakly: the model keeps its view.
    std::weak_ptr<KRTCompletionList> completionList;

    outside::ui::Element body(outside::ui::Context& cx) const;
    bool operator==(const KRTCompletionListView& other) const { return completionList.lock() == other.completionList.lock(); }

private:
    // Made by the model only, on the first read of its view.
    friend class KRTCompletionList;
    explicit KRTCompletionListView(std::weak_ptr<KRTCompletionList> completionList) : completionList(std::move(completionList)) {}
};
