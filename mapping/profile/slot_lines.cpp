#include "mapping/profile/slot_lines.h"

#include <algorithm>

#include "mapping/profile/slot_text_codec.h"

namespace {

bool is_trailing_cut(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }

void cut_trailing(std::string_view& line) {
    while (!line.empty() && is_trailing_cut(line.back())) line.remove_suffix(1);
}

enum class SeenLine { TooLong, Comment, Tokens };

// What a reader sees of one line: its trailing line ends and blanks cut, then everything from a
// NUL on. A line still longer than maxContent bytes is too long; one starting with "#" a comment.
SeenLine see_slot_line(std::string_view& line, std::size_t maxContent, bool& cutAtNul) {
    // The line end an editor may have turned into CRLF, and trailing blanks, go first: the
    // reader's buffer left them to a further line that read as empty.
    cut_trailing(line);
    // An over-long line would have been split by the reader's buffer; it is dropped whole so its
    // tail never reads as a line of its own.
    if (line.size() > maxContent) return SeenLine::TooLong;
    // The reader sees a line up to a NUL, as it always has; what follows is lost, so the line
    // is not read whole. A comment loses nothing a save would write.
    const std::size_t nul = line.find('\0');
    cutAtNul = nul != std::string_view::npos;
    if (cutAtNul) {
        line = line.substr(0, nul);
        cut_trailing(line);
    }
    return !line.empty() && line.front() == '#' ? SeenLine::Comment : SeenLine::Tokens;
}

}  // namespace

std::string_view without_byte_order_mark(std::string_view text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    return text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? text.substr(kByteOrderMark.size()) : text;
}

bool slot_line_passed_over(std::string_view line, std::size_t lineBuffer) {
    // Cutting never reaches the first byte of a line with content, so any other first byte is one.
    if (!line.empty() && line.front() != '#' && !is_slot_space(line.front())) return false;
    bool cutAtNul = false;
    switch (see_slot_line(line, slot_line_limit(lineBuffer), cutAtNul)) {
        case SeenLine::TooLong: return false;
        case SeenLine::Comment: return true;
        case SeenLine::Tokens: break;
    }
    // A line without a token is passed over unless a NUL cut it: what stood after it is lost.
    return !cutAtNul && std::all_of(line.begin(), line.end(), is_slot_space);
}

void split_slot_tokens(std::string_view line, std::vector<std::string_view>& tokens) {
    tokens.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_slot_space(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_slot_space(line[i])) ++i;
        if (i > start) tokens.push_back(line.substr(start, i - start));
    }
}

std::vector<std::string_view> split_slot_tokens(std::string_view line) {
    std::vector<std::string_view> tokens;
    split_slot_tokens(line, tokens);
    return tokens;
}

void SlotLineTally::saw(std::size_t line) {
    if (line >= state_.size()) state_.resize(line + 1, kNoContent);
    if (state_[line] == kNoContent) state_[line] = kContent;
}

void SlotLineTally::took(std::size_t line) {
    saw(line);
    state_[line] = kTaken;
}

void SlotLineTally::lose(std::size_t line) {
    saw(line);
    state_[line] = kContent;
}

std::size_t SlotLineTally::unreadable_count() const {
    return static_cast<std::size_t>(std::count(state_.begin(), state_.end(), kContent));
}

std::size_t SlotLineTally::first_unreadable() const {
    const auto it = std::find(state_.begin(), state_.end(), kContent);
    return it == state_.end() ? 0 : static_cast<std::size_t>(it - state_.begin());
}

std::size_t SlotLineTally::lines_with_content() const {
    return state_.size() - static_cast<std::size_t>(std::count(state_.begin(), state_.end(), kNoContent));
}

void for_each_slot_line(std::string_view text, std::size_t lineBuffer,
                        const std::function<bool(const std::vector<std::string_view>&)>& onLine, SlotLineTally* tally) {
    for_each_numbered_slot_line(
        text, lineBuffer, [&](const std::vector<std::string_view>& tokens, std::size_t) { return onLine(tokens); },
        tally);
}

