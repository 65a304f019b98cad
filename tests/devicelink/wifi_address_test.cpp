/*
 * Checks the functions that find, parse, format and verify IPv4 addresses for a Wi-Fi target. Most
 * inputs sit in tables: one parameterized suite searches free text such as command output, and
 * loops in the other tests feed single strings to the stricter parsers. Each failing input is also
 * checked for its side effect, since the output argument must keep its earlier value. The last two
 * tests cover the finished "address:5555" form, first as it is built and then as it is recognised.
 */
#include "devicelink/wifi_address.h"

#include <gtest/gtest.h>

namespace {

struct FindCase {
    const char* name;
    std::string text;
    std::string expected;  // empty: no address
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// failure messages instead of a raw dump of the struct.
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class FindIpv4 : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindIpv4, PicksTheAddressThePhoneIsReachedAt) {
    // The marker differs from every expected address, so a search that fails but still writes to
    // its output is caught below.
    std::string address = "untouched";
    const bool found = find_ipv4_in_text(GetParam().text, address);
    EXPECT_EQ(found, !GetParam().expected.empty());
    EXPECT_EQ(address, found ? GetParam().expected : std::string("untouched"));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FindIpv4,
    ::testing::Values(
        FindCase{
            "InetLineGivesTheHostAddressNotTheBroadcast",
            "3: wlan0: <BROADCAST,MULTICAST,UP> mtu 1500\n    inet 192.168.1.23/24 brd 192.168.1.255 scope global wlan0\n",
            "192.168.1.23"},
        FindCase{"RouteTableSkipsTheNetworkAndGivesTheSource",
                 "192.168.1.0/24 dev wlan0 proto kernel scope link src 192.168.1.23\n", "192.168.1.23"},
        FindCase{"PrivateAddressLaterBeatsAnEarlierPublicOne", "inet 100.64.3.7/10\ninet 10.0.0.5/8\n", "10.0.0.5"},
        FindCase{"OnlyAPublicAddressIsStillTaken", "inet 100.64.3.7/10\n", "100.64.3.7"},
        FindCase{"FirstOfTwoPublicAddressesIsKept", "8.8.4.4 and 1.1.1.1", "8.8.4.4"},
        FindCase{"Private172RangeIsPrivateOnlyFrom16To31", "172.15.0.9 172.32.0.9 172.31.0.9", "172.31.0.9"},
        FindCase{"IfconfigAddrColonForm", "wlan0 Link encap:UNSPEC\n inet addr:10.1.2.3  Bcast:10.1.2.255", "10.1.2.3"},
        FindCase{"GetpropBareAddress", "192.168.43.7\r\n", "192.168.43.7"},
        FindCase{"LeadingZerosAreDropped", "192.168.001.010", "192.168.1.10"},
        FindCase{"LoopbackIsNeverAResult", "127.0.0.1", ""}, FindCase{"LinkLocalIsNeverAResult", "169.254.10.20", ""},
        FindCase{"NetworkZeroIsNeverAResult", "0.1.2.3", ""}, FindCase{"MulticastIsNeverAResult", "224.0.0.1", ""},
        FindCase{"AboveMulticastIsNeverAResult", "250.1.2.3", ""},
        FindCase{"LastOctetZeroIsNeverAResult", "10.0.0.0", ""},
        FindCase{"LastOctetBroadcastIsNeverAResult", "10.0.0.255", ""},
        FindCase{"FiveNumbersAreNoAddress", "1.2.3.4.5", ""},
        FindCase{"FourDigitFirstNumberIsNoAddress", "1921.1.2.3", ""},
        FindCase{"FourDigitLastNumberIsNoAddress", "10.1.2.3456", ""},
        FindCase{"ValueAbove255IsNoAddress", "10.256.1.2", ""},
        FindCase{"ThreeNumbersAreNoAddress", "version 1.0.41", ""}, FindCase{"DoubleDotIsNoAddress", "10..1.2.3", ""},
        FindCase{"TrailingDotIsNoAddress", "10.1.2.3.", ""},
        FindCase{"AStartInsideADottedRunIsNoCandidate", "5.10.0.0.7", ""}, FindCase{"EmptyText", "", ""},
        FindCase{"AddressAtTheVeryEnd", "src 10.9.8.7", "10.9.8.7"}));

struct ParseCase {
    const char* text;
    bool ok;
    std::array<int, 4> octets;
};

TEST(ParseIpv4, AcceptsOnlyFourOctetsWithAnOptionalPort) {
    for (const ParseCase& c : std::vector<ParseCase>{
             {" 192.168.1.23:5555 ", true, {192, 168, 1, 23}},
             {"192.168.1.23", true, {192, 168, 1, 23}},
             {"\t10.0.0.5:anything after\r\n", true, {10, 0, 0, 5}},
             {"010.001.000.255", true, {10, 1, 0, 255}},
             {"192.168.1", false, {}},
             {"192.168.1.256", false, {}},
             {"192.168.1.23x", false, {}},
             {"192.168.1.23 :5555", false, {}},
             {"192.168..1", false, {}},
             {"1.2.3.4.5", false, {}},
             {"1000.1.1.1", false, {}},
             {"", false, {}},
             {":5555", false, {}},
         }) {
        // No octet can be -1, so a rejected text that had stored even its first few numbers would
        // show up in the comparison below.
        std::array<int, 4> octets{-1, -1, -1, -1};
        EXPECT_EQ(parse_ipv4(c.text, octets), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(octets, c.octets) << c.text;
        } else {
            EXPECT_EQ(octets, (std::array<int, 4>{-1, -1, -1, -1})) << c.text;
        }
    }
}

// The length of the text does not decide: thirteen digits worth 1 pass, while twenty nines must
// fail rather than wrap round to a small value.
TEST(ParseIpOctetText, TakesDigitsUpTo255WithLeadingZeros) {
    struct Case {
        std::u16string text;
        bool ok;
        int value;
    };
    for (const Case& c : std::vector<Case>{
             {u"007", true, 7},
             {u"255", true, 255},
             {u"0", true, 0},
             {u" 12\t", true, 12},
             {u"0000000000001", true, 1},
             {u"", false, 0},
             {u"   ", false, 0},
             {u"256", false, 0},
             {u"2a", false, 0},
             {u"-1", false, 0},
             {u"1 2", false, 0},
             {u"９", false, 0},  // a full-width digit is no decimal digit here
             {u"99999999999999999999", false, 0},
         }) {
        int value = -1;
        EXPECT_EQ(parse_ip_octet_text(c.text, value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : -1);
    }
}

// Only the first octet is shown being limited: -40 and 0 become 1, and 250 becomes 223.
TEST(FormatWifiTarget, ClampsTheFirstOctetInto1To223) {
    EXPECT_EQ(format_wifi_target(192, 168, 1, 23), "192.168.1.23:5555");
    EXPECT_EQ(format_wifi_target(0, 168, 1, 23), "1.168.1.23:5555");
    EXPECT_EQ(format_wifi_target(-40, 0, 0, 1), "1.0.0.1:5555");
    EXPECT_EQ(format_wifi_target(250, 1, 2, 3), "223.1.2.3:5555");
}

TEST(IsWifiTarget, OnlyTheCanonicalAddressWithPort5555) {
    for (const char* good : {"192.168.1.23:5555", "1.0.0.1:5555", "223.255.255.254:5555"}) {
        EXPECT_TRUE(is_wifi_target(good)) << good;
    }
    // An address with leading zeros is refused here although the parser takes it, and so is any
    // text before or after the canonical form, including quotes and spaces.
    for (const char* bad : {"", ":5555", "192.168.1.23", "192.168.1.23:5556", "192.168.1.23:55555",
                            "192.168.001.23:5555", "192.168.1.23 :5555", "192.168.1.23:5555 ", "\"192.168.1.23:5555",
                            "192.168.1.23:5555\" & x", "a.b.c.d:5555", "192.168.1.256:5555"}) {
        EXPECT_FALSE(is_wifi_target(bad)) << bad;
    }
}

}  // namespace
