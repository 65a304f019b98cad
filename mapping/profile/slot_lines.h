#pragma once
// Line and token splitting shared by the three slot-file section readers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Line buffers of the readers: a line holds at most buffer - 1 bytes before its line feed.
inline constexpr std::size_t kProfileLineBuffer = 2048;
inline constexpr std::size_t kMacroLineBuffer = 2048;
inline constexpr std::size_t kSettingsLineBuffer = 4096;
// The most bytes a line of that buffer holds, its line feed not counted.
inline constexpr std::size_t slot_line_limit(std::size_t lineBuffer) { return lineBuffer > 0 ? lineBuffer - 1 : 0; }

// Which lines of one slot file its readers took. Every reader notes the lines with content it
// scanned and those it read whole; a line with content that no reader took whole is unreadable: one
// that breaks the rules of its keyword, one with a keyword no reader knows, one too long for the
// buffer (nothing of these reaches the program), one with tokens after those its reader takes or
// one cut at a NUL (what was read of these plays). A save would not write it again as it was.
class SlotLineTally {
public:
    void saw(std::size_t line);  // line numbers count from 1
    void took(std::size_t line);
    // A line taken whole that a save would still write otherwise (cut to fit the buffer).
    void lose(std::size_t line);
    std::size_t unreadable_count() const;
    std::size_t first_unreadable() const;  // 0 when every line was taken
    std::size_t lines_with_content() const;

private:
    enum : std::uint8_t { kNoContent = 0, kContent = 1, kTaken = 2 };
    std::vector<std::uint8_t> state_;  // by line number
};

// Calls onLine with the tokens of every line that carries content: trailing line feeds, carriage
// returns, blanks and tabs cut; empty lines and lines starting with "#" skipped. A line that is
// still longer than lineBuffer - 1 bytes is dropped whole, tail included. A line is cut at a NUL
// byte and never counts as read whole (unless it is a comment). A leading UTF-8 byte order mark
// is skipped. onLine answers whether it read the line whole, every token included; a tally, when
// given, notes every line with content and those read whole.
void for_each_slot_line(std::string_view text, std::size_t lineBuffer,
                        const std::function<bool(const std::vector<std::string_view>&)>& onLine,
                        SlotLineTally* tally = nullptr);
// The same, with each line's number (from 1) for a reader that learns only later what it lost.
void for_each_numbered_slot_line(
    std::string_view text, std::size_t lineBuffer,
    const std::function<bool(const std::vector<std::string_view>&, std::size_t line)>& onLine,
    SlotLineTally* tally = nullptr);

// A file saved by a text editor may start with a UTF-8 byte order mark; it is no part of the
// first line. The text without it.
std::string_view without_byte_order_mark(std::string_view text);
// Whether a reader of this buffer passes over the line (its line feed taken off) without a word,
// as for_each_slot_line does: a comment (starting with "#") or a line of white space alone, neither
// too long nor cut at a NUL where it would have held tokens. Only such lines hold nothing a save
// would write.
bool slot_line_passed_over(std::string_view line, std::size_t lineBuffer);

// Splits at runs of white space; the second form refills tokens.
std::vector<std::string_view> split_slot_tokens(std::string_view line);
void split_slot_tokens(std::string_view line, std::vector<std::string_view>& tokens);

// Reads values one after another like a stream: once a read fails, every later read fails too.
class SlotTokenStream {
public:
    SlotTokenStream(const std::vector<std::string_view>& tokens, std::size_t first);
    bool read_int(int32_t& out);
    bool read_double(double& out);
    bool read_token(std::string_view& out);
    bool ok() const { return !failed_; }
    bool at_end() const { return next_ >= tokens_.size(); }
    std::size_t position() const { return next_; }
    // Next token without consuming it; empty when none.
    std::string_view peek() const;
    void skip() {
        if (next_ < tokens_.size()) ++next_;
    }

private:
    const std::vector<std::string_view>& tokens_;
    std::size_t next_;
    bool failed_ = false;
};

// Kinds of token that a writer may shorten so that a line fits the readers' buffer.
enum class SlotTokenFit {
    Fixed,    // numbers: written whole
    Utf8,     // a label token (text_to_token): whole characters of its text, "-" when nothing is left
    Hex,      // a label as hex UTF-16: cut at a whole code unit, "-" when nothing is left
    KeyList,  // codes joined with ",": only whole codes are kept, "-" when none is left
    Name,     // a name token (text_to_token): whole characters of its text, never to nothing
};

struct SlotLineToken {
    std::string text;
    SlotTokenFit fit = SlotTokenFit::Fixed;
};

// keyword + " " + tokens joined with blanks + "\n". When the line would hold more than
// lineBuffer - 1 bytes, the shortenable tokens are cut, the longest first and only down to the
// next longest (of equals the later one), so that an absurd name or key list gives way before a
// sensible label and the reader never drops the whole element; fixed tokens are never cut.
std::string join_slot_line(std::string_view keyword, std::vector<SlotLineToken> tokens, std::size_t lineBuffer);
// Whether join_slot_line writes every token as it is, nothing cut.
bool slot_line_fits(std::string_view keyword, const std::vector<SlotLineToken>& tokens, std::size_t lineBuffer);
// The cutting of join_slot_line alone, in place: a writer that repeats a token on other lines
// (a macro's name on its step lines) learns what was written.
void fit_slot_line_tokens(std::string_view keyword, std::vector<SlotLineToken>& tokens, std::size_t lineBuffer);
// Cuts one token to at most maxBytes, keeping whole characters or codes of its kind.
void shorten_slot_token(SlotLineToken& token, std::size_t maxBytes);
