// Build-time shader compiler: turns one HLSL file into a C++ header holding its bytecode.
// Runs under Wine on the build machine (D3DCompile from d3dcompiler_47).
//   hlsl_compile SOURCE ENTRY TARGET HEADER SYMBOL
#include <windows.h>
#include <d3dcompiler.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dxbc_checksum.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: hlsl_compile SOURCE ENTRY TARGET HEADER SYMBOL\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "hlsl_compile: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string source;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) source.append(chunk, n);
    std::fclose(in);
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT hr = D3DCompile(source.data(), source.size(), argv[1], nullptr, nullptr, argv[2], argv[3],
                                  D3DCOMPILE_OPTIMIZATION_LEVEL3 | D3DCOMPILE_ENABLE_STRICTNESS, 0, &code, &errors);
    if (FAILED(hr) || code == nullptr) {
        std::fprintf(stderr, "hlsl_compile: %s failed (0x%08lX)\n%s\n", argv[1], static_cast<unsigned long>(hr),
                     errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors) errors->Release();
        return 1;
    }
    if (errors) errors->Release();
    const auto* bytes = static_cast<const unsigned char*>(code->GetBufferPointer());
    const std::size_t size = code->GetBufferSize();
    // A runtime refuses bytecode whose checksum does not match; never build such a blob in.
    if (!dxbc::checksum_matches(bytes, size)) {
        std::fprintf(stderr, "hlsl_compile: %s: the compiled container's checksum does not match\n", argv[1]);
        code->Release();
        return 1;
    }
    std::ostringstream out;
    std::string name = argv[1];
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    out << "#pragma once\n// Generated from " << name << " (" << argv[3] << ", entry " << argv[2]
        << "): do not edit.\n#include <cstdint>\n\ninline constexpr std::uint8_t " << argv[5] << "[" << size << "] = {";
    for (std::size_t i = 0; i < size; ++i) {
        out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(bytes[i]) << ",";
    }
    out << "\n};\n";
    code->Release();
    std::ofstream header(argv[4], std::ios::binary);
    header << out.str();
    return header ? 0 : 1;
}
