// The whole deployment under Wine: the real runner starts the fake adb found beside this program,
// the real sockets reach the fake daemon endpoint; the fake adb's log shows every command line
// as Windows splits it into arguments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "devicelink/win32_text.h"
#include "mapping/daemonlink/input_daemon_client.h"
#include "tests/devicelink/win_test_support.h"
#include "tests/tools/phonesim/fake_daemon.h"

namespace {

using wintest::words;

// Runs the client's full deployment with real processes and sockets, then compares the logged adb
// arguments with the expected ones. The fake adb finds its log through an environment variable, so
// that is set before any connect. The fake daemon listens directly on the local port that adb
// would forward, so the connection works although no phone is there.
class DaemonLinkUnderWine : public ::testing::Test {
protected:
    void SetUp() override {
        log = work / "adb.log";
        wintest::set_env("ZANDREL_FAKE_ADB_LOG", log);
        wintest::set_env("ZANDREL_FAKE_ADB_SCENARIO", "");
        daemonFile = wintest::module_folder() + "\\tessild";
        ASSERT_TRUE(wintest::write_text(daemonFile, "daemon"));
        // Port 0 lets the system pick a free one, so the port can be read only after the start.
        ASSERT_TRUE(daemon.start(0));
        config.localPort = daemon.port();
    }
    void TearDown() override { wintest::set_env("ZANDREL_FAKE_ADB_LOG", ""); }

    // Reads the log afresh on each call, so a call after disconnect also sees the commands that
    // disconnect ran.
    std::vector<std::vector<std::string>> calls() {
        std::vector<std::vector<std::string>> out;
        for (const auto& call : wintest::read_fake_adb_log(log)) out.push_back(call.args);
        return out;
    }
    // Copying unit by unit is enough because wchar_t holds UTF-16 on Windows.
    std::string status(const InputDaemonClient& client) {
        const std::u16string text = client.status_text();
        return narrow_utf8(std::wstring(text.begin(), text.end()));
    }

    wintest::WorkFolder work{"daemonlink"};
    std::string log;
    std::string daemonFile;
    FakeDaemon daemon;
    InputDaemonConfig config;
};

TEST_F(DaemonLinkUnderWine, DeploysWithTheAdbBesideTheProgramAndConnects) {
    config.serial = "R58M123";
    InputDaemonClient client;
    ASSERT_TRUE(client.connect(config)) << status(client);
    // The daemon decodes on its own side of the socket, so the packet may arrive after connect
    // returns. Without the wait, front() could read an empty log.
    ASSERT_TRUE(daemon.wait_for_packets(1, 10000));
    EXPECT_EQ(daemon.log().front(), "ReleasePcTouches");

    const std::string port = std::to_string(config.localPort);
    const auto args = calls();
    // Stops the test on a wrong count, because the fixed indexes below would then point at other
    // commands or past the end.
    ASSERT_EQ(args.size(), 20u);
    // The opening disconnect, on the phone the deployment addresses.
    EXPECT_EQ(args[0], words({"-s", "R58M123", "forward", "--remove", "tcp:18889"}));
    EXPECT_EQ(args[1], words({"-s", "R58M123", "version"}));
    EXPECT_EQ(args[3], words({"-s", "R58M123", "get-state"}));
    EXPECT_EQ(args[5],
              (std::vector<std::string>{"-s", "R58M123", "forward", "tcp:" + port, "localabstract:zandrel_tessil"}));
    EXPECT_EQ(args[6], (std::vector<std::string>{"-s", "R58M123", "push", daemonFile, "/data/local/tmp/tessild"}));
    EXPECT_EQ(args[9], words({"-s", "R58M123", "shell", "for p in $(pidof tessild 2>/dev/null); do kill -9 $p; done"}));
    EXPECT_EQ(
        args[14],
        words(
            {"-s", "R58M123", "shell",
             "nohup /data/local/tmp/tessild --socket zandrel_tessil >/data/local/tmp/tessild.log 2>&1 </dev/null &"}));
    client.disconnect();
    // The closing removal names the port in use, unlike the opening one, which names 18889.
    EXPECT_EQ(calls().back(), (std::vector<std::string>{"-s", "R58M123", "forward", "--remove", "tcp:" + port}));
}

TEST_F(DaemonLinkUnderWine, ASerialWithQuotesAndAmpersandsStaysOneArgument) {
    // The quote and spaces would split or merge arguments if not escaped, and a command shell
    // would take the ampersand as the start of a second command.
    config.serial = "R58\"M & calc";
    InputDaemonClient client;
    EXPECT_FALSE(client.connect(config));
    EXPECT_THAT(status(client), ::testing::StartsWith("tessil：未连接手机 error: device 'R58\"M & calc' not found"));
    const auto args = calls();
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[1], words({"-s", "R58\"M & calc", "version"}));
}

}  // namespace
