#include "mapping/profile/macro_section.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <string_view>

#include "mapping/profile/name_index.h"
#include "mapping/profile/slot_lines.h"
#include "mapping/profile/slot_text_codec.h"

namespace {

namespace P = pc_limits;

constexpr std::string_view kMacroKeyword = "macro";
constexpr std::string_view kStepKeyword = "macrostep";
constexpr std::size_t kMacroTokens = 13;      // keyword + 12 values
constexpr std::size_t kMacroStepTokens = 17;  // keyword + macro name + 15 values

// A macro needs a name; an empty one is written as "-" and read back as that text, so the macro
// and its steps survive.
std::string macro_name_from_token(std::string_view token) {
    return token == "-" ? std::string(token) : token_to_name(token);
}

// Reads a whole "macro" line into m; whole is false when its key list or label was read only in part.
bool read_macro(const std::vector<std::string_view>& tokens, PcMacro& m, bool& whole) {
    if (tokens.size() < kMacroTokens || tokens[1].empty()) return false;
    SlotTokenStream s(tokens, 2);
    int32_t enabled = 0, mouseCode = 0, macroFlag = 0;
    std::string_view keys, label;
    if (!s.read_int(enabled) || !s.read_int(mouseCode) || !s.read_int(m.triggerMode) || !s.read_int(m.firstStepId) ||
        !s.read_int(m.slot) || !s.read_int(m.x) || !s.read_int(m.y) || !s.read_int(m.size) || !s.read_int(macroFlag) ||
        !s.read_token(keys) || !s.read_token(label))
        return false;
    m.name = macro_name_from_token(tokens[1]);
    m.enabled = enabled != 0;
    m.mouseCode = static_cast<PcMouseCode>(mouseCode);
    if (m.triggerMode != 0 && m.triggerMode != 1) m.triggerMode = 0;
    m.slot = P::kSlot.clamp(m.slot);
    m.x = clamp_normalized(m.x);
    m.y = clamp_normalized(m.y);
    m.size = P::kMacroSizeFile.clamp(m.size);
    m.macroFlag = macroFlag != 0;
    m.keys = parse_int_list(keys);
    m.label = hex_to_wide(label);
    whole = tokens.size() == kMacroTokens && int_list_token_read_whole(keys) && hex_token_read_whole(label);
    return true;
}

bool read_step(const std::vector<std::string_view>& tokens, PcMacroStep& st) {
    if (tokens.size() < kMacroStepTokens || tokens[1].empty()) return false;
    SlotTokenStream s(tokens, 2);
    int32_t kind = 0;
    if (!s.read_int(st.id) || !s.read_int(st.order) || !s.read_int(kind) || !s.read_int(st.slot) ||
        !s.read_int(st.x1) || !s.read_int(st.y1) || !s.read_int(st.x2) || !s.read_int(st.y2) ||
        !s.read_int(st.duration) || !s.read_int(st.wait) || !s.read_int(st.repeat) || !s.read_int(st.randomRadius) ||
        !s.read_int(st.nextId) || !s.read_int(st.keyCode) || !s.read_int(st.wheelAmount))
        return false;
    st.kind = static_cast<PcMacroStepKind>((kind >= 0 && kind <= 4) ? kind : 0);
    st.slot = P::kSlot.clamp(st.slot);
    st.x1 = clamp_normalized(st.x1);
    st.y1 = clamp_normalized(st.y1);
    st.x2 = clamp_normalized(st.x2);
    st.y2 = clamp_normalized(st.y2);
    st.duration = P::kStepDuration.clamp(st.duration);
    st.wait = P::kStepWait.clamp(st.wait);
    st.repeat = P::kStepRepeat.clamp(st.repeat);
    st.randomRadius = P::kRandomRadiusFile.clamp(st.randomRadius);
    return true;
}

constexpr std::size_t kStepValueCount = 15;

// A step line's values after its macro's name, each after a blank, as the writer writes them.
class StepValues {
public:
    explicit StepValues(const PcMacroStep& st) {
        const int32_t values[kStepValueCount] = {st.id,
                                                 st.order,
                                                 static_cast<int32_t>(st.kind),
                                                 st.slot,
                                                 clamp_normalized(st.x1),
                                                 clamp_normalized(st.y1),
                                                 clamp_normalized(st.x2),
                                                 clamp_normalized(st.y2),
                                                 P::kStepDuration.clamp(st.duration),
                                                 P::kStepWait.clamp(st.wait),
                                                 P::kStepRepeat.clamp(st.repeat),
                                                 P::kRandomRadiusFile.clamp(st.randomRadius),
                                                 st.nextId,
                                                 st.keyCode,
                                                 st.wheelAmount};
        char* end = text_;
        for (int32_t v : values) {
            *end++ = ' ';
            end = std::to_chars(end, text_ + sizeof text_, v).ptr;
        }
        size_ = static_cast<std::size_t>(end - text_);
    }
    std::string_view text() const { return {text_, size_}; }

private:
    char text_[kStepValueCount * (1 + kLongestInt32Text)];
    std::size_t size_ = 0;
};

// A macro's line as the writer has it before it fits the line to the buffer.
struct MacroLine {
    std::vector<SlotLineToken> tokens;  // the name first
    bool nameCut = false;               // cut to fit the longest step line
};

MacroLine macro_line(const PcMacro& m) {
    std::size_t longestValues = 0;
    for (const auto& st : m.steps) longestValues = std::max(longestValues, StepValues(st).text().size());
    // The name is repeated on every step line, so it is cut once, to what the macro line and
    // the longest step line both leave for it; the steps then find their macro again.
    MacroLine line;
    SlotLineToken name{name_to_token(m.name), SlotTokenFit::Name};
    const std::size_t stepRoom = kMacroLineBuffer - 1 - (std::string_view(kStepKeyword).size() + 1) - longestValues;
    const std::size_t uncut = name.text.size();
    shorten_slot_token(name, stepRoom);
    line.nameCut = name.text.size() != uncut;
    line.tokens.reserve(kMacroTokens - 1);
    line.tokens.push_back(std::move(name));
    for (int64_t v :
         {int64_t{m.enabled ? 1 : 0}, int64_t{static_cast<int32_t>(m.mouseCode)}, int64_t{m.triggerMode},
          int64_t{m.firstStepId}, int64_t{m.slot}, int64_t{clamp_normalized(m.x)}, int64_t{clamp_normalized(m.y)},
          int64_t{P::kMacroSizeFile.clamp(m.size)}, int64_t{m.macroFlag ? 1 : 0}})
        line.tokens.push_back({format_int(v), SlotTokenFit::Fixed});
    line.tokens.push_back({join_int_list(m.keys), SlotTokenFit::KeyList});
    line.tokens.push_back({wide_to_hex(m.label), SlotTokenFit::Hex});
    return line;
}

// Which of the macro's lines a save cuts. Read lines may be written longer (a limited size, a first
// step filled in, renumbered steps) and then be cut to fit: the macro line loses a token then, and
// its step lines lose text only when the name they repeat is cut too.
struct MacroCuts {
    bool macroLine = false;
    bool stepLines = false;
};

MacroCuts saved_cuts(const PcMacro& m) {
    MacroLine line = macro_line(m);
    if (slot_line_fits(kMacroKeyword, line.tokens, kMacroLineBuffer)) return {line.nameCut, line.nameCut};
    const std::string name = line.tokens.front().text;
    fit_slot_line_tokens(kMacroKeyword, line.tokens, kMacroLineBuffer);
    return {true, line.nameCut || line.tokens.front().text != name};
}

}  // namespace

