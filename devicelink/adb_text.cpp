/*
 * Pure text helpers without shared state: each reads its view during the call and returns a string
 * of its own.
 */
#include "devicelink/adb_text.h"

#include <cstdint>

namespace {

bool is_trim_char(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// For text made up of blanks begin runs up to end, the second loop stops at once and the result is
// empty.
std::string trim_whitespace(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_trim_char(text[begin])) ++begin;
    while (end > begin && is_trim_char(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

// One output character stands for one UTF-16 unit, so positions match the input; a surrogate pair
// becomes two spaces.
std::string to_lower_printable_ascii(std::u16string_view text) {
    std::string out(text.size(), ' ');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 32 && c <= 126) {
            char narrow = static_cast<char>(c);
            if (narrow >= 'A' && narrow <= 'Z') narrow = static_cast<char>(narrow - 'A' + 'a');
            out[i] = narrow;
        }
    }
    return out;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Backslashes are counted and held back until the next character shows whether they need doubling.
// One backslash before a quote comes out as 1*2+1 = 3 backslashes and the quote; "C:\dir" keeps
// its single one. An empty argument gives a pair of quotes.
std::string quote_command_arg(std::string_view argument) {
    std::string out;
    out.reserve(argument.size() + 2);
    out.push_back('"');
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Backslashes before a quote are doubled, then the quote itself is escaped.
            out.append(backslashes * 2 + 1, '\\');
            out.push_back('"');
        } else {
            out.append(backslashes, '\\');
            out.push_back(c);
        }
        backslashes = 0;
    }
    // Backslashes before the closing quote are doubled so it stays a closing quote.
    out.append(backslashes * 2, '\\');
    out.push_back('"');
    return out;
}

// A missing closing quote takes the rest of the line. An unquoted line that starts with a blank
// gives an empty program.
std::string command_line_program(std::string_view commandLine) {
    if (!commandLine.empty() && commandLine.front() == '"') {
        const std::size_t close = commandLine.find('"', 1);
        return std::string(commandLine.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    const std::size_t end = commandLine.find_first_of(" \t");
    return std::string(commandLine.substr(0, end));
}
