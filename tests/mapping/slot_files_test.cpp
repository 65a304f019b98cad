#include "mapping/profile/slot_files.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "mapping/profile/macro_section.h"
#include "mapping/profile/profile_file.h"
#include "mapping/profile/slot_file_system.h"
#include "mapping/profile/slot_lines.h"
#include "tests/mapping/profile_samples.h"

namespace {

const std::u16string kDir = u"C:\\Games\\zandrel";
const std::u16string kSlot1 = u"C:\\Games\\zandrel\\zandrel_slot1.zdmap";
const std::u16string kSlot2 = u"C:\\Games\\zandrel\\zandrel_slot2.zdmap";
const std::u16string kSlot3 = u"C:\\Games\\zandrel\\zandrel_slot3.zdmap";
const std::u16string kFallback = u"C:\\Games\\zandrel\\zandrel_mapping.zdmap";

// Files in memory; a write can be made to fail after a given number of bytes, and the replace
// step can be made to fail, so every point of a save can be interrupted.
class FakeFileSystem : public SlotFileSystem {
public:
    std::map<std::u16string, std::string> files;
    std::map<std::u16string, bool> directories;
    long failWriteAfter = -1;  // bytes that reach the file before the write fails; -1 never
    bool failReplace = false;
    bool failRead = false;
    int failReplaceNumber = 0;  // the replace that fails, counting from 1; 0 none
    int writes = 0;
    int replaces = 0;
    // Every read, write, replace and remove is counted from 1; the one numbered failCall fails (a
    // write keeps half its bytes, a remove leaves the file), and with diskFull every later write
    // fails too.
    std::set<std::u16string> unreadable;  // files whose bytes cannot be had
    int failCall = 0;
    std::set<int> alsoFailing;  // more calls that fail, by number
    bool diskFull = false;
    int calls = 0;
    std::string failed;  // the kind of call that failed: "read", "write", "replace" or "remove"

    bool is_regular_file(const std::u16string& path) override {
        return files.count(path) != 0 && directories.count(path) == 0;
    }
    bool exists(const std::u16string& path) override { return files.count(path) != 0 || directories.count(path) != 0; }
    bool read_file(const std::u16string& path, std::string& out) override {
        if (call_fails("read") || failRead || unreadable.count(path) != 0 || !is_regular_file(path)) return false;
        out = files[path];
        return true;
    }
    bool write_file(const std::u16string& path, const std::string& bytes) override {
        ++writes;
        if (call_fails("write")) {
            files[path] = bytes.substr(0, bytes.size() / 2);
            return false;
        }
        if (failWriteAfter >= 0) {
            files[path] = bytes.substr(0, static_cast<size_t>(failWriteAfter));
            return false;
        }
        files[path] = bytes;
        unreadable.erase(path);
        return true;
    }
    bool replace_file(const std::u16string& from, const std::u16string& to) override {
        ++replaces;
        if (call_fails("replace") || failReplace || replaces == failReplaceNumber || files.count(from) == 0)
            return false;
        files[to] = files[from];
        files.erase(from);
        unreadable.erase(to);
        if (unreadable.erase(from) != 0) unreadable.insert(to);
        return true;
    }
    void remove_file(const std::u16string& path) override {
        if (call_fails("remove")) return;
        files.erase(path);
        unreadable.erase(path);
    }

    // Holds these files again, the calls counted anew, and fails as told from here.
    void restart(const std::map<std::u16string, std::string>& with, bool slotUnreadable, const std::u16string& slot,
                 int failAt, std::set<int> alsoFailingAt, bool fullFromThere) {
        files = with;
        unreadable.clear();
        if (slotUnreadable) unreadable.insert(slot);
        calls = 0;
        failCall = failAt;
        alsoFailing = std::move(alsoFailingAt);
        diskFull = fullFromThere;
        failed.clear();
    }

private:
    bool call_fails(const std::string& kind) {
        ++calls;
        const bool fails =
            (failCall != 0 && (calls == failCall || (diskFull && kind == "write" && calls > failCall))) ||
            alsoFailing.count(calls) != 0;
        if (fails && failed.empty()) failed = kind;
        return fails;
    }
};

// Records every call, in order, and holds the state a main window would hold.
class FakeHost : public SlotFileHost {
public:
    PcMappingProfile profile;
    std::vector<PcMacro> macroList;
    SlotSettings slotSettings;
    PetSnapshot pet;
    std::vector<std::string> calls;
    std::vector<std::u16string> statuses;
    bool enabled = false;
    bool stretch = true;
    int32_t volume = -1;
    bool mustSyncActive = false;

    PcMappingProfile active_profile() override { return profile; }
    std::vector<PcMacro> macros() override { return macroList; }
    void apply_pending_settings_edits() override { calls.push_back("apply_pending_settings_edits"); }
    SlotSettings settings() override { return slotSettings; }
    PetSnapshot pet_state() override { return pet; }
    void reset_controllers() override { calls.push_back("reset_controllers"); }
    void set_profile(const PcMappingProfile& p) override {
        calls.push_back("set_profile");
        profile = p;
    }
    void set_macros(const std::vector<PcMacro>& m) override {
        calls.push_back("set_macros");
        macroList = m;
    }
    void set_mapper_enabled(bool e) override {
        calls.push_back(e ? "enable" : "disable");
        enabled = e;
    }
    void request_overlay_refresh() override { calls.push_back("overlay"); }
    void store_settings(const SlotSettings& s) override {
        calls.push_back("store_settings");
        slotSettings = s;
    }
    void set_pet_mode(int32_t m) override {
        calls.push_back("pet_mode");
        pet.mode = m;
    }
    void set_pet_position(int32_t x, int32_t y) override {
        calls.push_back("pet_pos");
        pet.x = x;
        pet.y = y;
    }
    void set_pet_scale(float s) override {
        calls.push_back("pet_scale");
        pet.scale = s;
    }
    void set_stretch_to_fill(bool s) override {
        calls.push_back("stretch");
        stretch = s;
    }
    void set_audio_volume(int32_t v) override {
        calls.push_back("volume");
        volume = v;
    }
    void set_must_sync_active(bool a) override {
        calls.push_back("must_sync");
        mustSyncActive = a;
    }
    void clear_roi_frame() override { calls.push_back("clear_roi"); }
    void refresh_settings_window() override { calls.push_back("refresh_settings_window"); }
    void request_param_resend() override { calls.push_back("param_resend"); }
    void refresh_toolbar(bool w, bool b, int32_t m) override {
        calls.push_back("toolbar " + std::to_string(w) + std::to_string(b) + std::to_string(m));
    }
    void set_status_text(const std::u16string& t) override {
        calls.push_back("status");
        statuses.push_back(t);
    }
    void mark_dirty() override { calls.push_back("dirty"); }

    bool called(const std::string& name) const {
        for (const auto& c : calls) {
            if (c == name) return true;
        }
        return false;
    }
};

class SlotFilesTest : public ::testing::Test {
protected:
    FakeFileSystem fs;
    FakeHost host;
    SlotFiles slots{fs, host, kDir};

    // What a save of the host's state writes to slot 1.
    std::string slot_one_file_of_host() const {
        PcMappingProfile named = host.profile;
        named.name = "slot1";
        return compose_slot_file(named, host.macroList, host.slotSettings, host.pet);
    }

