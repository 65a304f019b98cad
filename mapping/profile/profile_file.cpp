#include "mapping/profile/profile_file.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include "mapping/profile/name_index.h"
#include "mapping/profile/slot_file_system.h"
#include "mapping/profile/slot_lines.h"
#include "mapping/profile/slot_text_codec.h"

namespace {

namespace P = pc_limits;

constexpr char kHeaderPrefix[] = "ZDMAP";
constexpr int kLastVersionWithOldSensitivity = 12;
constexpr double kOldSensitivityFallback = 0.5;
constexpr double kMissingMouseFactor = 0.5;

// Shape 3 of a binding line: a tenth token in this range is the button size.
constexpr int32_t kShapeSizeMin = 8000, kShapeSizeMax = 120000;

// Header lines are exactly "ZDMAP1".."ZDMAP16"; 0 for anything else.
int header_version(std::string_view keyword) {
    const std::string_view prefix(kHeaderPrefix);
    if (keyword.size() <= prefix.size() || keyword.substr(0, prefix.size()) != prefix) return 0;
    for (int v = 1; v <= kProfileFileVersion; ++v) {
        if (keyword.substr(prefix.size()) == format_int(v)) return v;
    }
    return 0;
}

int32_t one_of_or(int32_t v, int32_t lo, int32_t hi, int32_t fallback) { return (v >= lo && v <= hi) ? v : fallback; }

std::string_view token_at(const std::vector<std::string_view>& tokens, std::size_t i) {
    return i < tokens.size() ? tokens[i] : std::string_view{};
}

// The key lists and labels of one line, and whether each token of them was read whole.
class LineTexts {
public:
    PcKeyList keys(std::string_view token) {
        whole_ = whole_ && int_list_token_read_whole(token);
        return parse_key_list(token);
    }
    std::u16string label(std::string_view token) {
        bool labelWhole = false;
        std::u16string label = token_to_label(token, labelWhole);
        whole_ = whole_ && labelWhole;
        return label;
    }
    // The key list and the label after it, each read when it is there. False when only the key
    // list is: the two are written together, so the line may be one value short.
    bool key_list_and_label(SlotTokenStream& s, PcKeyList& keyList, std::u16string& labelText) {
        std::string_view keyToken, labelToken;
        const bool hasKeys = s.read_token(keyToken);
        const bool hasLabel = s.read_token(labelToken);
        if (hasKeys) keyList = keys(keyToken);
        if (hasLabel) labelText = label(labelToken);
        return hasKeys == hasLabel;
    }
    bool whole() const { return whole_; }

private:
    bool whole_ = true;
};

// Each element reader answers whether it read the line whole: not when it dropped the line, nor
// when tokens were left over, a token was read only in part, or the line ends inside a group of
// values the writer always writes together (what it read of such a line is kept and plays). The
// key list and the label after it are such a group wherever numbers come before them: a line
// that ends between the two may be one value short, its key list read as the last number.
bool read_binding(PcMappingProfile& profile, const std::vector<std::string_view>& tokens) {
    SlotTokenStream s(tokens, 1);
    std::string_view name;
    int32_t kind = 0, primary = 0, action = 0, slot = 0, x = 0, y = 0, deviceKey = 0, consume = 0;
    if (!s.read_token(name) || !s.read_int(kind) || !s.read_int(primary) || !s.read_int(action) || !s.read_int(slot) ||
        !s.read_int(x) || !s.read_int(y) || !s.read_int(deviceKey) || !s.read_int(consume))
        return false;

    PcKeyBinding b;
    b.name = token_to_name(name);
    b.triggerKind = static_cast<PcTriggerKind>(kind);
    b.primaryCode = primary;
    b.action = static_cast<PcBindingAction>(action);
    b.slot = slot;
    b.x = clamp_normalized(x);
    b.y = clamp_normalized(y);
    b.deviceKey = deviceKey;
    b.consumeInput = consume != 0;

    int32_t special = static_cast<int32_t>(b.specialAction);
    std::size_t used = tokens.size();
    LineTexts texts;
    bool pairWhole = true;
    if (!s.at_end()) {
        const std::size_t deciderAt = s.position();
        const std::string_view decider = s.peek();
        s.skip();
        const std::optional<int32_t> number = parse_int_token(decider);
        if (!number) {
            // Short form of old files: key list and label only.
            b.keys = texts.keys(decider);
            std::string_view label;
            if (s.read_token(label)) b.label = texts.label(label);
            used = s.position();
        } else {
            bool allRead;
            if (*number >= kShapeSizeMin && *number <= kShapeSizeMax) {
                b.size = *number;
                allRead = s.read_int(b.holdEffect) && s.read_int(special) && s.read_int(b.rangeA) &&
                          s.read_int(b.rangeB) && s.read_int(b.moveTiming);
            } else {
                b.holdEffect = *number;
                allRead = s.read_int(special) && s.read_int(b.rangeA) && s.read_int(b.rangeB) &&
                          s.read_int(b.moveTiming);
            }
            if (allRead) {
                pairWhole = texts.key_list_and_label(s, b.keys, b.label);
                used = s.position();
            } else {
                // Too few values for either form: the line is the short form of a single key code,
                // the key list and then the label, with the defaults of that form.
                const PcKeyBinding shortForm;
                b.size = shortForm.size;
                b.holdEffect = shortForm.holdEffect;
                special = static_cast<int32_t>(shortForm.specialAction);
                b.rangeA = shortForm.rangeA;
                b.rangeB = shortForm.rangeB;
                b.moveTiming = shortForm.moveTiming;
                b.keys = texts.keys(decider);
                const std::string_view label = token_at(tokens, deciderAt + 1);
                if (!label.empty()) b.label = texts.label(label);
                pairWhole = !label.empty();
                used = std::min(tokens.size(), deciderAt + 2);
            }
        }
    }

    b.size = P::kElementSize.clamp(b.size);
    b.holdEffect = one_of_or(b.holdEffect, P::kHoldEffect.low, P::kHoldEffect.high, P::kHoldEffectDefault);
    b.specialAction =
        static_cast<PcKeySpecialAction>(one_of_or(special, P::kSpecialAction.low, P::kSpecialAction.high, 0));
    b.rangeA = pc_clamp(b.rangeA, 0, b.size);
    b.rangeB = pc_clamp(b.rangeB, 0, b.size);
    b.moveTiming = P::kMoveTiming.clamp(b.moveTiming);
    profile.bindings.push_back(std::move(b));
    // The writer writes consumeInput as 0 or 1. Any other value there is most likely the size of a
    // line one value short: shape 4 then takes the rest of it as a line without a size.
    const bool consumeAsWritten = consume == 0 || consume == 1;
    return used == tokens.size() && pairWhole && texts.whole() && consumeAsWritten;
}

bool read_lock(PcMappingProfile& profile, const std::vector<std::string_view>& tokens, int version) {
    SlotTokenStream s(tokens, 1);
    std::string_view name;
    int32_t slotMode = 0, cx = 0, cy = 0, l = 0, t = 0, r = 0, b = 0, repress = 0, primary = 0, aux = 0, reserved = 0;
    double sx = 0, sy = 0;
    if (!s.read_token(name) || !s.read_int(slotMode) || !s.read_int(cx) || !s.read_int(cy) || !s.read_int(l) ||
        !s.read_int(t) || !s.read_int(r) || !s.read_int(b) || !s.read_double(sx) || !s.read_double(sy) ||
        !s.read_int(repress) || !s.read_int(primary) || !s.read_int(aux) || !s.read_int(reserved))
        return false;

    PcViewLock lock;
    lock.name = token_to_name(name);
    lock.slotMode = static_cast<PcLockSlotMode>(one_of_or(slotMode, 1, 3, 3));
    lock.centreX = clamp_normalized(cx);
    lock.centreY = clamp_normalized(cy);
    lock.left = clamp_normalized(l);
    lock.top = clamp_normalized(t);
    lock.right = clamp_normalized(r);
    lock.bottom = clamp_normalized(b);
    if (lock.left > lock.right) std::swap(lock.left, lock.right);
    if (lock.top > lock.bottom) std::swap(lock.top, lock.bottom);
    lock.sensitivityX = sensitivity_for_version(sx, version);
    lock.sensitivityY = sensitivity_for_version(sy, version);
    lock.repressDelayMs = repress;
    lock.primarySlot = primary;
    lock.auxSlot = aux;
    LineTexts texts;
    const bool pairWhole = texts.key_list_and_label(s, lock.keys, lock.label);
    profile.locks.push_back(std::move(lock));
    return pairWhole && texts.whole() && s.at_end();
}

bool read_compass(PcMappingProfile& profile, const std::vector<std::string_view>& tokens, int version) {
    SlotTokenStream s(tokens, 1);
    // Read in its place: a compass is large, and a file may hold hundreds of thousands.
    PcCompass& c = profile.compasses.emplace_back();
    std::string_view name;
    int32_t reverse = 0;
    if (!s.read_token(name) || !s.read_int(c.centreX) || !s.read_int(c.centreY) || !s.read_int(c.innerRadius) ||
        !s.read_int(c.outerRadius) || !s.read_int(c.speedX) || !s.read_int(c.speedY) || !s.read_int(c.slot) ||
        !s.read_int(c.mode) || !s.read_int(reverse)) {
        profile.compasses.pop_back();
        return false;
    }
    c.name = token_to_name(name);
    c.reverse = reverse != 0;

    // Optional values: a token that is not a whole integer keeps the default and stays in place.
    // One missing before the texts may have moved every token after it up by one.
    std::size_t cursor = s.position();
    bool optionalsRead = true;
    const auto optional = [&](int32_t& field) {
        const std::optional<int32_t> v = cursor < tokens.size() ? parse_int_token(tokens[cursor]) : std::nullopt;
        if (!v) {
            optionalsRead = false;
            return;
        }
        field = *v;
        ++cursor;
    };
    int32_t steady = c.mouseSteady ? 1 : 0;
    int32_t reserved = 0;
    if (version >= 5) {
        optional(c.extraA);
        optional(c.extraB);
    }
    if (version >= 7) optional(c.forwardSector);
    if (version >= 8) optional(c.diagonalSector);
    if (version >= 9) {
        for (auto& sector : c.diagonalSectors) optional(sector);
    } else if (version >= 6) {
        c.diagonalSectors.fill(c.diagonalSector);
    }
    if (version >= 6) {
        optional(c.minSector);
        optional(c.maxSector);
        optional(c.sectorSpeed);
        optional(steady);
        optional(c.mouseMax);
        optional(c.mouseSpeed);
    }
    if (version >= 10) optional(c.duration);
    if (version >= 6) optional(reserved);
    c.mouseSteady = steady != 0;

    // The ten texts come together, and so do the two coordinates of a point.
    const std::size_t textsAt = cursor;
    const bool textsThere = textsAt < tokens.size();
    const bool textsComplete = !textsThere || textsAt + 2 * c.groups.size() <= tokens.size();
    LineTexts texts;
    for (auto& group : c.groups) {
        const std::string_view t = token_at(tokens, cursor++);
        group.keys = t.empty() ? PcKeyList{} : texts.keys(t);
    }
    for (auto& group : c.groups) {
        const std::string_view t = token_at(tokens, cursor++);
        group.label = t.empty() ? std::u16string{} : texts.label(t);
    }
    const std::size_t pointsAt = cursor;
    // A coordinate that is there but no whole integer is lost like a token left over.
    bool pointsWhole = true;
    for (auto& point : c.diagonalPoints) {
        for (int32_t* coordinate : {&point.x, &point.y}) {
            if (cursor < tokens.size()) {
                if (const auto v = parse_int_token(tokens[cursor])) *coordinate = *v;
                else pointsWhole = false;
            }
            ++cursor;
        }
    }
    const std::size_t coordinates = tokens.size() > pointsAt ? tokens.size() - pointsAt : 0;
    pointsWhole = pointsWhole && coordinates % 2 == 0;

    c.centreX = clamp_normalized(c.centreX);
    c.centreY = clamp_normalized(c.centreY);
    c.innerRadius = P::kInnerRadiusFile.clamp(c.innerRadius);
    c.outerRadius = P::kOuterRadius.clamp(c.outerRadius);
    if (c.outerRadius < c.innerRadius + P::kRadiusGapFile)
        c.outerRadius = std::min(c.innerRadius + P::kRadiusGapFile, P::kOuterRadius.high);
    c.speedX = P::kCompassSpeedFile.clamp(c.speedX);
    c.speedY = P::kCompassSpeedFile.clamp(c.speedY);
    c.extraA = P::kCompassExtraAFile.clamp(c.extraA);
    c.extraB = P::kCompassExtraBFile.clamp(c.extraB);
    c.forwardSector = P::kForwardSectorFile.clamp(c.forwardSector);
    c.diagonalSector = P::kDiagonalSectorFile.clamp(c.diagonalSector);
    for (auto& sector : c.diagonalSectors) sector = P::kDiagonalSectorFile.clamp(sector);
    c.minSector = P::kMinSector.clamp(c.minSector);
    c.maxSector = P::kMaxSector.clamp(c.maxSector);
    if (c.maxSector < c.minSector + 1) c.maxSector = c.minSector + 1;
    c.sectorSpeed = P::kSectorSpeedFile.clamp(c.sectorSpeed);
    c.mouseMax = P::kMouseMax.clamp(c.mouseMax);
    c.mouseSpeed = P::kMouseSpeed.clamp(c.mouseSpeed);
    c.duration = P::kCompassDuration.clamp(c.duration);
    c.slot = P::kSlot.clamp(c.slot);
    c.mode = one_of_or(c.mode, 1, 2, 1);
    return (optionalsRead || !textsThere) && textsComplete && texts.whole() && pointsWhole && cursor >= tokens.size();
}

// The names of the menus read so far. A menu whose name is taken gets "menu" + the smallest n >= 1
// that no menu read so far has; the names only grow in number, so that n never goes down and each
// candidate is tried once per file, however many menus share a name.
class MenuNames {
public:
    std::string unique(std::string name) {
        if (taken_.contains(name)) {
            while (taken_.contains(kRenamedPrefix + format_int(nextFree_))) ++nextFree_;
            name = kRenamedPrefix + format_int(nextFree_);
        }
        taken_.put(name, Taken{});
        return name;
    }

private:
    static constexpr char kRenamedPrefix[] = "menu";
    struct Taken {};
    NameIndex<Taken> taken_;
    int64_t nextFree_ = 1;
};

bool read_menu(PcMappingProfile& profile, MenuNames& names, const std::vector<std::string_view>& tokens, int version) {
    SlotTokenStream s(tokens, 1);
    PcMenu m;
    std::string_view name;
    int32_t category = 0, enabled = 0, menuFlag = 0;
    if (!s.read_token(name) || !s.read_int(category) || !s.read_int(m.mode) || !s.read_int(m.cursorMode) ||
        !s.read_int(enabled) || !s.read_int(m.centreX) || !s.read_int(m.centreY) || !s.read_int(m.size) ||
        !s.read_int(m.slot) || !s.read_int(m.spokeCount) || !s.read_int(menuFlag) || !s.read_int(m.secondPoint.x) ||
        !s.read_int(m.secondPoint.y) || !s.read_int(m.holdDurationMs))
        return false;
    m.name = token_to_name(name);

    LineTexts texts;
    const bool pairWhole = texts.key_list_and_label(s, m.keys, m.label);
    // The values after the label come in groups, each used only when all of it is there: a line
    // that ends inside a group loses what it has of it.
    bool groupsWhole = pairWhole && texts.whole();
    const auto group = [&](const auto& read) {
        const std::size_t from = s.position();
        const bool whole = read();
        if (!whole && s.position() != from) groupsWhole = false;
        return whole;
    };
    // Region values that are missing stay -1 and the region rule derives the region.
    group([&] { return s.read_int(m.left) && s.read_int(m.top) && s.read_int(m.right) && s.read_int(m.bottom); });
    double fx = 0, fy = 0;
    const bool factorsRead = group([&] { return s.read_double(fx) && s.read_double(fy); });

    m.category = static_cast<PcMenuCategory>(one_of_or(category, 1, 6, 2));
    m.mode = one_of_or(m.mode, 1, 5, 1);
    m.cursorMode = one_of_or(m.cursorMode, 1, 2, 1);
    m.enabled = enabled != 0;
    m.centreX = clamp_normalized(m.centreX);
    m.centreY = clamp_normalized(m.centreY);
    m.size = P::kElementSize.clamp(m.size);
    m.slot = P::kSlot.clamp(m.slot);
    m.spokeCount = P::kSpokeCountFile.clamp(m.spokeCount);
    m.menuFlag = menuFlag != 0;
    m.secondPoint.x = clamp_normalized(m.secondPoint.x);
    m.secondPoint.y = clamp_normalized(m.secondPoint.y);
    m.holdDurationMs = P::kMenuHoldDurationFile.clamp(m.holdDurationMs);
    if (!factorsRead) fx = fy = kMissingMouseFactor;
    m.mouseFactorX = sensitivity_for_version(fx, version);
    m.mouseFactorY = sensitivity_for_version(fy, version);

    const PcPoint centre{m.centreX, m.centreY};
    int32_t pA = 0, pB = 0, scroll = 0, reverse = 0, speed = 0, maxDistance = 0, step = 0;
    if (group([&] {
            return s.read_int(pA) && s.read_int(pB) && s.read_int(scroll) && s.read_int(reverse) && s.read_int(speed) &&
                   s.read_int(maxDistance) && s.read_int(step);
        })) {
        m.passThroughA = one_of_or(pA, 1, 4, 4);
        m.passThroughB = one_of_or(pB, 1, 4, 4);
        m.wheelScroll = scroll != 0;
        m.wheelReverse = reverse != 0;
        m.wheelSpeed = P::kWheelSpeed.clamp(speed);
        m.wheelMaxDistance = P::kWheelMaxDistance.clamp(maxDistance);
        m.wheelStep = P::kWheelStep.clamp(step);
        PcPoint p;
        const auto point = [&] { return s.read_int(p.x) && s.read_int(p.y); };
        m.tapPoint = group(point) ? p : centre;
        m.thirdPoint = group(point) ? p : centre;
    } else {
        m.passThroughA = m.passThroughB = 4;
        m.wheelScroll = m.wheelReverse = false;
        m.wheelSpeed = 5;
        m.wheelMaxDistance = 200;
        m.wheelStep = 20;
        m.tapPoint = m.thirdPoint = centre;
    }
    m.tapPoint = {clamp_normalized(m.tapPoint.x), clamp_normalized(m.tapPoint.y)};
    m.thirdPoint = {clamp_normalized(m.thirdPoint.x), clamp_normalized(m.thirdPoint.y)};
    normalise_menu_region(m);

    m.name = names.unique(std::move(m.name));
    profile.menus.push_back(std::move(m));
    // A value that is no number stops the reading there: it and everything after it are left over.
    return groupsWhole && s.at_end();
}

int32_t b01(bool v) { return v ? 1 : 0; }

// The texts of a line as the element holds them. Each line sink makes of them what it needs: the
// token the writer writes, or only a bound of its length.
struct NameText {
    const std::string& text;
};
struct LabelText {
    const std::u16string& text;
};
struct KeyListText {
    const PcKeyList& keys;
};
struct Fixed3 {
    double value;
};

std::string written(int64_t v) { return format_int(v); }
std::string written(const NameText& t) { return name_to_token(t.text); }
std::string written(const LabelText& t) { return label_to_token(t.text); }
std::string written(const KeyListText& t) { return format_key_list(t.keys); }
std::string written(Fixed3 v) { return format_fixed3(v.value); }

// The tokens a line may shorten to fit the readers' buffer: labels first, then key lists, then
// the element's name.
SlotTokenFit fit_of(int64_t) { return SlotTokenFit::Fixed; }
SlotTokenFit fit_of(const NameText&) { return SlotTokenFit::Name; }
SlotTokenFit fit_of(const LabelText&) { return SlotTokenFit::Utf8; }
SlotTokenFit fit_of(const KeyListText&) { return SlotTokenFit::KeyList; }
SlotTokenFit fit_of(Fixed3) { return SlotTokenFit::Fixed; }

constexpr std::size_t kLineLimit = slot_line_limit(kProfileLineBuffer);

// Writes the line, tokens blank-separated, into room for the readers' longest line (no line end),
// so the file text takes it in one copy; a line longer than that is only marked as such.
class LineText {
public:
    explicit LineText(std::string_view keyword) { append(keyword); }
    LineText& operator<<(int32_t v) {
        // Digits go straight into the line while there is room for the longest.
        if (!fits_ || kLineLimit - size_ < 1 + kLongestInt32Text) return token(format_int(v));
        line_[size_++] = ' ';
        size_ = static_cast<std::size_t>(std::to_chars(line_ + size_, line_ + kLineLimit, v).ptr - line_);
        return *this;
    }
    template <typename Text>
    LineText& operator<<(const Text& t) {
        // Once over the buffer the line is only marked so: no further text is written.
        return fits_ ? token(written(t)) : *this;
    }
    bool fits() const { return fits_; }
    std::string_view text() const { return {line_, size_}; }

private:
    LineText& token(std::string_view t) {
        if (fits_ && size_ + 1 + t.size() <= kLineLimit) {
            line_[size_++] = ' ';
            append(t);
        } else {
            fits_ = false;
        }
        return *this;
    }
    void append(std::string_view t) {
        std::memcpy(line_ + size_, t.data(), t.size());
        size_ += t.size();
    }
    char line_[kLineLimit];
    std::size_t size_ = 0;
    bool fits_ = true;
};

// The line's tokens, for a line that must be cut to fit.
struct LineTokens {
    template <typename Value>
    LineTokens& operator<<(const Value& v) {
        tokens.push_back({written(v), fit_of(v)});
        return *this;
    }
    std::vector<SlotLineToken> tokens;
};

// An upper bound of the line's length from the element's fields, no token written: every number
// and code as long as an int32 can be, names and labels as the longest token their text can give.
class LineBound {
public:
    explicit LineBound(std::string_view keyword) : length_(keyword.size()) {}
    LineBound& operator<<(int32_t) { return add(kLongestInt32Text); }
    LineBound& operator<<(const NameText& t) { return add(text_token_length_bound(t.text.size())); }
    LineBound& operator<<(const LabelText& t) { return add(label_token_length_bound(t.text.size())); }
    LineBound& operator<<(const KeyListText& t) {
        // "-" when empty, else each code and the comma after it (one too many).
        return add(t.keys.empty() ? 1 : t.keys.size() * (kLongestInt32Text + 1));
    }
    LineBound& operator<<(Fixed3 v) { return add(written(v).size()); }
    std::size_t length() const { return length_; }

private:
    LineBound& add(std::size_t tokenLength) {
        length_ += 1 + tokenLength;
        return *this;
    }
    std::size_t length_;
};

double limit_sensitivity(double v) { return P::kSensitivity.clamp(v); }

constexpr char kBindingKeyword[] = "binding";
constexpr char kLockKeyword[] = "lock";
constexpr char kCompassKeyword[] = "compass";
constexpr char kMenuKeyword[] = "menu";

const char* keyword_of(const PcKeyBinding&) { return kBindingKeyword; }
const char* keyword_of(const PcViewLock&) { return kLockKeyword; }
const char* keyword_of(const PcCompass&) { return kCompassKeyword; }
const char* keyword_of(const PcMenu&) { return kMenuKeyword; }

template <typename Sink>
void put_element(Sink& w, const PcKeyBinding& b) {
    w << NameText{b.name} << static_cast<int32_t>(b.triggerKind) << b.primaryCode << static_cast<int32_t>(b.action)
      << b.slot << clamp_normalized(b.x) << clamp_normalized(b.y) << b.deviceKey << b01(b.consumeInput)
      << P::kElementSize.clamp(b.size) << b.holdEffect << static_cast<int32_t>(b.specialAction) << b.rangeA << b.rangeB
      << b.moveTiming << KeyListText{b.keys} << LabelText{b.label};
}

template <typename Sink>
void put_element(Sink& w, const PcViewLock& l) {
    w << NameText{l.name} << static_cast<int32_t>(l.slotMode) << clamp_normalized(l.centreX)
      << clamp_normalized(l.centreY) << clamp_normalized(l.left) << clamp_normalized(l.top) << clamp_normalized(l.right)
      << clamp_normalized(l.bottom) << Fixed3{limit_sensitivity(l.sensitivityX)}
      << Fixed3{limit_sensitivity(l.sensitivityY)} << l.repressDelayMs << l.primarySlot << l.auxSlot << int32_t{0}
      << KeyListText{l.keys} << LabelText{l.label};
}

template <typename Sink>
void put_element(Sink& w, const PcCompass& c) {
    const int32_t inner = P::kInnerRadiusFile.clamp(c.innerRadius);
    int32_t outer = P::kOuterRadius.clamp(c.outerRadius);
    if (outer < inner + P::kRadiusGapFile) outer = inner + P::kRadiusGapFile;
    w << NameText{c.name} << clamp_normalized(c.centreX) << clamp_normalized(c.centreY) << inner << outer << c.speedX
      << c.speedY << c.slot << c.mode << b01(c.reverse) << P::kCompassExtraAFile.clamp(c.extraA)
      << P::kCompassExtraBFile.clamp(c.extraB) << P::kForwardSectorFile.clamp(c.forwardSector)
      << P::kDiagonalSectorFile.clamp(c.diagonalSector);
    for (int32_t sector : c.diagonalSectors) w << P::kDiagonalSectorFile.clamp(sector);
    w << P::kMinSector.clamp(c.minSector) << P::kMaxSector.clamp(c.maxSector)
      << P::kSectorSpeedFile.clamp(c.sectorSpeed) << b01(c.mouseSteady) << P::kMouseMax.clamp(c.mouseMax)
      << P::kMouseSpeed.clamp(c.mouseSpeed) << P::kCompassDuration.clamp(c.duration) << int32_t{0};
    for (const auto& group : c.groups) w << KeyListText{group.keys};
    for (const auto& group : c.groups) w << LabelText{group.label};
    for (const auto& point : c.diagonalPoints) w << point.x << point.y;
}

template <typename Sink>
void put_element(Sink& w, const PcMenu& original) {
    PcMenu m = original;
    normalise_menu_region(m);
    w << NameText{m.name} << static_cast<int32_t>(m.category) << m.mode << m.cursorMode << b01(m.enabled)
      << clamp_normalized(m.centreX) << clamp_normalized(m.centreY) << P::kElementSize.clamp(m.size)
      << P::kSlot.clamp(m.slot) << P::kSpokeCountFile.clamp(m.spokeCount) << b01(m.menuFlag)
      << clamp_normalized(m.secondPoint.x) << clamp_normalized(m.secondPoint.y)
      << P::kMenuHoldDurationFile.clamp(m.holdDurationMs) << KeyListText{m.keys} << LabelText{m.label} << m.left
      << m.top << m.right << m.bottom << Fixed3{limit_sensitivity(m.mouseFactorX)}
      << Fixed3{limit_sensitivity(m.mouseFactorY)} << one_of_or(m.passThroughA, 1, 4, 4)
      << one_of_or(m.passThroughB, 1, 4, 4) << b01(m.wheelScroll) << b01(m.wheelReverse)
      << P::kWheelSpeed.clamp(m.wheelSpeed) << P::kWheelMaxDistance.clamp(m.wheelMaxDistance)
      << P::kWheelStep.clamp(m.wheelStep) << clamp_normalized(m.tapPoint.x) << clamp_normalized(m.tapPoint.y)
      << clamp_normalized(m.thirdPoint.x) << clamp_normalized(m.thirdPoint.y);
}

// Whether the line surely fits the readers' buffer, by a bound of its length taken from the
// element's fields: most lines are far shorter than the buffer.
template <typename Element>
bool surely_fits(const Element& element) {
    LineBound bound(keyword_of(element));
    put_element(bound, element);
    return bound.length() <= kLineLimit;
}

// A line that surely fits is written straight into the file text; any other is written as tokens,
// which are cut when the line does not fit.
template <typename Element>
void write_line(std::string& out, const Element& element) {
    if (surely_fits(element)) {
        LineText text(keyword_of(element));
        put_element(text, element);
        out += text.text();
        out += '\n';
        return;
    }
    LineTokens line;
    put_element(line, element);
    out += join_slot_line(keyword_of(element), std::move(line.tokens), kProfileLineBuffer);
}

// A line read whole is still lost in part when the save must cut it to fit the buffer: a short
// form grows by the values it left out, a limited number by its digits. Only a line that does not
// surely fit is written out to learn.
template <typename Element>
bool saved_uncut(const Element& element) {
    if (surely_fits(element)) return true;
    LineText text(keyword_of(element));
    put_element(text, element);
    return text.fits();
}

// The values after the keyword without which each reader drops its line.
constexpr std::size_t kBindingRequiredValues = 9;
constexpr std::size_t kLockRequiredValues = 14;
constexpr std::size_t kCompassRequiredValues = 10;
constexpr std::size_t kMenuRequiredValues = 14;

// Each list is allocated once, for the lines that may add to it: grown an element at a time, a
// list read from many short lines moves every element read so far at each growth and holds up to
// twice the room it needs (a compass read from 28 bytes takes about 440).
void reserve_element_lists(PcMappingProfile& profile, std::string_view text) {
    std::size_t bindings = 0, locks = 0, compasses = 0, menus = 0;
    const auto count = [&](const std::vector<std::string_view>& tokens) {
        const std::string_view keyword = tokens[0];
        const std::size_t values = tokens.size() - 1;
        if (keyword == kBindingKeyword) bindings += values >= kBindingRequiredValues;
        else if (keyword == kLockKeyword) locks += values >= kLockRequiredValues;
        else if (keyword == kCompassKeyword) compasses += values >= kCompassRequiredValues;
        else if (keyword == kMenuKeyword) menus += values >= kMenuRequiredValues;
        return true;
    };
    for_each_slot_line(text, kProfileLineBuffer, count);
    profile.bindings.reserve(bindings);
    profile.locks.reserve(locks);
    profile.compasses.reserve(compasses);
    profile.menus.reserve(menus);
}

// What a reading keeps of the elements: all of them, or none (each is read, checked and let go, so
// only the tally learns of it).
enum class Elements { Kept, LetGo };

bool read_section(PcMappingProfile& profile, std::string_view text, SlotLineTally* tally, Elements elements) {
    profile.clear_elements();
    if (elements == Elements::Kept) reserve_element_lists(profile, text);
    int version = 0;
    bool sawHeader = false;
    MenuNames menuNames;
    // read: what the element's reader answered; it appended the element unless it dropped the line.
    const auto element = [&](auto& list, bool read) {
        const bool whole = read && saved_uncut(list.back());
        if (elements == Elements::LetGo) list.clear();
        return whole;
    };
    const auto onLine = [&](const std::vector<std::string_view>& tokens) {
        const std::string_view keyword = tokens[0];
        if (const int v = header_version(keyword)) {
            version = v;
            sawHeader = true;
            return tokens.size() == 1;
        }
        if (keyword == "name") {
            if (tokens.size() < 2) return false;
            profile.name = token_to_name(tokens[1]);
            return tokens.size() == 2;
        }
        if (keyword == kBindingKeyword) return element(profile.bindings, read_binding(profile, tokens));
        if (keyword == kLockKeyword) return element(profile.locks, read_lock(profile, tokens, version));
        if (keyword == kCompassKeyword) return element(profile.compasses, read_compass(profile, tokens, version));
        if (keyword == kMenuKeyword) return element(profile.menus, read_menu(profile, menuNames, tokens, version));
        return false;
    };
    for_each_slot_line(text, kProfileLineBuffer, onLine, tally);
    if (!sawHeader) profile.clear_elements();
    return sawHeader;
}

}  // namespace

