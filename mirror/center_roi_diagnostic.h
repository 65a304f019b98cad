#pragma once
// The hard-failure diagnostic picture of the centre-region video: a dark red BGRA picture with six
// fixed lines of text naming the failure, drawn on the CPU where the video would be.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/shared/frame_record.h"

// The opaque 5x7 text drawer of the frame overlays: draws text at (x, y) into a picture of
// width x height (rows of width * 4 bytes) at an integer scale, writing the four bytes as they
// are, and returns the advance. Handed in, so the picture does not depend on where the font lives.
using TinyTextDrawer =
    std::function<int(std::uint8_t* pixels, int width, int height, int x, int y, std::string_view text, int scale,
                      std::uint8_t byte0, std::uint8_t byte1, std::uint8_t byte2, std::uint8_t byte3)>;

inline constexpr int kDiagnosticMinWidth = 320;
inline constexpr int kDiagnosticMaxWidth = 3840;
inline constexpr int kDiagnosticMinHeight = 180;
inline constexpr int kDiagnosticMaxHeight = 2160;
inline constexpr std::uint8_t kDiagnosticBackground[4] = {18, 18, 92, 255};  // blue, green, red, alpha
inline constexpr std::uint8_t kDiagnosticText[4] = {255, 255, 255, 255};
inline constexpr int kDiagnosticTextOrigin = 48;
inline constexpr int kDiagnosticLineGap = 18;
inline constexpr std::size_t kDiagnosticReasonBytes = 96;
inline constexpr char kDiagnosticUnknownReason[] = "unknown hard fail";
inline constexpr char kDiagnosticTextureFailPrefix[] = "gpu diag texture fail ";

int clamp_diagnostic_width(int width);
int clamp_diagnostic_height(int height);
// 3 below 1600 pixels of width, else 4.
int diagnostic_text_scale(int clampedWidth);

// The six lines of the picture, top to bottom, before the character filter.
std::vector<std::string> diagnostic_picture_lines(std::string_view reason);
// What the font is asked to draw: A..Z lower-cased, anything outside "0-9 a-z space . - | :" a space.
std::string diagnostic_line_text(std::string_view text);

// A picture being written line by line.
struct DiagnosticCanvas {
    std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int x = kDiagnosticTextOrigin;
    int y = kDiagnosticTextOrigin;
    int scale = 3;
    const TinyTextDrawer* drawer = nullptr;
};

// Draws one line at the canvas position and moves down by scale * 8 + 18.
void draw_diagnostic_line(DiagnosticCanvas& canvas, std::string_view text);

// The whole picture at the clamped size; null only when the memory is not there. Without a
// drawer the text is left out (the background alone).
std::shared_ptr<PixelBuffer> draw_diagnostic_picture(int width, int height, std::string_view reason,
                                                     const TinyTextDrawer& drawer);
