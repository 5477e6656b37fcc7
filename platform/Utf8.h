#pragma once
#include <string>
#include <string_view>

// UTF-16 to UTF-8; a lone surrogate (a file name may hold one) becomes U+FFFD.
std::string Utf8(std::wstring_view text);
