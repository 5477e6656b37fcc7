/*
 * Reads the text of a registration into the local absolute paths it names, then turns what is
 * known of those paths into a choice of what to delete. PathsNamedBy picks a way of reading by
 * shape and passes each candidate through LocalPath, so a bare name or a switch ends as an empty
 * string. NamesOnlyRemoved takes that result and asks the caller's PathFacts about it; DecideKey
 * then weighs the verdicts of one key together. The helpers hand around views into the caller's
 * text, and the paths are copied only at the end.
 */
#include "traces/PointedPaths.h"

#include "run/PathText.h"

namespace {
// Cuts control characters as well as spaces, since all of them sort at or below the space.
std::wstring_view Trimmed(std::wstring_view text) {
    while (!text.empty() && text.front() <= L' ') text.remove_prefix(1);
    while (!text.empty() && text.back() <= L' ') text.remove_suffix(1);
    return text;
}

// Text in a leading pair of quotes, and what follows the closing one; unquoted text is all path.
std::wstring_view Unquoted(std::wstring_view text, std::wstring_view* rest = nullptr) {
    text = Trimmed(text);
    // Cleared first, so a caller sees an empty rest on the early returns too: unquoted text, or a
    // quote that is never closed.
    if (rest) *rest = {};
    if (text.empty() || text.front() != L'"') return text;
    const size_t close = text.find(L'"', 1);
    if (close == std::wstring_view::npos) return Trimmed(text.substr(1));
    if (rest) *rest = text.substr(close + 1);
    return Trimmed(text.substr(1, close - 1));
}

// A local absolute path as a registration writes it, a final backslash dropped ("C:\x\" names
// the folder C:\x); anything else names nothing the run could have removed.
std::wstring LocalPath(std::wstring_view path) {
    // The length test in the loop keeps a root whole: "C:\" stays, because "C:" alone means the
    // current folder of that drive.
    if (!IsLocalAbsolutePath(path)) return {};
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.remove_suffix(1);
    return std::wstring(path);
}

// Folds ASCII letters alone, so the outcome does not depend on the locale.
wchar_t UpperAscii(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - (L'a' - L'A')) : c; }

bool EndsWithProgramExtension(std::wstring_view text) {
    for (std::wstring_view extension : {L".EXE", L".COM", L".BAT", L".CMD"}) {
        // Without this test the index below would wrap around on text shorter than the extension.
        if (text.size() < extension.size()) continue;
        bool same = true;
        for (size_t i = 0; i < extension.size() && same; ++i)
            same = UpperAscii(text[text.size() - extension.size() + i]) == extension[i];
        if (same) return true;
    }
    return false;
}

// An unquoted command: the program ends at the first program extension that ends a word
// ("C:\Program Files\Z\z.exe /s"); without one, the whole text is the program.
std::wstring_view SplitUnquotedProgram(std::wstring_view command, std::wstring_view& rest) {
    // Tries each word end in turn. In "C:\Program Files\Z\z.exe /s" the first is at 10
    // ("C:\Program", no extension), the next at 24, where ".exe" matches and " /s" is the rest. In
    // "z.exe.bak" the dot after ".exe" ends no word, so nothing splits there.
    for (size_t end = 1; end <= command.size(); ++end) {
        if (end < command.size() && command[end] > L' ') continue;
        if (EndsWithProgramExtension(command.substr(0, end))) {
            rest = command.substr(end);
            return command.substr(0, end);
        }
    }
    rest = {};
    return command;
}

// The words of a command's arguments, a quoted one as a whole.
std::vector<std::wstring_view> ArgumentWords(std::wstring_view text) {
    // A quote also ends an unquoted word, so /f:"C:\x y\a.txt" gives "/f:" and "C:\x y\a.txt", and
    // the path behind the switch is still found.
    std::vector<std::wstring_view> words;
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] <= L' ') {
            ++at;
            continue;
        }
        if (text[at] == L'"') {
            const size_t close = text.find(L'"', at + 1);
            const size_t end = close == std::wstring_view::npos ? text.size() : close;
            words.push_back(text.substr(at + 1, end - at - 1));
            // After an unclosed quote this lands one past the size, which the loop's test takes as
            // the end.
            at = end + 1;
            continue;
        }
        size_t end = at;
        while (end < text.size() && text[end] > L' ' && text[end] != L'"') ++end;
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

