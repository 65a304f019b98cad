#pragma once
// Records the mapping editor exchanges with its dialogs: what the key-binding capture hands back
// and the seeds and results of the four option dialogs. Plain data, so the editor's rules are
// tested without a window.
#include <cstdint>
#include <string>

#include "ui/dialogs/compass_options.h"
#include "ui/dialogs/key_bind_capture.h"
#include "ui/dialogs/lock_options.h"
#include "ui/dialogs/menu_options.h"
#include "ui/dialogs/normal_key_options.h"

// Caption of a menu category: 1 "普通按键", 2 "轮盘菜单", 4 "背包操作", 3, 5 and 6 "道具操作",
// anything else "菜单".
std::u16string menu_category_name(int32_t category);