void for_each_numbered_slot_line(
    std::string_view text, std::size_t lineBuffer,
    const std::function<bool(const std::vector<std::string_view>&, std::size_t line)>& onLine, SlotLineTally* tally) {
    const std::size_t maxContent = slot_line_limit(lineBuffer);
    text = without_byte_order_mark(text);
    std::size_t pos = 0;
    std::size_t number = 0;
    // One list serves every line: a file of many short lines would otherwise allocate one each.
    std::vector<std::string_view> tokens;
    while (pos < text.size()) {
        ++number;
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        bool cutAtNul = false;
        const SeenLine seen = see_slot_line(line, maxContent, cutAtNul);
        if (seen == SeenLine::TooLong) {
            if (tally) tally->saw(number);
            continue;
        }
        if (seen == SeenLine::Comment) continue;
        split_slot_tokens(line, tokens);
        if (tokens.empty()) {
            if (cutAtNul && tally) tally->saw(number);
            continue;
        }
        const bool whole = onLine(tokens, number) && !cutAtNul;
        if (tally) {
            if (whole) tally->took(number);
            else tally->saw(number);
        }
    }
}

SlotTokenStream::SlotTokenStream(const std::vector<std::string_view>& tokens, std::size_t first)
    : tokens_(tokens), next_(first) {}

bool SlotTokenStream::read_int(int32_t& out) {
    if (failed_ || next_ >= tokens_.size()) return failed_ = true, false;
    const auto v = parse_int_token(tokens_[next_]);
    if (!v) return failed_ = true, false;
    out = *v;
    ++next_;
    return true;
}

bool SlotTokenStream::read_double(double& out) {
    if (failed_ || next_ >= tokens_.size()) return failed_ = true, false;
    const auto v = parse_double_token(tokens_[next_]);
    if (!v) return failed_ = true, false;
    out = *v;
    ++next_;
    return true;
}

bool SlotTokenStream::read_token(std::string_view& out) {
    if (failed_ || next_ >= tokens_.size()) return failed_ = true, false;
    out = tokens_[next_++];
    return true;
}

std::string_view SlotTokenStream::peek() const { return next_ < tokens_.size() ? tokens_[next_] : std::string_view{}; }

namespace {

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The longest prefix of at most maxBytes that ends on a UTF-8 character boundary.
std::size_t utf8_cut(const std::string& t, std::size_t maxBytes) {
    std::size_t cut = std::min(maxBytes, t.size());
    while (cut > 0 && cut < t.size() && is_utf8_continuation(t[cut])) --cut;
    return cut;
}

// The first character boundary after i.
std::size_t utf8_next(const std::string& t, std::size_t i) {
    ++i;
    while (i < t.size() && is_utf8_continuation(t[i])) ++i;
    return i;
}

}  // namespace

// A name or label token cut to at most maxBytes: the text it stands for loses whole characters
// from its end and is written again, so an escaped token is never cut inside an escape. A name
// keeps at least its first character, a label may end as "-".
void shorten_text_token(SlotLineToken& token, std::size_t maxBytes) {
    const std::string text = token_to_text(token.text);
    const auto prefix = [&](std::size_t cut) { return std::string_view(text).substr(0, cut); };
    // Only the size of each prefix's written form is asked, and only the one taken is written.
    const auto fits = [&](std::size_t cut) { return text_token_size(prefix(cut)) <= maxBytes; };
    // A written token is never shorter than its text, so no longer prefix can fit.
    std::size_t high = utf8_cut(text, maxBytes);
    std::size_t low = 0;  // the longest prefix found to fit; 0 while none is
    if (high > 0) {
        if (fits(high)) {
            token.text = text_to_token(prefix(high));
            return;
        }
        // The written form grows with the prefix, so the longest prefix that fits lies between
        // nothing and high: halving finds it in a few sizes, where stepping back a character at a
        // time took a size per character (escaped texts write three bytes for one).
        for (;;) {
            std::size_t mid = utf8_cut(text, low + (high - low) / 2);
            if (mid <= low) mid = utf8_next(text, low);
            if (mid >= high) break;
            if (fits(mid)) low = mid;
            else high = mid;
        }
    }
    if (low > 0) {
        token.text = text_to_token(prefix(low));
        return;
    }
    if (token.fit != SlotTokenFit::Name) {
        token.text = text_to_token({});
        return;
    }
    token.text = text_to_token(prefix(utf8_next(text, 0)));
}

