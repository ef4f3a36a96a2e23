// The time from a model change to the frame the Qt renderer commits for a list of 10,000 rows
// (one row changed), beside the inspector's re-evaluation of the same change in the same run:
// the renderer's own share is the difference. The window is painted on the offscreen platform
// (render() brings the widgets in line, repaint() paints them at once). Beside them, a click
// that selects a row of the same list, to its painted frame.
#include <benchmark/benchmark.h>

#include <set>

#include <QApplication>
#include <QWidget>

#include "Outside/UI/Observe.h"
#include "Outside/UI/Qt/Window.h"
#include "Outside/UI/Qt/Renderer.h"
#include "Outside/UI/UI.h"
#include "Outside/UI/ViewGraph.h"

using namespace outside;
using namespace outside::ui;

namespace {

constexpr int kRows = 10'000;

struct Item {
    int id;
    std::string title;
    std::string user;
    bool operator==(const Item&) const = default;
};

struct Model {
    Observable<std::vector<Item>> items;
};

struct Row {
    Item item;
    bool operator==(const Row&) const = default;
    Element body(Context&) const {
        return HStack({Image("key.fill"), VStack({Text(item.title).font(Font{Font::Style::headline}), Text(item.user).foregroundStyle(Color::secondary())}),
                       Spacer()});
    }
};

struct ListView {
    std::shared_ptr<Model> model;
    Element body(Context& cx) const {
        auto selection = cx.state<std::optional<int>>("selection", std::optional<int>(3));
        const auto items = observe(cx, model->items);
        return List(selection.binding(), {ForEach(items, [](const Item& i) { return i.id; }, [](const Item& i) { return Element(Row{i}); })});
    }
};

// The same list with a selection kept in the model, which the rows follow one by one (the list
// binds it without observing it), as the password manager's accounts list does.
struct SelectingModel {
    Observable<std::vector<Item>> items;
    Observable<std::set<int>> selected;
};

struct SelectableRow {
    Item item;
    std::shared_ptr<MembershipWatch<std::set<int>>> selection;
    bool operator==(const SelectableRow&) const = default;
    Element body(Context& cx) const {
        selection->contains(cx, item.id);
        return Row{item}.body(cx);
    }
};

struct SelectingListView {
    std::shared_ptr<SelectingModel> model;
    Element body(Context& cx) const {
        auto watch = observeMembership(cx, model, &SelectingModel::selected);
        const auto items = observe(cx, model->items);
        return List(unobservedBinding(model, &SelectingModel::selected),
                    {ForEach(items, [](const Item& i) { return i.id; }, [&watch](const Item& i) { return Element(SelectableRow{i, watch}); })});
    }
};

std::shared_ptr<Model> makeModel() {
    auto model = std::make_shared<Model>();
    std::vector<Item> items;
    items.reserve(kRows);
    for (int i = 0; i < kRows; ++i) items.push_back({i, "item " + std::to_string(i), "user" + std::to_string(i)});
    model->items.set(std::move(items));
    return model;
}

QApplication& app() {
    static int argc = 1;
    static char name[] = "QtRendererFrameBench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

void changeOneRow(benchmark::State& state, Model& model, int& n) {
    state.PauseTiming();  // copying the model's array is the model's cost
    auto items = model.items.get();
    items[std::size_t((n * 7919) % kRows)].title = "changed " + std::to_string(n);
    ++n;
    state.ResumeTiming();
    model.items.set(std::move(items));
}

// The floor: the inspector's view graph re-evaluating the same change.
void InspectorReevaluation(benchmark::State& state) {
    auto model = makeModel();
    ViewGraph graph(ListView{model});
    graph.update();
    int n = 0;
    for (auto _ : state) {
        changeOneRow(state, *model, n);
        benchmark::DoNotOptimize(graph.update());
    }
}

// A shown window of the view, and each iteration's change brought to a painted frame.
template <class View, class Change>
void paintedFrames(benchmark::State& state, View view, Change change) {
    app();
    qt::Window window(std::move(view), "Bench");
    window.resize(1280, 800);
    window.show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    for (auto _ : state) {
        change();
        window.renderer().render();
        QApplication::sendPostedEvents();  // layout requests
        window.widget()->repaint();
    }
}

// The figure: the same change through the Qt renderer to a painted frame.
void RendererFrameCommitted(benchmark::State& state) {
    auto model = makeModel();
    int n = 0;
    paintedFrames(state, ListView{model}, [&] { changeOneRow(state, *model, n); });
}

// A click that selects another row of the 10,000, to a painted frame (the goal: 2 ms).
void RendererRowSelected(benchmark::State& state) {
    auto model = std::make_shared<SelectingModel>();
    model->items.set(makeModel()->items.get());
    int n = 0;
    paintedFrames(state, SelectingListView{model}, [&] { model->selected.set({(n++ * 7919) % kRows}); });
}

}  // namespace

BENCHMARK(InspectorReevaluation)->Unit(benchmark::kMillisecond);
BENCHMARK(RendererFrameCommitted)->Unit(benchmark::kMillisecond);
BENCHMARK(RendererRowSelected)->Unit(benchmark::kMillisecond);
