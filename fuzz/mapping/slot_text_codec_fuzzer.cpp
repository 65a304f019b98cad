// The single-token form of names and labels: any text is written as one token that reads back as
// the text, and the codec reads and writes exactly as the plainly written rule says (compared on
// inputs short enough for that rule's recursion).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mapping/profile/slot_text_codec.h"
#include "tests/mapping/slot_token_rule_reference.h"

namespace {

constexpr std::size_t kComparedBytes = 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The input as a text.
    const std::string token = text_to_token(input);
    if (token.empty()) std::abort();
    for (char c : token)
        if (is_slot_space(c) || c == '\0') std::abort();
    if (token_to_text(token) != input) std::abort();
    // The input as a token: what it reads as is written in a form that reads back the same.
    const std::string text = token_to_text(input);
    if (token_to_text(text_to_token(text)) != text) std::abort();
    if (size <= kComparedBytes) {
        if (token != token_rule_reference::text_to_token(input)) std::abort();
        if (text != token_rule_reference::token_to_text(input)) std::abort();
    }
    return 0;
}