    std::string good_file() const {
        PcMappingProfile p = sample_profile();
        PcMacro m;
        m.name = "macro_1";
        m.keys = {70};
        SlotSettings s;
        s.app.volume = 66;
        s.wheelswitch = true;
        return compose_slot_file(p, {m}, s, PetSnapshot{1, 5, 6, 0.5f});
    }
};

TEST(SlotPaths, AreBesideTheExecutableWithTheSlotLimitedToOneToThree) {
    EXPECT_EQ(profile_slot_path(kDir, 1), kSlot1);
    EXPECT_EQ(profile_slot_path(kDir, 4), kSlot3);
    EXPECT_EQ(profile_slot_path(kDir, 0), kSlot1);
    EXPECT_EQ(profile_slot_path(kDir, -2147483647 - 1), kSlot1);
    EXPECT_EQ(profile_slot_path(u"C:\\x\\", 2), u"C:\\x\\zandrel_slot2.zdmap");
    EXPECT_EQ(profile_slot_path(u"/opt/z/", 2), u"/opt/z/zandrel_slot2.zdmap");
    EXPECT_EQ(slot_one_fallback_path(kDir), kFallback);
}

TEST(SlotPaths, ExecutableDirectoryDropsTheFileNameOrFallsBackToDot) {
    EXPECT_EQ(executable_directory_from(u"C:\\Games\\zandrel\\zandrel.exe"), kDir);
    EXPECT_EQ(executable_directory_from(u"/opt/z/zandrel"), u"/opt/z");
    EXPECT_EQ(executable_directory_from(u"zandrel.exe"), u".");
    EXPECT_EQ(executable_directory_from(u""), u".");
    EXPECT_EQ(executable_directory_from(u"C:\\" + std::u16string(256, u'a') + u".exe"), u".");
    EXPECT_EQ(executable_directory_from(u"C:\\" + std::u16string(250, u'a') + u".exe"), u"C:");
}

TEST(SlotStatusTexts, NameTheSlotAndThePathWhereTheySay) {
    EXPECT_EQ(slot_empty_status(7), u"槽位3为空，没有可加载的映射");
    EXPECT_EQ(slot_load_failed_status(kSlot2), u"加载映射失败：" + kSlot2);
    EXPECT_EQ(slot_applied_status(kSlot2), u"已应用映射文件：" + kSlot2);
    EXPECT_EQ(slot_loaded_status(0), u"已加载槽位1");
    EXPECT_EQ(slot_saved_status(2), u"已保存到槽位2（映射、宏和设置）");
    EXPECT_EQ(slot_save_failed_status(3, kSlot3), u"保存槽位3失败：" + kSlot3);
}

TEST_F(SlotFilesTest, SavingAnEmptyProfileWithDefaultsWritesTheDocumentedFile) {
    ASSERT_TRUE(slots.save_profile_slot(1));
    std::string weights;
    for (int i = 0; i < 24; ++i) weights += " 100";
    EXPECT_EQ(fs.files[kSlot1],
              "ZDMAP16\nname slot1\n# ZDMACRO1\n# ZDSETTINGS2\n"
              "settings2 114 13 122 113 115 27 200 30 420 100 1 144 2 7 640 2 1 2 1600 1024 40 144 1 0 "
              "1 50 75 63 20 50 30 4 0 0 1 0\n"
              "centeronly 0\nbigcoreweight 120\nstretchframe 1\nsplitweights 24" +
                  weights + "\nwifi -\nwheelswitch 0\nblockunbound 0\npetmode 0\npetpos 0 0\npetscale 300\n");
    EXPECT_EQ(host.statuses.back(), u"已保存到槽位1（映射、宏和设置）");
    EXPECT_EQ(host.calls.front(), "apply_pending_settings_edits");
    EXPECT_EQ(fs.files.size(), 1u);  // no temporary left behind
}

TEST_F(SlotFilesTest, SaveNamesTheProfileAfterTheLimitedSlotAndKeepsTheLiveOne) {
    host.profile = sample_profile();
    host.profile.name = "live";
    ASSERT_TRUE(slots.save_profile_slot(9));
    PcMappingProfile back;
    ASSERT_TRUE(read_profile_text(back, fs.files[kSlot3]));
    EXPECT_EQ(back.name, "slot3");
    EXPECT_EQ(host.profile.name, "live");
    EXPECT_EQ(back.bindings, host.profile.bindings);
}

TEST_F(SlotFilesTest, SaveThenLoadBringsBackProfileMacrosAndSettings) {
    host.profile = sample_profile();
    PcMacro m;
    m.name = "macro 1";
    m.label = u"宏 一";
    PcMacroStep st;
    st.id = 4;
    st.order = 1;
    m.steps = {st};
    m.firstStepId = 4;
    host.macroList = {m};
    host.slotSettings.app.volume = 70;
    host.slotSettings.app.regionH264 = true;
    host.slotSettings.app.mustSync = true;
    host.slotSettings.wifiAddress = u"10.0.0.2:5555";
    host.pet = PetSnapshot{1, 300, 400, 0.6f};
    ASSERT_TRUE(slots.save_profile_slot(2));

    FakeHost fresh;
    SlotFiles loader(fs, fresh, kDir);
    ASSERT_TRUE(loader.load_profile_slot(2, false));
    PcMappingProfile expected = sample_profile();
    expected.name = "slot2";
    EXPECT_EQ(fresh.profile, expected);
    EXPECT_EQ(fresh.macroList, host.macroList);
    SlotSettings expectedSettings = host.slotSettings;
    expectedSettings.app.splitWeightCount = 24;  // the writer always writes all 24 weights
    EXPECT_EQ(fresh.slotSettings, expectedSettings);
    EXPECT_EQ(fresh.pet.x, 300);
    EXPECT_FLOAT_EQ(fresh.pet.scale, 0.6f);
    EXPECT_EQ(fresh.volume, 70);
    EXPECT_TRUE(fresh.mustSyncActive);
    EXPECT_FALSE(fresh.called("clear_roi"));
    EXPECT_TRUE(fresh.enabled);
    EXPECT_EQ(fresh.statuses.back(), u"已加载槽位2");
}

TEST_F(SlotFilesTest, AFailedWriteAtAnyPointLeavesThePreviousFileIntact) {
    const std::string previous = good_file();
    host.profile = sample_profile();
    host.slotSettings.app.volume = 5;
    const std::string wouldWrite = compose_slot_file(
        [&] {
            auto p = host.profile;
            p.name = "slot2";
            return p;
        }(),
        {}, host.slotSettings, host.pet);
    std::vector<long> cuts{0, 1, 7, 8};
    const size_t macroAt = wouldWrite.find("# ZDMACRO1");
    const size_t settingsAt = wouldWrite.find("# ZDSETTINGS2");
    for (size_t at : {macroAt - 1, macroAt, settingsAt, settingsAt + 1, wouldWrite.size() - 1, wouldWrite.size()})
        cuts.push_back(static_cast<long>(at));
    for (long cut = 0; cut < static_cast<long>(wouldWrite.size()); cut += 97) cuts.push_back(cut);
    for (long cut : cuts) {
        fs.files = {{kSlot2, previous}};
        fs.failWriteAfter = cut;
        host.statuses.clear();
        EXPECT_FALSE(slots.save_profile_slot(2)) << "cut at " << cut;
        EXPECT_EQ(fs.files[kSlot2], previous) << "cut at " << cut;
        EXPECT_EQ(fs.files.size(), 1u) << "temporary left behind, cut at " << cut;
        ASSERT_FALSE(host.statuses.empty());
        EXPECT_EQ(host.statuses.back(), u"保存槽位2失败：" + kSlot2) << "cut at " << cut;
    }
}

TEST_F(SlotFilesTest, AFailedReplaceLeavesThePreviousFileAndReportsTheFailure) {
    const std::string previous = good_file();
    fs.files = {{kSlot1, previous}};
    fs.failReplace = true;
    EXPECT_FALSE(slots.save_profile_slot(1));
    EXPECT_EQ(fs.files[kSlot1], previous);
    EXPECT_EQ(fs.files.size(), 1u);
    EXPECT_EQ(host.statuses.back(), u"保存槽位1失败：" + kSlot1);
    EXPECT_TRUE(host.called("dirty"));
}

TEST_F(SlotFilesTest, LoadAppliesInOrderAndReportsAppliedThenLoaded) {
    fs.files[kSlot1] = good_file();
    ASSERT_TRUE(slots.load_profile_slot(1, false));
    const std::vector<std::string> expected{"reset_controllers",
                                            "set_profile",
                                            "set_macros",
                                            "enable",
                                            "overlay",
                                            "status",
                                            "dirty",
                                            "store_settings",
                                            "pet_mode",
                                            "pet_pos",
                                            "pet_scale",
                                            "stretch",
                                            "volume",
                                            "must_sync",
                                            "clear_roi",
                                            "refresh_settings_window",
                                            "param_resend",
                                            "dirty",
                                            "toolbar 101",
                                            "status",
                                            "dirty"};
    EXPECT_EQ(host.calls, expected);
    ASSERT_EQ(host.statuses.size(), 2u);
    EXPECT_EQ(host.statuses[0], u"已应用映射文件：" + kSlot1);
    EXPECT_EQ(host.statuses[1], u"已加载槽位1");
    EXPECT_EQ(host.volume, 66);
    EXPECT_TRUE(host.slotSettings.wheelswitch);
    EXPECT_EQ(host.macroList.size(), 1u);
}

// The daemon drives only the PC slots 0..15: a view lock on slot 20 is loaded and kept (a save
// writes it back), but never engaged, and the load says so last.
TEST_F(SlotFilesTest, AViewLockOnASlotOutsideTheTableIsReportedAtLoad) {
    PcMappingProfile p = sample_profile();
    PcViewLock lock;
    lock.name = "lock_1";
    lock.primarySlot = 20;
    lock.auxSlot = 9;
    p.locks = {lock};
    fs.files[kSlot1] = compose_slot_file(p, {}, SlotSettings{}, PetSnapshot{});
    ASSERT_TRUE(slots.load_profile_slot(1, false));
    EXPECT_EQ(host.calls.front(), "reset_controllers");
    ASSERT_EQ(host.profile.locks.size(), 1u);
    EXPECT_EQ(host.profile.locks[0].primarySlot, 20);
    EXPECT_EQ(host.statuses.back(), u"视角锁定的触点20/9不在 0..15 之内，该视角锁定不会启用");
    for (const auto& [primary, aux, refused] : {std::tuple{0, 15, false}, {-1, 9, true}, {2, 16, true}}) {
        lock.primarySlot = primary;
        lock.auxSlot = aux;
        EXPECT_EQ(view_lock_slots_valid(lock), !refused) << primary << "/" << aux;
    }
}

TEST_F(SlotFilesTest, AMissingSlotChangesNothingAndSpeaksOnlyWhenNotQuiet) {
    host.profile = sample_profile();
    EXPECT_FALSE(slots.load_profile_slot(2, true));
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(slots.load_profile_slot(2, false));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"status", "dirty"}));
    EXPECT_EQ(host.statuses.back(), u"槽位2为空，没有可加载的映射");
    EXPECT_EQ(host.profile, sample_profile());
}

// A folder where the slot file should be is there but cannot be read: it is named like any file
// that cannot be read, at start too, and nothing changes. Slot 1 still falls back to its other file.
TEST_F(SlotFilesTest, AFolderInTheSlotsPlaceIsNamedAsAFileThatCannotBeRead) {
    host.profile = sample_profile();
    fs.directories[kSlot3] = true;
    for (const bool quiet : {false, true}) {
        host.calls.clear();
        EXPECT_FALSE(slots.load_profile_slot(3, quiet));
        EXPECT_EQ(host.calls, (std::vector<std::string>{"status", "dirty"})) << "quiet " << quiet;
        EXPECT_EQ(host.statuses.back(), u"加载映射失败：" + kSlot3) << "quiet " << quiet;
        EXPECT_EQ(host.profile, sample_profile());
    }
    fs.directories[kSlot1] = true;
    EXPECT_FALSE(slots.load_startup_slot());
    EXPECT_EQ(host.statuses.back(), u"加载映射失败：" + kSlot1);
    fs.files[kFallback] = good_file();
    ASSERT_TRUE(slots.load_startup_slot());
    EXPECT_EQ(host.statuses.front(), u"加载映射失败：" + kSlot3);
    EXPECT_EQ(host.statuses[host.statuses.size() - 2], u"已应用映射文件：" + kFallback);
}

