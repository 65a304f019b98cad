#pragma once
// The layout of every picture texture the program makes: one 2D BGRA image with a single mip
// level and no multisampling; only how it is bound and written differs.
#include <d3d11.h>

inline D3D11_TEXTURE2D_DESC bgra_texture_desc(int width, int height, UINT bindFlags,
                                              D3D11_USAGE usage = D3D11_USAGE_DEFAULT, UINT cpuAccess = 0) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = usage;
    desc.BindFlags = bindFlags;
    desc.CPUAccessFlags = cpuAccess;
    return desc;
}
