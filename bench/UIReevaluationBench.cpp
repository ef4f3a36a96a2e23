// Re-evaluating a list of 10,000 rows after one row changes, beside its floor in the same run:
// one pass over the old and new rows comparing each row's identity and value, the least any
// re-evaluation that skips unchanged rows must do. Re-evaluation runs the list's body again but
// matches rows by identity and skips every row whose value is unchanged; a full rebuild of the
// list is measured too, and a change inside one row (its own state) evaluates that row alone.
#include <benchmark/benchmark.h>

#include "Outside/UI/Inspector.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/UI.h"
#include "Outside/UI/ViewGraph.h"

using namespace outside;
using namespace outside::ui;

namespace {

constexpr int kRows = 10'000;

struct Item {
    int id;
    std::string title;
    std::string subtitle;
    bool operator==(const Item&) const = default;
};

struct Model {
    Observable<std::vector<Item>> items;
};

struct Row {
    Item item;
    bool operator==(const Row&) const = default;
    Element body(Context& cx) const {
        auto hovering = cx.state<bool>("hovering", false);
        return HStack({
                          Image("key"),
                          VStack({Text(item.title).font(Font{Font::Style::headline}),
                                  Text(hovering.get() ? item.subtitle : std::string("••••"))
                                      .foregroundStyle(Color::secondary())}),
                          Spacer(),
                      })
            .onHover([hovering](bool inside) { hovering.set(inside); })
            .accessibilityIdentifier("row");
    }
};

struct ListView {
    std::shared_ptr<Model> model;
    Element body(Context& cx) const {
        const auto items = observe(cx, model->items);
        return List({ForEach(items, [](const Item& i) { return i.id; }, [](const Item& i) { return Element(Row{i}); })});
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

void FullRebuild(benchmark::State& state) {
    auto model = makeModel();
    std::size_t bodies = 0;
    for (auto _ : state) {
        ViewGraph graph(ListView{model});
        bodies = graph.update();
        benchmark::DoNotOptimize(graph.root());
    }
    state.counters["bodies"] = double(bodies);
}

void ReevaluateAfterOneRowChanges(benchmark::State& state) {
    auto model = makeModel();
    ViewGraph graph(ListView{model});
    graph.update();
    std::size_t bodies = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();  // copying the model's array is the model's cost, not the view layer's
        auto items = model->items.get();
        items[std::size_t(n % kRows)].title = "changed " + std::to_string(n);
        ++n;
        state.ResumeTiming();
        model->items.set(std::move(items));
        bodies = graph.update();
    }
    state.counters["bodies"] = double(bodies);
}

// The floor: the old and new rows compared once, identity then value, one row found changed.
void FloorIdentityComparePass(benchmark::State& state) {
    auto model = makeModel();
    auto before = model->items.get();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto after = before;
        after[std::size_t(n % kRows)].title = "changed " + std::to_string(n);
        ++n;
        state.ResumeTiming();
        std::size_t changed = 0;
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (after[i].id != before[i].id || !(after[i] == before[i])) ++changed;
        }
        if (changed != 1) state.SkipWithError("wrong rows changed");
        benchmark::DoNotOptimize(changed);
        state.PauseTiming();
        before = std::move(after);
        state.ResumeTiming();
    }
}

void ReevaluateAfterOneRowsOwnStateChanges(benchmark::State& state) {
    auto model = makeModel();
    Inspector ui(ListView{model});
    auto rows = ui.root().allByKind(Kind::hstack);
    std::size_t bodies = 0;
    bool inside = false;
    for (auto _ : state) {
        inside = !inside;
        const std::size_t before = ui.graph().bodyCount();
        rows[kRows / 2].hover(inside);
        bodies = ui.graph().bodyCount() - before;
    }
    state.counters["bodies"] = double(bodies);
}

}  // namespace

BENCHMARK(FullRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(ReevaluateAfterOneRowChanges)->Unit(benchmark::kMillisecond);
BENCHMARK(FloorIdentityComparePass)->Unit(benchmark::kMillisecond);
BENCHMARK(ReevaluateAfterOneRowsOwnStateChanges)->Unit(benchmark::kMicrosecond);
