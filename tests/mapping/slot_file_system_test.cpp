// The real file system edge, on the host and under Wine alike.
#include "mapping/profile/slot_file_system.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "mapping/profile/macro_section.h"
#include "mapping/profile/profile_file.h"
#include "mapping/profile/slot_files.h"
#include "tests/mapping/profile_samples.h"

namespace {

// Holds what a load makes live and the status texts it shows.
struct RecordingHost : SlotFileHost {
    PcMappingProfile profile;
    std::vector<PcMacro> list;
    SlotSettings stored;
    PetSnapshot pet;
    std::vector<std::u16string> statuses;
    PcMappingProfile active_profile() override { return profile; }
    std::vector<PcMacro> macros() override { return list; }
    void apply_pending_settings_edits() override {}
    SlotSettings settings() override { return stored; }
    PetSnapshot pet_state() override { return pet; }
    void reset_controllers() override {}
    void set_profile(const PcMappingProfile& p) override { profile = p; }
    void set_macros(const std::vector<PcMacro>& m) override { list = m; }
    void set_mapper_enabled(bool) override {}
    void request_overlay_refresh() override {}
    void store_settings(const SlotSettings& s) override { stored = s; }
    void set_pet_mode(int32_t m) override { pet.mode = m; }
    void set_pet_position(int32_t x, int32_t y) override {
        pet.x = x;
        pet.y = y;
    }
    void set_pet_scale(float s) override { pet.scale = s; }
    void set_stretch_to_fill(bool) override {}
    void set_audio_volume(int32_t) override {}
    void set_must_sync_active(bool) override {}
    void clear_roi_frame() override {}
    void refresh_settings_window() override {}
    void request_param_resend() override {}
    void refresh_toolbar(bool, bool, int32_t) override {}
    void set_status_text(const std::u16string& text) override { statuses.push_back(text); }
    void mark_dirty() override {}
};

// The file a save of this host's state writes to slot 1.
std::string slot_one_bytes(const RecordingHost& host) {
    PcMappingProfile p = host.profile;
    p.name = "slot1";
    return compose_slot_file(p, host.list, host.stored, host.pet);
}

class StdSlotFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A random part keeps two runs of the suite (two builds, two checkouts) apart.
        std::random_device random;
        dir_ = std::filesystem::temp_directory_path() /
               (std::string("zandrel_mapping_") + info->name() + "_" + std::to_string(random()));
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        std::filesystem::create_directories(dir_);
        fs_ = make_std_slot_file_system();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::u16string path(const char16_t* name) const { return (dir_ / std::filesystem::path(name)).u16string(); }
    std::string raw(const char16_t* name) const {
        std::ifstream in(dir_ / std::filesystem::path(name), std::ios::binary | std::ios::ate);
        std::string out(static_cast<size_t>(std::max<std::streamoff>(0, in.tellg())), '\0');
        in.seekg(0);
        in.read(out.data(), static_cast<std::streamsize>(out.size()));
        return out;
    }

    std::filesystem::path dir_;
    std::unique_ptr<SlotFileSystem> fs_;
};

TEST_F(StdSlotFileSystemTest, WritesBytesUnchangedAndReadsThemBack) {
    const std::string bytes = std::string("a\nb\r\nc\0d\xC2\xA0", 10);
    ASSERT_TRUE(fs_->write_file(path(u"x.bin"), bytes));
    EXPECT_EQ(raw(u"x.bin"), bytes);
    std::string back;
    ASSERT_TRUE(fs_->read_file(path(u"x.bin"), back));
    EXPECT_EQ(back, bytes);
}

TEST_F(StdSlotFileSystemTest, AtomicWriteReplacesAnExistingFileAndLeavesNoTemporary) {
    ASSERT_TRUE(fs_->write_file(path(u"slot.zdmap"), "old"));
    ASSERT_TRUE(write_file_atomically(*fs_, path(u"slot.zdmap"), "new content\n"));
    EXPECT_EQ(raw(u"slot.zdmap"), "new content\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(StdSlotFileSystemTest, AtomicWriteIntoAMissingFolderFailsAndCreatesNothing) {
    EXPECT_FALSE(write_file_atomically(*fs_, path(u"missing/slot.zdmap"), "x"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 0);
}

TEST_F(StdSlotFileSystemTest, AFolderInTheWayOfTheSlotFailsTheReplaceAndKeepsTheFolder) {
    std::filesystem::create_directories(dir_ / "slot.zdmap" / "inner");
    EXPECT_FALSE(write_file_atomically(*fs_, path(u"slot.zdmap"), "x"));
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "slot.zdmap" / "inner"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "slot.zdmap.saving"));
}

