#include "mapping/profile/slot_files.h"

#include "mapping/profile/macro_section.h"
#include "mapping/profile/profile_file.h"
#include "mapping/profile/slot_file_system.h"
#include "mapping/profile/slot_hand_lines.h"
#include "mapping/profile/slot_lines.h"
#include "mapping/profile/slot_text_codec.h"

namespace {

constexpr char kSavedProfileNamePrefix[] = "slot";

int limit_slot(int n) { return pc_clamp(n, kFirstSlot, kLastSlot); }

std::u16string number_text(int64_t n) {
    const std::string digits = format_int(n);
    return std::u16string(digits.begin(), digits.end());
}

std::u16string file_name_of(const std::u16string& path) {
    const std::size_t cut = path.find_last_of(u"\\/");
    return cut == std::u16string::npos ? path : path.substr(cut + 1);
}

bool ends_with_separator(const std::u16string& dir) {
    return !dir.empty() && (dir.back() == u'\\' || dir.back() == u'/');
}

std::u16string in_directory(const std::u16string& dir, const std::u16string& name) {
    return ends_with_separator(dir) ? dir + name : dir + u'\\' + name;
}

// The file a save finds in the slot's place.
struct ReplacedSlotFile {
    bool present = false;
    bool readable = false;  // its bytes could be had
    std::string bytes;
    SlotFileReading reading;
};

ReplacedSlotFile read_replaced_file(SlotFileSystem& fs, const std::u16string& path) {
    ReplacedSlotFile old;
    old.present = fs.is_regular_file(path);
    old.readable = old.present && fs.read_file(path, old.bytes);
    if (old.readable) old.reading = read_slot_file_lines(old.bytes);
    return old;
}

// What a save keeps of the file it replaces: the file, when the readers cannot take it whole, and
// then the note the saved status adds.
KeptReplacedFile backup_plan(ReplacedSlotFile old, std::u16string backupPath, std::u16string& note) {
    KeptReplacedFile keep;
    keep.backupPath = std::move(backupPath);
    if (!old.present) return keep;
    if (!old.readable) {
        // Not even readable (too large to be a slot file, or its bytes cannot be had): it is moved
        // aside whole, and the new file takes its name.
        keep.how = KeptReplacedFile::How::Move;
        note = slot_backup_note(SlotFileReading{}, keep.backupPath);
        return keep;
    }
    if (old.reading.whole() || old.reading.contentLines == 0) return keep;
    keep.how = KeptReplacedFile::How::Copy;
    keep.copy = std::move(old.bytes);
    note = slot_backup_note(old.reading, keep.backupPath);
    return keep;
}

}  // namespace

std::u16string executable_directory_from(const std::u16string& exePath) {
    if (exePath.empty() || exePath.size() >= kMaxExecutablePathChars) return u".";
    const std::size_t cut = exePath.find_last_of(u"\\/");
    if (cut == std::u16string::npos) return u".";
    // A program in the root keeps the root's separator so the file names still land there.
    if (cut == 0) return exePath.substr(0, 1);
    return exePath.substr(0, cut);
}

std::u16string profile_slot_path(const std::u16string& exeDir, int n) {
    return in_directory(exeDir, kSlotFilePrefix + number_text(limit_slot(n)) + kSlotFileSuffix);
}

std::u16string slot_one_fallback_path(const std::u16string& exeDir) {
    return in_directory(exeDir, kSlotOneFallbackName);
}

std::u16string slot_empty_status(int n) { return u"槽位" + number_text(limit_slot(n)) + u"为空，没有可加载的映射"; }

std::u16string slot_load_failed_status(const std::u16string& path) { return u"加载映射失败：" + path; }

std::u16string slot_too_many_elements_status(const std::u16string& path) {
    return u"加载映射失败：映射元素多于" + number_text(static_cast<int64_t>(kMaxSlotElements)) +
           u"个（按键、视角锁定、摇杆、菜单、宏与宏步骤合计）：" + path;
}

std::u16string slot_elements_full_status() {
    return u"映射元素已有" + number_text(static_cast<int64_t>(kMaxSlotElements)) +
           u"个，方案最多读取这么多，不能再添加";
}

std::size_t slot_element_count(const PcMappingProfile& profile, const std::vector<PcMacro>& macros) {
    std::size_t count = profile.bindings.size() + profile.locks.size() + profile.compasses.size() +
                        profile.menus.size() + macros.size();
    for (const PcMacro& m : macros) count += m.steps.size();
    return count;
}