double sensitivity_for_version(double value, int version) {
    if (version >= 1 && version <= kLastVersionWithOldSensitivity && value > 10) return kOldSensitivityFallback;
    return P::kSensitivity.clamp(value);
}

bool read_profile_text(PcMappingProfile& profile, std::string_view text, std::string* error, SlotLineTally* tally) {
    if (read_section(profile, text, tally, Elements::Kept)) return true;
    if (error) *error = kProfileErrorBadHeader;
    return false;
}

bool read_profile_lines(std::string_view text, SlotLineTally& tally) {
    PcMappingProfile profile;
    return read_section(profile, text, &tally, Elements::LetGo);
}

std::string write_profile_text(const PcMappingProfile& profile, std::size_t sizeLimit) {
    std::string out = std::string(kHeaderPrefix) + format_int(kProfileFileVersion) + "\n";
    LineTokens name;
    name << NameText{profile.name};
    out += join_slot_line("name", std::move(name.tokens), kProfileLineBuffer);
    const auto write_lines = [&](const auto& elements) {
        for (const auto& element : elements) {
            if (out.size() > sizeLimit) return;
            write_line(out, element);
        }
    };
    write_lines(profile.bindings);
    write_lines(profile.locks);
    write_lines(profile.compasses);
    write_lines(profile.menus);
    return out;
}

bool read_profile_file(SlotFileSystem& fs, PcMappingProfile& profile, const std::u16string& path, std::string* error) {
    std::string text;
    if (!fs.read_file(path, text)) {
        if (error) *error = kProfileErrorOpenFailed;
        return false;
    }
    return read_profile_text(profile, text, error);
}

bool write_profile_file(SlotFileSystem& fs, const PcMappingProfile& profile, const std::u16string& path) {
    return write_file_atomically(fs, path, write_profile_text(profile));
}
