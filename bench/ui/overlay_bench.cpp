// A rebuild of the overlay happens whenever the mapping, the selection or the window size changes;
// a hit test on every left press in edit mode. A rebuild draws every element, so it is timed too
// for the most elements a slot load takes, of each kind.
#include <benchmark/benchmark.h>

#include <vector>

#include "mapping/profile/slot_files.h"

#include "ui/overlay/mapping_overlay.h"
#include "ui/overlay/mapping_overlay_hit_test.h"

namespace {

// The parts are laid out side by side: the bindings start at y 550000, under the lock's bottom
// edge at 450000, and the wheel's centre at x 400000 lies left of the lock. The compass keeps its
// default values.
PcMappingProfile busy_profile() {
    PcMappingProfile p;
    // Four columns by three rows: i = 11 falls in column 3, row 2, so x is 850000 and y is 790000.
    for (int i = 0; i < 12; ++i) {
        PcKeyBinding b;
        b.action = PcBindingAction::Tap;
        b.x = 550000 + (i % 4) * 100000;
        b.y = 550000 + (i / 4) * 120000;
        b.label = u"Key";
        p.bindings.push_back(b);
    }
    PcViewLock lock;
    lock.left = 500000;
    lock.right = 950000;
    lock.top = 100000;
    lock.bottom = 450000;
    lock.centreX = 720000;
    lock.centreY = 280000;
    p.locks.push_back(lock);
    p.compasses.push_back(PcCompass{});
    PcMenu wheel;
    wheel.centreX = 400000;
    wheel.centreY = 200000;
    p.menus.push_back(wheel);
    return p;
}

// One macro whose six steps alternate, odd ids as taps and even ids as swipes. firstStepId has to
// match the id of the first step pushed, which is 1.
std::vector<PcMacro> busy_macros() {
    PcMacro m;
    m.x = 150000;
    m.y = 150000;
    m.firstStepId = 1;
    for (int i = 1; i <= 6; ++i) {
        PcMacroStep s;
        s.id = i;
        s.order = i;
        s.kind = i % 2 ? PcMacroStepKind::Tap : PcMacroStepKind::Swipe;
        // Step 1 starts at x1 150000 and ends at x2 180000, step 6 runs from 400000 to 430000. The
        // taps get an end point as well.
        s.x1 = 100000 + i * 50000;
        s.y1 = 300000;
        s.x2 = s.x1 + 30000;
        s.y2 = 400000;
        m.steps.push_back(s);
    }
    return {m};
}

// The argument switches edit mode and nothing else: the selections and the open step panel are set
// for both runs, so their difference in time is what edit mode costs. o holds a pointer to macros,
// which must therefore outlive the loop.
void BM_RenderOverlay(benchmark::State& state) {
    const PcMappingProfile profile = busy_profile();
    const std::vector<PcMacro> macros = busy_macros();
    MappingOverlayOptions o;
    o.editMode = state.range(0) != 0;
    o.selectedBinding = 0;
    o.compassSelected = true;
    o.macros = &macros;
    o.selectedMacro = 0;
    o.selectedStep = 2;
    o.stepPanelOpen = true;
    MappingOverlayImage image;
    for (auto _ : state) {
        render_mapping_overlay(1280, 720, profile, o, image);
        benchmark::DoNotOptimize(image.pixels.data());
    }
}
BENCHMARK(BM_RenderOverlay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// count elements spread over the view on a grid, each placed by place(element, point).
template <typename Element, typename Place>
std::vector<Element> spread(std::size_t count, Place place) {
    std::vector<Element> out(count);
    // 45 columns, then the next row: i = 100 gives column 10, row 2, so the point is (250000,
    // 90000). The largest coordinate is 930000. After 2025 elements the rows start again at the
    // top and later elements lie exactly on earlier ones.
    for (std::size_t i = 0; i < count; ++i)
        place(out[i], PcPoint{static_cast<int32_t>(50000 + (i % 45) * 20000),
                              static_cast<int32_t>(50000 + (i / 45 % 45) * 20000)});
    return out;
}

// Each argument fills one kind of element up to kMaxSlotElements and leaves the other kinds empty,
// so the three times can be compared kind by kind. The label names the kind in the results.
void BM_RenderOverlayOfTheMostALoadTakes(benchmark::State& state) {
    PcMappingProfile profile;
    std::vector<PcMacro> macros;
    const std::size_t n = kMaxSlotElements;
    switch (state.range(0)) {
        case 0:
            profile.menus = spread<PcMenu>(n, [](PcMenu& m, PcPoint p) {
                m.centreX = p.x;
                m.centreY = p.y;
                m.label = u"道具";
            });
            state.SetLabel("wheel menus");
            break;
        case 1:
            profile.bindings = spread<PcKeyBinding>(n, [](PcKeyBinding& b, PcPoint p) {
                b.action = PcBindingAction::Tap;
                b.x = p.x;
                b.y = p.y;
                b.label = u"Key";
            });
            state.SetLabel("bindings");
            break;
        default: {
            // One macro of steps without a next id: each link is found by the run order.
            PcMacro m;
            int32_t id = 0;
            // One less than the limit, which leaves room for the macro itself in the count. id is
            // captured by reference and raised before use, so the steps are numbered from 1 with
            // order equal to id.
            m.steps = spread<PcMacroStep>(n - 1, [&id](PcMacroStep& s, PcPoint p) {
                s.id = s.order = ++id;
                s.x1 = p.x;
                s.y1 = p.y;
            });
            macros.push_back(m);
            state.SetLabel("steps of one macro");
        }
    }
    MappingOverlayOptions o;
    o.editMode = true;
    o.macros = &macros;
    MappingOverlayImage image;
    for (auto _ : state) {
        render_mapping_overlay(1280, 720, profile, o, image);
        benchmark::DoNotOptimize(image.pixels.data());
    }
}
BENCHMARK(BM_RenderOverlayOfTheMostALoadTakes)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The tested point (1279, 0) is the last pixel of the top row, away from the elements placed by
// the two builders. Edit mode and the selected macro are set so that the hit test has their parts
// to consider too.
void BM_HitTestMiss(benchmark::State& state) {
    const PcMappingProfile profile = busy_profile();
    const std::vector<PcMacro> macros = busy_macros();
    MappingOverlayOptions o;
    o.editMode = true;
    o.macros = &macros;
    o.selectedMacro = 0;
    for (auto _ : state) benchmark::DoNotOptimize(hit_test_mapping_overlay(1280, 720, profile, o, 1279, 0));
}
BENCHMARK(BM_HitTestMiss);

}  // namespace

// Stays outside the unnamed namespace because it defines main, which needs external linkage.
BENCHMARK_MAIN();
