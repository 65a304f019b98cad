/*
 * Tests the toolbar's decisions without a real window: a recording window and recording callbacks
 * write down each request, and the tests compare these lines. The toolbar gets its window from a
 * factory when create runs, then handles mouse events, commands and a timer tick, and passes the
 * outcome to the callbacks. A press takes the mouse capture and remembers its item; the action
 * runs when the release lands on the same item. Captions and status lines are computed from the
 * toolbar's state and the callbacks. At the end, the composed status text and the element count
 * are checked by themselves.
 */
#include "ui/toolbar/mapping_toolbar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace toolbar;

namespace {

// The window as the decisions use it: each request is written down, reshape lays out at 96 dpi.
struct WindowLog {
    std::vector<std::string> calls;
    // Kept in the log rather than in the window, so a test can still read it after the window is
    // destroyed.
    bool alive = false;
};

// Holds references to the toolbar and the log, so both have to outlive it; the destructor still
// writes to the log.
class RecordingWindow final : public MappingToolbarWindow {
public:
    RecordingWindow(PcMappingToolbar& toolbar, WindowLog& log) : toolbar_(toolbar), log_(log) { log_.alive = true; }
    ~RecordingWindow() override { log_.alive = false; }
    void repaint() override { log_.calls.push_back("repaint"); }
    void capture_mouse() override { log_.calls.push_back("capture"); }
    // This calls back into the toolbar before it returns, and losing the capture clears the
    // pressed item. Code that releases the mouse must therefore have read the pressed item first,
    // or a click would run nothing.
    void release_mouse() override {
        log_.calls.push_back("release");
        // As the platform does: giving the capture up reports it lost at once.
        toolbar_.on_capture_lost();
    }
    // Reads expanded() at the moment of the call, so the toolbar has to change its state before it
    // asks for a reshape; otherwise the items are laid out for the old size.
    void reshape() override {
        log_.calls.push_back("reshape");
        const bool e = toolbar_.expanded();
        toolbar_.layout_items(e ? kExpandedWidth : kCollapsedWidth, e ? kExpandedHeight : kCollapsedHeight);
    }
    void dock() override { log_.calls.push_back("dock"); }
    void show() override { log_.calls.push_back("show"); }

private:
    PcMappingToolbar& toolbar_;
    WindowLog& log_;
};

// What the callbacks saw, one line per call.
struct Calls {
    std::vector<std::string> lines;
    bool editMode = false;
    bool uiHidden = false;
};

// The lambdas keep a reference to the Calls object, so it must live as long as the toolbar may
// call them.
PcMappingToolbarCallbacks recording_callbacks(Calls& c) {
    PcMappingToolbarCallbacks cb;
    auto named = [&c](const char* name) { return [&c, name] { c.lines.push_back(name); }; };
    cb.newKey = named("newKey");
    cb.newCompass = named("newCompass");
    cb.newViewLock = named("newViewLock");
    cb.newWheelMenu = named("newWheelMenu");
    cb.newItemMenu = named("newItemMenu");
    cb.newBackpackMenu = named("newBackpackMenu");
    cb.newMacro = named("newMacro");
    cb.showSchemes = named("showSchemes");
    cb.toggleUi = named("toggleUi");
    cb.saveSlot = [&c](int n) { c.lines.push_back("saveSlot " + std::to_string(n)); };
    cb.loadSlot = [&c](int n) { c.lines.push_back("loadSlot " + std::to_string(n)); };
    // Stores the mode as well as logging it, so isEditMode answers with what the toolbar last set,
    // as an editor would.
    cb.setEditMode = [&c](bool on) {
        c.editMode = on;
        c.lines.push_back(on ? "setEditMode on" : "setEditMode off");
    };
    cb.isEditMode = [&c] { return c.editMode; };
    cb.isUiHidden = [&c] { return c.uiHidden; };
    cb.hudStatusText = [] { return std::u16string(u"状态"); };
    cb.elementCount = [] { return 5; };
    cb.setWheelSwipe = [&c](bool on) { c.lines.push_back(on ? "setWheelSwipe on" : "setWheelSwipe off"); };
    cb.setBlockUnbound = [&c](bool on) { c.lines.push_back(on ? "setBlockUnbound on" : "setBlockUnbound off"); };
    cb.setPetMode = [&c](int m) { c.lines.push_back("setPetMode " + std::to_string(m)); };
    return cb;
}

class MappingToolbarTest : public ::testing::Test {
protected:
    MappingToolbarTest()
        : toolbar([this](PcMappingToolbar& t, void*, void*) { return std::make_unique<RecordingWindow>(t, log); }) {}

