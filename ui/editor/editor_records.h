#pragma once
// Records the mapping editor exchanges with its dialogs: what the key-binding capture hands back
// and the seeds and results of the four option dialogs. Plain data, so the editor's rules are
// tested without a window.
#include <cstdint>
#include <string>
#include <vector>

// A confirmed capture of the key-binding dialog.
struct PcKeyCapture {
    std::vector<int32_t> keys;  // virtual-key codes, each once, in the order they joined
    int32_t mouseCode = 0;      // PcMouseCode: 0 none, 1 left .. 5 X2, 6 wheel up, 7 wheel down
    std::u16string label;       // display text of the combination
};

// Options of one key binding (the normal-key options dialog).
struct PcNormalKeyOptions {
    int32_t holdEffect = 1;     // 1 random movement, 2 none
    int32_t specialAction = 0;  // PcKeySpecialAction 0..2
    int32_t radius = 30000;     // the binding's size in millionths
    int32_t rangeA = 3200;
    int32_t rangeB = 1800;
    int32_t moveTiming = 16;
};

// Options of the first view lock.
struct PcLockOptions {
    int32_t slotMode = 3;  // PcLockSlotMode 1..3
    double sensitivityX = 0.5;
    double sensitivityY = 0.5;
    int32_t repressDelayMs = 5;
};

// Options of the first compass.
struct PcCompassOptions {
    int32_t mode = 1;  // 1 fixed, 2 shake
    bool reverse = false;
    int32_t innerRadius = 100000;
    int32_t outerRadius = 230000;
    int32_t speedX = 15;
    int32_t speedY = 15;
    int32_t forwardSector = 60;
    int32_t diagonalSector = 50;
    int32_t minSector = 33;
    int32_t maxSector = 66;
    int32_t sectorSpeed = 2;
    bool mouseSteady = false;
    int32_t mouseMax = 33;
    int32_t mouseSpeed = 25;
    int32_t duration = 4000;  // ms
};

// Options of one menu.
struct PcMenuOptions {
    int32_t category = 2;  // PcMenuCategory
    double mouseFactorX = 0.5;
    double mouseFactorY = 0.5;
    int32_t radius = 50000;  // the menu's size in millionths
    int32_t passThroughA = 4;
    int32_t passThroughB = 4;
    bool wheelScroll = false;
    bool wheelReverse = false;
    int32_t wheelSpeed = 5;
    int32_t wheelMaxDistance = 200;
    int32_t wheelStep = 20;
};

// Caption of a menu category: 1 "普通按键", 2 "轮盘菜单", 4 "背包操作", 3, 5 and 6 "道具操作",
// anything else "菜单".
std::u16string menu_category_name(int32_t category);
