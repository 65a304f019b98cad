// A slot file's load and save over shapes that any player can share: many menus of one name,
// tens of thousands of unique names, menus and macros whose names share one standard string hash, the largest file of plain bindings, macro steps far from their
// macro, the longest key lists and lines the save must cut. A load reads the three sections and
// counts their lines; a save reads the old file again (to keep it when damaged) and writes the live
// state. Every file here stays under the slot-file size limit, and each should take about as long
// per byte as the file of plain bindings.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "mapping/profile/macro_section.h"
#include "mapping/profile/profile_file.h"
#include "mapping/profile/slot_files.h"
#include "mapping/profile/slot_lines.h"
#include "mapping/profile/slot_text_codec.h"
#include "tests/mapping/colliding_names.h"
#include "tests/mapping/memory_slot_files.h"

namespace {

std::string number(int64_t v) { return format_int(v); }

// A menu line as a shared file may hold it: the required values, a key and a label.
std::string short_menu_line(const std::string& name) {
    return "menu " + name + " 2 1 1 1 500000 500000 30000 1 8 0 600000 600000 500 81 Q\n";
}

std::string menus_of_one_name(int count) {
    std::string text = "ZDMAP16\n";
    for (int i = 0; i < count; ++i) text += short_menu_line("m");
    return text;
}

// Menus as the writer writes them, each under a name of its own.
std::string menus_of_unique_names(int count) {
    PcMappingProfile profile;
    for (int i = 0; i < count; ++i) {
        PcMenu m;
        m.name = "menu_" + number(i);
        m.keys = {81, 16};
        m.label = u"道具";
        profile.menus.push_back(std::move(m));
    }
    return write_profile_text(profile);
}

// Menus of distinct names that all share one value of the standard string hash.
std::string menus_of_colliding_names(int count) {
    const auto count_ = static_cast<std::size_t>(count);
    std::string text = "ZDMAP16\n";
    for (const auto& name : colliding_names::names(count_, colliding_names::units_for(count_)))
        text += short_menu_line(name);
    return text;
}

std::string plain_bindings(int count) {
    PcMappingProfile profile;
    for (int i = 0; i < count; ++i) {
        PcKeyBinding b;
        b.name = "key_" + number(i);
        b.primaryCode = 65 + i % 26;
        b.keys = {b.primaryCode};
        b.label = u"W";
        b.action = PcBindingAction::Tap;
        b.x = 100000 + i % 800000;
        b.y = 500000;
        profile.bindings.push_back(std::move(b));
    }
    return write_profile_text(profile);
}

// Every macro first, then the steps, all of them the first macro's: each step passes every other
// macro on its way to its own.
std::string steps_of_the_first_macro(int count) {
    std::string text = "ZDMAP16\n# ZDMACRO1\n";
    for (int i = 0; i < count; ++i) text += "macro macro_" + number(i) + " 1 0 0 0 1 500000 500000 30000 0 70 0041\n";
    for (int i = 0; i < count; ++i)
        text += "macrostep macro_0 " + number(i + 1) + " " + number(i + 1) + " 0 1 1 1 1 1 50 0 1 0 0 0 0\n";
    return text;
}

// Steps whose macro does not exist, after as many macros.
std::string steps_of_no_macro(int count) {
    std::string text = "ZDMAP16\n# ZDMACRO1\n";
    for (int i = 0; i < count; ++i) text += "macro macro_" + number(i) + " 1 0 0 0 1 500000 500000 30000 0 70 0041\n";
    for (int i = 0; i < count; ++i) text += "macrostep nobody 1 1 0 1 1 1 1 1 50 0 1 0 0 0 0\n";
    return text;
}

// Bindings whose key list fills the line with distinct codes.
std::string longest_key_lists(int count) {
    const std::string head = "binding key 1 65 1 3 500000 500000 0 1 30000 1 0 3200 1800 16 ";
    std::string keys;
    for (int code = 1; head.size() + keys.size() + 8 < kProfileLineBuffer - 3; ++code) {
        if (!keys.empty()) keys += ',';
        keys += number(code);
    }
    std::string text = "ZDMAP16\n";
    for (int i = 0; i < count; ++i) text += head + keys + " W\n";
    return text;
}

// Bindings whose key list fills the line with large distinct codes that all fall into one bucket of
// a hash set of integers (multiples of the bucket counts it passes through).
std::string longest_key_lists_of_one_bucket(int count) {
    const std::string head = "binding key 1 65 1 3 500000 500000 0 1 30000 1 0 3200 1800 16 ";
    constexpr int64_t kStride = int64_t{257} * 127 * 59;
    std::string keys;
    for (int64_t code = kStride; head.size() + keys.size() + 14 < kProfileLineBuffer - 3; code += kStride) {
        if (!keys.empty()) keys += ',';
        keys += number(code);
    }
    std::string text = "ZDMAP16\n";
    for (int i = 0; i < count; ++i) text += head + keys + " W\n";
    return text;
}

// Compass lines at the buffer's length whose labels the save writes longer than they were read:
// bytes that are no UTF-8 come back as U+FFFD, three bytes each, beside a label of escaped tabs,
// so the writer must cut both labels (of about equal length, cut together) until the line fits.
std::string compass_lines_the_save_cuts(int count) {
    std::string head = "compass c 240000 760000 100000 230000 15 15 1 2 0";
    for (int i = 0; i < 16; ++i) head += " 50";
    head += " 87 65 83 68 16";
    std::string tail = " - - -";
    for (int i = 0; i < 8; ++i) tail += " -1";
    const std::size_t room = kProfileLineBuffer - 1 - head.size() - tail.size() - 2;
    std::string escaped;
    while (escaped.size() + 3 <= room * 2 / 3) escaped += "%09";
    const std::string bad(room - escaped.size(), '\xFF');
    const std::string line = head + " " + escaped + " " + bad + tail + "\n";
    std::string text = "ZDMAP16\n";
    for (int i = 0; i < count; ++i) text += line;
    return text;
}

// Compass lines of only the values a line needs: the save writes each about five times as long.
std::string bare_compasses(int count) {
    std::string text = "ZDMAP16\n";
    for (int i = 0; i < count; ++i) text += "compass c 0 0 0 0 0 0 0 0 0\n";
    return text;
}

// The settings section's lines, each repeated: the last of each keyword wins.
std::string repeated_settings_lines(int count) {
    std::string text = "ZDMAP16\n# ZDSETTINGS2\n";
    std::string settings2 = "settings2";
    for (int i = 0; i < 36; ++i) settings2 += " 1";
    std::string splitweights = "splitweights 24";
    for (int i = 0; i < 24; ++i) splitweights += " 100";
    const std::string lines[] = {settings2, splitweights, "centeronly 1", "wifi 0031003200330034", "petpos 1 2"};
    for (int i = 0; i < count; ++i) text += lines[i % 5] + "\n";
    return text;
}

// Lines no reader takes whole, of every way a line is named: each is counted and the first found.
std::string damaged_lines(int count) {
    const std::string lines[] = {
        "bindnig k 1 2 3",
        "binding k 1 65 2 3 500000 500000 0 7 30000 1 0 3200 1800 16 71x,abc G",
        "menu m 2 1 1 1 500000 500000 30000 1 8 0 600000 600000 500 81",
        "macrostep nobody 1 1 0 1 1 1 1 1 50 0 1 0 0 0 0",
        "wifi 0031Z",
        "splitweights 5 1 2",
        std::string(kSettingsLineBuffer, 'x'),
    };
    std::string text = "ZDMAP16\n";
    for (int i = 0; i < count; ++i) text += lines[i % 7] + "\n";
    return text;
}

// Labels of tabs and percent signs, which the writer escapes three bytes for one.
std::string labels_of_escapes(int count) {
    std::string label = "%09";
    while (label.size() + 3 < 1900) label += (label.size() % 2 ? "%25" : "%09");
    std::string text = "ZDMAP16\n";
    for (int i = 0; i < count; ++i)
        text += "binding k" + number(i) + " 1 65 2 3 500000 500000 0 1 30000 1 0 3200 1800 16 65 " + label + "\n";
    return text;
}

// One macro of as many steps as the file holds.
std::string one_macro_of_many_steps(int count) {
    std::string text = "ZDMAP16\n# ZDMACRO1\nmacro m 1 0 0 0 1 500000 500000 30000 0 70 0041\n";
    for (int i = 0; i < count; ++i)
        text += "macrostep m " + number(i + 1) + " " + number(count - i) + " 0 1 1 1 1 1 50 0 1 0 0 0 0\n";
    return text;
}

// Many macros of one name, each with a step.
std::string macros_of_one_name(int count) {
    std::string text = "ZDMAP16\n# ZDMACRO1\n";
    for (int i = 0; i < count; ++i)
        text += "macro m 1 0 0 0 1 500000 500000 30000 0 70 0041\nmacrostep m 1 1 0 1 1 1 1 1 50 0 1 0 0 0 0\n";
    return text;
}

// Macros of distinct names that all share one value of the standard string hash, each with a step.
std::string macros_of_colliding_names(int count) {
    const auto count_ = static_cast<std::size_t>(count);
    std::string text = "ZDMAP16\n# ZDMACRO1\n";
    for (const auto& name : colliding_names::names(count_, colliding_names::units_for(count_)))
        text += "macro " + name + " 1 0 0 0 1 500000 500000 30000 0 70 0041\nmacrostep " + name +
                " 1 1 0 1 1 1 1 1 50 0 1 0 0 0 0\n";
    return text;
}

// A file written mostly by hand: a comment before every element line and between them comment
// lines of one character, up to about the size limit; the save writes every one of them again.
std::string comments_between_elements(int count) {
    std::string text = "ZDMAP16\n";
    const std::size_t commentsEach = (16000000 / static_cast<std::size_t>(count) - 80) / 2;
    for (int i = 0; i < count; ++i) {
        for (std::size_t c = 0; c < commentsEach; ++c) text += "#\n";
        text += "# " + number(i) + "\n" + short_menu_line("m_" + number(i));
    }
    return text;
}

// Nothing but comment lines of one character after the header, about as many as the limit allows.
std::string only_comments(int count) {
    std::string text = "ZDMAP16\n";
    text.reserve(static_cast<std::size_t>(count) * 2 + 8);
    for (int i = 0; i < count; ++i) text += "#\n";
    return text;
}

// Holds what a load makes live, so the save writes it back; everything else does nothing.
class LiveState final : public SlotFileHost {
public:
    PcMappingProfile profile;
    std::vector<PcMacro> macroList;
    SlotSettings slotSettings;