TEST_F(SlotFilesTest, SlotOneFallsBackToItsOtherFileButSlotZeroDoesNot) {
    fs.files[kFallback] = good_file();
    EXPECT_FALSE(slots.load_profile_slot(0, false));
    EXPECT_EQ(host.statuses.back(), u"槽位1为空，没有可加载的映射");
    ASSERT_TRUE(slots.load_startup_slot());
    EXPECT_EQ(host.statuses.front(), u"槽位1为空，没有可加载的映射");
    EXPECT_EQ(host.statuses[1], u"已应用映射文件：" + kFallback);
    EXPECT_EQ(host.profile.bindings.size(), sample_profile().bindings.size());
}

TEST_F(SlotFilesTest, SlotNumbersOutOfRangeLoadTheNearestSlot) {
    fs.files[kSlot3] = good_file();
    EXPECT_TRUE(slots.load_profile_slot(4, false));
    EXPECT_EQ(host.statuses.back(), u"已加载槽位3");
    fs.files[kSlot1] = good_file();
    EXPECT_TRUE(slots.load_profile_slot(0, false));
    EXPECT_EQ(host.statuses.back(), u"已加载槽位1");
}

TEST_F(SlotFilesTest, AnUnreadableProfileSectionChangesNothingEvenWhenQuiet) {
    host.profile = sample_profile();
    host.slotSettings.app.volume = 12;
    fs.files[kSlot1] = "# ZDSETTINGS2\nsettings2 1 2 3\nbigcoreweight 60\nmacro m 1 0 0 0 1 0 0 30000 0 - -\n";
    EXPECT_FALSE(slots.load_profile_slot(1, true));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"status", "dirty"}));
    EXPECT_EQ(host.statuses.back(), u"加载映射失败：" + kSlot1);
    EXPECT_EQ(host.profile, sample_profile());
    EXPECT_EQ(host.slotSettings.app.bigcoreweight, 120);

    fs.files[kSlot1] = good_file();
    fs.failRead = true;
    EXPECT_FALSE(slots.load_profile_slot(1, true));
    EXPECT_EQ(host.statuses.back(), u"加载映射失败：" + kSlot1);
}

// A file of more elements than a load takes, of each kind and of all kinds together: nothing of
// it goes live (settings included) and the status says why; one element fewer loads.
TEST_F(SlotFilesTest, AFileOfMoreElementsThanALoadTakesChangesNothingAndSaysWhy) {
    const auto macro_of_steps = [](std::size_t steps) {
        PcMacro m;
        m.name = "m";
        for (std::size_t i = 0; i < steps; ++i) {
            PcMacroStep st;
            st.id = st.order = static_cast<int32_t>(i + 1);
            m.steps.push_back(st);
        }
        return m;
    };
    const struct {
        const char* shape;
        std::function<void(std::size_t, PcMappingProfile&, std::vector<PcMacro>&)> fill;
    } cases[] = {
        {"menus", [](std::size_t n, PcMappingProfile& p, auto&) { p.menus.resize(n); }},
        {"bindings", [](std::size_t n, PcMappingProfile& p, auto&) { p.bindings.resize(n); }},
        {"macros", [](std::size_t n, PcMappingProfile&, std::vector<PcMacro>& m) { m.resize(n); }},
        {"one macro's steps",
         [&](std::size_t n, PcMappingProfile&, std::vector<PcMacro>& m) { m = {macro_of_steps(n - 1)}; }},
        {"every kind",
         [&](std::size_t n, PcMappingProfile& p, std::vector<PcMacro>& m) {
             p.locks.resize(1);
             p.compasses.resize(1);
             p.bindings.resize(n / 4);
             p.menus.resize(n / 4);
             m = {macro_of_steps(n / 4)};
             m.resize(n - 2 - 3 * (n / 4));
         }},
    };
    for (const auto& c : cases) {
        for (const std::size_t count : {kMaxSlotElements + 1, kMaxSlotElements}) {
            PcMappingProfile profile;
            std::vector<PcMacro> macros;
            c.fill(count, profile, macros);
            for (std::size_t i = 0; i < profile.menus.size(); ++i) profile.menus[i].name = "menu_" + std::to_string(i);
            for (std::size_t i = 1; i < macros.size(); ++i) macros[i].name = "macro_" + std::to_string(i);
            ASSERT_EQ(slot_element_count(profile, macros), count) << c.shape;
            SlotSettings settings;
            settings.app.volume = 66;
            fs.files = {{kSlot1, compose_slot_file(profile, macros, settings, PetSnapshot{})}};
            host = FakeHost{};
            host.profile = sample_profile();
            host.slotSettings.app.volume = 12;
            const bool loaded = slots.load_profile_slot(1, true);
            if (count > kMaxSlotElements) {
                EXPECT_FALSE(loaded) << c.shape;
                EXPECT_EQ(host.calls, (std::vector<std::string>{"status", "dirty"})) << c.shape;
                ASSERT_FALSE(host.statuses.empty());
                EXPECT_EQ(host.statuses.back(), slot_too_many_elements_status(kSlot1)) << c.shape;
                EXPECT_EQ(host.profile, sample_profile()) << c.shape;
                EXPECT_EQ(host.slotSettings.app.volume, 12) << c.shape;
            } else {
                EXPECT_TRUE(loaded) << c.shape;
                EXPECT_EQ(slot_element_count(host.profile, host.macroList), count) << c.shape;
                EXPECT_EQ(host.slotSettings.app.volume, 66) << c.shape;
            }
        }
    }
    EXPECT_EQ(slot_too_many_elements_status(kSlot1),
              u"加载映射失败：映射元素多于1000个（按键、视角锁定、摇杆、菜单、宏与宏步骤合计）：" + kSlot1);
}

TEST_F(SlotFilesTest, WithoutAWholeSettingsLineOnlyTheKeywordLinesApply) {
    fs.files[kSlot2] =
        "ZDMAP16\nname x\n# ZDSETTINGS2\nsettings2 114 13 122 113 115 27 5000\n"
        "wheelswitch 1\nblockunbound 1\npetmode 1\n";
    ASSERT_TRUE(slots.load_profile_slot(2, false));
    EXPECT_EQ(host.slotSettings.app.hudRefreshMs, 5000);
    EXPECT_TRUE(host.slotSettings.wheelswitch);
    EXPECT_FALSE(host.called("volume"));
    EXPECT_FALSE(host.called("param_resend"));
    EXPECT_TRUE(host.called("toolbar 111"));
    // The short line is not read whole: the status says so.
    EXPECT_EQ(host.statuses.back(), u"已应用映射文件：" + kSlot2 + u"；第4行无法读取，已跳过");
    // An empty profile with no macros leaves the mapper off.
    EXPECT_FALSE(host.enabled);
}

// The good file with a line put in before its line number `at` (from 1).
std::string with_line(const std::string& text, std::size_t at, const std::string& line) {
    std::size_t pos = 0;
    for (std::size_t n = 1; n < at; ++n) pos = text.find('\n', pos) + 1;
    return text.substr(0, pos) + line + "\n" + text.substr(pos);
}

const std::u16string kSlot1Backup = kSlot1 + u".bak";

TEST(SlotFileLines, WhatTheWriterWritesIsReadWhole) {
    PcMacro m;
    m.name = "macro_1";
    PcMacroStep st;
    st.id = 1;
    m.steps = {st};
    const SlotFileReading reading =
        read_slot_file_lines(compose_slot_file(sample_profile(), {m, m}, SlotSettings{}, PetSnapshot{}));
    EXPECT_TRUE(reading.profileReadable);
    EXPECT_EQ(reading.unreadableLines, 0u);
    EXPECT_EQ(reading.firstUnreadable, 0u);
    EXPECT_GT(reading.contentLines, 20u);
}

TEST(SlotFileLines, EveryLineNoReaderTakesWholeIsCountedByItsNumber) {
    const struct {
        const char* what;
        std::string line;
    } cases[] = {
        {"a binding coordinate with letters", "binding key_9 1 65 2 3 5OOOOO 500000 0 1"},
        {"a lock without its numbers", "lock lock_9 3 500000"},
        {"a compass without its numbers", "compass c 1 2"},
        {"a menu without its numbers", "menu m 2 1"},
        {"a name line without a name", "name"},
        {"a macro without its values", "macro m 1 0"},
        {"a step of a macro that does not exist", "macrostep nobody 1 1 0 1 0 0 0 0 1 0 1 0 0 0 0"},
        {"a settings line that stops early", "settings2 114 13 122"},
        {"a flag without its value", "wheelswitch"},
        {"a split weight that is no number", "splitweights 24 100 x"},
        {"a pet position with one value", "petpos 5"},
        {"a keyword no reader knows", "bindnig key_1 1 65 2 3 500000 500000 0 1"},
        {"a line too long for the readers' buffer", "binding " + std::string(5000, 'x')},
    };
    const std::string good = compose_slot_file(sample_profile(), {}, SlotSettings{}, PetSnapshot{});
    for (const auto& c : cases) {
        const SlotFileReading reading = read_slot_file_lines(with_line(good, 3, c.line));
        EXPECT_TRUE(reading.profileReadable) << c.what;
        EXPECT_EQ(reading.unreadableLines, 1u) << c.what;
        EXPECT_EQ(reading.firstUnreadable, 3u) << c.what;
    }
    // Comments, empty lines and a count of no split weights lose nothing.
    for (const char* line : {"# a note", "", "   ", "splitweights 0"})
        EXPECT_TRUE(read_slot_file_lines(with_line(good, 3, line)).whole()) << '"' << line << '"';
    const SlotFileReading headless = read_slot_file_lines("binding k 1 65 2 3 1 1 0 1\n");
    EXPECT_FALSE(headless.profileReadable);
    EXPECT_FALSE(headless.whole());
}