    // Creating already calls setEditMode and the window, so both logs are emptied here to let a
    // test count from zero.
    void create() {
        ASSERT_TRUE(toolbar.create(nullptr, nullptr, recording_callbacks(calls)));
        calls.lines.clear();
        log.calls.clear();
    }
    // The primary button toggles, so this expands just when the toolbar is collapsed, as it is
    // after create() with editMode false.
    void expand() {
        toolbar.run_command(kIdPrimary);
        calls.lines.clear();
        log.calls.clear();
    }
    // A click at the centre of an item: press and release there.
    ToolbarItem item(int id) const {
        // Items exist only for the current layout: while the toolbar is collapsed, looking up any
        // button but the primary one fails the test here.
        for (const ToolbarItem& i : toolbar.items()) {
            if (i.id == id) return i;
        }
        ADD_FAILURE() << "no item " << id;
        return {};
    }
    void press_over(int id) {
        const ToolbarItem i = item(id);
        toolbar.on_left_down((i.left + i.right) / 2, (i.top + i.bottom) / 2);
    }
    void release_over(int id) {
        const ToolbarItem i = item(id);
        toolbar.on_left_up((i.left + i.right) / 2, (i.top + i.bottom) / 2);
    }
    void click(int id) {
        press_over(id);
        release_over(id);
    }

    WindowLog log;
    Calls calls;
    // Declared last and so destroyed first: its window writes to log on the way out, and its
    // callbacks refer to calls. Moving it up would leave both dangling.
    PcMappingToolbar toolbar;
};

// The second click finds the primary button at its new place, because item() reads the layout
// again. Collapsed, one item is left of the 27.
TEST_F(MappingToolbarTest, ExpandingSwitchesTheEditorOnAndCollapsingSwitchesItOff) {
    create();
    EXPECT_FALSE(toolbar.expanded());
    EXPECT_EQ(toolbar.caption(kIdPrimary), u"PC 映射");
    ASSERT_EQ(toolbar.items().size(), 1u);
    click(kIdPrimary);
    EXPECT_TRUE(toolbar.expanded());
    EXPECT_TRUE(calls.editMode);
    EXPECT_EQ(toolbar.caption(kIdPrimary), u"收起编辑面板");
    EXPECT_EQ(toolbar.items().size(), 27u);
    click(kIdPrimary);
    EXPECT_FALSE(toolbar.expanded());
    EXPECT_FALSE(calls.editMode);
    EXPECT_EQ(calls.lines, (std::vector<std::string>{"setEditMode on", "setEditMode off"}));
    // Each change of state lays the panel out again and docks it at its new size.
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "reshape"), 2);
    EXPECT_EQ(toolbar.items().size(), 1u);
}

// The start state comes from isEditMode, and setEditMode is called in either case, so editor and
// panel agree from the beginning. The window is laid out before it is shown, so it does not appear
// without items.
TEST_F(MappingToolbarTest, CreateStartsExpandedWhenTheEditorIsOnAndTellsTheEditorEitherWay) {
    calls.editMode = true;
    ASSERT_TRUE(toolbar.create(nullptr, nullptr, recording_callbacks(calls)));
    EXPECT_TRUE(toolbar.expanded());
    EXPECT_EQ(toolbar.items().size(), 27u);
    EXPECT_EQ(calls.lines, (std::vector<std::string>{"setEditMode on"}));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"reshape", "show", "repaint"}));

    // A second create tears the first window down and starts from the callbacks' state again.
    calls.editMode = false;
    calls.lines.clear();
    ASSERT_TRUE(toolbar.create(nullptr, nullptr, recording_callbacks(calls)));
    EXPECT_FALSE(toolbar.expanded());
    EXPECT_EQ(calls.lines, (std::vector<std::string>{"setEditMode off"}));
    toolbar.destroy();
    EXPECT_FALSE(log.alive);
    EXPECT_FALSE(toolbar.exists());
    toolbar.destroy();  // harmless the second time
}

// When the factory gives no window, create returns false before it has called a callback. The
// later calls must cope with the missing window, and set_toggles still reports nothing back.
TEST_F(MappingToolbarTest, WithoutAWindowCreateFailsAndDockingDoesNothing) {
    PcMappingToolbar bare([](PcMappingToolbar&, void*, void*) { return std::unique_ptr<MappingToolbarWindow>(); });
    EXPECT_FALSE(bare.create(nullptr, nullptr, recording_callbacks(calls)));
    EXPECT_FALSE(bare.exists());
    bare.dock_to_owner();
    bare.set_toggles(true, true);
    EXPECT_TRUE(calls.lines.empty());
}

