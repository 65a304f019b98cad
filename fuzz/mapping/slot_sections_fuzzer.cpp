// The slot file's readers take any bytes. What the macro and settings readers read is written in a
// form that reads back whole to the same text; of a whole slot file whose every line loads whole,
// the save loses nothing: text lost at a save implies that the load named its line; and the lines
// written by hand that every reader passes over are all written again, and nothing else with them,
// each still above its element when the elements are renamed.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mapping/profile/macro_section.h"
#include "mapping/profile/profile_file.h"
#include "mapping/profile/settings_section.h"
#include "mapping/profile/slot_hand_lines.h"
#include "mapping/profile/slot_lines.h"
#include "mapping/profile/slot_text_codec.h"

namespace {

bool every_line_fits(const std::string& text, std::size_t buffer) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end - start > buffer - 1) return false;
        start = end + 1;
    }
    return true;
}

// The pet window limits its scale to 0.1..1.0, and the section hands the pet lines to it.
PetSnapshot pet_from(const SettingsSectionResult& r) {
    PetSnapshot pet;
    if (r.petMode) pet.mode = *r.petMode;
    if (r.petX && r.petY) {
        pet.x = *r.petX;
        pet.y = *r.petY;
    }
    if (r.petScale) pet.scale = *r.petScale > 1.0f ? 1.0f : (*r.petScale < 0.1f ? 0.1f : *r.petScale);
    return pet;
}

void check_macros(std::string_view input) {
    const std::string once = write_macro_section_text(read_macro_section_text(input));
    if (!every_line_fits(once, kMacroLineBuffer)) std::abort();  // the writer cuts what is too long
    SlotLineTally tally;
    if (write_macro_section_text(read_macro_section_text(once, &tally)) != once) std::abort();
    if (tally.unreadable_count() != 0) std::abort();  // every line it writes is read whole
}

void check_settings(std::string_view input) {
    SlotSettings first;
    const SettingsSectionResult r1 = read_settings_section_text(first, input);
    const std::string once = write_settings_section_text(first, pet_from(r1));
    SlotSettings second;
    SlotLineTally tally;
    const SettingsSectionResult r2 = read_settings_section_text(second, once, &tally);
    if (!r2.complete) std::abort();                   // the writer always writes a whole "settings2" line
    if (tally.unreadable_count() != 0) std::abort();  // and every other line whole
    // Without a whole line the first read applied no limits; the second one does.
    if (!r1.complete) return;
    if (write_settings_section_text(second, pet_from(r2)) != once) std::abort();
}

// --- Nothing lost without a word ------------------------------------------------------------------
//
// Each line of the input is matched with the saved line of the same element: the n-th line of an
// element keyword with the n-th saved one, the last line of a settings keyword with the saved one.
// Every token of the input line must then be carried by the saved line, in order: as itself, or as
// the writer's form of the same value. The forms are written out here on their own, plainly.

using Tokens = std::vector<std::string>;
using LinesByKeyword = std::map<std::string, std::vector<Tokens>>;

LinesByKeyword lines_by_keyword(std::string_view text, std::size_t buffer) {
    LinesByKeyword lines;
    for_each_slot_line(
        text, buffer,
        [&](const std::vector<std::string_view>& tokens) {
            lines[std::string(tokens[0])].emplace_back(tokens.begin(), tokens.end());
            return true;
        },
        nullptr);
    return lines;
}

bool is_digits(std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal integer inside 32 bits, with an optional sign.
std::optional<int64_t> plain_integer(std::string_view t) {
    const bool negative = !t.empty() && t.front() == '-';
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
    while (t.size() > 1 && t.front() == '0') t.remove_prefix(1);
    if (!is_digits(t) || t.size() > 10) return std::nullopt;
    const int64_t v = negative ? -std::stoll(std::string(t)) : std::stoll(std::string(t));
    if (v < -(int64_t{1} << 31) || v >= (int64_t{1} << 31)) return std::nullopt;
    return v;
}

bool is_integer(std::string_view t) { return plain_integer(t).has_value(); }

// Numbers may be limited to their ranges, so any number carries any number.
bool is_number(std::string_view t) {
    if (is_integer(t)) return true;
    return t.find_first_of(".eE") != std::string_view::npos && parse_double_token(t).has_value();
}

// "-", or codes joined with "," (empty parts allowed); nothing when a part is no integer.
std::optional<std::vector<int64_t>> code_list(std::string_view t) {
    std::vector<int64_t> codes;
    if (t == "-") return codes;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = std::min(t.find(',', start), t.size());
        const std::string_view part = t.substr(start, comma - start);
        if (!part.empty()) {
            if (!is_integer(part)) return std::nullopt;
            codes.push_back(*plain_integer(part));
        }
        if (comma == t.size()) return codes;
        start = comma + 1;
    }
}

