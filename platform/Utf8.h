#pragma once
#include <windows.h>

#include <string>
#include <string_view>

// Every unit below 0x80: the same bytes in every ANSI code page, one upper case in every locale.
bool IsAscii(std::wstring_view text);
bool IsAscii(std::string_view bytes);
// An ASCII letter's upper case; any other unit as it is.
inline wchar_t UpperAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - (L'a' - L'A')) : c; }

// UTF-16 to UTF-8; a lone surrogate (a file name may hold one) becomes U+FFFD.
std::string Utf8(std::wstring_view text);

// UTF-16 bytes (after any mark) to text; an odd last byte is no character.
std::wstring Utf16Text(std::string_view bytes, bool bigEndian);
// Bytes in a code page to text (MultiByteToWideChar's flags); empty when the conversion fails
// (only possible with MB_ERR_INVALID_CHARS).
std::wstring CodePageText(std::string_view bytes, UINT codePage, DWORD flags);
