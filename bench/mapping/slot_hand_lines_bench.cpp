// What a save adds to its work when the file it replaces holds lines written by hand: finding, for
// each run of comments and blank lines, the line of the new file it goes before. Every old file
// here is about as large as a slot file may be; a save adds this to what mapping_slot_bench times.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "mapping/profile/profile_file.h"
#include "mapping/profile/slot_file_system.h"
#include "mapping/profile/slot_hand_lines.h"
#include "mapping/profile/slot_text_codec.h"

namespace {

struct Save {
    std::string replaced;  // the file on the disk
    std::string composed;  // what the writers write of the live state
};

// A note before each line of composed after its header.
std::string with_a_note_before_each_line(const std::string& composed) {
    std::string out;
    std::size_t pos = 0;
    while (pos < composed.size()) {
        const std::size_t end = composed.find('\n', pos) + 1;
        if (pos != 0) out += "# a note of the player's\n";
        out.append(composed, pos, end - pos);
        pos = end;
    }
    return out;
}

// The live profile saved over its own file with a note before each line.
Save with_notes(const PcMappingProfile& profile) {
    Save save;
    save.composed = write_profile_text(profile);
    save.replaced = with_a_note_before_each_line(save.composed);
    return save;
}

Save notes_before_bindings(const std::string& namePrefix, int count) {
    PcKeyBinding key;
    key.keys = {65};
    key.label = std::u16string(1, u'W');
    PcMappingProfile profile;
    profile.bindings.assign(static_cast<std::size_t>(count), key);
    for (int i = 0; i < count; ++i) profile.bindings[static_cast<std::size_t>(i)].name = namePrefix + format_int(i);
    return with_notes(profile);
}

Save notes_before_distinct_bindings(int count) { return notes_before_bindings("key_", count); }

// Every element renamed since the file was written: each note finds its element by its place.
Save notes_before_renamed_bindings(int count) {
    Save save = notes_before_bindings("key_", count);
    const Save renamed = notes_before_bindings("renamed_", count);
    save.composed = renamed.composed;
    return save;
}

// Names of one long prefix: each lookup compares most of a line's bytes.
Save notes_before_bindings_of_one_long_prefix(int count) {
    return notes_before_bindings(std::string(1900, 'k'), count);
}

// Menus of one name: one key, the rank of each line counted.
Save notes_before_menus_of_one_name(int count) {
    PcMappingProfile profile;
    profile.menus.resize(static_cast<std::size_t>(count));
    for (PcMenu& m : profile.menus) m.name = "m";
    return with_notes(profile);
}

// An empty profile saved over a header, a first line and count more lines.
Save over_many_lines(const std::string& first, const std::string& line, int count) {
    Save save;
    save.composed = write_profile_text(PcMappingProfile{});
    save.replaced = "ZDMAP16\n" + first;
    for (int i = 0; i < count; ++i) save.replaced += line;
    return save;
}

// One note among the shortest lines a file can hold, none of them a line of the new file.
Save a_note_among_lines_of_one_byte(int count) { return over_many_lines("# a note\n", "x\n", count); }

// Nothing but comments of one character.
Save only_comments(int count) { return over_many_lines("", "#\n", count); }

void BM_KeepHandWrittenLines(benchmark::State& state, const std::function<Save(int)>& shape) {
    const Save save = shape(static_cast<int>(state.range(0)));
    if (save.replaced.size() > kMaxSlotFileBytes) state.SkipWithError("the old file is larger than a slot file");
    for (auto _ : state) benchmark::DoNotOptimize(keep_hand_written_lines(save.replaced, save.composed));
    state.counters["old_file_kB"] = benchmark::Counter(static_cast<double>(save.replaced.size()) / 1000.0);
}

#define HAND_LINES_SHAPE(shape, ...) \
    BENCHMARK_CAPTURE(BM_KeepHandWrittenLines, shape, shape)->Unit(benchmark::kMillisecond)->Iterations(1) __VA_ARGS__

HAND_LINES_SHAPE(notes_before_distinct_bindings, ->Arg(150000));
HAND_LINES_SHAPE(notes_before_renamed_bindings, ->Arg(150000));
HAND_LINES_SHAPE(notes_before_bindings_of_one_long_prefix, ->Arg(8000));
HAND_LINES_SHAPE(notes_before_menus_of_one_name, ->Arg(50000));
HAND_LINES_SHAPE(a_note_among_lines_of_one_byte, ->Arg(8000000));
HAND_LINES_SHAPE(only_comments, ->Arg(8000000));

}  // namespace

BENCHMARK_MAIN();
