/*
 * Builds the failure picture in CPU memory: the size is clamped, the buffer filled with the
 * background colour, and six lines of text are drawn downwards through the drawer handed in. A
 * canvas carries the pixels and the pen position from one line to the next, so the lines land in
 * the order they are drawn. Nothing is kept between calls.
 */
#include "mirror/center_roi_diagnostic.h"

#include <algorithm>
#include <new>

namespace {

constexpr std::string_view kDrawable = "0123456789abcdefghijklmnopqrstuvwxyz .-|:";

}  // namespace

int clamp_diagnostic_width(int width) { return std::clamp(width, kDiagnosticMinWidth, kDiagnosticMaxWidth); }

int clamp_diagnostic_height(int height) { return std::clamp(height, kDiagnosticMinHeight, kDiagnosticMaxHeight); }

int diagnostic_text_scale(int clampedWidth) { return clampedWidth < 1600 ? 3 : 4; }

std::vector<std::string> diagnostic_picture_lines(std::string_view reason) {
    return {"ffmpeg d3d11va hard fail",
            "not gpu zero copy video",
            "reason: " + std::string(reason.substr(0, kDiagnosticReasonBytes)),
            "see debugview for exact hr",
            "no media foundation fallback",
            "no cpu video fallback"};
}

std::string diagnostic_line_text(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Bytes are swapped one for one, so the length stays: "HR=0x8" becomes "hr 0x8", and a
        // two-byte UTF-8 character becomes two spaces.
        if (kDrawable.find(c) == std::string_view::npos) c = ' ';
    }
    return out;
}

void draw_diagnostic_line(DiagnosticCanvas& canvas, std::string_view text) {
    if (canvas.drawer && *canvas.drawer) {
        const std::string line = diagnostic_line_text(text);
        (*canvas.drawer)(canvas.pixels, canvas.width, canvas.height, canvas.x, canvas.y, line, canvas.scale,
                         kDiagnosticText[0], kDiagnosticText[1], kDiagnosticText[2], kDiagnosticText[3]);
    }
    // The pen moves even without a drawer. At scale 3 the step is 3 * 8 + 18 = 42, so the six
    // lines start at y 48, 90, 132, 174, 216 and 258.
    canvas.y += canvas.scale * 8 + kDiagnosticLineGap;
}

std::shared_ptr<PixelBuffer> draw_diagnostic_picture(int width, int height, std::string_view reason,
                                                     const TinyTextDrawer& drawer) {
    const int w = clamp_diagnostic_width(width);
    const int h = clamp_diagnostic_height(height);
    std::shared_ptr<PixelBuffer> picture;
    try {
        // The clamped size is never zero or negative and gives at most 3840 * 2160 * 4 = 33177600
        // bytes.
        picture = std::make_shared<PixelBuffer>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (std::size_t i = 0; i < picture->size(); i += 4)
        std::copy(std::begin(kDiagnosticBackground), std::end(kDiagnosticBackground),
                  picture->begin() + static_cast<std::ptrdiff_t>(i));
    DiagnosticCanvas canvas;
    canvas.pixels = picture->data();
    canvas.width = w;
    canvas.height = h;
    canvas.scale = diagnostic_text_scale(w);
    canvas.drawer = &drawer;
    for (const std::string& line : diagnostic_picture_lines(reason)) draw_diagnostic_line(canvas, line);
    return picture;
}
