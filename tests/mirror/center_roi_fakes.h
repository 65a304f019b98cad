/*
 * Replaces the GPU side of the centre-region decoder so that tests need no graphics device. A test
 * sets the result fields of a FakeBackendScript, gives it to a FakeGpuBackend and reads the call
 * counters afterwards. The backend holds only a reference, so the script must outlive it.
 * DebugLines gathers the decoder's text without a lock, for tests where decoder and test share one
 * thread.
 */
#pragma once
// Fakes of the GPU side of the centre-region decoder.
#include <memory>
#include <string>
#include <vector>

#include "mirror/center_roi_decoder.h"

extern "C" {
#include <libavutil/error.h>
}

// A GPU picture that may or may not carry a view.
struct FakeGpuFrame : GpuFrameResource {
    explicit FakeGpuFrame(bool v) : view(v) {}
    bool view;
};

struct FakeBackendScript {
    int createResult = 0;  // what create_hw_device returns
    bool texture = false;  // Direct3D 11 frames carry a texture
    bool converterUsable = true;
    bool convertGivesView = true;
    bool device = false;  // the diagnostic picture can be uploaded
    bool uploadGivesView = true;
    int creates = 0, converts = 0, uploads = 0;
    std::vector<std::pair<int, int>> uploadSizes;
};

class FakeGpuBackend : public CenterRoiGpuBackend {
public:
    explicit FakeGpuBackend(FakeBackendScript& s) : s_(s) {}
    int create_hw_device(AVBufferRef** out) override {
        ++s_.creates;
        *out = nullptr;
        return s_.createResult;
    }
    FrameTexture frame_texture(const AVFrame&, int) override {
        FrameTexture t;
        t.present = s_.texture;
        t.width = 1920;
        t.height = 1088;
        t.slice = 3;
        return t;
    }
    bool converter_usable() const override { return s_.converterUsable; }
    std::shared_ptr<GpuFrameResource> convert(const AVFrame&, int, int, int) override {
        ++s_.converts;
        return std::make_shared<FakeGpuFrame>(s_.convertGivesView);
    }
    bool has_view(const GpuFrameResource* r) const override {
        // A null pointer or another resource type casts to null, so both count as having no view.
        const auto* f = dynamic_cast<const FakeGpuFrame*>(r);
        return f && f->view;
    }
    bool has_device() const override { return s_.device; }
    std::shared_ptr<GpuFrameResource> upload_picture(const PixelBuffer& bgra, int w, int h) override {
        ++s_.uploads;
        s_.uploadSizes.emplace_back(w, h);
        // The call is counted before this check, so a refused size still shows in uploads. A 320 x
        // 180 picture needs 320 * 180 * 4 = 230400 bytes.
        if (bgra.size() != static_cast<std::size_t>(w) * h * 4) return nullptr;
        return std::make_shared<FakeGpuFrame>(s_.uploadGivesView);
    }

private:
    FakeBackendScript& s_;
};

struct DebugLines {
    std::vector<std::string> lines;
    DebugLineSink sink() {
        // The sink points back at this object, which must therefore outlive it and stay in place.
        return [this](const std::string& line) { lines.push_back(line); };
    }
    int count(const std::string& line) const {
        int n = 0;
        for (const auto& l : lines) n += l == line;
        return n;
    }
    int count_prefix(const std::string& prefix) const {
        int n = 0;
        // Searching backwards from position 0 can match only at the start of the line.
        for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
        return n;
    }
};
