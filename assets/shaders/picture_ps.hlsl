// Draws the picture as it is, filtered by the sampler.
Texture2D tex0 : register(t0);
SamplerState samp0 : register(s0);

float4 main(float4 position : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET {
    return tex0.Sample(samp0, uv);
}
