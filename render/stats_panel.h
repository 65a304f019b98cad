#pragma once
// The statistics panel's picture: text lines rendered into a bitmap by a rasterizer (GDI on
// Windows), turned into opaque pixels in the top-left of a buffer (the surface) that the render
// pass uploads into its texture, and the quad that puts it 12 pixels from the client area's corner.
#include <cstdint>
#include <string>
#include <vector>

#include "render/overlay_settings.h"
#include "render/render_plan.h"

inline constexpr int kPanelMaxWidth = 1600;
// A narrow window wraps the lines into more of them, so the panel may grow as tall as the window:
// its surface starts at kPanelFirstRows rows and grows with it, never past kPanelMaxHeight.
inline constexpr int kPanelMaxHeight = 4096;
inline constexpr int kPanelFirstRows = 720;
inline constexpr int kPanelMargin = 12;  // client pixels between the window's corner and the panel
// The last line of a panel too short for all of its lines: the rest are left out.
inline constexpr char16_t kPanelLinesLeftOut[] = u"\u2026";

struct TextExtent {
    int width = 0;
    int height = 0;
};

// Draws text lines into a top-down 32-bit bitmap (blue, green, red, x) cleared to 0.
class PanelTextRasterizer {
public:
    virtual ~PanelTextRasterizer() = default;
    // A width x height bitmap with the panel's font selected; false when any of them fails.
    virtual bool begin(int width, int height) = 0;
    virtual TextExtent measure(const std::u16string& line) = 0;
    // One line, vertically centred in the rectangle, clipped to it.
    virtual void draw(const std::u16string& line, int left, int top, int right, int bottom) = 0;
    // The bitmap's rows of width x 4 bytes; valid until end().
    virtual const std::uint8_t* bitmap() const = 0;
    virtual void end() = 0;
};

class StatsPanel {
public:
    // The first build is due at once.
    explicit StatsPanel(std::int64_t steadyNowNs);

    // At most once per hudRefreshMs (limited to 100..1000).
    bool build_due(std::int64_t steadyNowNs, const OverlaySettings& settings) const;
    void mark_built(std::int64_t steadyNowNs) { lastBuildNs_ = steadyNowNs; }

    // Renders the lines (nothing when every line is empty) and sets the panel size. The panel is
    // at most maxWidth wide and maxHeight tall (the room the window leaves it): a line too long
    // for it is broken at its " | " separators, else at its spaces, into lines that fit, each
    // further piece indented; a single word wider than that is cut at the panel's edge. When the
    // lines are more than the height holds, those that fit are drawn and the last of them is
    // kPanelLinesLeftOut. A rasterizer that cannot start leaves an empty panel.
    void render_text(const std::vector<std::u16string>& lines, PanelTextRasterizer& rasterizer,
                     int maxWidth = kPanelMaxWidth, int maxHeight = kPanelMaxHeight);

    // kPanelMaxWidth x surface_rows() pixels, rows of kPanelMaxWidth x 4 bytes.
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    // Rows of the surface (and of the texture it goes to): kPanelFirstRows until a taller panel.
    int surface_rows() const { return surfaceRows_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The widest and the tallest panel a client area of this size shows whole: its margin on
    // both sides.
    static int width_limit(int clientWidth);
    static int height_limit(int clientHeight);

    // The quad over client pixels 12..12 + width, 12..12 + height of a client area of
    // clientWidth x clientHeight, with the used part of the texture.
    QuadVertices quad(int clientWidth, int clientHeight) const;

private:
    void grow_surface(int rows);

    std::vector<std::uint8_t> pixels_;
    int surfaceRows_ = kPanelFirstRows;
    int width_ = 0;
    int height_ = 0;
    std::int64_t lastBuildNs_;
};
