/*
 * Pure geometry without state: places a picture in the client area and derives a window size and
 * position from a work area. The picture is first surrounded by a 16:9 box, and that box, not the
 * picture itself, is scaled and centred.
 */
#include "render/letterbox.h"

#include <algorithm>

namespace {
constexpr float kBoxAspect = 16.0f / 9.0f;  // 1.7777778 in single precision
constexpr float kWorkHeightShare = 0.88f;
constexpr float kWorkWidthShare = 0.92f;
}  // namespace

VideoRect full_viewport(int clientWidth, int clientHeight) {
    return VideoRect{0.0f, 0.0f, static_cast<float>(std::max(clientWidth, 1)),
                     static_cast<float>(std::max(clientHeight, 1))};
}

VideoRect compute_video_rect(int clientWidth, int clientHeight, int videoWidth, int videoHeight, bool stretchToFill,
                             bool fullScreen) {
    const VideoRect full = full_viewport(clientWidth, clientHeight);
    if (stretchToFill || videoWidth <= 0 || videoHeight <= 0 || clientWidth <= 1 || clientHeight <= 1) return full;

    const float l = static_cast<float>(videoWidth);
    const float m = static_cast<float>(videoHeight);
    const float aspect = l / m;
    float boxW = l;
    float boxH = m;
    // The box only grows beyond the picture, in one direction. A 1080x2400 picture gets a box
    // about 4266.7 wide; in a 1920x1080 client the scale is 0.45, giving a 486x1080 picture at x =
    // 717.
    if (aspect > kBoxAspect) {
        boxH = std::max(m, l / kBoxAspect);
    } else if (aspect < kBoxAspect) {
        boxW = std::max(l, m * kBoxAspect);
    }
    const float cw = static_cast<float>(clientWidth);
    const float ch = static_cast<float>(clientHeight);
    float scale = 1.0f;
    if (fullScreen || boxW > cw || boxH > ch) {
        scale = std::min(ch / boxH, cw / boxW);
        // Written as a negation so that NaN also falls back to 1.
        if (!(scale > 0.0f)) scale = 1.0f;
    }
    VideoRect r;
    r.width = std::max(l * scale, 1.0f);
    r.height = std::max(m * scale, 1.0f);
    // The first term centres the box in the client area, the second the picture within the box.
    r.x = (cw - boxW * scale) / 2.0f + (boxW * scale - r.width) / 2.0f;
    r.y = (ch - boxH * scale) / 2.0f + (boxH * scale - r.height) / 2.0f;
    return r;
}

bool window_fit_due(bool fullScreen, bool fittedToVideo, int videoWidth, int videoHeight) {
    return !fullScreen && !fittedToVideo && videoWidth > 0 && videoHeight > 0;
}

ClientSize fitted_client_size(int workWidth, int workHeight, int videoWidth, int videoHeight) {
    if (videoWidth <= 0 || videoHeight <= 0) return {};
    const float byHeight = kWorkHeightShare * static_cast<float>(workHeight) / static_cast<float>(videoHeight);
    const float byWidth = kWorkWidthShare * static_cast<float>(workWidth) / static_cast<float>(videoWidth);
    // A 1080x2400 picture on a 1920x1040 work area is limited by height: 915.2 / 2400 gives about
    // 0.381, hence 411x915 after truncation. A negative work size ends at 0.
    const float scale = std::max(0.0f, std::min({byHeight, byWidth, 1.0f}));
    return ClientSize{static_cast<int>(static_cast<float>(videoWidth) * scale),
                      static_cast<int>(static_cast<float>(videoHeight) * scale)};
}

WindowOrigin centre_in_work_area(int workLeft, int workTop, int workWidth, int workHeight, int windowWidth,
                                 int windowHeight) {
    // A window larger than the work area overhangs evenly: 1200 on 1000 starts 100 left of the
    // edge.
    return WindowOrigin{workLeft + (workWidth - windowWidth) / 2, workTop + (workHeight - windowHeight) / 2};
}
