// Passes the quad through: positions are already in device coordinates.
struct VertexIn {
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct VertexOut {
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
};

VertexOut main(VertexIn input) {
    VertexOut output;
    output.position = float4(input.position, 1.0);
    output.uv = input.uv;
    return output;
}
