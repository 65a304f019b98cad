#include "mapping/profile/slot_hand_lines.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "mapping/profile/macro_section.h"
#include "mapping/profile/settings_section.h"
#include "mapping/profile/slot_lines.h"
#include "mapping/profile/slot_text_codec.h"

namespace {

// A line the shortest of the readers' buffers passes over, the longer ones pass over too.
constexpr std::size_t kShortestLineBuffer = std::min({kProfileLineBuffer, kMacroLineBuffer, kSettingsLineBuffer});

// Every profile header ("ZDMAP1" to "ZDMAP16") stands for the one the writer writes.
constexpr std::string_view kHeaderKeyword = "ZDMAP";
// Keywords whose second token names the element (a step's names its macro).
constexpr std::array<std::string_view, 6> kNamedKeywords{"binding", "lock", "compass", "menu", "macro", "macrostep"};

std::string_view without_trailing(std::string_view line, std::string_view cut) {
    while (!line.empty() && cut.find(line.back()) != std::string_view::npos) line.remove_suffix(1);
    return line;
}

bool is_section_marker(std::string_view line) {
    line = without_trailing(line, "\r\t ");
    return line == kMacroSectionHeader || line == kSettingsSectionHeader;
}

// The lines of a text one after another, each without its line feed.
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : text_(text) {}
    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        const std::size_t end = std::min(text_.find('\n', pos_), text_.size());
        line = text_.substr(pos_, end - pos_);
        pos_ = end + 1;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

bool holds_hand_written_line(std::string_view text) {
    LineCursor lines(text);
    for (std::string_view line; lines.next(line);)
        if (is_hand_written_slot_line(line)) return true;
    return false;
}

// What a line stands for: its keyword and, for an element, its name.
struct LineKey {
    std::string_view keyword;
    std::string_view name;
    bool operator<(const LineKey& other) const {
        return keyword != other.keyword ? keyword < other.keyword : name < other.name;
    }
};

std::string_view next_token(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && is_slot_space(line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !is_slot_space(line[pos])) ++pos;
    return line.substr(start, pos - start);
}

bool is_element_keyword(std::string_view keyword) {
    return std::find(kNamedKeywords.begin(), kNamedKeywords.end(), keyword) != kNamedKeywords.end();
}

LineKey key_of(std::string_view line) {
    if (is_section_marker(line)) return {without_trailing(line, "\r\t "), {}};
    std::size_t pos = 0;
    LineKey key{next_token(line, pos), {}};
    if (key.keyword.substr(0, kHeaderKeyword.size()) == kHeaderKeyword) key.keyword = kHeaderKeyword;
    else if (is_element_keyword(key.keyword)) key.name = next_token(line, pos);
    return key;
}

// The lines of a composed file by what they stand for; each answers for one line of the replaced
// file, the first of its key for the first such line there, and so on.
class ComposedLines {
public:
    explicit ComposedLines(std::string_view text) {
        LineCursor cursor(text);
        for (std::string_view line; cursor.next(line);) {
            byKey_.push_back({key_of(line), static_cast<std::uint32_t>(lines_.size())});
            lines_.push_back(line);
        }
        std::stable_sort(byKey_.begin(), byKey_.end(), by_key);
        answered_.assign(byKey_.size(), 0);
    }

    // The line that answers for the next replaced line of this key; false when none is left.
    bool answer(const LineKey& key, std::uint32_t& line) {
        const auto range = std::equal_range(byKey_.begin(), byKey_.end(), Entry{key, 0}, by_key);
        if (range.first == range.second) return false;
        std::uint32_t& answered = answered_[static_cast<std::size_t>(range.first - byKey_.begin())];
        if (answered == static_cast<std::size_t>(range.second - range.first)) return false;
        line = range.first[answered++].index;
        return true;
    }