TEST_F(StdSlotFileSystemTest, TellsFilesFromFoldersAndMissingPaths) {
    ASSERT_TRUE(fs_->write_file(path(u"f"), "1"));
    std::filesystem::create_directories(dir_ / "d");
    EXPECT_TRUE(fs_->is_regular_file(path(u"f")));
    EXPECT_FALSE(fs_->is_regular_file(path(u"d")));
    EXPECT_FALSE(fs_->is_regular_file(path(u"none")));
    EXPECT_TRUE(fs_->exists(path(u"f")));
    EXPECT_TRUE(fs_->exists(path(u"d")));
    EXPECT_FALSE(fs_->exists(path(u"none")));
    std::string out = "kept";
    EXPECT_FALSE(fs_->read_file(path(u"none"), out));
    EXPECT_EQ(out, "kept");
}

TEST_F(StdSlotFileSystemTest, ChinesePathsWork) {
    ASSERT_TRUE(write_profile_file(*fs_, sample_profile(), path(u"映射 槽位.zdmap")));
    PcMappingProfile back;
    ASSERT_TRUE(read_profile_file(*fs_, back, path(u"映射 槽位.zdmap")));
    EXPECT_EQ(back, sample_profile());
}

TEST_F(StdSlotFileSystemTest, AMissingFileSaysOpenFailedAndKeepsTheProfile) {
    PcMappingProfile p = sample_profile();
    std::string error;
    EXPECT_FALSE(read_profile_file(*fs_, p, path(u"none.zdmap"), &error));
    EXPECT_EQ(error, "open failed");
    EXPECT_EQ(p, sample_profile());
}

TEST_F(StdSlotFileSystemTest, TheWrittenSlotFileIsTheSameBytesOnEveryPlatform) {
    // Compared with a fixture written on the host: no line-end translation, no locale.
    RecordingHost host;
    std::u16string dir = dir_.u16string();
    dir.push_back(std::filesystem::path::preferred_separator);
    SlotFiles slots(*fs_, host, dir);
    ASSERT_TRUE(slots.save_profile_slot(1));
    std::string expected;
    ASSERT_TRUE(fs_->read_file(u"fixtures/empty_default_slot1.zdmap", expected));
    EXPECT_EQ(raw(u"zandrel_slot1.zdmap"), expected);
}

TEST_F(StdSlotFileSystemTest, AFullVersion16SlotFileLoadsThroughTheRealFiles) {
    RecordingHost host;
    std::string bytes;
    ASSERT_TRUE(fs_->read_file(u"fixtures/zdmap16_slot.zdmap", bytes));
    std::u16string dir = dir_.u16string();
    dir.push_back(std::filesystem::path::preferred_separator);
    ASSERT_TRUE(fs_->write_file(profile_slot_path(dir, 3), bytes));
    SlotFiles slots(*fs_, host, dir);
    ASSERT_TRUE(slots.load_profile_slot(3, false));

    EXPECT_EQ(host.profile.name, "slot3");
    EXPECT_EQ(host.profile.menus.size(), 2u);
    ASSERT_EQ(host.list.size(), 2u);
    const PcMacro& m = host.list[0];
    EXPECT_EQ(m.label, u"宏1");
    EXPECT_EQ(m.keys, (std::vector<int32_t>{70}));
    EXPECT_EQ(m.triggerMode, 1);
    ASSERT_EQ(m.steps.size(), 2u);
    EXPECT_EQ(m.steps[0].id, 12);
    EXPECT_EQ(m.steps[1].id, 11);
    EXPECT_EQ(m.firstStepId, 12);
    EXPECT_EQ(host.list[1].mouseCode, PcMouseCode::WheelUp);
    EXPECT_TRUE(host.list[1].steps.empty());

    const AppSettings& a = host.stored.app;
    EXPECT_EQ(a.hudRefreshMs, 250);
    EXPECT_EQ(a.volume, 55);
    EXPECT_EQ(a.chromaSampling, 444);
    EXPECT_FALSE(a.keepFrameRate);
    EXPECT_EQ(a.cropSize, 700);
    EXPECT_EQ(a.iframeMode, 2);
    EXPECT_TRUE(a.regionH264);
    EXPECT_EQ(a.videoPosition, 0);
    EXPECT_FALSE(a.mustSync);  // centre-only H.264 at the centre
    EXPECT_TRUE(a.compactMode);
    EXPECT_FALSE(a.debugMode);
    EXPECT_TRUE(a.spareFlag);
    EXPECT_EQ(a.reservedA, 1601);
    EXPECT_TRUE(a.centeronly);
    EXPECT_EQ(a.bigcoreweight, 150);
    EXPECT_FALSE(a.stretchframe);
    EXPECT_EQ(a.splitWeightCount, 3);
    EXPECT_EQ(a.splitweights[2], 70);
    EXPECT_EQ(a.splitweights[3], 100);
    EXPECT_EQ(host.stored.wifiAddress, u"192.168.1.5:5555");
    EXPECT_TRUE(host.stored.wheelswitch);
    EXPECT_TRUE(host.stored.blockunbound);
    EXPECT_EQ(host.pet.mode, 1);
    EXPECT_EQ(host.pet.x, 120);
    EXPECT_FLOAT_EQ(host.pet.scale, 0.5f);
}

