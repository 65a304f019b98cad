#pragma once
// GDI text for the statistics panel: a memory device context with a top-down 32-bit bitmap and
// the panel's font, made for one build and released after it.
#include <windows.h>

#include "render/stats_panel.h"

class PanelTextRasterizerGdi final : public PanelTextRasterizer {
public:
    PanelTextRasterizerGdi() = default;
    ~PanelTextRasterizerGdi() override { end(); }
    PanelTextRasterizerGdi(const PanelTextRasterizerGdi&) = delete;
    PanelTextRasterizerGdi& operator=(const PanelTextRasterizerGdi&) = delete;

    bool begin(int width, int height) override;
    TextExtent measure(const std::u16string& line) override;
    void draw(const std::u16string& line, int left, int top, int right, int bottom) override;
    const std::uint8_t* bitmap() const override;
    void end() override;

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    HFONT font_ = nullptr;
    HGDIOBJ oldFont_ = nullptr;
    void* bits_ = nullptr;
};