// The first line of the text that starts with the keyword and a blank, without its line feed.
std::string written_line(const std::string& text, const std::string& keyword) {
    const std::size_t at = text.find("\n" + keyword + " ");
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// The line with its last token replaced.
std::string with_last_token(const std::string& line, const std::string& token) {
    return line.substr(0, line.rfind(' ') + 1) + token;
}

// A slot file with every kind of line, the macro's step among them.
std::string file_with_every_kind_of_line() {
    PcMacro m;
    m.name = "macro_1";
    m.label = u"A";
    PcMacroStep st;
    st.id = 1;
    m.steps = {st};
    SlotSettings settings;
    settings.wifiAddress = u"10.0.0.2";
    return compose_slot_file(sample_profile(), {m}, settings, PetSnapshot{1, 5, 6, 0.5f});
}

// A menu line up to its label, and the values before it.
constexpr char kMenuStart[] = "menu m 2 1 1 1 500000 500000 30000 1 8 0 600000 600000 500";
const std::string kMenuHead = std::string(kMenuStart) + " 81 Q";

// A line whose reader leaves tokens over, or that a NUL cuts, loses them: in every section it
// counts as not read whole, by its number, though what its reader took may still play.
TEST(SlotFileLines, ALineWithTokensLeftOverOrCutAtANulIsNotReadWhole) {
    const std::string good = file_with_every_kind_of_line();
    ASSERT_TRUE(read_slot_file_lines(good).whole());
    std::string thirty = "splitweights 30";
    for (int i = 0; i < 30; ++i) thirty += " 100";
    const struct {
        const char* what;
        std::string line;
    } cases[] = {
        {"a header with a token after it", "ZDMAP16 x"},
        {"a name with a blank", "name my profile"},
        {"a label with a blank", "binding key_9 1 160 2 3 500000 500000 0 1 30000 1 0 3200 1800 16 160 Left Shift"},
        {"a label with a NUL",
         std::string("binding key_9 1 71 2 3 500000 500000 0 1 30000 1 0 3200 1800 16 71 G") + '\0' + "HIDDEN"},
        {"a short form with a token after its label", "binding key_9 1 65 2 3 500000 500000 0 1 65,66 AB C"},
        {"too few values for the long form", "binding key_9 1 65 2 3 500000 500000 0 1 2 1 3200 X"},
        {"a lock with a token after its label", written_line(good, "lock") + " x"},
        {"a compass with a token after its points", written_line(good, "compass") + " 7"},
        {"a compass point that is no number", with_last_token(written_line(good, "compass"), "x")},
        {"a menu with a token after its points", written_line(good, "menu") + " 7"},
        {"a menu value that is no number", with_last_token(written_line(good, "menu"), "x")},
        {"a menu with half of its region", kMenuHead + " 100000 200000"},
        {"a menu with one mouse factor", kMenuHead + " 0 0 1000000 1000000 0.800"},
        {"a menu with part of its wheel group", kMenuHead + " 0 0 1000000 1000000 0.800 0.800 1 3 1"},
        {"a menu with half of its tap point", kMenuHead + " 0 0 1000000 1000000 0.800 0.800 1 3 1 0 7 300 30 700000"},
        {"a menu with half of its third point",
         kMenuHead + " 0 0 1000000 1000000 0.800 0.800 1 3 1 0 7 300 30 700000 700000 600000"},
        {"a macro with a token after its label", written_line(good, "macro") + " 0042"},
        {"a step with a token after its values", written_line(good, "macrostep") + " 1"},
        {"a settings line with a 37th value", written_line(good, "settings2") + " 1"},
        {"a flag with two values", "wheelswitch 1 1"},
        {"a weight past the count", "splitweights 2 50 60 70"},
        {"weights past the 24 slots", thirty},
        {"a count of no weights with weights", "splitweights 0 50"},
        {"fewer weights than the count", "splitweights 30 50"},
        {"a menu with its key list but not its label", std::string(kMenuStart) + " 81"},
        {"a wifi address in two tokens", "wifi 0031 0032"},
        {"a pet mode with two values", "petmode 1 2"},
        {"a pet position with three values", "petpos 1 2 3"},
        {"a pet scale with two values", "petscale 300 1"},
        {"a NUL after a whole settings line", std::string("petpos 1 2\0", 11)},
    };
    const std::size_t lastLine = static_cast<std::size_t>(std::count(good.begin(), good.end(), '\n')) + 1;
    for (const auto& c : cases) {
        const SlotFileReading reading = read_slot_file_lines(good + c.line + "\n");
        EXPECT_TRUE(reading.profileReadable) << c.what;
        EXPECT_EQ(reading.unreadableLines, 1u) << c.what;
        EXPECT_EQ(reading.firstUnreadable, lastLine) << c.what;
    }
    // The forms that use every token read whole: old short forms, and a count with fewer weights.
    for (const char* line :
         {"binding key_9 1 65 2 3 500000 500000 0 1 65 W", "binding key_9 1 65 2 3 500000 500000 0 1",
          "binding key_9 1 65 2 3 500000 500000 0 1 65,66 AB", "splitweights 3 50 60 70",
          "splitweights 30 50 60 70 80 90 100 110 120 130 140 150 160 170 180 190 200 210 220 230 240 250 260 270 280",
          "menu m 2 1 1 1 500000 500000 30000 1 8 0 600000 600000 500 - -"})
        EXPECT_TRUE(read_slot_file_lines(good + line + "\n").whole()) << line;
    // A menu line may end after any of its groups of values, never inside one.
    for (const std::string& tail :
         {std::string(""), std::string(" 0 0 1000000 1000000"), std::string(" 0 0 1000000 1000000 0.800 0.800"),
          std::string(" 0 0 1000000 1000000 0.800 0.800 1 3 1 0 7 300 30"),
          std::string(" 0 0 1000000 1000000 0.800 0.800 1 3 1 0 7 300 30 700000 700000"),
          std::string(" 0 0 1000000 1000000 0.800 0.800 1 3 1 0 7 300 30 700000 700000 600000 600000")}) {
        const std::string line = kMenuHead + tail;
        EXPECT_TRUE(read_slot_file_lines(good + line + "\n").whole()) << line;
    }
}

// The tokens of a line split as the readers split them, and joined again with blanks.
std::vector<std::string> tokens_of(const std::string& line) {
    std::vector<std::string> tokens;
    for (const std::string_view t : split_slot_tokens(line)) tokens.emplace_back(t);
    return tokens;
}

std::string joined(const std::vector<std::string>& tokens) {
    std::string line;
    for (const auto& t : tokens) line += (line.empty() ? "" : " ") + t;
    return line;
}

// The line with its token at index (the keyword is 0) replaced.
std::string with_token(const std::string& line, std::size_t index, const std::string& token) {
    std::vector<std::string> tokens = tokens_of(line);
    tokens.at(index) = token;
    return joined(tokens);
}

// A token the reader takes only in part (or not at all) loses the rest at the next save: in every
// kind of line the line then counts as not read whole. A save would write it otherwise.
TEST(SlotFileLines, ATokenReadOnlyInPartIsNotReadWhole) {
    const std::string good = file_with_every_kind_of_line();
    const std::string binding = "binding key_9 1 71 2 3 500000 500000 0 1 30000 1 0 3200 1800 16 71 G";
    const std::string lock = written_line(good, "lock");
    const std::size_t lockKeys = tokens_of(lock).size() - 2;
    const std::string compass = written_line(good, "compass");
    constexpr std::size_t kCompassKeys = 27, kCompassLabels = 32;  // the first of each
    const std::string macro = "macro macro_2 1 0 0 0 1 500000 500000 30000 0 70 0041";
    const struct {
        const char* what;
        std::string line;
    } cases[] = {
        {"a binding's key code followed by letters", with_token(binding, 16, "71x,abc,65")},
        {"a key list of the short form with a part of letters", "binding key_9 1 71 2 3 500000 500000 0 1 71,abc G"},
        {"a binding label of bytes that are no UTF-8", with_token(binding, 17, "\xFF\xFE")},
        {"the label of a one-key short form cut inside a character",
         "binding key_9 1 65 2 3 500000 500000 0 1 65 A\xE5\xAE"},
        {"a lock's key list with a letter", with_token(lock, lockKeys, "192x")},
        {"a lock label of bytes that are no UTF-8", with_token(lock, lockKeys + 1, "\xFF")},
        {"a compass key list with a letter", with_token(compass, kCompassKeys, "87x")},
        {"a compass label of bytes that are no UTF-8", with_token(compass, kCompassLabels, "\xC0\xAF")},
        {"a menu key list with a part of letters", std::string(kMenuStart) + " 81,abc Q"},
        {"a menu label of bytes that are no UTF-8", std::string(kMenuStart) + " 81 \xFF\xFE"},
        {"a macro key that is no number", with_token(macro, 11, "82,x,83")},
        {"a macro label with a group that is no hex", with_token(macro, 12, "0052ZZZZ")},
        {"a macro label with a digit after its last group", with_token(macro, 12, "00520")},
        {"a Wi-Fi address with a letter after it", "wifi 0031Z"},
    };
    const std::size_t lastLine = static_cast<std::size_t>(std::count(good.begin(), good.end(), '\n')) + 1;
    for (const auto& c : cases) {
        const SlotFileReading reading = read_slot_file_lines(good + c.line + "\n");
        EXPECT_EQ(reading.unreadableLines, 1u) << c.what;
        EXPECT_EQ(reading.firstUnreadable, lastLine) << c.what;
    }
    // Every character of these is taken: empty parts, repeated and non-positive codes, signs,
    // lower-case hex and Chinese labels are read as they always were, by rule.
    for (const std::string& line :
         {with_token(binding, 16, "65,,65,0,-3,+66"), with_token(binding, 17, "视角\xC2\xA0锁定"),
          with_token(lock, lockKeys, "192,192"), with_token(compass, kCompassKeys, "87,,0"),
          std::string(kMenuStart) + " 81,-5 轮盘", with_token(macro, 11, "82,,-83,+84"), with_token(macro, 12, "5b8f"),
          std::string("wifi 0031003a")})
        EXPECT_TRUE(read_slot_file_lines(good + line + "\n").whole()) << line;
}

// The line with its last token grown, by repeating its last character, to the readers' longest line.
std::string at_the_longest(const std::string& line) {
    return line + std::string(kProfileLineBuffer - 1 - line.size(), line.back());
}

// A line read whole whose save grows (values a short form leaves out, a number limited to more
// digits, steps renumbered) and must then be cut to fit the buffer loses text too: it is named.
TEST(SlotFileLines, ALineTheSaveMustCutToFitIsNotReadWhole) {
    const std::string good = file_with_every_kind_of_line();
    constexpr std::size_t kLongest = kMacroLineBuffer - 1;
    // A macro of size 1 (written as 20000) whose line is the longest the reader takes.
    const std::string macroTail = " 1 0 0 0 1 500000 500000 1 0 70 0041";
    const std::string smallMacro = "macro " + std::string(kLongest - 6 - macroTail.size(), 'n') + macroTail;
    // Ten steps all of order 0, the last at the longest line: renumbered 1..10, it grows by one.
    const auto step_values = [](int id) {
        return " " + std::to_string(id) + " 0 0 1 500000 500000 500000 500000 1 0 1 0 0 0 0";
    };
    const std::string name(kLongest - std::string("macrostep ").size() - step_values(10).size(), 's');
    std::string renumbered = "macro " + name + " 1 0 0 0 1 500000 500000 30000 0 70 0041";
    for (int id = 1; id <= 10; ++id) renumbered += "\nmacrostep " + name + step_values(id);
    std::vector<std::string> compass = tokens_of(written_line(good, "compass"));
    compass.resize(compass.size() - 8);
    const std::string without_points = joined(compass);
    const struct {
        const char* what;
        std::string lines;
    } cases[] = {
        {"a binding of the short form (the save adds five values)",
         at_the_longest("binding key_9 1 65 2 3 500000 500000 0 1 65,66 L")},
        {"a menu that ends after its label", at_the_longest(std::string(kMenuStart) + " 81 L")},
        {"a lock whose sensitivities get three decimals",
         at_the_longest("lock lock_9 1 500000 500000 0 0 1000000 1000000 1 1 5 2 9 0 192 L")},
        {"a compass without its diagonal points", at_the_longest(without_points)},
        {"a macro whose size is limited to five digits", smallMacro},
        {"a macro whose renumbered steps write a longer step line", renumbered},
    };
    const std::size_t first = static_cast<std::size_t>(std::count(good.begin(), good.end(), '\n')) + 1;
    for (const auto& c : cases) {
        const SlotFileReading reading = read_slot_file_lines(good + c.lines + "\n");
        EXPECT_GE(reading.unreadableLines, 1u) << c.what;
        EXPECT_EQ(reading.firstUnreadable, first) << c.what;
    }
    // At the longest line but written as read, they are whole.
    for (const std::string& line :
         {at_the_longest("binding key_9 1 65 2 3 500000 500000 0 1 30000 1 0 3200 1800 16 65,66 L"),
          "macro " + std::string(kLongest - 6 - macroTail.size() - 4, 'n') +
              " 1 0 0 0 1 500000 500000 20000 0 70 0041"})
        EXPECT_TRUE(read_slot_file_lines(good + line + "\n").whole()) << line.substr(0, 60);
}

// A macro's steps repeat its name: a save that cuts the macro line's label leaves the step lines as
// they were, so the load names the macro line alone; one that cuts the name names every line.
TEST(SlotFileLines, AMacroLineTheSaveCutsNamesItsStepsOnlyWhenTheirNameIsCut) {
    const std::string good = file_with_every_kind_of_line();
    const std::size_t first = static_cast<std::size_t>(std::count(good.begin(), good.end(), '\n')) + 1;
    // A macro of size 1, which the save writes as 20000, four bytes longer, with its label filling
    // the line to the longest the reader takes; the longest token is cut, and three steps follow.
    const auto macro_of = [](std::size_t nameBytes) {
        const std::string name(nameBytes, 'n');
        const std::string head = "macro " + name + " 1 0 0 0 1 500000 500000 1 0 70 ";
        const std::size_t labelRoom = kMacroLineBuffer - 1 - head.size();
        std::string lines = head + std::string(labelRoom - labelRoom % 4, 'A');
        for (int id = 1; id <= 3; ++id)
            lines += "\nmacrostep " + name + " " + std::to_string(id) + " " + std::to_string(id) +
                     " 0 1 500000 500000 500000 500000 1 0 1 0 0 0 0";
        return lines;
    };
    const struct {
        const char* what;
        std::string lines;
        std::size_t named;
    } cases[] = {
        {"a macro whose label the save cuts", macro_of(1), 1},
        {"a macro whose name the save cuts", macro_of(1200), 4},
    };
    for (const auto& c : cases) {
        const SlotFileReading reading = read_slot_file_lines(good + c.lines + "\n");
        EXPECT_EQ(reading.unreadableLines, c.named) << c.what;
        EXPECT_EQ(reading.firstUnreadable, first) << c.what;
    }
}

// Every kind of line of every section, as the writer writes it and in the older forms a file may
// hold, with labels that read as key lists too: taking any one value out leaves a line the
// readers name, so a value shifted into its neighbour's place never plays unsaid.
TEST(SlotFileLines, ALineOneValueShortIsNotReadWholeWhicheverValueItLacks) {
    PcMappingProfile profile = sample_profile();
    profile.bindings[0].label = u"66";
    profile.locks[0].label = u"1";
    profile.compasses[0].groups[PcCompass::Up].label = u"5";
    profile.menus[0].label = u"2";
    std::string file = file_with_every_kind_of_line();
    const std::string written = compose_slot_file(profile, {}, SlotSettings{}, PetSnapshot{});
    file = written.substr(0, written.find("# ZDMACRO1")) + file.substr(file.find("# ZDMACRO1"));
    // Older forms, under the newest header and one of their own.
    const std::vector<std::string> older{
        "binding key_7 1 65 2 3 500000 500000 0 1 2 1 3200 1800 16 87 66",  // shape 4: no size
        "binding key_6 1 65 2 3 500000 500000 0 1 65 66",                   // the short form of one key
        std::string(kMenuStart) + " 81 2",                                  // a menu that ends after its label
        "lock lock_3 1 500000 500000 0 0 1000000 1000000 0.5 0.5 5 2 9 0",  // a lock without keys
        "ZDMAP6",
        "compass c6 250000 750000 100000 230000 15 15 1 2 0 300 60 30 70 4 1 40 30 0 87 65 83 68 16 5 A S D Shift",
    };
    const std::string profileEnd = "# ZDMACRO1";
    std::string olderLines;
    for (const auto& line : older) olderLines += line + "\n";
    file.insert(file.find(profileEnd), olderLines);
    ASSERT_TRUE(read_slot_file_lines(file).whole());

    // A value whose absence gives another form the readers take as it is: a binding without its
    // size is shape 4.
    const auto other_form = [](const std::vector<std::string>& tokens, std::size_t taken) {
        constexpr std::size_t kBindingSize = 10;
        return tokens[0] == "binding" && taken == kBindingSize && tokens.size() == 18;
    };
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < file.size();) {
        const std::size_t end = file.find('\n', start);
        lines.push_back(file.substr(start, end - start));
        start = end + 1;
    }
    std::size_t tried = 0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::vector<std::string> tokens = tokens_of(lines[n]);
        if (tokens.size() < 2 || tokens[0].front() == '#') continue;
        for (std::size_t taken = 1; taken < tokens.size(); ++taken) {
            std::vector<std::string> shorter = tokens;
            shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(taken));
            std::string damaged;
            for (std::size_t k = 0; k < lines.size(); ++k) damaged += (k == n ? joined(shorter) : lines[k]) + "\n";
            const SlotFileReading reading = read_slot_file_lines(damaged);
            ++tried;
            if (other_form(tokens, taken)) {
                EXPECT_TRUE(reading.whole()) << lines[n] << " without " << tokens[taken];
                continue;
            }
            // (A macro line that is dropped takes its steps' lines with it.)
            EXPECT_GE(reading.unreadableLines, 1u)
                << lines[n] << " without value " << taken << " (" << tokens[taken] << ")";
            EXPECT_EQ(reading.firstUnreadable, n + 1) << lines[n] << " without value " << taken;
        }
    }
    EXPECT_GT(tried, 400u);
}

