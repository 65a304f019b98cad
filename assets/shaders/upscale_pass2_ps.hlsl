// Upscale pass 2: adaptive sharpening that leaves flat areas alone and limits overshoot.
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

float4 main(float4 position : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET {
    float2 t = 1.0 / max(gDstSize, float2(1.0, 1.0));
    // The upscale target has a single mip level, so a plain sample reads level 0 (and compiles
    // on shader compilers that lack SampleLevel for this profile).
    float3 c = gTex.Sample(gSampler, uv).rgb;
    float3 l = gTex.Sample(gSampler, uv - float2(t.x, 0.0)).rgb;
    float3 r = gTex.Sample(gSampler, uv + float2(t.x, 0.0)).rgb;
    float3 u = gTex.Sample(gSampler, uv - float2(0.0, t.y)).rgb;
    float3 d = gTex.Sample(gSampler, uv + float2(0.0, t.y)).rgb;

    float3 mn = min(c, min(min(l, r), min(u, d)));
    float3 mx = max(c, max(max(l, r), max(u, d)));
    float3 range = mx - mn;
    float lumRange = max(range.r, max(range.g, range.b));

    float3 blur = (l + r + u + d) * 0.25;
    float3 detail = c - blur;
    float adaptive = saturate((lumRange - 0.01) * 7.0);
    float strength = gSharpness * adaptive;
    float3 colour = c + detail * strength;
    colour = clamp(colour, mn - range * 0.18, mx + range * 0.18);
    return float4(saturate(colour), 1.0);
}
