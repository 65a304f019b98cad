#pragma once
// What a stream receiver asks of the device link before each adb-mode connection attempt: put its
// port forward in place and say how it went (prepare_screen_forward and its siblings).
#include <functional>

#include "devicelink/stream_forward.h"

using PrepareScreenForward = std::function<StreamForwardResult()>;
