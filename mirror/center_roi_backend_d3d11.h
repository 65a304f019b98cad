#pragma once
// The Direct3D 11 side of the centre-region decoder: FFmpeg's D3D11VA device on the presenter's
// device, the texture inside a decoded frame, its conversion, and the diagnostic picture's
// upload. Also builds the receiver the program runs.
#include <d3d11.h>

#include <memory>

#include "mirror/center_roi_diagnostic.h"
#include "mirror/center_roi_receiver.h"

// The receiver on the presenter's device and immediate context, which it references for its whole
// life; its thread initialises COM and switches on the device's multithread protection. The
// forward is prepared before every attempt (empty: the port is reachable as it is).
std::unique_ptr<CenterRoiVideoReceiver> make_d3d11_center_roi_receiver(SharedViewState& shared, ID3D11Device* device,
                                                                       ID3D11DeviceContext* context,
                                                                       TinyTextDrawer drawer,
                                                                       PrepareScreenForward prepareForward,
                                                                       CenterRoiReceiverOptions options = {});

// The GPU side alone (the probe and the receiver's decoder use it). Null device: FFmpeg makes its
// own D3D11VA device and the diagnostic picture stays on the CPU.
std::unique_ptr<CenterRoiGpuBackend> make_d3d11_center_roi_backend(ID3D11Device* device, ID3D11DeviceContext* context,
                                                                   DebugLineSink debug);

// OutputDebugStringA.
void write_center_roi_debug_line(const std::string& line);