TEST_F(MappingToolbarTest, EachButtonRunsItsOwnCallbackAndNothingElse) {
    create();
    expand();
    struct Case {
        int id;
        const char* call;
    };
    const std::vector<Case> cases = {
        {kIdNewKey, "newKey"},          {kIdNewCompass, "newCompass"}, {kIdNewViewLock, "newViewLock"},
        {kIdWheelMenu, "newWheelMenu"}, {kIdItemMenu, "newItemMenu"},  {kIdBackpackMenu, "newBackpackMenu"},
        {kIdNewMacro, "newMacro"},      {kIdSchemes, "showSchemes"},   {kIdToggleUi, "toggleUi"},
        {kIdLoadSlot1, "loadSlot 1"},   {kIdSaveSlot1, "saveSlot 1"},  {kIdLoadSlot2, "loadSlot 2"},
        {kIdSaveSlot2, "saveSlot 2"},   {kIdLoadSlot3, "loadSlot 3"},  {kIdSaveSlot3, "saveSlot 3"},
    };
    // The list is cleared for each case, so a button that also ran a second callback would fail
    // the comparison.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        calls.lines.clear();
        click(c.id);
        EXPECT_EQ(calls.lines, (std::vector<std::string>{c.call}));
        EXPECT_TRUE(toolbar.expanded());
    }
    // Items that are not buttons run nothing, even when run as commands.
    calls.lines.clear();
    for (int id : {kIdStatus, kIdCount, kIdTitleCreate, kIdSlotLabel2, 4099, 4127, -1}) toolbar.run_command(id);
    EXPECT_TRUE(calls.lines.empty());
}

// Calling an empty std::function throws, so each use has to be guarded. The loop runs each command
// id once: the primary one expands the panel, which started collapsed for lack of isEditMode, and
// the pet mode goes from 0 to 1.
TEST_F(MappingToolbarTest, EmptyCallbacksAreSkipped) {
    PcMappingToolbarCallbacks none;
    ASSERT_TRUE(toolbar.create(nullptr, nullptr, none));
    for (int id = kIdPrimary; id <= kIdPetMode; ++id) toolbar.run_command(id);
    EXPECT_TRUE(toolbar.expanded());
    EXPECT_EQ(toolbar.pet_mode(), 1);
}

// Press and release must hit the same item. The counts show one capture and one release even
// though giving the capture up re-enters on_capture_lost.
TEST_F(MappingToolbarTest, APressOnLoadReleasedOverSaveRunsNothing) {
    create();
    expand();
    press_over(kIdLoadSlot1);
    EXPECT_EQ(toolbar.pressed_id(), kIdLoadSlot1);
    EXPECT_TRUE(toolbar.capturing());
    release_over(kIdSaveSlot1);
    EXPECT_TRUE(calls.lines.empty());
    EXPECT_EQ(toolbar.pressed_id(), kNoItem);
    EXPECT_FALSE(toolbar.capturing());
    // The capture taken by the press is given back by the release.
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "capture"), 1);
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "release"), 1);
    // Released outside every item: nothing either.
    press_over(kIdLoadSlot1);
    toolbar.on_left_up(5, 700);
    EXPECT_TRUE(calls.lines.empty());
}

// Losing the capture cancels the press, for example when another window takes the mouse, so the
// later release over the same button must not save.
TEST_F(MappingToolbarTest, APressThatLostTheCaptureRunsNothingOnRelease) {
    create();
    expand();
    press_over(kIdSaveSlot2);
    toolbar.on_capture_lost();
    EXPECT_EQ(toolbar.pressed_id(), kNoItem);
    EXPECT_FALSE(toolbar.capturing());
    release_over(kIdSaveSlot2);
    EXPECT_TRUE(calls.lines.empty());
    // A press beside every button takes no capture.
    log.calls.clear();
    toolbar.on_left_down(5, 700);
    EXPECT_FALSE(toolbar.capturing());
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "capture"), 0);
}

// The second move stays on the same item and asks for no further repaint, so the count is 1 for
// two moves. Leaving the buttons resets the hover to kNoItem.
TEST_F(MappingToolbarTest, TheHoverFollowsTheMouseAndRepaintsOnlyWhenItChanges) {
    create();
    expand();
    const ToolbarItem key = item(kIdNewKey);
    toolbar.on_mouse_move(key.left + 1, key.top + 1);
    EXPECT_EQ(toolbar.hover_id(), kIdNewKey);
    toolbar.on_mouse_move(key.left + 2, key.top + 2);
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "repaint"), 1);
    toolbar.on_mouse_move(5, 700);  // over nothing clickable
    EXPECT_EQ(toolbar.hover_id(), kNoItem);
    toolbar.on_mouse_move(20, 60);  // the count line is not clickable
    EXPECT_EQ(toolbar.hover_id(), kNoItem);
}

