#pragma once
// The three numbered slot files beside the executable: each holds the profile section, the macro
// section and the settings section. Saving writes the live state, loading makes a file's state
// live; everything that reaches other parts of the program goes through SlotFileHost.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mapping/profile/mapping_profile.h"
#include "mapping/profile/settings_section.h"

class SlotFileSystem;
class SlotLineTally;

inline constexpr int kFirstSlot = 1;
inline constexpr int kLastSlot = 3;
inline constexpr char16_t kSlotFilePrefix[] = u"zandrel_slot";
inline constexpr char16_t kSlotFileSuffix[] = u".zdmap";
// Slot 1 falls back to this file when its own file is missing.
inline constexpr char16_t kSlotOneFallbackName[] = u"zandrel_mapping.zdmap";
// A save over a slot file with lines it cannot read keeps that file beside it under this suffix
// (one copy per slot, the latest).
inline constexpr char16_t kSlotBackupSuffix[] = u".bak";
// A load takes at most this many elements (bindings, view locks, compasses, menus, macros and
// macro steps together): the overlay draws each of them whenever the picture's size changes, so
// a file far beyond any mapping made in the editor would hold the window for minutes.
inline constexpr std::size_t kMaxSlotElements = 1000;
// Paths of this length or longer are not trusted for the executable directory.
inline constexpr std::size_t kMaxExecutablePathChars = 260;

// The running executable's folder: exePath without its last separator and file name; "." when the
// path is empty, has no separator or needs 260 characters or more.
std::u16string executable_directory_from(const std::u16string& exePath);
// exeDir + "\" (unless it ends in "\" or "/") + prefix + n limited to 1..3 + suffix.
std::u16string profile_slot_path(const std::u16string& exeDir, int n);
std::u16string slot_one_fallback_path(const std::u16string& exeDir);

// The status texts.
std::u16string slot_empty_status(int n);
std::u16string slot_load_failed_status(const std::u16string& path);
std::u16string slot_too_many_elements_status(const std::u16string& path);
// The editor's word when an element more would make a mapping no load takes.
std::u16string slot_elements_full_status();
std::u16string slot_applied_status(const std::u16string& path);
std::u16string slot_loaded_status(int n);
std::u16string slot_saved_status(int n);
std::u16string slot_save_failed_status(int n, const std::u16string& path);
// A view lock whose slots lie outside 0..15 is kept in the profile but never engaged.
std::u16string view_lock_refused_status(const PcViewLock& lock);
// What counts against kMaxSlotElements.
std::size_t slot_element_count(const PcMappingProfile& profile, const std::vector<PcMacro>& macros);
// Added to a load's last status when lines were skipped: their count and the first one's number.
std::u16string slot_skipped_lines_note(std::size_t count, std::size_t firstLine);

// How much of a slot file the readers take: every line of its three sections read whole, or which
// were not. A file without a profile header is unreadable as a whole.
struct SlotFileReading {
    bool profileReadable = false;
    std::size_t contentLines = 0;
    std::size_t unreadableLines = 0;
    std::size_t firstUnreadable = 0;  // line number, 0 when none
    bool whole() const { return profileReadable && unreadableLines == 0; }
};
SlotFileReading read_slot_file_lines(std::string_view text);

// Added to the saved status when the old file was kept beside the new one.
std::u16string slot_backup_note(const SlotFileReading& reading, const std::u16string& backupPath);
std::u16string slot_backup_failed_status(int n, const std::u16string& backupPath);

// The whole slot file as a save writes it: profile section (named "slot" + n), macro section,
// settings section. A file that would be longer than sizeLimit is written only until it is.
std::string compose_slot_file(const PcMappingProfile& profile, const std::vector<PcMacro>& macros,
                              const SlotSettings& settings, const PetSnapshot& pet, std::size_t sizeLimit = SIZE_MAX);

// What a slot load or save needs from, and does to, the rest of the program. The main window
// implements it; each call is one plain action, the decisions stay in SlotFiles.
class SlotFileHost {
public:
    virtual ~SlotFileHost() = default;