std::u16string slot_applied_status(const std::u16string& path) { return u"已应用映射文件：" + path; }

std::u16string slot_loaded_status(int n) { return u"已加载槽位" + number_text(limit_slot(n)); }

std::u16string slot_saved_status(int n) { return u"已保存到槽位" + number_text(limit_slot(n)) + u"（映射、宏和设置）"; }

std::u16string view_lock_refused_status(const PcViewLock& lock) {
    return u"视角锁定的触点" + number_text(lock.primarySlot) + u"/" + number_text(lock.auxSlot) +
           u"不在 0..15 之内，该视角锁定不会启用";
}

std::u16string slot_save_failed_status(int n, const std::u16string& path) {
    return u"保存槽位" + number_text(limit_slot(n)) + u"失败：" + path;
}

std::u16string slot_skipped_lines_note(std::size_t count, std::size_t firstLine) {
    // Built by appending: the cross compiler's -O3 warns wrongly on some chains of "+".
    std::u16string first = u"第";
    first += number_text(static_cast<int64_t>(firstLine));
    first += u"行";
    std::u16string note = u"；";
    if (count == 1) {
        note += first;
        note += u"无法读取，已跳过";
        return note;
    }
    note += number_text(static_cast<int64_t>(count));
    note += u"行无法读取，已跳过（第一处：";
    note += first;
    note += u"）";
    return note;
}

std::u16string slot_backup_note(const SlotFileReading& reading, const std::u16string& backupPath) {
    const std::u16string what =
        reading.profileReadable
            ? u"原文件有" + number_text(static_cast<int64_t>(reading.unreadableLines)) + u"行无法读取"
            : std::u16string(u"原文件无法读取");
    return u"；" + what + u"，已备份为 " + file_name_of(backupPath);
}

std::u16string slot_backup_failed_status(int n, const std::u16string& backupPath) {
    return u"保存槽位" + number_text(limit_slot(n)) + u"失败：原文件无法读取的内容备份不到 " + backupPath;
}

SlotFileReading read_slot_file_lines(std::string_view text) {
    SlotLineTally tally;
    SlotSettings settings;
    SlotFileReading reading;
    reading.profileReadable = read_profile_lines(text, tally);
    read_macro_section_text(text, &tally);
    read_settings_section_text(settings, text, &tally);
    reading.contentLines = tally.lines_with_content();
    reading.unreadableLines = tally.unreadable_count();
    reading.firstUnreadable = tally.first_unreadable();
    return reading;
}

std::string compose_slot_file(const PcMappingProfile& profile, const std::vector<PcMacro>& macros,
                              const SlotSettings& settings, const PetSnapshot& pet, std::size_t sizeLimit) {
    std::string file = write_profile_text(profile, sizeLimit);
    if (file.size() > sizeLimit) return file;
    file += write_macro_section_text(macros);
    file += write_settings_section_text(settings, pet);
    return file;
}

SlotFiles::SlotFiles(SlotFileSystem& fs, SlotFileHost& host, std::u16string executableDirectory)
    : fs_(fs), host_(host), exeDir_(std::move(executableDirectory)) {}

void SlotFiles::show_status(const std::u16string& text) {
    host_.set_status_text(text);
    host_.mark_dirty();
}

bool SlotFiles::save_profile_slot(int n) {
    const int slot = limit_slot(n);
    const std::u16string path = profile_slot_path(exeDir_, slot);
    PcMappingProfile profile = host_.active_profile();
    profile.name = kSavedProfileNamePrefix + format_int(slot);
    // Values edited in the settings window but not yet applied are saved too.
    host_.apply_pending_settings_edits();
    std::string bytes = compose_slot_file(profile, host_.macros(), host_.settings(), host_.pet_state(),
                                          static_cast<std::size_t>(kMaxSlotFileBytes));
    ReplacedSlotFile old = read_replaced_file(fs_, path);
    // What a player wrote by hand into a file a load takes (comments, blank lines) is written
    // again in its place.
    if (old.reading.profileReadable) bytes = keep_hand_written_lines(old.bytes, std::move(bytes));
    // Short forms written out whole can make a file larger than a load reads: such a save would
    // leave a slot no load takes, so the previous file stays (and the file is not written further).
    if (bytes.size() > kMaxSlotFileBytes) {
        show_status(slot_save_failed_status(slot, path));
        return false;
    }
    // What the readers could not take of the old file would be gone with it.
    std::u16string backupNote;
    const SlotFileReading reading = old.reading;
    const KeptReplacedFile keep = backup_plan(std::move(old), path + kSlotBackupSuffix, backupNote);
    // The new file and the backup change together or not at all, so a failed save leaves the slot
    // file and its backup as they were.
    switch (replace_file_keeping(fs_, path, bytes, keep)) {
        case ReplaceResult::Replaced: show_status(slot_saved_status(slot) + backupNote); return true;
        case ReplaceResult::ReplacedKeptAside:
            show_status(slot_saved_status(slot) + slot_backup_note(reading, temporary_path_of(keep.backupPath)));
            return true;
        case ReplaceResult::KeepFailed: show_status(slot_backup_failed_status(slot, keep.backupPath)); return false;
        case ReplaceResult::WriteFailed: break;
    }
    show_status(slot_save_failed_status(slot, path));
    return false;
}

