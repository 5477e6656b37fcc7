#include "platform/WineRegistryText.h"

#include "platform/RegistryNames.h"

#include <string_view>

namespace {
constexpr std::string_view kHeader = "WINE REGISTRY Version 2";

// Lines of the file, read a chunk at a time; a line is valid until the next call.
class LineReader {
public:
    explicit LineReader(HANDLE file) : file_(file) {}

    bool Next(std::string_view& line) {
        size_t searchFrom = start_;
        for (;;) {
            const size_t newline = buffer_.find('\n', searchFrom);
            if (newline != std::string::npos) return Take(newline, newline + 1, line);
            if (end_) return start_ < buffer_.size() && Take(buffer_.size(), buffer_.size(), line);
            buffer_.erase(0, start_);
            start_ = 0;
            const size_t held = buffer_.size();
            searchFrom = held;
            buffer_.resize(held + kChunk);
            DWORD got = 0;
            if (!ReadFile(file_, buffer_.data() + held, kChunk, &got, nullptr)) {
                failed_ = true;
                return false;
            }
            buffer_.resize(held + got);
            end_ = got == 0;
        }
    }
    bool Failed() const { return failed_; }

private:
    static constexpr DWORD kChunk = 256 * 1024;

    bool Take(size_t stop, size_t next, std::string_view& line) {
        line = std::string_view(buffer_).substr(start_, stop - start_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start_ = next;
        return true;
    }

    HANDLE file_;
    std::string buffer_;
    size_t start_ = 0;
    bool end_ = false;
    bool failed_ = false;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Wine's escaped text from `pos` up to the unescaped `end` character, `pos` left after it. Wine
// writes every character above 127 as \x and up to four hex digits (four when a hex digit
// follows), control characters as C escapes or octal, and puts a backslash before a backslash
// and before the closing characters. In a key path an escaped backslash separates names (a
// name cannot hold one): with `names`, each finished name goes there.
bool ReadEscaped(std::string_view line, size_t& pos, char end, std::wstring& out, std::vector<std::wstring>* names) {
    out.clear();
    while (pos < line.size()) {
        const char c = line[pos++];
        if (c == end) {
            if (names) names->push_back(out);
            return true;
        }
        if (static_cast<unsigned char>(c) >= 128) return false;  // Wine writes only ASCII
        if (c != '\\') {
            out += static_cast<wchar_t>(c);
            continue;
        }
        if (pos == line.size()) return false;
        const char e = line[pos++];
        switch (e) {
            case 'a': out += L'\a'; break;
            case 'b': out += L'\b'; break;
            case 'e': out += L'\x1b'; break;
            case 'f': out += L'\f'; break;
            case 'n': out += L'\n'; break;
            case 'r': out += L'\r'; break;
            case 't': out += L'\t'; break;
            case 'v': out += L'\v'; break;
            case 'x': {
                unsigned value = 0;
                int digits = 0;
                for (int d; digits < 4 && pos < line.size() && (d = HexDigit(line[pos])) >= 0; ++digits, ++pos)
                    value = value * 16 + static_cast<unsigned>(d);
                if (digits == 0) return false;
                out += static_cast<wchar_t>(value);
                break;
            }
            case '\\':
                if (names) {
                    names->push_back(out);
                    out.clear();
                } else {
                    out += L'\\';
                }
                break;
            default:
                if (e >= '0' && e <= '7') {
                    unsigned value = static_cast<unsigned>(e - '0');
                    for (int digits = 1; digits < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7';
                         ++digits, ++pos)
                        value = value * 8 + static_cast<unsigned>(line[pos] - '0');
                    out += static_cast<wchar_t>(value);
                } else {
                    out += static_cast<wchar_t>(e);  // \" \[ \] and the like: the character itself
                }
        }
    }
    return false;  // no closing character
}

bool ReadHexNumber(std::string_view text, size_t& pos, DWORD& value) {
    const size_t first = pos;
    value = 0;
    for (int d; pos < text.size() && pos - first < 8 && (d = HexDigit(text[pos])) >= 0; ++pos)
        value = value * 16 + static_cast<DWORD>(d);
    return pos > first;
}

void CutAtNul(std::wstring& text) {
    const size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos) text.resize(nul);
}

bool Matches(const KeyPattern& pattern, const std::wstring& name) {
    return pattern.name == L"*" || SameRegistryName(pattern.name, name);
}

bool StartsWith(const std::vector<std::wstring>& path, const std::vector<std::wstring>& prefix) {
    if (prefix.size() > path.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (!SameRegistryName(path[i], prefix[i])) return false;
    return true;
}

class TextReader {
public:
    TextReader(HANDLE file, const std::vector<KeyPattern>& children, bool noLinks,
               const std::function<void(const ScannedValue&)>& visit, std::vector<SavedLink>& links)
        : lines_(file), top_(children), noLinks_(noLinks), visit_(visit), links_(links) {}

    SavedTextResult Read() {
        std::string_view line;
        if (!lines_.Next(line)) return lines_.Failed() ? SavedTextResult::Malformed : SavedTextResult::NotText;
        if (line != kHeader) return SavedTextResult::NotText;
        bool continued = false;  // the line before ended a hex value with "\": this one goes on with it
        while (lines_.Next(line)) {
            if (continued) {
                continued = !line.empty() && line.back() == '\\';
                if (collecting_) hex_.append(line);
                if (!continued && collecting_ && !FinishHex()) return SavedTextResult::Malformed;
                continue;
            }
            if (line.empty() || line[0] == ';') continue;
            bool ok = true;
            switch (line[0]) {
                case '[': ok = Section(line); break;
                case '#': Option(line); break;
                case '@':
                case '"': ok = Value(line, continued); break;
                default: ok = false;
            }
            if (!ok) return SavedTextResult::Malformed;
        }
        if (lines_.Failed() || continued) return SavedTextResult::Malformed;
        return SavedTextResult::Read;
    }

private:
    // "[name\\name\\...] stamp": which patterns name this key.
    bool Section(std::string_view line) {
        size_t pos = 1;
        path_.clear();
        if (!ReadEscaped(line, pos, ']', name_, &path_)) return false;
        if (path_.size() == 1 && path_[0].empty()) path_.clear();  // "[]": the saved key itself
        matched_.clear();
        if (path_.empty()) return true;
        for (const auto& link : linkPaths_)
            if (StartsWith(path_, link)) return true;  // the save's view of a link: not what it leads to
        for (const auto& pattern : top_)
            if (Matches(pattern, path_[0])) matched_.push_back(&pattern);
        for (size_t depth = 1; depth < path_.size() && !matched_.empty(); ++depth) {
            next_.clear();
            for (const KeyPattern* pattern : matched_)
                for (const auto& child : pattern->children)
                    if (Matches(child, path_[depth])) next_.push_back(&child);
            matched_.swap(next_);
        }
        return true;
    }

    // "#time=", "#class=", "#arch=" say nothing the scan reports; "#link" marks a registry link.
    void Option(std::string_view line) {
        if (line != "#link" || path_.empty()) return;
        linkPaths_.push_back(path_);
        if (!noLinks_ && !matched_.empty()) links_.push_back({path_, matched_});
        matched_.clear();
    }

    // '@=data' (the default value) or '"name"=data'.
    bool Value(std::string_view line, bool& continued) {
        if (matched_.empty()) {  // most lines: only where the value ends matters
            continued = line.back() == '\\';
            return true;
        }
        size_t pos = 1;
        if (line[0] == '@') {
            name_.clear();
        } else if (!ReadEscaped(line, pos, '"', name_, nullptr)) {
            return false;
        }
        if (pos >= line.size() || line[pos] != '=') return false;
        const std::string_view data = line.substr(pos + 1);
        const bool hex = data.substr(0, 3) == "hex";
        continued = hex && !data.empty() && data.back() == '\\';
        collecting_ = false;
        wanted_.clear();
        for (const KeyPattern* pattern : matched_)
            for (const auto& value : pattern->values)
                if (value == L"*") wanted_.push_back(name_);
                else if (SameRegistryName(value, name_)) wanted_.push_back(value);
        if (wanted_.empty()) return true;
        if (hex) return HexValue(data, continued);
        std::wstring text;
        DWORD type = REG_SZ;
        size_t at = 0;
        if (data.substr(0, 4) == "str(") {
            at = 4;
            if (!ReadHexNumber(data, at, type) || data.substr(at, 2) != "):") return false;
            at += 2;
        } else if (data.substr(0, 6) == "dword:") {
            at = 6;
            DWORD number = 0;
            if (!ReadHexNumber(data, at, number) || at != data.size()) return false;
            Report(REG_DWORD, {});
            return true;
        }
        if (at >= data.size() || data[at] != '"') return false;
        ++at;
        if (!ReadEscaped(data, at, '"', text, nullptr) || at != data.size()) return false;
        if (type == REG_SZ || type == REG_EXPAND_SZ) CutAtNul(text);
        else text.clear();
        Report(type, text);
        return true;
    }

    // "hex:" (REG_BINARY) or "hex(type):", then bytes "xx,xx,...", maybe over several lines.
    bool HexValue(std::string_view data, bool continued) {
        hexType_ = REG_BINARY;
        size_t at = 3;
        if (data.substr(0, 4) == "hex(") {
            at = 4;
            if (!ReadHexNumber(data, at, hexType_) || data.substr(at, 1) != ")") return false;
            ++at;
        }
        if (data.substr(at, 1) != ":") return false;
        hex_.assign(data.substr(at + 1));
        collecting_ = true;
        return continued || FinishHex();
    }

    bool FinishHex() {
        collecting_ = false;
        std::wstring text;
        if (hexType_ == REG_SZ || hexType_ == REG_EXPAND_SZ) {
            // A string Wine would not write as text (empty, odd length, no closing NUL): its bytes.
            std::string bytes;
            for (size_t pos = 0; pos < hex_.size();) {
                const char c = hex_[pos];
                if (c == ',' || c == '\\' || c == ' ') {
                    ++pos;
                    continue;
                }
                const int high = HexDigit(c), low = pos + 1 < hex_.size() ? HexDigit(hex_[pos + 1]) : -1;
                if (high < 0 || low < 0) return false;
                bytes += static_cast<char>(high * 16 + low);
                pos += 2;
            }
            for (size_t i = 0; i + 1 < bytes.size(); i += 2)
                text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                             static_cast<unsigned char>(bytes[i + 1]) << 8);
            CutAtNul(text);
        }
        Report(hexType_, text);
        return true;
    }

    void Report(DWORD type, const std::wstring& text) {
        if (!visit_) return;
        for (const auto& name : wanted_) visit_(ScannedValue{path_, name, type, text});
    }

    LineReader lines_;
    const std::vector<KeyPattern>& top_;
    const bool noLinks_;
    const std::function<void(const ScannedValue&)>& visit_;
    std::vector<SavedLink>& links_;

    std::vector<std::wstring> path_;               // the current section's key
    std::vector<const KeyPattern*> matched_, next_;  // the patterns that name it
    std::vector<std::vector<std::wstring>> linkPaths_;
    std::wstring name_;                            // the current value's name
    std::vector<std::wstring> wanted_;             // the names it is reported under
    bool collecting_ = false;                      // a wanted hex value goes on over lines
    std::string hex_;
    DWORD hexType_ = REG_BINARY;
};
}  // namespace

SavedTextResult ReadWineRegistryText(HANDLE file, const std::vector<KeyPattern>& children, bool noLinks,
                                     const std::function<void(const ScannedValue&)>& visit,
                                     std::vector<SavedLink>& links) {
    return TextReader(file, children, noLinks, visit, links).Read();
}