    // --- read by a save ---
    virtual PcMappingProfile active_profile() = 0;    // the key mapper's live profile
    virtual std::vector<PcMacro> macros() = 0;        // the main window's macro list
    virtual void apply_pending_settings_edits() = 0;  // apply_all_settings when the settings window exists
    virtual SlotSettings settings() = 0;              // AppSettings, wheelswitch, blockunbound, wifiAddress
    virtual PetSnapshot pet_state() = 0;              // PcDesktopPetWindow::get_state

    // --- applying a loaded profile and macro list ---
    // Before anything of the file goes live: the view lock released (cursor shown, clip freed), the
    // compass lifted, a menu closed, macros stopped, the key mapper's touches lifted.
    virtual void reset_controllers() = 0;
    virtual void set_profile(const PcMappingProfile& profile) = 0;  // PcKeyMapper::set_profile
    // Replace the macro list, reset the editor selection (no binding, menu or macro, step 0, step
    // panel closed, compass not selected), hand the runner a copy, point the overlay at the list.
    virtual void set_macros(const std::vector<PcMacro>& macros) = 0;
    virtual void set_mapper_enabled(bool enabled) = 0;  // PcKeyMapper::set_enabled
    virtual void request_overlay_refresh() = 0;         // overlayRefresh and redrawPending

    // --- applying a settings section ---
    virtual void store_settings(const SlotSettings& settings) = 0;
    virtual void set_pet_mode(int32_t mode) = 0;
    virtual void set_pet_position(int32_t x, int32_t y) = 0;
    virtual void set_pet_scale(float scale) = 0;
    virtual void set_stretch_to_fill(bool stretch) = 0;  // PcMainWindow::stretchToFill
    virtual void set_audio_volume(int32_t volume) = 0;   // g_audioVolume
    virtual void set_must_sync_active(bool active) = 0;  // SharedViewState must-sync flag
    virtual void clear_roi_frame() = 0;                  // PcMainWindow::clear_roi_frame
    virtual void refresh_settings_window() = 0;          // refresh controls + compact layout, when it exists
    virtual void request_param_resend() = 0;             // paramResendPending, paramLastSyncNs = now - 2 s

    // --- after every load ---
    // PcMappingToolbar::set_toggles(wheelswitch, blockunbound) and set_pet_mode(petMode).
    virtual void refresh_toolbar(bool wheelswitch, bool blockunbound, int32_t petMode) = 0;

    // --- status line ---
    virtual void set_status_text(const std::u16string& text) = 0;  // PcMainWindow::set_status_text
    virtual void mark_dirty() = 0;                                 // PcMainWindow::mark_dirty
};

// Loading and saving of the slot files in one executable directory.
class SlotFiles {
public:
    SlotFiles(SlotFileSystem& fs, SlotFileHost& host, std::u16string executableDirectory);

    // Loads slot n (limited to 1..3; slot 1 may come from the fallback file). False when the file
    // is missing (a status only when not quiet), is no file (a folder), its profile section is
    // unreadable or it holds more than kMaxSlotElements elements; then nothing changes.
    bool load_profile_slot(int n, bool quiet);
    // load_profile_slot(1, true), at start.
    bool load_startup_slot();
    // Saves slot n (limited to 1..3) in one atomic replace; the result goes to the status line.
    // A slot file there that the readers cannot take whole is first kept beside it (suffix
    // ".bak"); when that fails the save is refused, as is a file larger than a load reads. A save
    // that fails leaves the slot file and its backup as they were. The comment and blank lines
    // written by hand into the file it replaces are written again in their places.
    bool save_profile_slot(int n);

    // Makes a loaded profile and macro list live and reports the path.
    void apply_loaded_profile(const PcMappingProfile& profile, const std::vector<PcMacro>& macros,
                              const std::u16string& path);

    const std::u16string& executable_directory() const { return exeDir_; }

private:
    void show_status(const std::u16string& text);
    bool apply_settings_text(const std::string& text, SlotLineTally& tally);

    SlotFileSystem& fs_;
    SlotFileHost& host_;
    std::u16string exeDir_;
};