// Each click adds one to the mode and wraps after 2, and the callback receives the new mode, not
// the old one.
TEST_F(MappingToolbarTest, ThePetToggleCyclesOffOnMoveOff) {
    create();
    expand();
    EXPECT_EQ(toolbar.caption(kIdPetMode), u"QV娘桌宠 · 关");
    const std::vector<std::u16string> shown = {u"QV娘桌宠 · 开", u"QV娘桌宠 · 移动", u"QV娘桌宠 · 关"};
    for (const std::u16string& caption : shown) {
        click(kIdPetMode);
        EXPECT_EQ(toolbar.caption(kIdPetMode), caption);
    }
    EXPECT_EQ(calls.lines, (std::vector<std::string>{"setPetMode 1", "setPetMode 2", "setPetMode 0"}));
}

TEST_F(MappingToolbarTest, TheTwoTogglesFlipAndPassTheirNewValue) {
    create();
    expand();
    EXPECT_EQ(toolbar.caption(kIdWheelSwipe), u"滚轮滑动 · 关");
    EXPECT_EQ(toolbar.caption(kIdBlockUnbound), u"拦截未绑定键 · 关");
    click(kIdWheelSwipe);
    click(kIdBlockUnbound);
    EXPECT_EQ(toolbar.caption(kIdWheelSwipe), u"滚轮滑动 · 开");
    EXPECT_EQ(toolbar.caption(kIdBlockUnbound), u"拦截未绑定键 · 开");
    click(kIdWheelSwipe);
    EXPECT_EQ(calls.lines, (std::vector<std::string>{"setWheelSwipe on", "setBlockUnbound on", "setWheelSwipe off"}));
}

// Calling back here would send loaded values straight to their source again, so the setters just
// store and repaint, once each. The following clicks start from the loaded state: on becomes off,
// and mode 2 wraps to 0.
TEST_F(MappingToolbarTest, ASlotLoadSetsTheShownTogglesWithoutCallingBack) {
    create();
    toolbar.set_toggles(true, false);
    toolbar.set_pet_mode(2);
    EXPECT_TRUE(toolbar.wheel_swipe_on());
    EXPECT_FALSE(toolbar.block_unbound_on());
    EXPECT_EQ(toolbar.caption(kIdPetMode), u"QV娘桌宠 · 移动");
    EXPECT_TRUE(calls.lines.empty());
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "repaint"), 2);
    // The next press goes on from the loaded state.
    expand();
    click(kIdWheelSwipe);
    click(kIdPetMode);
    EXPECT_EQ(calls.lines, (std::vector<std::string>{"setWheelSwipe off", "setPetMode 0"}));
}

// Runs without create(), so the setter must work before there is a window or a callback.
TEST_F(MappingToolbarTest, APetModeOutsideTheThreeShowsOff) {
    for (int mode : {7, -1, 3}) {
        SCOPED_TRACE(mode);
        toolbar.set_pet_mode(mode);
        EXPECT_EQ(toolbar.pet_mode(), 0);
        EXPECT_EQ(toolbar.caption(kIdPetMode), u"QV娘桌宠 · 关");
    }
}

// A missing callback and an empty text are different cases: the first gives the ready text, the
// second a hint that depends on the mode. The hint changes with the primary command, without a new
// create.
TEST_F(MappingToolbarTest, TheStatusLineIsReadyWithoutACallbackAndAHintWhenTheTextIsEmpty) {
    PcMappingToolbarCallbacks none;
    ASSERT_TRUE(toolbar.create(nullptr, nullptr, none));
    EXPECT_EQ(toolbar.status_text(), u"就绪");
    EXPECT_EQ(toolbar.count_text(), u"绑定 0 个 · 运行模式");
    EXPECT_EQ(toolbar.caption(kIdToggleUi), u"隐藏 UI");

    PcMappingToolbarCallbacks cb = recording_callbacks(calls);
    cb.hudStatusText = [] { return std::u16string(); };
    ASSERT_TRUE(toolbar.create(nullptr, nullptr, cb));
    EXPECT_EQ(toolbar.status_text(), u"运行模式：UI 透明，可触发映射。");
    EXPECT_EQ(toolbar.count_text(), u"绑定 5 个 · 运行模式");
    toolbar.run_command(kIdPrimary);
    EXPECT_EQ(toolbar.status_text(), u"编辑模式：选择一个工具后，在画面上放置映射点。");
    EXPECT_EQ(toolbar.caption(kIdStatus), toolbar.status_text());
    EXPECT_EQ(toolbar.caption(kIdCount), u"绑定 5 个 · 编辑模式");
}

