// Off Windows there is no mirror window: nothing is a window, and only the environment is real.
#include "mapping/daemonlink/direct_touch_input.h"

namespace {

class NoWindow final : public DirectTouchWindow {
public:
    bool is_window(void*) override { return false; }
    bool client_size(void*, std::int32_t&, std::int32_t&) override { return false; }
    void set_focus(void*) override {}
    void set_capture(void*) override {}
    void release_capture(void*) override {}
};

}  // namespace

DirectTouchWindow& platform_direct_touch_window() {
    static NoWindow window;
    return window;
}
