/*
 * Turns option and value pairs from the command line into LaunchOptions, starting from the
 * defaults. Names are looked up in a table that ignores ASCII case, and numbers are range-checked
 * before they are stored. A number out of range leaves its field as it was, and a repeated option
 * overrides the earlier one.
 */
#include "app/launch_options.h"

#include <array>
#include <string_view>

int g_defaultSplitCount = kDefaultSplitCount;
std::string g_startupSerial;

namespace {

constexpr int kMinPort = 1024;
constexpr int kMaxPort = 65535;

enum class Option { None, Host, Port, Split, Serial };

struct OptionName {
    std::u16string_view name;
    Option option;
};

constexpr std::array<OptionName, 12> kOptionNames{{
    {u"--host", Option::Host},
    {u"-host", Option::Host},
    {u"--ip", Option::Host},
    {u"-ip", Option::Host},
    {u"--port", Option::Port},
    {u"-port", Option::Port},
    {u"--split", Option::Split},
    {u"-split", Option::Split},
    {u"--serial", Option::Serial},
    {u"-serial", Option::Serial},
    {u"--device", Option::Serial},
    {u"-device", Option::Serial},
}};

char16_t ascii_lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool equals_ignoring_case(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

Option option_named(std::u16string_view arg) {
    for (const OptionName& n : kOptionNames) {
        if (equals_ignoring_case(arg, n.name)) return n.option;
    }
    return Option::None;
}

}  // namespace

// Stops at the first character that is not a digit: "27183x" gives 27183 and "-5" gives 0.
int parse_leading_decimal(const std::u16string& text) {
    std::int64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') break;
        // The limit is checked after every digit, so this step starts from at most 2147483647 and
        // cannot overflow 64 bits.
        value = value * 10 + (c - u'0');
        if (value > 0x7FFFFFFF) return 0x7FFFFFFF;  // saturate: still outside every accepted range
    }
    return static_cast<int>(value);
}

LaunchOptions parse_launch_arguments(const std::vector<std::u16string>& args) {
    LaunchOptions options;
    for (size_t i = 1; i < args.size(); ++i) {
        const Option option = option_named(args[i]);
        if (option == Option::None || i + 1 >= args.size()) continue;
        // The next argument is the value even if it looks like an option: in "--host --port 5000"
        // the host becomes "--port" and 5000 is then skipped.
        const std::u16string& value = args[++i];
        switch (option) {
            case Option::Host: options.host = utf16_to_utf8(value); break;
            case Option::Port: {
                const int port = parse_leading_decimal(value);
                if (port >= kMinPort && port <= kMaxPort) options.port = port;
                break;
            }
            case Option::Split: {
                const int split = parse_leading_decimal(value);
                // Ignored rather than clamped when out of range: "--split 40" keeps the earlier
                // count, 7 by default.
                if (split >= kMinSplitCount && split <= kMaxSplitCount) options.splitCount = split;
                break;
            }
            case Option::Serial: options.deviceSerial = value; break;
            case Option::None: break;
        }
    }
    return options;
}