void shorten_slot_token(SlotLineToken& token, std::size_t maxBytes) {
    std::string& t = token.text;
    if (t.size() <= maxBytes || token.fit == SlotTokenFit::Fixed) return;
    switch (token.fit) {
        case SlotTokenFit::Hex: t.resize(maxBytes - maxBytes % 4); break;
        case SlotTokenFit::KeyList: {
            // Up to the last "," that leaves a whole code before it.
            const std::size_t comma = maxBytes == 0 ? std::string::npos : t.rfind(',', maxBytes);
            t.resize(comma == std::string::npos ? 0 : comma);
            break;
        }
        case SlotTokenFit::Name:
        case SlotTokenFit::Utf8: shorten_text_token(token, maxBytes); return;
        default: break;
    }
    if (t.empty()) t.push_back('-');
}

namespace {

std::size_t joined_length(std::string_view keyword, const std::vector<SlotLineToken>& tokens) {
    std::size_t length = keyword.size();
    for (const auto& t : tokens) length += 1 + t.text.size();
    return length;
}

}  // namespace

bool slot_line_fits(std::string_view keyword, const std::vector<SlotLineToken>& tokens, std::size_t lineBuffer) {
    return joined_length(keyword, tokens) <= slot_line_limit(lineBuffer);
}

void fit_slot_line_tokens(std::string_view keyword, std::vector<SlotLineToken>& tokens, std::size_t lineBuffer) {
    const std::size_t limit = slot_line_limit(lineBuffer);
    std::size_t length = joined_length(keyword, tokens);
    std::vector<bool> exhausted(tokens.size(), false);
    const auto can_give_way = [&](std::size_t i) { return tokens[i].fit != SlotTokenFit::Fixed && !exhausted[i]; };
    while (length > limit) {
        // The longest tokens that can still give way, cut at most to the next longest: the
        // over-long one goes first. Of equals the later one goes first, and equals share what
        // is left to cut, so two long labels shrink together in one round, not a character at a
        // time by turns.
        std::size_t top = 0;
        std::size_t next = 0;
        std::size_t tied = 0;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (!can_give_way(i)) continue;
            const std::size_t n = tokens[i].text.size();
            if (tied == 0 || n > top) {
                if (tied != 0) next = std::max(next, top);
                top = n;
                tied = 1;
            } else if (n == top) {
                ++tied;
            } else {
                next = std::max(next, n);
            }
        }
        if (tied == 0) return;  // only fixed tokens are left
        const std::size_t share = (length - limit + tied - 1) / tied;
        const std::size_t target = std::max(top > share ? top - share : 0, next);
        for (std::size_t i = tokens.size(); i-- > 0 && length > limit;) {
            if (!can_give_way(i) || tokens[i].text.size() != top) continue;
            SlotLineToken& t = tokens[i];
            const std::size_t before = t.text.size();
            shorten_slot_token(t, std::min(target, before - 1));
            if (t.text.size() >= before) exhausted[i] = true;
            length = length - before + t.text.size();
        }
    }
}

std::string join_slot_line(std::string_view keyword, std::vector<SlotLineToken> tokens, std::size_t lineBuffer) {
    fit_slot_line_tokens(keyword, tokens, lineBuffer);
    std::string line(keyword);
    for (const auto& t : tokens) {
        line += ' ';
        line += t.text;
    }
    line += '\n';
    return line;
}