TEST_F(SlotFilesTest, ALoadSaysHowManyLinesItSkippedAndWhereTheFirstIs) {
    const std::string good = good_file();
    fs.files[kSlot1] = with_line(good, 4, "binding key_9 1 65 2 3 5OOOOO 500000 0 1");
    ASSERT_TRUE(slots.load_profile_slot(1, false));
    EXPECT_EQ(host.statuses.back(), u"已加载槽位1；第4行无法读取，已跳过");
    EXPECT_EQ(host.profile.bindings.size(), sample_profile().bindings.size()) << "the other lines still load";

    fs.files[kSlot1] = with_line(with_line(with_line(good, 6, "petpos x y"), 5, "bindnig k"), 3, "lock l 3");
    ASSERT_TRUE(slots.load_profile_slot(1, true));
    EXPECT_EQ(host.statuses.back(), u"已加载槽位1；3行无法读取，已跳过（第一处：第3行）");

    fs.files[kSlot1] = good;
    ASSERT_TRUE(slots.load_profile_slot(1, false));
    EXPECT_EQ(host.statuses.back(), u"已加载槽位1");
}

// Damaged lines through a load and the save after it: the load names the line, what its reader
// took plays, and the save keeps the old file byte for byte as the backup and writes what played.
TEST_F(SlotFilesTest, ALineNotReadWholeIsNamedAtLoadAndKeptByTheSave) {
    const std::string good = good_file();
    const std::size_t at = static_cast<std::size_t>(std::count(good.begin(), good.end(), '\n')) + 1;
    const std::u16string named = u"已加载槽位1" + slot_skipped_lines_note(1, at);
    const struct {
        const char* what;
        std::string line;
        std::string written;  // what the save writes of it
        std::function<void(const FakeHost&)> plays;
    } cases[] = {
        {"a NUL inside the label",
         std::string("binding key_3 1 0 2 4 500000 250000 0 1 30000 1 0 3200 1800 16 71 G") + '\0' + "HIDDEN",
         "binding key_3 1 0 2 4 500000 250000 0 1 30000 1 0 3200 1800 16 71 G",
         [](const FakeHost& h) { EXPECT_EQ(h.profile.bindings.back().label, u"G"); }},
        {"a label with a blank", "binding key_4 1 160 2 4 500000 250000 0 1 30000 1 0 3200 1800 16 160 Left Shift",
         "binding key_4 1 160 2 4 500000 250000 0 1 30000 1 0 3200 1800 16 160 Left",
         [](const FakeHost& h) { EXPECT_EQ(h.profile.bindings.back().label, u"Left"); }},
        {"a macro with a token after its label", "macro macro_2 1 0 0 0 1 500000 500000 30000 0 70 0041 0042",
         "macro macro_2 1 0 0 0 1 500000 500000 30000 0 70 0041",
         [](const FakeHost& h) {
             ASSERT_EQ(h.macroList.size(), 2u);
             EXPECT_EQ(h.macroList.back().label, u"A");
         }},
        {"a flag with two values", "blockunbound 1 1", "blockunbound 1",
         [](const FakeHost& h) { EXPECT_TRUE(h.slotSettings.blockunbound); }},
        // Tokens read only in part.
        {"a key list with parts that are no codes",
         "binding key_5 1 71 2 4 500000 250000 0 1 30000 1 0 3200 1800 16 71x,abc,65 G",
         "binding key_5 1 71 2 4 500000 250000 0 1 30000 1 0 3200 1800 16 71,65 G",
         [](const FakeHost& h) {
             EXPECT_EQ(h.profile.bindings.back().keys, (PcKeyList{71, 65}));
         }},
        {"a label of bytes that are no UTF-8",
         "binding key_5 1 71 2 4 500000 250000 0 1 30000 1 0 3200 1800 16 71 \xFF\xFE",
         "binding key_5 1 71 2 4 500000 250000 0 1 30000 1 0 3200 1800 16 71 \xEF\xBF\xBD\xEF\xBF\xBD",
         [](const FakeHost& h) { EXPECT_EQ(h.profile.bindings.back().label, u"\uFFFD\uFFFD"); }},
        {"macro keys with one that is no number", "macro macro_2 1 0 0 0 1 500000 500000 30000 0 82,x,83 0041",
         "macro macro_2 1 0 0 0 1 500000 500000 30000 0 82,83 0041",
         [](const FakeHost& h) {
             EXPECT_EQ(h.macroList.back().keys, (std::vector<int32_t>{82, 83}));
         }},
        {"a macro label with a group that is no hex", "macro macro_2 1 0 0 0 1 500000 500000 30000 0 70 0052ZZZZ",
         "macro macro_2 1 0 0 0 1 500000 500000 30000 0 70 0052",
         [](const FakeHost& h) { EXPECT_EQ(h.macroList.back().label, u"R"); }},
        {"a macro label with a digit after its last group", "macro macro_2 1 0 0 0 1 500000 500000 30000 0 70 00520",
         "macro macro_2 1 0 0 0 1 500000 500000 30000 0 70 0052",
         [](const FakeHost& h) { EXPECT_EQ(h.macroList.back().label, u"R"); }},
        {"a Wi-Fi address with a letter after it", "wifi 0031Z", "wifi 0031",
         [](const FakeHost& h) { EXPECT_EQ(h.slotSettings.wifiAddress, u"1"); }},
        // Lines one value short.
        {"a binding without its moveTiming", "binding key_5 1 87 2 4 500000 250000 0 1 30000 1 0 3200 1800 87 W",
         "binding key_5 1 87 2 4 500000 250000 0 1 30000 1 0 3200 1800 87 - -",
         [](const FakeHost& h) {
             EXPECT_EQ(h.profile.bindings.back().moveTiming, 87);
             EXPECT_TRUE(h.profile.bindings.back().keys.empty());
         }},
        {"a lock without its reserved value",
         "lock lock_5 1 700000 400000 510000 100000 890000 700000 0.100 1.200 40 2 9 192 视角\xC2\xA0锁定",
         "lock lock_5 1 700000 400000 510000 100000 890000 700000 0.100 1.200 40 2 9 0 - -",
         [](const FakeHost& h) {
             EXPECT_TRUE(h.profile.locks.back().keys.empty());
             EXPECT_TRUE(h.profile.locks.back().label.empty());
         }},
        {"a binding without its name (its size read as consumeInput)",
         "binding 1 87 2 4 500000 250000 0 1 30000 1 0 3200 1800 16 87 W",
         "binding 1 87 2 4 500000 250000 0 1 1 30000 1 0 3200 1800 16 87 W",
         [](const FakeHost& h) { EXPECT_EQ(h.profile.bindings.back().triggerKind, PcTriggerKind{87}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFileSystem disk;
        FakeHost live;
        SlotFiles files(disk, live, kDir);
        const std::string damaged = good + c.line + "\n";
        disk.files[kSlot1] = damaged;
        ASSERT_TRUE(files.load_profile_slot(1, false));
        EXPECT_EQ(live.statuses.back(), named);
        c.plays(live);
        ASSERT_TRUE(files.save_profile_slot(1));
        EXPECT_EQ(disk.files[kSlot1Backup], damaged) << "the old file, byte for byte";
        EXPECT_NE(disk.files[kSlot1].find("\n" + c.written + "\n"), std::string::npos) << disk.files[kSlot1];
        EXPECT_TRUE(read_slot_file_lines(disk.files[kSlot1]).whole());
        EXPECT_EQ(live.statuses.back(),
                  u"已保存到槽位1（映射、宏和设置）；原文件有1行无法读取，已备份为 zandrel_slot1.zdmap.bak");
    }
}

// An editor that turned the line ends to CRLF leaves every line whole, the writer's longest too:
// nothing is named, nothing kept, and the long label comes back whole.
TEST_F(SlotFilesTest, AFileWithCrlfLineEndsAndTheLongestLineLoadsWhole) {
    PcMappingProfile p = sample_profile();
    p.bindings[0].label = std::u16string(3000, u'L');
    std::string file = compose_slot_file(p, {}, SlotSettings{}, PetSnapshot{});
    const std::string longest = written_line(file, "binding");
    ASSERT_EQ(longest.size(), kProfileLineBuffer - 1) << "the writer cuts the label to the longest line";
    std::string crlf;
    for (char ch : file) {
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    fs.files[kSlot1] = crlf;
    ASSERT_TRUE(slots.load_profile_slot(1, false));
    EXPECT_EQ(host.statuses.back(), u"已加载槽位1");
    EXPECT_EQ(host.profile.bindings[0].label.size(), longest.size() - longest.rfind(' ') - 1);
    ASSERT_TRUE(slots.save_profile_slot(1));
    EXPECT_EQ(fs.files.count(kSlot1Backup), 0u);
    EXPECT_EQ(host.statuses.back(), u"已保存到槽位1（映射、宏和设置）");
}

TEST_F(SlotFilesTest, ASkippedLineIsSaidAfterTheViewLockWarning) {
    PcMappingProfile p = sample_profile();
    PcViewLock lock;
    lock.name = "lock_1";
    lock.primarySlot = 20;
    p.locks = {lock};
    fs.files[kSlot1] = with_line(compose_slot_file(p, {}, SlotSettings{}, PetSnapshot{}), 2, "menu m 2");
    ASSERT_TRUE(slots.load_profile_slot(1, false));
    EXPECT_EQ(host.statuses.back(), u"视角锁定的触点20/9不在 0..15 之内，该视角锁定不会启用；第2行无法读取，已跳过");
}

TEST_F(SlotFilesTest, ASaveOverAFileWithUnreadableLinesKeepsItBesideTheNewOne) {
    const std::string damaged = with_line(good_file(), 4, "binding key_9 1 65 2 3 5OOOOO 500000 0 1");
    fs.files[kSlot1] = damaged;
    host.profile = sample_profile();
    ASSERT_TRUE(slots.save_profile_slot(1));
    EXPECT_EQ(fs.files[kSlot1Backup], damaged) << "the old file, byte for byte";
    EXPECT_TRUE(read_slot_file_lines(fs.files[kSlot1]).whole());
    EXPECT_EQ(host.statuses.back(),
              u"已保存到槽位1（映射、宏和设置）；原文件有1行无法读取，已备份为 zandrel_slot1.zdmap.bak");
    EXPECT_EQ(fs.files.size(), 2u) << "no temporary left behind";

    // The next save finds a whole file: the backup stays as it was, the one copy of the damage.
    host.profile.bindings.pop_back();
    ASSERT_TRUE(slots.save_profile_slot(1));
    EXPECT_EQ(fs.files[kSlot1Backup], damaged);
    EXPECT_EQ(host.statuses.back(), u"已保存到槽位1（映射、宏和设置）");

    // A later damaged file replaces the one backup.
    const std::string second = with_line(fs.files[kSlot1], 2, "compass broken");
    fs.files[kSlot1] = second;
    ASSERT_TRUE(slots.save_profile_slot(1));
    EXPECT_EQ(fs.files[kSlot1Backup], second);
    EXPECT_EQ(fs.files.size(), 2u);
}

// The notes a player writes into a slot file (comment lines and blank lines, which every reader
// passes over) are written again by the next save, each before the line it stood before, also
// after the editor removed an element above them; the file is whole, so no backup is kept. A load
// and a save of the saved file write it again byte for byte.
TEST_F(SlotFilesTest, ASaveKeepsTheCommentsAndBlankLinesAPlayerWroteInTheirPlaces) {
    const auto with_notes = [](std::string text) {
        const auto before = [&](const std::string& line, const std::string& note) {
            const std::size_t at = text.find("\n" + line);
            ASSERT_NE(at, std::string::npos) << line;
            text.insert(at + 1, note);
        };
        text = "# Shooter layout, shared by Li\n\n" + text;
        before("binding key_3 ", "# key_3 crouches\n");
        before("# ZDMACRO1", "\n");
        before("settings2 ", "# F4 is the fifth number: 117 makes it F6\n");
        text += "# the end\n";
        return text;
    };
    fs.files[kSlot1] = with_notes(good_file());
    ASSERT_TRUE(slots.load_profile_slot(1, false));
    EXPECT_EQ(host.statuses.back(), u"已加载槽位1") << "the notes are no lines a load skips";
    host.profile.bindings.erase(host.profile.bindings.begin());
    ASSERT_TRUE(slots.save_profile_slot(1));
    PcMappingProfile named = host.profile;
    named.name = "slot1";
    const std::string expected = with_notes(compose_slot_file(named, host.macroList, host.slotSettings, host.pet));
    EXPECT_EQ(fs.files[kSlot1], expected);
    EXPECT_EQ(fs.files.count(kSlot1Backup), 0u);
    EXPECT_EQ(host.statuses.back(), u"已保存到槽位1（映射、宏和设置）");

    ASSERT_TRUE(slots.load_profile_slot(1, false));
    ASSERT_TRUE(slots.save_profile_slot(1));
    EXPECT_EQ(fs.files[kSlot1], expected);
    EXPECT_EQ(fs.files.size(), 1u) << "no backup, no temporary";
}

// A note stays with its element when the element's name changed since the file was written: a
// second menu of a name is renamed by the load, a key and a macro by the player in the editor. A
// load and a save, and then one more of each, leave every note above the element it was written
// above.
TEST_F(SlotFilesTest, ANoteStaysAboveItsElementWhenTheLoadOrTheEditorRenamesIt) {
    const std::string file =
        "ZDMAP16\n# jump: space\nbinding jump 1 32 2 3 500000 500000 0 1\n"
        "# fire: F\nbinding fire 1 70 2 3 500000 500000 0 1\n"
        "# bag\n" +
        kMenuHead + "\n# wheel, written as a second m\n" + kMenuHead +
        "\n# ZDMACRO1\n# reloads\nmacro reload 1 0 1 0 12 600000 400000 30000 0 70 -\n"
        "# its step\nmacrostep reload 11 1 1 12 600000 400000 684000 400000 50 20 1 1000 12 0 0\n";
    fs.files[kSlot1] = file;
    ASSERT_TRUE(slots.load_profile_slot(1, false));
    ASSERT_EQ(host.profile.menus.size(), 2u);
    ASSERT_NE(host.profile.menus[1].name, "m");
    host.profile.bindings[0].name = "leap";
    host.macroList.at(0).name = "refill";
    ASSERT_TRUE(slots.save_profile_slot(1));
    ASSERT_TRUE(slots.load_profile_slot(1, false));
    ASSERT_TRUE(slots.save_profile_slot(1));
    const std::string& saved = fs.files[kSlot1];
    const struct {
        const char* note;
        std::string line;
    } notes[] = {
        {"# jump: space", "binding leap "},
        {"# fire: F", "binding fire "},
        {"# bag", "menu m "},
        {"# wheel, written as a second m", "menu " + host.profile.menus[1].name + " "},
        {"# reloads", "macro refill "},
        {"# its step", "macrostep refill "},
    };
    for (const auto& n : notes)
        EXPECT_NE(saved.find(std::string(n.note) + "\n" + n.line), std::string::npos) << n.note << "\n" << saved;
    EXPECT_EQ(fs.files.size(), 1u) << "no backup, no temporary";
}

TEST_F(SlotFilesTest, ASaveKeepsAFileTheLoadCouldNotReadAtAll) {
    // No profile header: a load refuses the whole file.
    const std::string headless = "binding key_1 1 65 2 3 500000 500000 0 1\n";
    fs.files[kSlot2] = headless;
    ASSERT_TRUE(slots.save_profile_slot(2));
    EXPECT_EQ(fs.files[kSlot2 + u".bak"], headless);
    EXPECT_EQ(host.statuses.back(),
              u"已保存到槽位2（映射、宏和设置）；原文件无法读取，已备份为 zandrel_slot2.zdmap.bak");

    // Its bytes cannot be had: it is moved aside whole.
    fs.files = {{kSlot3, "anything"}};
    fs.failRead = true;
    ASSERT_TRUE(slots.save_profile_slot(3));
    fs.failRead = false;
    EXPECT_EQ(fs.files[kSlot3 + u".bak"], "anything");
    EXPECT_TRUE(read_slot_file_lines(fs.files[kSlot3]).whole());

    // An empty file holds nothing to keep.
    fs.files = {{kSlot1, ""}};
    ASSERT_TRUE(slots.save_profile_slot(1));
    EXPECT_EQ(fs.files.count(kSlot1Backup), 0u);
}

TEST_F(SlotFilesTest, ASaveThatCannotKeepTheDamagedFileLeavesItAlone) {
    const std::string damaged = with_line(good_file(), 3, "lock l 3");
    fs.files = {{kSlot1, damaged}};
    fs.failWriteAfter = 10;
    EXPECT_FALSE(slots.save_profile_slot(1));
    EXPECT_EQ(fs.files[kSlot1], damaged);
    EXPECT_EQ(fs.files.size(), 1u) << "neither a backup nor a temporary left behind";
    EXPECT_EQ(host.statuses.back(), u"保存槽位1失败：原文件无法读取的内容备份不到 " + kSlot1Backup);

    fs.failWriteAfter = -1;
    fs.failRead = true;
    fs.failReplace = true;
    EXPECT_FALSE(slots.save_profile_slot(1));
    EXPECT_EQ(fs.files[kSlot1], damaged);
}

// A file whose bytes cannot be had is moved aside before the new file is written. When that write
// or its replace fails, the file goes back where it was: a failed save leaves the slot as it found
// it, not empty with its file under another name.
TEST_F(SlotFilesTest, AFailedSaveMovesAFileItCouldNotReadBackIntoItsPlace) {
    for (const bool failWrite : {true, false}) {
        SCOPED_TRACE(failWrite ? "the write fails" : "the replace fails");
        fs.files = {{kSlot3, "anything"}};
        host.statuses.clear();
        fs.failRead = true;
        fs.failWriteAfter = failWrite ? 10 : -1;
        // The move aside works; the replace of the slot by the new file does not.
        fs.replaces = 0;
        fs.failReplaceNumber = failWrite ? 0 : 2;
        EXPECT_FALSE(slots.save_profile_slot(3));
        fs.failRead = false;
        fs.failWriteAfter = -1;
        fs.failReplaceNumber = 0;
        EXPECT_EQ(fs.files, (std::map<std::u16string, std::string>{{kSlot3, "anything"}}))
            << "the slot's file is not in its place, or a backup or a temporary is left behind";
        ASSERT_FALSE(host.statuses.empty());
        EXPECT_EQ(host.statuses.back(), u"保存槽位3失败：" + kSlot3);
    }
}

using Files = std::map<std::u16string, std::string>;

const std::string kEarlierBackup = "the backup an earlier save kept\n";

// Each read, write, replace and remove of a save fails in turn, alone or as a disk that is full
// from there on, over every kind of file the save finds in the slot's place: a save that fails
// leaves the slot file and its backup as they were, and one that works leaves the new file and
// the backup it promises.
TEST_F(SlotFilesTest, ASaveThatFailsAtAnyStepLeavesTheSlotFileAndItsBackupAsTheyWere) {
    const std::string whole = good_file();
    const std::string damaged = with_line(whole, 3, "lock l 3");
    const struct {
        const char* what;
        Files before;
        bool bytesUnreadable;            // the slot file's bytes cannot be had
        const std::string* backupAfter;  // what a save that works leaves as the backup; null none
    } cases[] = {
        {"no file in the slot's place", {}, false, nullptr},
        {"a whole file", {{kSlot1, whole}}, false, nullptr},
        {"a whole file beside a backup", {{kSlot1, whole}, {kSlot1Backup, kEarlierBackup}}, false, &kEarlierBackup},
        {"a file with a line no reader takes", {{kSlot1, damaged}}, false, &damaged},
        {"a file with a line no reader takes beside a backup",
         {{kSlot1, damaged}, {kSlot1Backup, kEarlierBackup}},
         false,
         &damaged},
        {"a file whose bytes cannot be had", {{kSlot1, damaged}}, true, &damaged},
        {"a file whose bytes cannot be had beside a backup",
         {{kSlot1, damaged}, {kSlot1Backup, kEarlierBackup}},
         true,
         &damaged},
    };
    host.profile = sample_profile();
    const std::string saved = slot_one_file_of_host();
    // Each file by its name and what it holds, said in a word.
    const auto shown = [&](const Files& files) {
        std::map<std::u16string, std::string> out;
        for (const auto& [name, bytes] : files) {
            const std::u16string shortName = name.substr(kDir.size() + 1);
            if (bytes == whole) out[shortName] = "the whole file";
            else if (bytes == damaged) out[shortName] = "the damaged file";
            else if (bytes == kEarlierBackup) out[shortName] = "the earlier backup";
            else if (bytes == saved) out[shortName] = "the new file";
            else out[shortName] = std::to_string(bytes.size()) + " other bytes";
        }
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = [&](int failCall, bool diskFull) {
            fs.restart(c.before, c.bytesUnreadable, kSlot1, failCall, {}, diskFull);
            host.statuses.clear();
        };
        // A save that works, to learn how many calls a save makes.
        start(0, false);
        ASSERT_TRUE(slots.save_profile_slot(1));
        Files after = c.before;
        after[kSlot1] = saved;
        if (c.backupAfter) after[kSlot1Backup] = *c.backupAfter;
        EXPECT_EQ(shown(fs.files), shown(after));
        const int calls = fs.calls;
        ASSERT_GT(calls, 0);
        for (const bool diskFull : {false, true}) {
            for (int n = 1; n <= calls; ++n) {
                SCOPED_TRACE(std::string(diskFull ? "the disk is full from call " : "call ") + std::to_string(n) +
                             " fails");
                start(n, diskFull);
                const bool ok = slots.save_profile_slot(1);
                Files left = fs.files;
                // A remove that fails leaves its temporary; nothing else may be there.
                if (fs.failed == "remove") {
                    for (auto it = left.begin(); it != left.end();) {
                        const std::u16string& name = it->first;
                        const bool temporary = name.size() > 7 && name.compare(name.size() - 7, 7, u".saving") == 0;
                        it = temporary ? left.erase(it) : std::next(it);
                    }
                }
                ASSERT_FALSE(host.statuses.empty());
                if (!ok) {
                    EXPECT_EQ(shown(left), shown(c.before)) << "failed at a " << fs.failed;
                    EXPECT_EQ(host.statuses.back().rfind(u"保存槽位1失败", 0), 0u);
                    continue;
                }
                // A file the save could not read is kept whole, moved to the backup's name.
                Files expected = after;
                if (fs.failed == "read" && !c.before.empty()) expected[kSlot1Backup] = c.before.at(kSlot1);
                EXPECT_EQ(shown(left), shown(expected)) << "worked though a " << fs.failed << " failed";
                EXPECT_EQ(host.statuses.back().rfind(u"已保存到槽位1", 0), 0u);
            }
        }
    }
}

// Two steps of a save fail, any two: an undo that fails too. Whatever the save leaves, every file
// it found is still there under one of the names it uses, but for those a save that worked may
// drop (a whole slot file it replaced; the earlier backup, replaced by the new one), and the slot
// holds the new file only when the save says it was saved.
TEST_F(SlotFilesTest, ASaveThatFailsAtAnyTwoStepsLosesNoFileItFoundAndSaysWhetherItSaved) {
    const std::string whole = good_file();
    const std::string damaged = with_line(whole, 3, "lock l 3");
    const struct {
        const char* what;
        Files before;
        bool bytesUnreadable;
    } cases[] = {
        {"a whole file beside a backup", {{kSlot1, whole}, {kSlot1Backup, kEarlierBackup}}, false},
        {"a file with a line no reader takes beside a backup",
         {{kSlot1, damaged}, {kSlot1Backup, kEarlierBackup}},
         false},
        {"a file whose bytes cannot be had beside a backup", {{kSlot1, damaged}, {kSlot1Backup, kEarlierBackup}}, true},
        {"a file whose bytes cannot be had", {{kSlot1, damaged}}, true},
    };
    host.profile = sample_profile();
    const std::string saved = slot_one_file_of_host();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = [&](int first, int second) {
            fs.restart(c.before, c.bytesUnreadable, kSlot1, first, {second}, false);
            host.statuses.clear();
        };
        start(0, 0);
        ASSERT_TRUE(slots.save_profile_slot(1));
        const int calls = fs.calls;
        for (int first = 1; first <= calls; ++first) {
            for (int second = first + 1; second <= calls + 2; ++second) {
                SCOPED_TRACE("calls " + std::to_string(first) + " and " + std::to_string(second) + " fail");
                start(first, second);
                const bool ok = slots.save_profile_slot(1);
                const bool backupReplaced = fs.files.count(kSlot1Backup) != 0 &&
                                            fs.files.at(kSlot1Backup) == c.before.at(kSlot1);
                for (const auto& [name, bytes] : c.before) {
                    if (ok && (bytes == whole || (name == kSlot1Backup && backupReplaced))) continue;
                    const bool somewhere = std::any_of(fs.files.begin(), fs.files.end(),
                                                       [&](const auto& file) { return file.second == bytes; });
                    EXPECT_TRUE(somewhere) << "lost: " << std::string(name.begin(), name.end());
                }
                const bool slotIsNew = fs.files.count(kSlot1) != 0 && fs.files.at(kSlot1) == saved;
                EXPECT_EQ(ok, slotIsNew) << "the status says " << (ok ? "saved" : "failed");
                // A copy of the old file left under the backup's temporary name is named.
                const std::u16string aside = kSlot1Backup + u".saving";
                if (ok && fs.files.count(aside) != 0 && fs.files.at(aside) == c.before.at(kSlot1)) {
                    EXPECT_NE(host.statuses.back().find(u"zandrel_slot1.zdmap.bak.saving"), std::u16string::npos);
                }
            }
        }
    }
}

// The save writes short forms out whole and names made unique, so a file under the size limit may
// come back larger than a load reads. Such a save would leave a slot that no load takes: it fails,
// and the previous file stays as it was, with no backup beside it.
TEST_F(SlotFilesTest, ASaveLargerThanALoadReadsFailsAndLeavesThePreviousFile) {
    const std::string previous = good_file() + "bindnig k\n";
    PcKeyBinding b;
    b.keys = {87};
    b.label = std::u16string(1900, u'W');
    PcMappingProfile one;
    one.bindings = {b};
    const std::size_t lineBytes = write_profile_text(one).size() - write_profile_text(PcMappingProfile{}).size();
    host.profile.bindings.assign(kMaxSlotFileBytes / lineBytes + 1, b);
    fs.files = {{kSlot1, previous}};
    EXPECT_FALSE(slots.save_profile_slot(1));
    EXPECT_EQ(fs.files.size(), 1u) << "no backup, no temporary";
    EXPECT_TRUE(fs.files[kSlot1] == previous);
    EXPECT_EQ(fs.writes, 0);
    EXPECT_EQ(host.statuses.back(), u"保存槽位1失败：" + kSlot1);

    // Two bindings fewer, and the file fits: it saves as always.
    host.profile.bindings.resize(host.profile.bindings.size() - 2);
    ASSERT_TRUE(slots.save_profile_slot(1));
    EXPECT_LE(fs.files[kSlot1].size(), kMaxSlotFileBytes);
    EXPECT_EQ(fs.files.count(kSlot1Backup), 1u);
}

// The notes a save keeps count towards the size too: a file of notes close to the limit, with a
// binding added since its load, would come out larger than a load reads; the save fails as one
// that is too large, and the file, with all its notes, stays as it was.
TEST_F(SlotFilesTest, ASaveThatTheKeptNotesMakeTooLargeFailsAndKeepsTheFileWithItsNotes) {
    const std::string whole = good_file();
    const std::string note = "# a note of the player's, one of many\n";
    std::string previous = whole;
    while (previous.size() + note.size() <= kMaxSlotFileBytes) previous += note;
    fs.files = {{kSlot1, previous}};
    ASSERT_TRUE(slots.load_profile_slot(1, false));
    PcKeyBinding b;
    b.name = "added_after_the_load";
    b.keys = {87};
    b.label = std::u16string(100, u'W');
    host.profile.bindings.push_back(b);
    EXPECT_FALSE(slots.save_profile_slot(1));
    EXPECT_EQ(fs.files.size(), 1u) << "no backup, no temporary";
    EXPECT_TRUE(fs.files[kSlot1] == previous);
    EXPECT_EQ(host.statuses.back(), u"保存槽位1失败：" + kSlot1);

    // Without the added binding the file fits again, every note in it (the save names the profile
    // after its slot).
    host.profile.bindings.pop_back();
    ASSERT_TRUE(slots.save_profile_slot(1));
    std::string expected = previous;
    expected.replace(expected.find("\nname slot2\n"), 12, "\nname slot1\n");
    EXPECT_TRUE(fs.files[kSlot1] == expected);
    EXPECT_EQ(fs.files.size(), 1u);
}

TEST_F(SlotFilesTest, AProfileWithoutElementsButWithMacrosEnablesTheMapper) {
    fs.files[kSlot2] = "ZDMAP16\nmacro m 1 0 0 0 1 0 0 30000 0 - -\n";
    ASSERT_TRUE(slots.load_profile_slot(2, true));
    EXPECT_TRUE(host.enabled);
    EXPECT_EQ(host.profile.name, "default");
}

TEST_F(SlotFilesTest, JpegRegionDropsTheCentreRegionPicture) {
    host.slotSettings.app.regionH264 = false;
    fs.files[kSlot1] = compose_slot_file(PcMappingProfile{}, {}, SlotSettings{}, PetSnapshot{});
    ASSERT_TRUE(slots.load_profile_slot(1, true));
    EXPECT_TRUE(host.called("clear_roi"));
    EXPECT_FALSE(host.mustSyncActive);
}

TEST_F(SlotFilesTest, APetModeOfTwoLoadsAsTwoButSavesAsOne) {
    fs.files[kSlot1] = "ZDMAP16\npetmode 2\n";
    ASSERT_TRUE(slots.load_profile_slot(1, true));
    EXPECT_EQ(host.pet.mode, 2);
    EXPECT_TRUE(host.called("toolbar 002"));
    ASSERT_TRUE(slots.save_profile_slot(1));
    EXPECT_NE(fs.files[kSlot1].find("\npetmode 1\n"), std::string::npos);
}

}  // namespace