// The tick compares the current status and count texts with those last passed to
// note_painted_lines. It keeps returning true until the painter reports what it drew, so a painter
// that forgets to report causes a repaint on each tick. Collapsed, it returns false without regard
// to the texts.
TEST_F(MappingToolbarTest, TheTickRepaintsOnlyWhenALiveLineChanged) {
    std::u16string status = u"一";
    int count = 1;
    PcMappingToolbarCallbacks cb = recording_callbacks(calls);
    cb.hudStatusText = [&] { return status; };
    cb.elementCount = [&] { return count; };
    ASSERT_TRUE(toolbar.create(nullptr, nullptr, cb));
    EXPECT_FALSE(toolbar.on_timer());  // collapsed: neither line is shown
    toolbar.run_command(kIdPrimary);
    EXPECT_TRUE(toolbar.on_timer());  // nothing painted yet
    toolbar.note_painted_lines(toolbar.status_text(), toolbar.count_text());
    EXPECT_FALSE(toolbar.on_timer());
    status = u"二";
    EXPECT_TRUE(toolbar.on_timer());
    toolbar.note_painted_lines(toolbar.status_text(), toolbar.count_text());
    count = 2;
    EXPECT_TRUE(toolbar.on_timer());
}

// The caption asks isUiHidden each time it is read, so a change made elsewhere shows without
// telling the toolbar.
TEST_F(MappingToolbarTest, TheHideButtonSaysWhatItWillDo) {
    create();
    expand();
    EXPECT_EQ(toolbar.caption(kIdToggleUi), u"隐藏 UI");
    calls.uiHidden = true;
    EXPECT_EQ(toolbar.caption(kIdToggleUi), u"显示 UI");
    EXPECT_EQ(toolbar.status_text(), u"状态");
}

TEST_F(MappingToolbarTest, FixedCaptions) {
    create();
    expand();
    struct Case {
        int id;
        const char16_t* caption;
    };
    const std::vector<Case> cases = {
        {kIdNewKey, u"新建按键"},     {kIdNewCompass, u"WASD 摇杆"},    {kIdNewViewLock, u"视角锁定"},
        {kIdWheelMenu, u"轮盘操作"},  {kIdItemMenu, u"道具操作"},       {kIdBackpackMenu, u"背包操作"},
        {kIdNewMacro, u"新建宏"},     {kIdSchemes, u"映射方案"},        {kIdLoadSlot2, u"读取"},
        {kIdSaveSlot3, u"保存"},      {kIdTitleCreate, u"创 建 映 射"}, {kIdTitleManage, u"管 理 · 方 案"},
        {kIdTitleSlots, u"方 案 槽"}, {kIdSlotLabel1, u"方案 1"},       {kIdSlotLabel3, u"方案 3"},
    };
    for (const Case& c : cases) EXPECT_EQ(toolbar.caption(c.id), c.caption) << c.id;
}

// Empty sources leave no label and no separator behind. The order is fixed as view lock, compass,
// menus, macros, whatever the order in which they were set, and a message replaces the whole line.
TEST(HudStatus, TheMessageWinsElseTheMapperLineWithOneLabelledLinePerControllerInUse) {
    HudStatusSources s;
    s.keyMapper = u"映射 开";
    EXPECT_EQ(compose_hud_status(s), u"映射 开");
    s.compass = u"C";
    s.macros = u"M";
    EXPECT_EQ(compose_hud_status(s), u"映射 开 · 摇杆：C · 宏：M");
    s.viewLock = u"V";
    s.menus = u"N";
    EXPECT_EQ(compose_hud_status(s), u"映射 开 · 视角：V · 摇杆：C · 菜单：N · 宏：M");
    s.message = u"按键已放置";
    EXPECT_EQ(compose_hud_status(s), u"按键已放置");
}

// Macros are not part of the profile, so their number is passed in: 3 + 1 + 1 + 2 + 4 = 11.
TEST(HudStatus, TheElementCountAddsMacrosToEveryKindOfElement) {
    PcMappingProfile p;
    EXPECT_EQ(mapping_element_count(p, 0), 0);
    p.bindings.resize(3);
    p.locks.resize(1);
    p.compasses.resize(1);
    p.menus.resize(2);
    EXPECT_EQ(mapping_element_count(p, 4), 11);
}

}  // namespace
