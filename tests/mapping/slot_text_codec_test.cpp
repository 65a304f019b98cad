#include "mapping/profile/slot_text_codec.h"

#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/mapping/slot_token_rule_reference.h"

namespace {

using Ints = std::vector<int32_t>;

TEST(ParseIntList, KeepsWholeIntegersInOrderWithRepeatsAndSigns) {
    const struct {
        const char* token;
        Ints expected;
    } cases[] = {
        {"-", {}},
        {"", {}},
        {"65,,66", {65, 66}},
        {"-5", {-5}},
        {"65,6x", {65}},
        {"65,65,0,-3", {65, 65, 0, -3}},
        {"+7,8", {7, 8}},
        {",", {}},
        {"2147483647,2147483648,-2147483648,-2147483649", {2147483647, -2147483647 - 1}},
        {"99999999999999999999,1", {1}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_int_list(c.token), c.expected) << c.token;
}

TEST(JoinIntList, WritesDashForEmptyAndCommasOtherwise) {
    EXPECT_EQ(join_int_list({}), "-");
    EXPECT_EQ(join_int_list({87, 65}), "87,65");
    EXPECT_EQ(join_int_list({-1}), "-1");
    EXPECT_EQ(parse_int_list(join_int_list({5, -9, 5, 0})), (Ints{5, -9, 5, 0}));
}

TEST(WideHex, EncodesFourUpperCaseDigitsPerCodeUnit) {
    EXPECT_EQ(wide_to_hex(u"A"), "0041");
    EXPECT_EQ(wide_to_hex(u""), "-");
    EXPECT_EQ(wide_to_hex(u"宏1"), "5B8F0031");
    EXPECT_EQ(wide_to_hex(std::u16string(1, char16_t(0xFFFF))), "FFFF");
}

TEST(WideHex, DecodesCompleteGroupsAndStopsAtABadOne) {
    const struct {
        const char* token;
        std::u16string expected;
    } cases[] = {
        {"00410042", u"AB"},    {"004100", u"A"}, {"00G1", u""},          {"-", u""}, {"", u""}, {"041", u""},
        {"0041zz420042", u"A"}, {"5b8f", u"宏"},  {"00410G420043", u"A"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex_to_wide(c.token), c.expected) << c.token;
}

TEST(WideHex, RoundTripsEveryCodeUnitIncludingLoneSurrogates) {
    std::u16string text = u"Wi-Fi 192.168.1.5:5555 设备";
    text.push_back(char16_t(0xD800));
    text.push_back(char16_t(0));
    EXPECT_EQ(hex_to_wide(wide_to_hex(text)), text);
}

TEST(ParseIntToken, TakesOnlyWholeIntegersInside32Bits) {
    EXPECT_EQ(parse_int_token("42"), 42);
    EXPECT_EQ(parse_int_token("-42"), -42);
    EXPECT_EQ(parse_int_token("+42"), 42);
    EXPECT_EQ(parse_int_token("2147483647"), 2147483647);
    EXPECT_EQ(parse_int_token("-2147483648"), -2147483647 - 1);
    for (const char* bad : {"", "-", "+", "4x", "x4", "1.5", "2147483648", "-2147483649",
                            "123456789012345678901234567890", "0x10", " 1"}) {
        EXPECT_FALSE(parse_int_token(bad).has_value()) << bad;
    }
}

TEST(ParseDoubleToken, TakesFiniteDecimalsAndRefusesNanAndInfinity) {
    EXPECT_DOUBLE_EQ(*parse_double_token("0.500"), 0.5);
    EXPECT_DOUBLE_EQ(*parse_double_token("15"), 15.0);
    EXPECT_DOUBLE_EQ(*parse_double_token("+1.2"), 1.2);
    EXPECT_DOUBLE_EQ(*parse_double_token("-0.25"), -0.25);
    EXPECT_DOUBLE_EQ(*parse_double_token("1e-1"), 0.1);
    for (const char* bad :
         {"", "nan", "NaN", "inf", "-inf", "infinity", "1e999", "0x1p3", "1.2.3", ".", "1,5", "abc"}) {
        EXPECT_FALSE(parse_double_token(bad).has_value()) << bad;
    }
}

TEST(FormatNumbers, AreLocaleFreeAndFixedToThreeDecimals) {
    EXPECT_EQ(format_int(-2147483648LL), "-2147483648");
    EXPECT_EQ(format_int(4294967295LL), "4294967295");
    EXPECT_EQ(format_fixed3(0.5), "0.500");
    EXPECT_EQ(format_fixed3(1.2), "1.200");
    EXPECT_EQ(format_fixed3(0.1236), "0.124");
    EXPECT_EQ(format_fixed3(0.1234), "0.123");
    EXPECT_EQ(format_fixed3(-0.0001), "0.000");
}

TEST(ParseKeyList, DropsNonPositiveEmptyAndRepeatedParts) {
    const struct {
        const char* token;
        Ints expected;
    } cases[] = {
        {"65,,0,-3,65,66", {65, 66}},
        {"-", {}},
        {"87", {87}},
        {"65x,66", {65, 66}},  // a part that starts with a number counts
        {"x65,66", {66}},
        {"99999999999,16", {16}},
        {"+5", {5}},
        // Repeats of small and of large codes alike, up to the largest.
        {"1023,1024,1023,+1024,1,2147483647,65536,2147483647,65536,1", {1023, 1024, 1, 2147483647, 65536}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_key_list(c.token), c.expected) << c.token;
}

// A token is read whole when the reader takes every character of it, so that a save writes all
// of it again; the readers go on reading the others as they always have.
TEST(TokenReadWhole, OnlyWhenTheReaderTakesEveryCharacter) {
    const struct {
        const char* what;
        bool (*rule)(std::string_view);
        std::string token;
        bool whole;
    } cases[] = {
        {"a key list of codes", int_list_token_read_whole, "71,65", true},
        {"no keys", int_list_token_read_whole, "-", true},
        {"empty parts", int_list_token_read_whole, "65,,66,", true},
        {"repeated, zero and negative codes (read, then dropped by rule)", int_list_token_read_whole, "65,65,0,-3",
         true},
        {"signs", int_list_token_read_whole, "+7,-8", true},
        {"a code followed by letters", int_list_token_read_whole, "71x,65", false},
        {"a part of letters", int_list_token_read_whole, "71,abc,65", false},
        {"a macro key that is no number", int_list_token_read_whole, "82,x,83", false},
        {"a code beyond 32 bits", int_list_token_read_whole, "99999999999,16", false},
        {"a lone sign", int_list_token_read_whole, "65,-", false},
        {"hex of two code units", hex_token_read_whole, "00520041", true},
        {"lower-case hex", hex_token_read_whole, "5b8f", true},
        {"no text", hex_token_read_whole, "-", true},
        {"a group that is no hex", hex_token_read_whole, "0052ZZZZ", false},
        {"a digit after the last group", hex_token_read_whole, "00520", false},
        {"a Wi-Fi address with a letter after it", hex_token_read_whole, "0031Z", false},
        {"fewer than four digits", hex_token_read_whole, "004", false},
        {"a plain label", label_token_read_whole, "W", true},
        {"a Chinese label with a blank", label_token_read_whole, "视角\xC2\xA0锁定", true},
        {"an escaped tab", label_token_read_whole, "%54ab%09X", true},
        {"an escaped NUL", label_token_read_whole, "%61%00b", true},
        {"no label", label_token_read_whole, "-", true},
        {"bytes that are no UTF-8", label_token_read_whole, "\xFF\xFE", false},
        {"a character cut short", label_token_read_whole, "A\xE5\xAE", false},
        {"an encoded surrogate", label_token_read_whole, "\xED\xA0\x80", false},
        {"an escape of a byte that is no UTF-8", label_token_read_whole, "%FF%09", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rule(c.token), c.whole) << c.what << ": " << c.token;
}

TEST(TokenForms, KeepNamesAndLabelsToOneTokenAndReadThemBackTheSame) {
    EXPECT_EQ(name_to_token(""), "-");
    EXPECT_EQ(name_to_token("key_1"), "key_1");
    EXPECT_EQ(name_to_token("left shift"), "left\xC2\xA0shift");
    EXPECT_EQ(token_to_name("left\xC2\xA0shift"), "left shift");
    EXPECT_EQ(token_to_name("-"), "");
    EXPECT_EQ(label_to_token(u""), "-");
    EXPECT_EQ(label_to_token(u"右 Shift"), "右\xC2\xA0Shift");
    EXPECT_EQ(token_to_label("右\xC2\xA0Shift"), u"右 Shift");
    EXPECT_EQ(token_to_label("-"), u"");
    EXPECT_EQ(token_to_label("未绑定"), u"未绑定");
    // Other white space is escaped: it stays out of the token and reads back as itself.
    EXPECT_EQ(token_to_label(label_to_token(u"a\tb\r\nc")), u"a\tb\r\nc");
    for (char c : label_to_token(u"a\tb\r\nc\v\f d")) EXPECT_FALSE(is_slot_space(c));
}

// Every text reads back as it was written, and the texts the plain form carries are written as
// they always were, so older programs read them too.
TEST(TokenForms, EveryTextReadsBackAsItWasWritten) {
    const struct {
        const char* what;
        std::u16string label;
        const char* token;  // what the writer puts
    } cases[] = {
        {"the minus key's name", u"-", "%2D"},
        {"two dashes", u"--", "--"},
        {"a no-break space", u"A\u00A0B", "%41%C2%A0B"},
        {"a tab", u"Tab\tX", "%54ab%09X"},
        {"a blank and a no-break space", u"a b\u00A0c", "%61%20b%C2%A0c"},
        {"a text that looks escaped", u"%2D", "%252D"},
        {"a text that merely starts like an escape", u"%41", "%41"},
        {"a lone percent sign", u"%", "%"},
        {"a percent sign that escapes nothing", u"50%", "50%"},
        {"a plain percent escape in the middle", u"a%41", "a%41"},
        {"a Chinese first character with a tab", u"右\t", "%E5%8F%B3%09"},
        {"blanks only", u"  ", "\xC2\xA0\xC2\xA0"},
        {"a NUL", std::u16string(u"a\0b", 3), "%61%00b"},
        {"a key name with a blank", u"Left Shift", "Left\xC2\xA0Shift"},
        {"an unbound label", u"未绑定", "未绑定"},
    };
    for (const auto& c : cases) {
        const std::string token = label_to_token(c.label);
        EXPECT_EQ(token, c.token) << c.what;
        EXPECT_EQ(token_to_label(token), c.label) << c.what;
        for (char ch : token) EXPECT_FALSE(is_slot_space(ch)) << c.what;
        const std::string name = utf16_to_utf8(c.label);
        EXPECT_EQ(token_to_name(name_to_token(name)), name) << c.what << " as a name";
    }
    // Names are bytes: one that is not UTF-8 comes back byte for byte.
    const std::string bytes("\xFF-\xA0 \t", 5);
    EXPECT_EQ(token_to_name(name_to_token(bytes)), bytes);
}

TEST(TokenForms, TokensOfOlderFilesReadAsBefore) {
    const struct {
        const char* token;
        std::u16string label;
    } cases[] = {
        {"-", u""},
        {"右\xC2\xA0Shift", u"右 Shift"},
        {"%", u"%"},
        {"%4", u"%4"},
        {"%G1", u"%G1"},
        {"100%", u"100%"},
        {"a%41", u"a%41"},
        {"%41%", u"%41%"},
        {"%41", u"%41"},        // "A" is no text the writer escapes
        {"%2d", u"%2d"},        // the writer's digits are upper-case
        {"%2D%41", u"%2D%41"},  // the writer escapes only the first character and what must be
        {"W", u"W"},
    };
    for (const auto& c : cases) EXPECT_EQ(token_to_label(c.token), c.label) << c.token;
    EXPECT_EQ(token_to_name("left\xC2\xA0shift"), "left shift");
}

// Tokens rich in the codec's marks: every string of up to four of these pieces, and marks nested
// to several depths before each kind of ending.
std::vector<std::string> tokens_to_compare() {
    const std::vector<std::string> pieces{"%", "2",  "5",  "D",    "41",   "0",
                                          "-", " ",  "\t", "\xC2", "\xA0", std::string(1, '\0'),
                                          "a", "%25"};
    std::vector<std::string> out{""};
    for (std::size_t from = 0, length = 0; length < 4; ++length) {
        const std::size_t to = out.size();
        for (std::size_t i = from; i < to; ++i)
            for (const std::string& p : pieces) out.push_back(out[i] + p);
        from = to;
    }
    const std::vector<std::string> endings{"",  "2D", "2d", "41", "09", "20",  "C2%A0",      "00",
                                           "2", "2%", "x",  "-",  " ",  "%2D", "E5%8F%B3%09"};
    auto nested = [](std::size_t depth) {
        std::string t = "%";
        for (std::size_t i = 0; i < depth; ++i) t += "25";
        return t;
    };
    for (std::size_t d1 = 0; d1 < 7; ++d1)
        for (std::size_t d2 = 0; d2 < 7; ++d2)
            for (const std::string& e1 : endings)
                for (const std::string& e2 : endings) out.push_back(nested(d1) + e1 + nested(d2) + e2);
    for (std::size_t depth = 0; depth < 60; ++depth)
        for (const std::string& e : endings) out.push_back(nested(depth) + e);
    return out;
}

// The codec reads and writes every such token, and every such text, as the rule says.
TEST(TokenForms, ReadAndWriteEveryTokenAsTheSingleTokenRuleSays) {
    for (const std::string& t : tokens_to_compare()) {
        ASSERT_EQ(token_to_text(t), token_rule_reference::token_to_text(t)) << '"' << t << '"';
        ASSERT_EQ(text_to_token(t), token_rule_reference::text_to_token(t)) << '"' << t << '"';
        ASSERT_EQ(token_to_text(text_to_token(t)), t) << '"' << t << '"';
    }
}

// A line is known to fit the readers' buffer by these bounds, its tokens unwritten, so no name or
// label may be written longer than its bound: texts escaped whole, blanks, surrogates lone and
// paired, characters of every UTF-8 length.
TEST(TokenForms, NoTokenIsWrittenLongerThanItsBound) {
    std::vector<std::string> texts = tokens_to_compare();
    texts.insert(texts.end(), {"", "-", "\t\t\t", std::string("\0\0", 2), "\xC2\xA0\xC2\xA0", "   ", "%%%", "\xFF\xFE",
                               "右\t", "\xF0\x9F\x98\x80\t"});
    for (const std::string& t : texts)
        ASSERT_LE(text_to_token(t).size(), text_token_length_bound(t.size())) << '"' << t << '"';
    // Every byte escaped reaches it.
    EXPECT_EQ(text_to_token("\t\t").size(), text_token_length_bound(2));
    const std::u16string labels[] = {
        u"",     u"-",      u"\t\t", u"\u00A0\u00A0", std::u16string(3, char16_t(0xD800)), u"\U0001F600\t",
        u"右\t", u"\uFFFF", u"%2D",
    };
    for (const std::u16string& l : labels)
        ASSERT_LE(label_to_token(l).size(), label_token_length_bound(l.size())) << utf16_to_utf8(l);
}

// A line cut to fit tries many a shorter text by the size of its token alone: that size must be the
// size of the token the writer then writes, escaped or plain.
TEST(TokenForms, ATokensSizeIsTheSizeOfTheTokenWritten) {
    std::vector<std::string> texts = tokens_to_compare();
    texts.insert(texts.end(), {"", "-", "a b", "\t\t", "\xC2\xA0", "%2D", "%252D", "右\t", std::string("a\0b", 3)});
    for (const std::string& t : texts) ASSERT_EQ(text_token_size(t), text_to_token(t).size()) << '"' << t << '"';
}

// Runs f on a thread with a stack of the given size (a deep recursion there ends the program).
void run_on_stack(std::size_t bytes, const std::function<void()>& f) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    auto call = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, call, const_cast<std::function<void()>*>(&f)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// A token of any length reads with little stack and in few passes: a megabyte of nested marks
// (the text "%25...%2D" once more escaped) and the text it stands for go through the codec on a
// thread with a quarter of a megabyte of stack.
TEST(TokenForms, ATokenOfAnyLengthReadsWithoutADeepStack) {
    constexpr std::size_t kDepth = 500000;
    std::string text = "%";
    for (std::size_t i = 1; i < kDepth; ++i) text += "25";
    text += "2D";
    const std::string token = "%25" + text.substr(1);
    std::string read, written, plainRead;
    // Its innermost escape stands for a text the plain form carries: written as it is.
    const std::string plainText = text + "41";
    run_on_stack(256 * 1024, [&] {
        read = token_to_text(token);
        written = text_to_token(text);
        plainRead = token_to_text(text_to_token(plainText));
    });
    EXPECT_TRUE(read == text) << "the nested token does not read as the text it stands for";
    EXPECT_TRUE(written == token) << "the text is not written escaped once more";
    EXPECT_TRUE(plainRead == plainText) << "a plain token of nested marks does not read back";
}

}  // namespace