// A folder made where a slot file goes: the load names the path it cannot read, as for any file
// that cannot be read, instead of calling the slot empty.
TEST_F(StdSlotFileSystemTest, AFolderInTheSlotsPlaceLoadsAsAFileThatCannotBeRead) {
    std::u16string dir = dir_.u16string();
    dir.push_back(std::filesystem::path::preferred_separator);
    std::filesystem::create_directories(std::filesystem::path(profile_slot_path(dir, 2)) / "inner");
    RecordingHost host;
    SlotFiles slots(*fs_, host, dir);
    EXPECT_FALSE(slots.load_profile_slot(2, false));
    ASSERT_EQ(host.statuses.size(), 1u);
    EXPECT_EQ(host.statuses[0], slot_load_failed_status(profile_slot_path(dir, 2)));
    EXPECT_FALSE(slots.load_profile_slot(3, false));
    EXPECT_EQ(host.statuses.back(), u"槽位3为空，没有可加载的映射");
}

// A link where a slot file goes that leads back to itself is there, though nothing can read it: it
// is named like a folder there. A link to nothing leads to a missing file: the slot is empty.
TEST_F(StdSlotFileSystemTest, ALinkThatLoopsInTheSlotsPlaceLoadsAsAFileThatCannotBeRead) {
#ifdef _WIN32
    GTEST_SKIP() << "links are made differently on Windows";
#endif
    std::u16string dir = dir_.u16string();
    dir.push_back(std::filesystem::path::preferred_separator);
    const std::filesystem::path loop(profile_slot_path(dir, 2));
    std::filesystem::create_symlink(loop, loop);
    std::filesystem::create_symlink(dir_ / "nowhere", std::filesystem::path(profile_slot_path(dir, 3)));
    EXPECT_TRUE(fs_->exists(profile_slot_path(dir, 2)));
    EXPECT_FALSE(fs_->exists(profile_slot_path(dir, 3)));
    RecordingHost host;
    SlotFiles slots(*fs_, host, dir);
    EXPECT_FALSE(slots.load_profile_slot(2, true));
    ASSERT_EQ(host.statuses.size(), 1u);
    EXPECT_EQ(host.statuses[0], slot_load_failed_status(profile_slot_path(dir, 2)));
    EXPECT_FALSE(slots.load_profile_slot(3, false));
    EXPECT_EQ(host.statuses.back(), u"槽位3为空，没有可加载的映射");
}

// A file too large for a load is moved to the backup's name by a save, over the earlier backup; a
// folder in the way of the new file's temporary, or of the place the earlier backup steps aside
// to, fails the save and leaves both files as they were.
TEST_F(StdSlotFileSystemTest, ASaveOverAFileTooLargeToReadMovesItAsideOnlyWhenTheNewFileTakesItsPlace) {
    std::u16string dir = dir_.u16string();
    dir.push_back(std::filesystem::path::preferred_separator);
    const std::string large(kMaxSlotFileBytes + 1, '#');
    const std::string earlierBackup = "the backup an earlier save kept\n";
    ASSERT_TRUE(fs_->write_file(path(u"zandrel_slot1.zdmap"), large));
    ASSERT_TRUE(fs_->write_file(path(u"zandrel_slot1.zdmap.bak"), earlierBackup));
    RecordingHost host;
    SlotFiles slots(*fs_, host, dir);
    for (const char16_t* blocked : {u"zandrel_slot1.zdmap.saving", u"zandrel_slot1.zdmap.bak.saving"}) {
        SCOPED_TRACE(std::filesystem::path(blocked).string());
        std::filesystem::create_directories(dir_ / blocked / "inner");
        EXPECT_FALSE(slots.save_profile_slot(1));
        EXPECT_EQ(std::filesystem::file_size(dir_ / "zandrel_slot1.zdmap"), large.size());
        EXPECT_EQ(raw(u"zandrel_slot1.zdmap.bak"), earlierBackup);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 3) << "a temporary left behind";
        std::filesystem::remove_all(dir_ / blocked);
    }
    ASSERT_TRUE(slots.save_profile_slot(1));
    EXPECT_EQ(raw(u"zandrel_slot1.zdmap"), slot_one_bytes(host));
    EXPECT_EQ(std::filesystem::file_size(dir_ / "zandrel_slot1.zdmap.bak"), large.size());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2) << "a temporary left behind";
}

