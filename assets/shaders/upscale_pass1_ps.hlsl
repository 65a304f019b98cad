// Upscale pass 1: Catmull-Rom reconstruction on edges, bilinear on flat areas, with the result
// held close to the 2x2 neighbourhood so edges do not ring.
Texture2D gTex : register(t0);
SamplerState gSampler : register(s0);

cbuffer FsrUpscaleCB : register(b0) {
    float2 gSrcSize;
    float2 gDstSize;
    float2 gSrcTexelSize;
    float gSharpness;
    float gPadding;
};

float luma(float3 c) {
    return dot(c, float3(0.299, 0.587, 0.114));
}

// Written with macros and without loops so that every shader compiler this program meets (Wine's
// included) takes it; one line per macro and no macro
// inside another's arguments for the same reason.
#define CATMULL_ROM(t) float4(-0.5 * (t) * (t) * (t) + (t) * (t) - 0.5 * (t), 1.5 * (t) * (t) * (t) - 2.5 * (t) * (t) + 1.0, -1.5 * (t) * (t) * (t) + 2.0 * (t) * (t) + 0.5 * (t), 0.5 * (t) * (t) * (t) - 0.5 * (t) * (t))
#define LOAD_CLAMPED(p) gTex.Load(int3(clamp((p), int2(0, 0), last), 0)).rgb

float4 main(float4 position : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET {
    float2 s = uv * gSrcSize - 0.5;
    float2 base = floor(s);
    float2 f = s - base;  // frac(s), spelled out for compilers without it
    float4 wx = CATMULL_ROM(f.x);
    float4 wy = CATMULL_ROM(f.y);
    int2 b = int2(base);
    int2 last = int2(gSrcSize) - int2(1, 1);

    float3 row0 = LOAD_CLAMPED(b + int2(-1, -1)) * wx.x +
                 LOAD_CLAMPED(b + int2(0, -1)) * wx.y +
                 LOAD_CLAMPED(b + int2(1, -1)) * wx.z +
                 LOAD_CLAMPED(b + int2(2, -1)) * wx.w;
    float3 row1 = LOAD_CLAMPED(b + int2(-1, 0)) * wx.x +
                 LOAD_CLAMPED(b + int2(0, 0)) * wx.y +
                 LOAD_CLAMPED(b + int2(1, 0)) * wx.z +
                 LOAD_CLAMPED(b + int2(2, 0)) * wx.w;
    float3 row2 = LOAD_CLAMPED(b + int2(-1, 1)) * wx.x +
                 LOAD_CLAMPED(b + int2(0, 1)) * wx.y +
                 LOAD_CLAMPED(b + int2(1, 1)) * wx.z +
                 LOAD_CLAMPED(b + int2(2, 1)) * wx.w;
    float3 row3 = LOAD_CLAMPED(b + int2(-1, 2)) * wx.x +
                 LOAD_CLAMPED(b + int2(0, 2)) * wx.y +
                 LOAD_CLAMPED(b + int2(1, 2)) * wx.z +
                 LOAD_CLAMPED(b + int2(2, 2)) * wx.w;
    float3 sum = row0 * wy.x + row1 * wy.y + row2 * wy.z + row3 * wy.w;

    float3 c00 = LOAD_CLAMPED(b);
    float3 c10 = LOAD_CLAMPED(b + int2(1, 0));
    float3 c01 = LOAD_CLAMPED(b + int2(0, 1));
    float3 c11 = LOAD_CLAMPED(b + int2(1, 1));
    float3 mn = min(min(c00, c10), min(c01, c11));
    float3 mx = max(max(c00, c10), max(c01, c11));
    float3 range = mx - mn;

    float edge = saturate(max(range.r, max(range.g, range.b)) * 8.0);
    float3 colour = lerp(gTex.Sample(gSampler, uv).rgb, sum, edge);
    colour = clamp(colour, mn - range * 0.06, mx + range * 0.06);
    return float4(saturate(colour), 1.0);
}
