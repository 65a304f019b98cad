#pragma once
// UTF-8 <-> UTF-16 at the Win32 edges of the device link (narrow texts are UTF-8 throughout).
#include <windows.h>

#include <string>
#include <string_view>

std::wstring widen_utf8(std::string_view text);
std::string narrow_utf8(std::wstring_view text);