// Over the old slot file kept as a backup, read-only or a folder in the backup's place, a save that
// takes the old file whole (too large to read) and one that keeps a copy (a damaged line) do as
// they promise: the read-only backup is replaced and no temporary stays beside the files, also
// where the earlier backup stepped aside read-only; a folder refuses the save, whose status says so,
// and everything stays as it was.
TEST_F(StdSlotFileSystemTest, ABackupReadOnlyOrAFolderIsReplacedOrRefusesTheSaveWithNoTemporaryLeft) {
    std::u16string dir = dir_.u16string();
    dir.push_back(std::filesystem::path::preferred_separator);
    const std::string large(kMaxSlotFileBytes + 1, '#');
    const std::string damaged = "ZDMAP16\nname slot1\nlock l 3\n";
    const std::string earlierBackup = "the backup an earlier save kept\n";
    const std::filesystem::path slot = dir_ / "zandrel_slot1.zdmap";
    const std::filesystem::path backup = dir_ / "zandrel_slot1.zdmap.bak";
    const auto make_writable = [](const std::filesystem::path& p) {
        std::error_code ec;
        std::filesystem::permissions(p, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
    };
    const struct {
        const char* what;
        const std::string* slotBytes;
        bool backupIsFolder;
    } cases[] = {
        {"a file too large beside a read-only backup", &large, false},
        {"a damaged file beside a read-only backup", &damaged, false},
        {"a file too large beside a folder named as the backup", &large, true},
        {"a damaged file beside a folder named as the backup", &damaged, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) make_writable(entry.path());
        std::filesystem::remove_all(backup);
        ASSERT_TRUE(fs_->write_file(slot.u16string(), *c.slotBytes));
        if (c.backupIsFolder) {
            std::filesystem::create_directories(backup / "inner");
        } else {
            ASSERT_TRUE(fs_->write_file(backup.u16string(), earlierBackup));
            std::filesystem::permissions(backup,
                                         std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                             std::filesystem::perms::others_write,
                                         std::filesystem::perm_options::remove);
        }
        RecordingHost host;
        SlotFiles slots(*fs_, host, dir);
        const bool saved = slots.save_profile_slot(1);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2) << "a temporary left behind";
        if (c.backupIsFolder) {
            EXPECT_FALSE(saved);
            EXPECT_EQ(host.statuses.back().rfind(u"保存槽位1失败", 0), 0u);
            EXPECT_EQ(std::filesystem::file_size(slot), c.slotBytes->size());
            EXPECT_TRUE(std::filesystem::is_directory(backup / "inner"));
            continue;
        }
        ASSERT_TRUE(saved);
        EXPECT_EQ(raw(u"zandrel_slot1.zdmap"), slot_one_bytes(host));
        EXPECT_EQ(std::filesystem::file_size(backup), c.slotBytes->size());
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) make_writable(entry.path());
}

