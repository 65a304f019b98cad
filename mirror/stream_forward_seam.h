#pragma once
// What the screen receiver asks of the device link before each adb-mode connection attempt: put
// the forward of local port 27183 in place and say how it went. The device link provides the
// real StreamForwardResult; until it is wired in, this is its shape.
#include <functional>
#include <string>

struct StreamForwardResult {
    bool ok = false;
    std::u16string message;
};

using PrepareScreenForward = std::function<StreamForwardResult()>;