// A key list keeps its positive codes, each once; a macro's list keeps them all.
bool list_carried(std::string_view in, std::string_view out) {
    const auto from = code_list(in);
    const auto to = code_list(out);
    if (!from || !to) return false;
    std::vector<int64_t> keys;
    for (int64_t c : *from)
        if (c > 0 && std::find(keys.begin(), keys.end(), c) == keys.end()) keys.push_back(c);
    return *to == *from || *to == keys;
}

bool is_hex(std::string_view t) {
    return t.size() % 4 == 0 && !t.empty() && std::all_of(t.begin(), t.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Hex UTF-16 is written in upper-case digits.
bool hex_carried(std::string_view in, std::string_view out) {
    if (in == "-" || out == "-") return in == out;
    if (!is_hex(in) || in.size() != out.size()) return false;
    for (std::size_t i = 0; i < in.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(in[i])) != out[i]) return false;
    return true;
}

bool carried(std::string_view in, std::string_view out) {
    if (in == out) return true;
    if (is_number(in) && is_number(out)) return true;
    if (list_carried(in, out)) return true;
    // A name or label: the same text in the writer's single-token form.
    return token_to_text(in) == token_to_text(out);
}

// The input's tokens from index `from` on are found in the saved line's, in order.
bool carried_in_order(const Tokens& in, const Tokens& out, std::size_t from) {
    std::size_t o = from;
    for (std::size_t i = from; i < in.size(); ++i) {
        while (o < out.size() && !carried(in[i], out[o])) ++o;
        if (o == out.size()) return false;
        ++o;
    }
    return true;
}

[[noreturn]] void lost(const Tokens& in, const Tokens& out) {
    const auto show = [](const Tokens& t) {
        std::string line;
        for (const auto& s : t) line += s + " ";
        return line;
    };
    std::fprintf(stderr, "text lost at a save without a word:\n  read:  %s\n  saved: %s\n", show(in).c_str(),
                 show(out).c_str());
    std::abort();
}

// The elements' lines: their names may be made unique and are carried byte for byte, so matching
// starts after them.
void check_elements(const LinesByKeyword& input, const LinesByKeyword& saved, const char* keyword) {
    const auto in = input.find(keyword);
    if (in == input.end()) return;
    const std::vector<Tokens>& out = saved.at(keyword);
    if (out.size() != in->second.size()) std::abort();  // every line read whole is one element
    for (std::size_t n = 0; n < out.size(); ++n)
        if (!carried_in_order(in->second[n], out[n], 2)) lost(in->second[n], out[n]);
}

// A macro line has a value in each place; its label is hex.
void check_macro_lines(const LinesByKeyword& input, const LinesByKeyword& saved) {
    const auto in = input.find("macro");
    if (in == input.end()) return;
    const std::vector<Tokens>& out = saved.at("macro");
    for (std::size_t n = 0; n < out.size(); ++n) {
        const Tokens& a = in->second[n];
        const Tokens& b = out[n];
        if (a.size() != b.size()) lost(a, b);
        for (std::size_t i = 2; i + 1 < a.size(); ++i)
            if (!carried(a[i], b[i])) lost(a, b);
        if (!hex_carried(a.back(), b.back())) lost(a, b);
    }
}

// A step line names its macro: every step line read whole is saved under the same name, uncut.
void check_step_names(const LinesByKeyword& input, const LinesByKeyword& saved) {
    const auto names = [](const LinesByKeyword& lines) {
        std::multiset<std::string> out;
        const auto steps = lines.find("macrostep");
        if (steps == lines.end()) return out;
        for (const Tokens& t : steps->second) out.insert(t[1] == "-" ? t[1] : token_to_text(t[1]));
        return out;
    };
    if (names(input) != names(saved)) {
        std::fprintf(stderr, "a step's macro name lost at a save without a word\n");
        std::abort();
    }
}

void check_settings_lines(const LinesByKeyword& input, const LinesByKeyword& saved) {
    for (const auto& [keyword, lines] : input) {
        if (keyword == "splitweights") {
            // The last line with a count of one or more sets the weights; the others change nothing.
            const auto counted = std::find_if(lines.rbegin(), lines.rend(), [](const Tokens& t) {
                return !(t.size() == 2 && plain_integer(t[1]) && *plain_integer(t[1]) < 1);
            });
            if (counted != lines.rend() && !carried_in_order(*counted, saved.at(keyword).front(), 1))
                lost(*counted, saved.at(keyword).front());
        } else if (keyword == "wifi") {
            if (!hex_carried(lines.back()[1], saved.at(keyword).front()[1]))
                lost(lines.back(), saved.at(keyword).front());
        } else if (saved.count(keyword) != 0 && keyword != "name") {
            if (!carried_in_order(lines.back(), saved.at(keyword).front(), 1))
                lost(lines.back(), saved.at(keyword).front());
        }
    }
}

void check_nothing_lost_unsaid(std::string_view input) {
    SlotLineTally tally;
    PcMappingProfile profile;
    if (!read_profile_text(profile, input, nullptr, &tally)) return;
    const std::vector<PcMacro> macros = read_macro_section_text(input, &tally);
    SlotSettings settings;
    const SettingsSectionResult r = read_settings_section_text(settings, input, &tally);
    if (tally.unreadable_count() != 0) return;
    const std::string saved = write_profile_text(profile) + write_macro_section_text(macros) +
                              write_settings_section_text(settings, pet_from(r));

    const LinesByKeyword profileIn = lines_by_keyword(input, kProfileLineBuffer);
    const LinesByKeyword profileOut = lines_by_keyword(saved, kProfileLineBuffer);
    for (const char* keyword : {"binding", "lock", "compass", "menu"}) check_elements(profileIn, profileOut, keyword);
    const LinesByKeyword macrosIn = lines_by_keyword(input, kMacroLineBuffer);
    const LinesByKeyword macrosOut = lines_by_keyword(saved, kMacroLineBuffer);
    check_macro_lines(macrosIn, macrosOut);
    check_step_names(macrosIn, macrosOut);
    LinesByKeyword settingsIn = lines_by_keyword(input, kSettingsLineBuffer);
    // Only the settings keywords: the others are checked above.
    for (const char* other : {"binding", "lock", "compass", "menu", "macro", "macrostep", "name"})
        settingsIn.erase(other);
    for (auto it = settingsIn.begin(); it != settingsIn.end();) {
        if (it->first.rfind("ZDMAP", 0) == 0) it = settingsIn.erase(it);
        else ++it;
    }
    check_settings_lines(settingsIn, lines_by_keyword(saved, kSettingsLineBuffer));
}

// --- Lines written by hand --------------------------------------------------------------------
//
// A save over a file a load takes writes every comment and blank line of it again (without
// trailing carriage returns) and adds nothing else: taken out again, they leave the file the
// writers wrote. A second save of the same state over the saved file writes it byte for byte, and
// so does a load and a save of it when the writers write its state as they did the first time.

struct SavedState {
    bool readable = false;
    std::string composed;  // the file the writers write of what a load takes
};

SavedState state_of(std::string_view text) {
    SavedState state;
    PcMappingProfile profile;
    if (!read_profile_text(profile, text)) return state;
    const std::vector<PcMacro> macros = read_macro_section_text(text);
    SlotSettings settings;
    const SettingsSectionResult r = read_settings_section_text(settings, text);
    state.readable = true;
    state.composed = write_profile_text(profile) + write_macro_section_text(macros) +
                     write_settings_section_text(settings, pet_from(r));
    return state;
}

// The hand-written lines of a text, sorted, and its other lines, each with a line feed.
void split_hand_written(std::string_view text, std::vector<std::string>& hand, std::string& rest) {
    text = without_byte_order_mark(text);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!is_hand_written_slot_line(line)) {
            rest.append(line);
            rest.push_back('\n');
            continue;
        }
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        hand.emplace_back(line);
    }
    std::sort(hand.begin(), hand.end());
}

