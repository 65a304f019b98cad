/*
 * Turns the application settings, the Wi-Fi address, two input switches and the pet's state into
 * keyword lines of text and reads them back. One table of member pointers drives both directions
 * for the long "settings2" line, so writer and reader share a single order; the other lines are
 * handled keyword by keyword. Reading stores each line's values as it arrives, in whatever order
 * the lines come, and applies the load rules once after the last line, only if a full "settings2"
 * line was seen. Pet values go back through the result, not into the settings.
 */
#include "mapping/profile/settings_section.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "mapping/profile/mapping_profile.h"
#include "mapping/profile/slot_lines.h"
#include "mapping/profile/slot_text_codec.h"

namespace {

namespace L = app_settings_limits;

// Chooses the parser and the moment of storing: hotkeys use the full unsigned 32-bit range, the
// other two are read as signed integers, and a flag is true for any value but zero.
enum class Kind { Hotkey, Int, Flag };

// The 36 values of the "settings2" line in order.
struct Settings2Field {
    // Says which one of the three member pointers is set; the other two are null and must not be
    // used. The helpers hk, in and fl set the kind and its pointer together, which keeps them in
    // step.
    Kind kind;
    uint32_t AppSettings::*hotkey;
    int32_t AppSettings::*number;
    bool AppSettings::*flag;
};

constexpr Settings2Field hk(uint32_t AppSettings::*m) { return {Kind::Hotkey, m, nullptr, nullptr}; }
constexpr Settings2Field in(int32_t AppSettings::*m) { return {Kind::Int, nullptr, m, nullptr}; }
constexpr Settings2Field fl(bool AppSettings::*m) { return {Kind::Flag, nullptr, nullptr, m}; }

// The position in this table is the file format: entry i is token i + 1 of the line. Moving or
// removing an entry makes existing files load into the wrong settings. An entry missing at the end
// would still compile, as a hotkey with a null pointer.
constexpr std::array<Settings2Field, kSettings2ValueCount> kSettings2Fields{{
    hk(&AppSettings::hotkeyHud),
    hk(&AppSettings::hotkeyFullscreen),
    hk(&AppSettings::hotkeyFullscreenAlt),
    hk(&AppSettings::hotkeySettings),
    hk(&AppSettings::hotkeyDiagnostics),
    hk(&AppSettings::hotkeyExit),
    in(&AppSettings::hudRefreshMs),
    in(&AppSettings::volume),
    in(&AppSettings::chromaSampling),
    in(&AppSettings::jpegQuality),
    fl(&AppSettings::keepFrameRate),
    in(&AppSettings::screenFps),
    in(&AppSettings::resolutionPreset),
    in(&AppSettings::fullscreenCores),
    in(&AppSettings::cropSize),
    in(&AppSettings::cropCores),
    in(&AppSettings::captureMode),
    in(&AppSettings::videoPreset),
    in(&AppSettings::reservedA),
    in(&AppSettings::reservedB),
    in(&AppSettings::videoMbps),
    in(&AppSettings::videoFps),
    in(&AppSettings::iframeMode),
    fl(&AppSettings::regionH264),
    in(&AppSettings::videoPosition),
    in(&AppSettings::outerQualityDrop),
    in(&AppSettings::outerScale),
    in(&AppSettings::videoWidthPct),
    in(&AppSettings::videoHeightPct),
    in(&AppSettings::centreHeightPct),
    in(&AppSettings::centreWidthPct),
    in(&AppSettings::centreCores),
    fl(&AppSettings::mustSync),
    fl(&AppSettings::compactMode),
    fl(&AppSettings::debugMode),
    fl(&AppSettings::spareFlag),
}};

// Accepts decimal digits only, so a sign or an empty token gives no value. The range is checked
// after each digit, which also keeps the 64-bit sum from overflowing: 4294967295 is accepted,
// 4294967296 is refused.
std::optional<uint32_t> parse_uint_token(std::string_view token) {
    if (token.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

// Reads the "settings2" line; true when all 36 values were read.
bool read_settings2(AppSettings& app, const std::vector<std::string_view>& tokens) {
    // 64 bits hold both the unsigned hotkeys and the signed numbers without loss.
    std::array<int64_t, kSettings2ValueCount> values{};
    for (std::size_t i = 0; i < kSettings2Fields.size(); ++i) {
        const std::size_t t = i + 1;
        if (t >= tokens.size()) return false;
        const Settings2Field& f = kSettings2Fields[i];
        if (f.kind == Kind::Hotkey) {
            const auto v = parse_uint_token(tokens[t]);
            if (!v) return false;
            values[i] = *v;
        } else {
            const auto v = parse_int_token(tokens[t]);
            if (!v) return false;
            values[i] = *v;
            // Plain numbers take effect at once, even when the line stops later.
            if (f.kind == Kind::Int) app.*f.number = *v;
        }
    }
    // Hotkeys and flags are stored only once every token has parsed, so a line that breaks off
    // leaves them all as they were.
    for (std::size_t i = 0; i < kSettings2Fields.size(); ++i) {
        const Settings2Field& f = kSettings2Fields[i];
        if (f.kind == Kind::Hotkey) app.*f.hotkey = static_cast<uint32_t>(values[i]);
        else if (f.kind == Kind::Flag) app.*f.flag = values[i] != 0;
    }
    return true;
}

// A missing token and one that does not parse give the same empty answer, so callers need no
// bounds check of their own.
std::optional<int32_t> int_at(const std::vector<std::string_view>& tokens, std::size_t i) {
    if (i >= tokens.size()) return std::nullopt;
    return parse_int_token(tokens[i]);
}

// Stores the scale in thousandths, rounded by adding a half before the cast cuts the fraction:
// 1.25 becomes 1250.5 and then 1250. The checks must come before the cast, because converting NaN
// or an out-of-range double to an integer is undefined; NaN and infinity are written as 0.
int32_t pet_scale_to_file(float scale) {
    const double v = static_cast<double>(scale) * 1000.0 + 0.5;
    if (!std::isfinite(v)) return 0;
    if (v >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

void line(std::string& out, const char* keyword, std::initializer_list<int64_t> values) {
    out += keyword;
    for (int64_t v : values) {
        out += ' ';
        out += format_int(v);
    }
    out += '\n';
}

}  // namespace

std::string write_settings_section_text(const SlotSettings& settings, const PetSnapshot& pet) {
    const AppSettings& app = settings.app;
    std::string out = std::string(kSettingsSectionHeader) + "\n";
    out += "settings2";
    for (const Settings2Field& f : kSettings2Fields) {
        out += ' ';
        if (f.kind == Kind::Hotkey) out += format_int(app.*f.hotkey);
        else if (f.kind == Kind::Int) out += format_int(app.*f.number);
        else out += (app.*f.flag) ? '1' : '0';
    }
    out += '\n';
    line(out, "centeronly", {app.centeronly ? 1 : 0});
    line(out, "bigcoreweight", {app.bigcoreweight});
    line(out, "stretchframe", {app.stretchframe ? 1 : 0});
    // The count written is the fixed number of slots, not app.splitWeightCount, so reading this
    // line back sets the count to its maximum.
    out += "splitweights " + format_int(kSplitWeightSlots);
    for (int32_t w : app.splitweights) out += ' ' + format_int(w);
    out += '\n';
    out += join_slot_line("wifi", {{wide_to_hex(settings.wifiAddress), SlotTokenFit::Hex}}, kSettingsLineBuffer);
    line(out, "wheelswitch", {settings.wheelswitch ? 1 : 0});
    line(out, "blockunbound", {settings.blockunbound ? 1 : 0});
    // The file keeps the pet only as on or off: mode 2 is written as 1.
    line(out, "petmode", {pet.mode != 0 ? 1 : 0});
    line(out, "petpos", {pet.x, pet.y});
    line(out, "petscale", {pet_scale_to_file(pet.scale)});
    return out;
}

// Lines missing from the text leave their settings untouched, and a repeated keyword overwrites
// the earlier value. When complete is false, values from other lines may already be in settings
// without the load rules having run.
SettingsSectionResult read_settings_section_text(SlotSettings& settings, std::string_view text, SlotLineTally* tally) {
    SettingsSectionResult result;
    AppSettings& app = settings.app;
    bool splitWeightsCounted = false;
    // Answers whether the line was read whole: every value there, nothing after the last one.
    const auto onLine = [&](const std::vector<std::string_view>& tokens) {
        // Relies on each line handed over having at least one token.
        const std::string_view keyword = tokens[0];
        const auto first = int_at(tokens, 1);
        // A line of one value: read when it is there; tokens after it are lost.
        const auto one_value = [&] { return first.has_value() && tokens.size() == 2; };
        if (keyword == "settings2") {
            if (!read_settings2(app, tokens)) return false;
            // Set before the length check: a line with extra tokens still counts as complete,
            // though it is not reported as read whole.
            result.complete = true;
            return tokens.size() == static_cast<std::size_t>(kSettings2ValueCount) + 1;
        }
        if (keyword == "centeronly") {
            // The value is taken even if more tokens follow; "centeronly 1 7" switches it on and
            // still returns false.
            if (first) app.centeronly = *first != 0;
            return one_value();
        }
        if (keyword == "stretchframe") {
            if (first) app.stretchframe = *first != 0;
            return one_value();
        }
        if (keyword == "wheelswitch") {
            if (first) settings.wheelswitch = *first != 0;
            return one_value();
        }
        if (keyword == "blockunbound") {
            if (first) settings.blockunbound = *first != 0;
            return one_value();
        }
        if (keyword == "bigcoreweight") {
            if (first) app.bigcoreweight = limit_big_core_weight(*first);
            return one_value();
        }
        if (keyword == "splitweights") {
            if (!first) return false;
            if (*first < 1) return one_value();  // a count of 0 changes nothing and loses nothing
            const int32_t count = *first;
            SlotTokenStream s(tokens, 2);
            bool whole = true;
            // Runs over every slot, not just the count, so slots past it go back to the default
            // and no weight from before survives. With "splitweights 2 50 80" the first two slots
            // get 50 and 80 (subject to the limit), the rest the default, and 4 tokens equal 2 +
            // 2, so the line is whole.
            for (int i = 0; i < kSplitWeightSlots; ++i) {
                int32_t w = L::kSplitWeightDefault;
                if (i < count && !s.read_int(w)) {
                    // A weight that is no number is lost; one the line leaves out is 100.
                    whole = false;
                    w = L::kSplitWeightDefault;
                }
                app.splitweights[static_cast<std::size_t>(i)] = limit_split_weight(w);
            }
            // The count is at least 1 here, so only the upper bound matters: 30 becomes 24.
            app.splitWeightCount = pc_clamp(count, 0, kSplitWeightSlots);
            splitWeightsCounted = true;
            // A line with fewer weights than its count may be one value short, its count a weight
            // read as the count; weights past the count, or past the 24 slots, are lost.
            const std::size_t taken = static_cast<std::size_t>(std::min(count, kSplitWeightSlots));
            return whole && tokens.size() == taken + 2;
        }
        if (keyword == "wifi") {
            if (tokens.size() < 2) return false;
            settings.wifiAddress = hex_to_wide(tokens[1]);
            return tokens.size() == 2 && hex_token_read_whole(tokens[1]);
        }
        if (keyword == "petmode") {
            // The reader accepts mode 2 although the writer emits only 0 or 1; a number outside 0
            // to 2 turns the pet off.
            if (first) result.petMode = (*first >= 0 && *first <= 2) ? *first : 0;
            return one_value();
        }
        if (keyword == "petpos") {
            const auto second = int_at(tokens, 2);
            // Both coordinates must parse before either is stored, so the position never mixes a
            // new x with an old y.
            if (!first || !second) return false;
            result.petX = *first;
            result.petY = *second;
            return tokens.size() == 3;
        }
        if (keyword == "petscale") {
            // Reverses pet_scale_to_file: 1250 gives 1.25.
            if (first) result.petScale = static_cast<float>(*first) / 1000.0f;
            return one_value();
        }
        // An unknown keyword changes nothing and is reported as not read.
        return false;
    };
    for_each_slot_line(text, kSettingsLineBuffer, onLine, tally);
    if (!result.complete) return result;
    apply_app_settings_load_rules(app);
    // With no counted "splitweights" line, a count left in settings from before must not survive.
    // This also covers a file whose only such line has a count of 0; the weights themselves are
    // not reset here.
    if (!splitWeightsCounted) app.splitWeightCount = 0;
    return result;
}