    const std::vector<std::string_view>& lines() const { return lines_; }

private:
    struct Entry {
        LineKey key;
        std::uint32_t index;
    };
    static bool by_key(const Entry& a, const Entry& b) { return a.key < b.key; }
    std::vector<std::string_view> lines_;
    std::vector<Entry> byKey_;
    std::vector<std::uint32_t> answered_;  // by the first entry of each key
};

}  // namespace

bool is_hand_written_slot_line(std::string_view line) {
    return slot_line_passed_over(line, kShortestLineBuffer) && !is_section_marker(line);
}

std::string keep_hand_written_lines(std::string_view replaced, std::string composed) {
    replaced = without_byte_order_mark(replaced);
    if (!holds_hand_written_line(replaced)) return composed;

    ComposedLines lines(composed);
    // For each line of replaced: hand-written, or the composed line that answers for it, if any;
    // every line counts towards the rank of its key, also one with no run before it.
    constexpr std::uint32_t kHandWritten = UINT32_MAX;
    constexpr std::uint32_t kGone = UINT32_MAX - 1;
    constexpr std::uint32_t kElementUnanswered = UINT32_MAX - 2;
    std::vector<std::uint32_t> answers;
    std::vector<bool> claimed(lines.lines().size(), false);
    {
        LineCursor cursor(replaced);
        for (std::string_view line; cursor.next(line);) {
            if (is_hand_written_slot_line(line)) {
                answers.push_back(kHandWritten);
                continue;
            }
            const LineKey key = key_of(line);
            std::uint32_t target = 0;
            if (lines.answer(key, target)) claimed[target] = true;
            else target = is_element_keyword(key.keyword) ? kElementUnanswered : kGone;
            answers.push_back(target);
        }
    }
    // A line of an element that nothing answers for was renamed (by the editor, or by the load for
    // a second menu of a name) when, after the line answered last, the next element line that
    // answers for nothing else is of its keyword: that line took its place. The writers' few other
    // lines in between (a profile name the file did not have) are passed; otherwise it is gone.
    const auto took_its_place = [&](const LineKey& key, std::int64_t previous, std::uint32_t& target) {
        for (std::size_t next = static_cast<std::size_t>(previous + 1); next < claimed.size() && !claimed[next];
             ++next) {
            const std::string_view keyword = key_of(lines.lines()[next]).keyword;
            if (keyword == key.keyword) {
                claimed[next] = true;
                target = static_cast<std::uint32_t>(next);
                return true;
            }
            if (is_element_keyword(keyword)) return false;
        }
        return false;
    };

    // Runs of hand-written lines, each with the composed line it goes before.
    std::vector<std::pair<std::uint32_t, std::string>> placed;
    std::string run;
    std::int64_t previous = -1;  // the composed line that answered last
    auto answer = answers.begin();
    LineCursor cursor(replaced);
    for (std::string_view line; cursor.next(line);) {
        std::uint32_t target = *answer++;
        if (target == kHandWritten) {
            run.append(without_trailing(line, "\r"));
            run.push_back('\n');
            continue;
        }
        if (target == kGone || (target == kElementUnanswered && !took_its_place(key_of(line), previous, target)))
            continue;
        previous = target;
        if (run.empty()) continue;
        placed.emplace_back(target, std::move(run));
        run.clear();
    }
    std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::string out;
    std::size_t handBytes = run.size();
    for (const auto& p : placed) handBytes += p.second.size();
    out.reserve(composed.size() + handBytes + 1);
    auto next = placed.begin();
    for (std::uint32_t i = 0; i < lines.lines().size(); ++i) {
        for (; next != placed.end() && next->first == i; ++next) out += next->second;
        out += lines.lines()[i];
        out.push_back('\n');
    }
    // The writers end every line; a composed text that does not end in one keeps its end as it is
    // unless a run follows it.
    if (!composed.empty() && composed.back() != '\n' && run.empty()) out.pop_back();
    out += run;
    return out;
}