// "C:\x\icons.dll,-101" and "C:\x\app.exe,0": the index goes.
std::wstring_view WithoutIconIndex(std::wstring_view text) {
    // The last comma counts, and only when a number follows: "C:\a,b\x.dll,3" loses ",3", while
    // "C:\a,b\x.ico" is kept whole because "b\x.ico" is no number.
    const size_t comma = text.rfind(L',');
    if (comma == std::wstring_view::npos) return text;
    std::wstring_view index = Trimmed(text.substr(comma + 1));
    if (!index.empty() && index.front() == L'-') index.remove_prefix(1);
    if (index.empty()) return text;
    for (wchar_t c : index)
        if (c < L'0' || c > L'9') return text;
    return text.substr(0, comma);
}
}  // namespace

NamedPaths PathsNamedBy(std::wstring_view data, PointerShape shape, std::wstring_view fontsFolder) {
    NamedPaths named;
    switch (shape) {
        case PointerShape::Path: named.target = LocalPath(Unquoted(data)); break;
        case PointerShape::Icon: {
            std::wstring_view rest;
            std::wstring_view path = Unquoted(data, &rest);
            // An index after the closing quote, as in "C:\x\a.dll",-3, is already in `rest` and
            // drops out with it. Only with no rest can it still be inside the text.
            if (rest.empty()) path = Trimmed(WithoutIconIndex(path));
            named.target = LocalPath(Unquoted(path));
            break;
        }
        case PointerShape::Font: {
            // A name without slash or colon is bare: "z.ttf" is looked for in the Fonts folder. If
            // that folder is unknown, the name goes on as it is and gives an empty target.
            const std::wstring_view file = Unquoted(data);
            if (!file.empty() && file.find_first_of(L"\\/:") == std::wstring_view::npos && !fontsFolder.empty())
                named.target = LocalPath(std::wstring(fontsFolder) + L"\\" + std::wstring(file));
            else
                named.target = LocalPath(file);
            break;
        }
        case PointerShape::Command: {
            std::wstring_view rest;
            std::wstring_view program = Trimmed(data);
            if (!program.empty() && program.front() == L'"') program = Unquoted(program, &rest);
            else program = SplitUnquotedProgram(program, rest);
            named.target = LocalPath(Trimmed(program));
            for (std::wstring_view word : ArgumentWords(rest))
                if (std::wstring path = LocalPath(Trimmed(word)); !path.empty()) named.others.push_back(std::move(path));
            break;
        }
    }
    return named;
}

// An argument spares the registration only if it still exists; one that is missing does not count
// against it, even if the run never removed it.
bool NamesOnlyRemoved(const NamedPaths& named, PathFacts& facts) {
    if (named.target.empty() || !facts.Removed(named.target)) return false;
    // The cheap text test first: most registrations name nothing of ours, and are never looked up.
    for (const std::wstring& other : named.others)
        if (facts.StillThere(other)) return false;
    return !facts.StillThere(named.target);
}

// {Ours, Neutral} takes the whole key; {Ours, Other, Ours} takes values 0 and 2. With no verdict
// of Ours, nothing goes. The indexes follow the order of `verdicts`, so the caller must keep its
// values in that same order.
KeyDecision DecideKey(const std::vector<ValueVerdict>& verdicts, bool unjudgedSubKeys) {
    KeyDecision decision;
    bool ours = false, other = false;
    for (ValueVerdict verdict : verdicts) {
        ours = ours || verdict == ValueVerdict::Ours;
        other = other || verdict == ValueVerdict::Other;
    }
    decision.wholeKey = ours && !other && !unjudgedSubKeys;
    if (!decision.wholeKey)
        for (size_t index = 0; index < verdicts.size(); ++index)
            if (verdicts[index] == ValueVerdict::Ours) decision.values.push_back(index);
    return decision;
}
