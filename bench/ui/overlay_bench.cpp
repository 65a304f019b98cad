// A rebuild of the overlay happens whenever the mapping, the selection or the window size changes;
// a hit test on every left press in edit mode.
#include <benchmark/benchmark.h>

#include <vector>

#include "ui/overlay/mapping_overlay.h"
#include "ui/overlay/mapping_overlay_hit_test.h"

namespace {

PcMappingProfile busy_profile() {
    PcMappingProfile p;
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
        s.x1 = 100000 + i * 50000;
        s.y1 = 300000;
        s.x2 = s.x1 + 30000;
        s.y2 = 400000;
        m.steps.push_back(s);
    }
    return {m};
}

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

BENCHMARK_MAIN();
