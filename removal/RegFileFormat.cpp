#include "removal/RegFileFormat.h"

#include <cwchar>

namespace {
std::wstring Quoted(std::wstring_view text) {
    std::wstring quoted = L"\"";
    for (wchar_t c : text) {
        if (c == L'\\' || c == L'"') quoted += L'\\';
        quoted += c;
    }
    return quoted + L'"';
}

// The form "text" reads back as the text and one NUL after it: only data of exactly that
// shape may use it. A line break inside would end the entry.
bool FitsQuotedString(const RegValueRecord& value) {
    if (value.type != REG_SZ || value.data.size() < 2 || value.data.size() % 2) return false;
    const size_t units = value.data.size() / 2;
    for (size_t i = 0; i < units; ++i) {
        const wchar_t c = static_cast<wchar_t>(value.data[2 * i] | value.data[2 * i + 1] << 8);
        if ((c == L'\0') != (i + 1 == units) || c == L'\r' || c == L'\n') return false;
    }
    return true;
}

std::wstring_view StoredText(const RegValueRecord& value) {
    return {reinterpret_cast<const wchar_t*>(value.data.data()), value.data.size() / 2 - 1};
}

// Bytes as regedit writes them: two hex digits each, comma-separated, lines kept under 80
// columns by a trailing "\" and two spaces of indent on the next line.
void AppendHex(std::wstring& line, const std::vector<BYTE>& data) {
    size_t column = line.size();
    for (size_t i = 0; i < data.size(); ++i) {
        wchar_t digits[4];
        swprintf(digits, 4, L"%02x", data[i]);
        line += digits;
        column += 2;
        if (i + 1 == data.size()) break;
        line += L',';
        ++column;
        if (column > 76) {
            line += L"\\\r\n  ";
            column = 2;
        }
    }
}
}  // namespace

bool FitsRegFile(const RegKeyRecord& key) {
    auto breaks = [](const std::wstring& name) { return name.find_first_of(L"\r\n") != std::wstring::npos; };
    if (breaks(key.name)) return false;
    for (const RegValueRecord& value : key.values)
        if (breaks(value.name)) return false;
    return true;
}

std::wstring FormatRegValue(const RegValueRecord& value) {
    std::wstring line = value.name.empty() ? L"@" : Quoted(value.name);
    line += L'=';
    if (FitsQuotedString(value)) {
        line += Quoted(StoredText(value));
    } else if (value.type == REG_DWORD && value.data.size() == sizeof(DWORD)) {
        wchar_t number[16];
        swprintf(number, 16, L"dword:%02x%02x%02x%02x", value.data[3], value.data[2], value.data[1], value.data[0]);
        line += number;
    } else {
        wchar_t prefix[24] = L"hex:";
        if (value.type != REG_BINARY) swprintf(prefix, 24, L"hex(%lx):", static_cast<unsigned long>(value.type));
        line += prefix;
        AppendHex(line, value.data);
    }
    return line + L"\r\n";
}

std::wstring FormatRegKey(const RegKeyRecord& key) {
    std::wstring block = L"[" + key.name + L"]\r\n";
    for (const RegValueRecord& value : key.values) block += FormatRegValue(value);
    return block + L"\r\n";
}

std::wstring HiveNote(const std::wstring& sid, const std::wstring& file) {
    // A line break would end the comment and make the rest entries of their own.
    std::wstring hiveFile = file;
    for (wchar_t& c : hiveFile)
        if (c == L'\r' || c == L'\n') c = L'\xFFFD';
    return L"; The keys below are in the registry of another user, who was not logged on: " + hiveFile +
           L".\r\n; Load that file as HKEY_USERS\\" + sid +
           L" before importing (regedit: select HKEY_USERS, File, Load Hive, name " + sid +
           L"; or: reg load HKU\\" + sid + L" \"" + hiveFile + L"\"), and unload it afterwards.\r\n\r\n";
}