    PcMappingProfile active_profile() override { return profile; }
    std::vector<PcMacro> macros() override { return macroList; }
    void apply_pending_settings_edits() override {}
    SlotSettings settings() override { return slotSettings; }
    PetSnapshot pet_state() override { return {}; }
    void reset_controllers() override {}
    void set_profile(const PcMappingProfile& p) override { profile = p; }
    void set_macros(const std::vector<PcMacro>& m) override { macroList = m; }
    void set_mapper_enabled(bool) override {}
    void request_overlay_refresh() override {}
    void store_settings(const SlotSettings& s) override { slotSettings = s; }
    void set_pet_mode(int32_t) override {}
    void set_pet_position(int32_t, int32_t) override {}
    void set_pet_scale(float) override {}
    void set_stretch_to_fill(bool) override {}
    void set_audio_volume(int32_t) override {}
    void set_must_sync_active(bool) override {}
    void clear_roi_frame() override {}
    void refresh_settings_window() override {}
    void request_param_resend() override {}
    void refresh_toolbar(bool, bool, int32_t) override {}
    void set_status_text(const std::u16string&) override {}
    void mark_dirty() override {}
};

const std::u16string kDir = u"C:\\Games\\zandrel";

void report_size(benchmark::State& state, const std::string& text) {
    state.counters["file_kB"] = benchmark::Counter(static_cast<double>(text.size()) / 1000.0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Slot 1 loaded as at start: read whole, and made live when it holds no more elements than a
// load takes.
void BM_SlotLoad(benchmark::State& state, const std::function<std::string(int)>& shape) {
    MemorySlotFiles fs;
    const std::string text = shape(static_cast<int>(state.range(0)));
    fs.files[profile_slot_path(kDir, 1)] = text;
    for (auto _ : state) {
        LiveState live;
        SlotFiles slots(fs, live, kDir);
        benchmark::DoNotOptimize(slots.load_startup_slot());
    }
    report_size(state, text);
}

// What the readers make of a file saved over the file it came from: the old file read again, the
// new one written (and the old one kept when it had damaged lines). The state is read straight,
// not loaded: a load refuses a file of more elements than it takes, and a save still has to cope
// with any live state.
void BM_SlotSave(benchmark::State& state, const std::function<std::string(int)>& shape) {
    MemorySlotFiles fs;
    const std::string text = shape(static_cast<int>(state.range(0)));
    const std::u16string path = profile_slot_path(kDir, 1);
    fs.files[path] = text;
    LiveState live;
    read_profile_text(live.profile, text);
    live.macroList = read_macro_section_text(text);
    SlotFiles slots(fs, live, kDir);
    for (auto _ : state) {
        state.PauseTiming();
        fs.files[path] = text;
        state.ResumeTiming();
        benchmark::DoNotOptimize(slots.save_profile_slot(1));
    }
    report_size(state, text);
}

#define SLOT_SHAPE(shape, ...)                                                                              \
    BENCHMARK_CAPTURE(BM_SlotLoad, shape, shape)->Unit(benchmark::kMillisecond)->Iterations(1) __VA_ARGS__; \
    BENCHMARK_CAPTURE(BM_SlotSave, shape, shape)->Unit(benchmark::kMillisecond)->Iterations(1) __VA_ARGS__

SLOT_SHAPE(menus_of_one_name, ->Arg(1000)->Arg(2000)->Arg(4000)->Arg(100000));
SLOT_SHAPE(menus_of_unique_names, ->Arg(60000));
SLOT_SHAPE(menus_of_colliding_names, ->Arg(4000)->Arg(16000)->Arg(52000));
SLOT_SHAPE(plain_bindings, ->Arg(149245));
SLOT_SHAPE(steps_of_the_first_macro, ->Arg(10000)->Arg(20000)->Arg(120000));
SLOT_SHAPE(steps_of_no_macro, ->Arg(10000)->Arg(20000)->Arg(150000));
SLOT_SHAPE(longest_key_lists, ->Arg(4000)->Arg(7500));
SLOT_SHAPE(longest_key_lists_of_one_bucket, ->Arg(8000));
SLOT_SHAPE(compass_lines_the_save_cuts, ->Arg(1000)->Arg(7500));
SLOT_SHAPE(bare_compasses, ->Arg(10000)->Arg(100000)->Arg(570000));
SLOT_SHAPE(repeated_settings_lines, ->Arg(10000)->Arg(100000)->Arg(300000));
SLOT_SHAPE(damaged_lines, ->Arg(10000)->Arg(25000));
SLOT_SHAPE(labels_of_escapes, ->Arg(1000)->Arg(8000));
SLOT_SHAPE(one_macro_of_many_steps, ->Arg(10000)->Arg(100000)->Arg(230000));
SLOT_SHAPE(macros_of_one_name, ->Arg(10000)->Arg(100000)->Arg(150000));
SLOT_SHAPE(macros_of_colliding_names, ->Arg(4000)->Arg(16000)->Arg(28000));
SLOT_SHAPE(comments_between_elements, ->Arg(10000)->Arg(150000));
SLOT_SHAPE(only_comments, ->Arg(8388000));

}  // namespace

BENCHMARK_MAIN();