// Whether two texts hold the same hand-written lines, and whether after holds exactly content
// besides them.
bool same_hand_written_lines(std::string_view before, std::string_view after, const std::string& content,
                             bool& contentKept) {
    std::vector<std::string> handIn;
    std::vector<std::string> handOut;
    std::string contentIn;
    std::string contentOut;
    split_hand_written(before, handIn, contentIn);
    split_hand_written(after, handOut, contentOut);
    contentKept = contentOut == content;
    return handIn == handOut;
}

// A saved file's lines, each with a line feed, with one change to every line of an element (its
// keyword at the start, then its name): the name made one no reader can give (a NUL in it), as when
// the editor renames every element; or, for the n-th element line, the line left out, as when the
// editor deletes it.
constexpr std::string_view kElementKeywords[] = {"binding", "lock", "compass", "menu", "macro", "macrostep"};

std::string with_elements_changed(std::string_view text, std::optional<std::size_t> deleted) {
    std::string out;
    std::size_t pos = 0;
    std::size_t element = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t keywordEnd = line.find(' ');
        const bool isElement = keywordEnd != std::string_view::npos &&
                               std::find(std::begin(kElementKeywords), std::end(kElementKeywords),
                                         line.substr(0, keywordEnd)) != std::end(kElementKeywords);
        if (!isElement) {
            out.append(line);
            out.push_back('\n');
            continue;
        }
        if (deleted) {
            if (element++ != *deleted) {
                out.append(line);
                out.push_back('\n');
            }
            continue;
        }
        const std::size_t nameEnd = std::min(line.find(' ', keywordEnd + 1), line.size());
        out.append(line.substr(0, nameEnd));
        out.append(std::string_view("\0r", 2));
        out.append(line.substr(nameEnd));
        out.push_back('\n');
    }
    return out;
}

