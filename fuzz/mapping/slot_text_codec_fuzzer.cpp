// The single-token form of names and labels: any text is written as one token that reads back as
// the text, and the codec reads and writes exactly as the plainly written rule says (compared on
// inputs short enough for that rule's recursion). The profile writer knows a line fits its buffer
// from the bounds of its tokens alone, and cuts a line by the sizes of tokens it does not write:
// no token may be longer than its bound, nor another size than the one told. A key list reads as
// its positive codes in the order they first come.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "mapping/profile/slot_text_codec.h"
#include "tests/mapping/slot_token_rule_reference.h"

namespace {

constexpr std::size_t kComparedBytes = 512;

// The key list read plainly: each ","-separated part that starts with digits (after an optional
// "+") of a positive int32, the first time its code comes.
std::vector<int32_t> plain_key_list(std::string_view token) {
    std::vector<int32_t> out;
    if (token == "-") return out;
    std::size_t start = 0;
    while (start <= token.size()) {
        std::size_t comma = token.find(',', start);
        if (comma == std::string_view::npos) comma = token.size();
        std::string_view part = token.substr(start, comma - start);
        start = comma + 1;
        if (!part.empty() && part.front() == '+') part.remove_prefix(1);
        if (part.empty() || part.front() < '0' || part.front() > '9') continue;
        int32_t code = 0;
        if (std::from_chars(part.data(), part.data() + part.size(), code).ec != std::errc() || code <= 0) continue;
        bool seen = false;
        for (int32_t c : out) seen = seen || c == code;
        if (!seen) out.push_back(code);
    }
    return out;
}

// The input's bytes as UTF-16 code units, two bytes each: lone and paired surrogates alike.
std::u16string as_label(std::string_view input) {
    std::u16string label;
    for (std::size_t i = 0; i + 1 < input.size(); i += 2)
        label.push_back(static_cast<char16_t>(static_cast<unsigned char>(input[i]) |
                                              (static_cast<unsigned char>(input[i + 1]) << 8)));
    return label;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The input as a text.
    const std::string token = text_to_token(input);
    if (token.empty()) std::abort();
    for (char c : token)
        if (is_slot_space(c) || c == '\0') std::abort();
    if (token_to_text(token) != input) std::abort();
    if (text_token_size(input) != token.size() || token.size() > text_token_length_bound(input.size())) std::abort();
    const std::u16string label = as_label(input);
    if (label_to_token(label).size() > label_token_length_bound(label.size())) std::abort();
    if (parse_key_list(input) != plain_key_list(input)) std::abort();
    // The input as a token: what it reads as is written in a form that reads back the same.
    const std::string text = token_to_text(input);
    if (token_to_text(text_to_token(text)) != text) std::abort();
    if (size <= kComparedBytes) {
        if (token != token_rule_reference::text_to_token(input)) std::abort();
        if (text != token_rule_reference::token_to_text(input)) std::abort();
    }
    return 0;
}
