/*
 * Composes the statistics panel with the names from stats_panel_names and checks the hotkey line
 * and the sampling label.
 */
#include "app/panel_names.h"

#include <gtest/gtest.h>

namespace {

TEST(PanelNames, ThePanelNamesTheHotkeysAndTheSamplingAsTheSettingsDo) {
    StatsPanelInputs in;
    in.status = u"connecting";
    const std::vector<std::u16string> idle = compose_stats_panel_lines(in, stats_panel_names());
    // ASSERT ends the test here, so idle[2] is never read past the end.
    ASSERT_EQ(idle.size(), 3u);
    EXPECT_EQ(idle[2], u"F3 panel  |  Enter / F11 full screen  |  F2 settings  |  Esc exit");

    in.pictureWidth = 720;
    in.pictureHeight = 1280;
    in.settings.chromaSampling = 444;
    // Eleven UTF-16 units cover the size (8), a space and the two-character label.
    EXPECT_EQ(compose_stats_panel_lines(in, stats_panel_names())[0].substr(0, 11), u"720x1280 极限");
    in.settings.chromaSampling = 420;
    EXPECT_EQ(compose_stats_panel_lines(in, stats_panel_names())[0].substr(0, 11), u"720x1280 高质");
}

}  // namespace