std::string write_macro_section_text(const std::vector<PcMacro>& macros) {
    std::string out = std::string(kMacroSectionHeader) + "\n";
    for (const auto& m : macros) {
        MacroLine line = macro_line(m);
        fit_slot_line_tokens(kMacroKeyword, line.tokens, kMacroLineBuffer);
        const std::string written = line.tokens.front().text;
        out += join_slot_line(kMacroKeyword, std::move(line.tokens), kMacroLineBuffer);
        for (const auto& st : m.steps) {
            out += kStepKeyword;
            out += ' ';
            out += written;
            out += StepValues(st).text();
            out += '\n';
        }
    }
    return out;
}

std::vector<PcMacro> read_macro_section_text(std::string_view text, SlotLineTally* tally) {
    std::vector<PcMacro> macros;
    // The writer puts each macro's steps right behind it: when two macros share a name, a step
    // belongs to the nearest one above it, the last of that name read so far.
    NameIndex<std::size_t> lastOfName;
    // The line of each macro, and of each step with its macro, in case a save must cut them.
    std::vector<std::size_t> macroLines;
    std::vector<std::pair<std::size_t, std::size_t>> stepLines;  // macro, line
    // A line is read whole when nothing follows its last value and each token was read whole;
    // what is lost of it, though, leaves the macro or step before it kept.
    const auto onLine = [&](const std::vector<std::string_view>& tokens, std::size_t line) {
        if (tokens[0] == kMacroKeyword) {
            PcMacro m;
            bool whole = false;
            if (!read_macro(tokens, m, whole)) return false;
            lastOfName.put(m.name, macros.size());
            macros.push_back(std::move(m));
            macroLines.push_back(line);
            return whole;
        }
        if (tokens[0] != kStepKeyword) return false;
        PcMacroStep st;
        if (!read_step(tokens, st)) return false;
        const std::size_t* owner = lastOfName.find(macro_name_from_token(tokens[1]));
        if (owner == nullptr) return false;
        macros[*owner].steps.push_back(st);
        stepLines.emplace_back(*owner, line);
        return tokens.size() == kMacroStepTokens;
    };
    for_each_numbered_slot_line(text, kMacroLineBuffer, onLine, tally);
    std::vector<bool> stepLinesCut(macros.size(), false);
    for (std::size_t i = 0; i < macros.size(); ++i) {
        renumber_macro_steps(macros[i]);
        if (!tally) continue;
        const MacroCuts cuts = saved_cuts(macros[i]);
        if (cuts.macroLine) tally->lose(macroLines[i]);
        stepLinesCut[i] = cuts.stepLines;
    }
    if (tally)
        for (const auto& [macro, line] : stepLines)
            if (stepLinesCut[macro]) tally->lose(line);
    return macros;
}