// The fixture files, those the program wrote and the hand-made ones of every version: loaded and
// saved, then loaded and saved again, they are written the same bytes both times, and only a file
// with a line no reader takes is kept as a backup, by the first save.
TEST_F(StdSlotFileSystemTest, EveryFixtureSavedTwiceIsWrittenTheSameAndKeptOnlyWhenALineWasNotRead) {
    std::u16string dir = dir_.u16string();
    dir.push_back(std::filesystem::path::preferred_separator);
    for (const char16_t* name :
         {u"zdmap1.zdmap", u"zdmap5.zdmap", u"zdmap6.zdmap", u"zdmap8.zdmap", u"zdmap9.zdmap", u"zdmap12.zdmap",
          u"zdmap13.zdmap", u"zdmap16_slot.zdmap", u"empty_default_slot1.zdmap", u"wine_input_slot1.zdmap",
          u"wine_dialogs_slot1.zdmap", u"wine_letterbox_slot1.zdmap", u"wine_blockunbound_slot1.zdmap",
          u"wine_wheel_swipe_slot1.zdmap", u"wine_fire_slot1.zdmap", u"wine_right_hold_slot1.zdmap"}) {
        SCOPED_TRACE(std::filesystem::path(name).string());
        std::string fixture;
        ASSERT_TRUE(fs_->read_file(std::u16string(u"fixtures/") + name, fixture));
        std::filesystem::remove(dir_ / "zandrel_slot1.zdmap.bak");
        ASSERT_TRUE(fs_->write_file(path(u"zandrel_slot1.zdmap"), fixture));
        RecordingHost host;
        SlotFiles slots(*fs_, host, dir);
        ASSERT_TRUE(slots.load_profile_slot(1, false));
        ASSERT_TRUE(slots.save_profile_slot(1));
        const std::string once = raw(u"zandrel_slot1.zdmap");
        const bool kept = std::filesystem::exists(dir_ / "zandrel_slot1.zdmap.bak");
        EXPECT_EQ(kept, !read_slot_file_lines(fixture).whole());
        ASSERT_TRUE(slots.load_profile_slot(1, false));
        ASSERT_TRUE(slots.save_profile_slot(1));
        EXPECT_EQ(raw(u"zandrel_slot1.zdmap"), once);
        EXPECT_EQ(std::filesystem::exists(dir_ / "zandrel_slot1.zdmap.bak"), kept);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), kept ? 2 : 1);
    }
}

// A save may make a file of just the size a load reads, and that file reads back whole: the limit
// of the save and that of the read are one and the same number of bytes on the disk. (A load then
// refuses it for its elements, far more than one takes.)
TEST_F(StdSlotFileSystemTest, ASaveOfJustTheSizeALoadReadsReadsBackWhole) {
    std::u16string dir = dir_.u16string();
    dir.push_back(std::filesystem::path::preferred_separator);
    RecordingHost host;
    PcKeyBinding b;
    b.keys = {87};
    b.label = std::u16string(1500, u'W');
    const std::size_t base = slot_one_bytes(host).size();
    host.profile.bindings = {b};
    const std::size_t perBinding = slot_one_bytes(host).size() - base;
    host.profile.bindings.assign((kMaxSlotFileBytes - base) / perBinding - 1, b);
    // The rest is made up by one binding's label (four bytes a character) and a macro's name.
    std::size_t missing = kMaxSlotFileBytes - slot_one_bytes(host).size();
    PcKeyBinding last = b;
    last.label.assign((missing - perBinding + 4 * b.label.size()) / 4 - 40, u'W');
    host.profile.bindings.push_back(last);
    PcMacro m;
    m.name = "m";
    host.list = {m};
    missing = kMaxSlotFileBytes - slot_one_bytes(host).size();
    host.list[0].name.append(missing, 'm');
    ASSERT_EQ(slot_one_bytes(host).size(), kMaxSlotFileBytes);

    SlotFiles slots(*fs_, host, dir);
    ASSERT_TRUE(slots.save_profile_slot(1));
    EXPECT_EQ(std::filesystem::file_size(dir_ / "zandrel_slot1.zdmap"), kMaxSlotFileBytes);
    const PcMappingProfile saved = host.profile;
    const std::vector<PcMacro> savedMacros = host.list;
    std::string bytes;
    ASSERT_TRUE(fs_->read_file(dir + u"zandrel_slot1.zdmap", bytes));
    EXPECT_TRUE(read_slot_file_lines(bytes).whole());
    PcMappingProfile read;
    ASSERT_TRUE(read_profile_text(read, bytes));
    EXPECT_EQ(read.bindings, saved.bindings);
    const std::vector<PcMacro> readMacros = read_macro_section_text(bytes);
    ASSERT_EQ(readMacros.size(), 1u);
    EXPECT_EQ(readMacros[0].name, savedMacros[0].name);
    host.profile = {};
    host.list.clear();
    ASSERT_GT(slot_element_count(saved, savedMacros), kMaxSlotElements);
    EXPECT_FALSE(slots.load_profile_slot(1, false));
    EXPECT_EQ(host.statuses.back(), slot_too_many_elements_status(dir + u"zandrel_slot1.zdmap"));
    EXPECT_TRUE(host.profile.bindings.empty());
    host.profile = saved;
    host.list = savedMacros;

    // One byte more and the save is refused, the file on the disk left as it was.
    host.list[0].name.push_back('m');
    EXPECT_FALSE(slots.save_profile_slot(1));
    EXPECT_EQ(std::filesystem::file_size(dir_ / "zandrel_slot1.zdmap"), kMaxSlotFileBytes);
}

}  // namespace