bool SlotFiles::load_startup_slot() { return load_profile_slot(1, true); }

bool SlotFiles::load_profile_slot(int n, bool quiet) {
    std::u16string path = profile_slot_path(exeDir_, n);
    if (!fs_.is_regular_file(path) && n == 1) {
        const std::u16string fallback = slot_one_fallback_path(exeDir_);
        if (fs_.is_regular_file(fallback)) path = fallback;
    }
    if (!fs_.is_regular_file(path)) {
        // A folder in the slot's place is there but cannot be read, like a file too large to be
        // one: it is named as such, at start too, not taken for an empty slot.
        if (fs_.exists(path)) show_status(slot_load_failed_status(path));
        else if (!quiet) show_status(slot_empty_status(n));
        return false;
    }

    // One read serves the three sections, so they come from the same version of the file.
    std::string text;
    PcMappingProfile profile;
    profile.name = "default";
    SlotLineTally tally;
    if (!fs_.read_file(path, text) || !read_profile_text(profile, text, nullptr, &tally)) {
        show_status(slot_load_failed_status(path));
        return false;
    }
    const std::vector<PcMacro> macros = read_macro_section_text(text, &tally);
    if (slot_element_count(profile, macros) > kMaxSlotElements) {
        show_status(slot_too_many_elements_status(path));
        return false;
    }
    apply_loaded_profile(profile, macros, path);
    const bool settingsOk = apply_settings_text(text, tally);
    const SlotSettings settings = host_.settings();
    host_.refresh_toolbar(settings.wheelswitch, settings.blockunbound, host_.pet_state().mode);
    // Lines the readers skipped are said with the last status, so the status line keeps them.
    const std::u16string skipped = tally.unreadable_count() == 0
                                       ? std::u16string()
                                       : slot_skipped_lines_note(tally.unreadable_count(), tally.first_unreadable());
    const PcViewLock* refused = refused_view_lock(profile);
    if (settingsOk) show_status(slot_loaded_status(n) + (refused ? std::u16string() : skipped));
    // Said last, so the warning is what the status line keeps.
    if (refused) show_status(view_lock_refused_status(*refused) + skipped);
    else if (!settingsOk && !skipped.empty()) show_status(slot_applied_status(path) + skipped);
    return true;
}

void SlotFiles::apply_loaded_profile(const PcMappingProfile& profile, const std::vector<PcMacro>& macros,
                                     const std::u16string& path) {
    // Nothing of the old profile may outlive it: a view lock engaged on it would keep the cursor
    // hidden and clipped with no key left to free it.
    host_.reset_controllers();
    host_.set_profile(profile);
    host_.set_macros(macros);
    host_.set_mapper_enabled(!(profile.is_empty() && macros.empty()));
    host_.request_overlay_refresh();
    show_status(slot_applied_status(path));
}

bool SlotFiles::apply_settings_text(const std::string& text, SlotLineTally& tally) {
    SlotSettings settings = host_.settings();
    const SettingsSectionResult result = read_settings_section_text(settings, text, &tally);
    host_.store_settings(settings);
    if (result.petMode) host_.set_pet_mode(*result.petMode);
    if (result.petX && result.petY) host_.set_pet_position(*result.petX, *result.petY);
    if (result.petScale) host_.set_pet_scale(*result.petScale);
    if (!result.complete) return false;

    const AppSettings& app = settings.app;
    host_.set_stretch_to_fill(app.stretchframe);
    host_.set_audio_volume(app.volume);
    host_.set_must_sync_active(app.regionH264 && app.mustSync);
    if (!app.regionH264) host_.clear_roi_frame();
    host_.refresh_settings_window();
    host_.request_param_resend();
    host_.mark_dirty();
    return true;
}