// Over a file whose other lines are those the writers write, the notes stay where they stood when
// every element is renamed; and with one element deleted, all of them are still written, around
// the lines of the writers, in their order.
void check_notes_follow_their_elements(const std::string& saved, const std::string& composed) {
    if (composed.empty() || composed.back() != '\n') return;
    if (keep_hand_written_lines(saved, with_elements_changed(composed, std::nullopt)) !=
        with_elements_changed(saved, std::nullopt)) {
        std::fprintf(stderr, "a note moved away from its element when the element was renamed\n");
        std::abort();
    }
    const std::size_t deleted = saved.size() % 7;
    const std::string fewer = with_elements_changed(composed, deleted);
    bool contentKept = false;
    if (!same_hand_written_lines(saved, keep_hand_written_lines(saved, fewer), fewer, contentKept) || !contentKept) {
        std::fprintf(stderr, "a note lost or a line changed when an element was deleted\n");
        std::abort();
    }
}

void check_hand_written_lines(std::string_view input) {
    const SavedState first = state_of(input);
    if (!first.readable) return;
    const std::string saved = keep_hand_written_lines(input, first.composed);
    bool contentKept = false;
    if (!same_hand_written_lines(input, saved, first.composed, contentKept)) {
        std::fprintf(stderr, "a hand-written line lost or added at a save\n");
        std::abort();
    }
    if (!contentKept) {
        std::fprintf(stderr, "a line of the writers changed by the hand-written lines\n");
        std::abort();
    }
    if (keep_hand_written_lines(saved, first.composed) != saved) std::abort();
    const SavedState second = state_of(saved);
    if (!second.readable) std::abort();
    if (second.composed == first.composed && keep_hand_written_lines(saved, second.composed) != saved) std::abort();
    check_notes_follow_their_elements(saved, first.composed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_macros(input);
    check_settings(input);
    check_nothing_lost_unsaid(input);
    check_hand_written_lines(input);
    return 0;
}
