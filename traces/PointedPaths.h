#pragma once
// Registrations that installers leave in shared places (App Paths, COM classes, file types,
// fonts, browser add-ons, shortcuts) name files. Once the run has removed those files, the
// registrations point at nothing. These pure rules read what such data names and decide whether
// it names only what the run removed; the OS facts (what lies where now) come from the caller.
#include <string>
#include <string_view>
#include <vector>

// How a registration writes what it points at.
enum class PointerShape {
    Path,     // a file or folder, perhaps in quotes (App Paths' "Path", SharedDLLs' value names)
    Command,  // a program and its arguments (shell\<verb>\command, LocalServer32, a shortcut)
    Icon,     // a file, then ",<index>" (DefaultIcon)
    Font,     // a file name in the Fonts folder, or a full path
};

// The local absolute paths the data names, environment strings already expanded: the first is
// what it points at (empty when that is no local absolute path, such as "mscoree.dll", which the
// system looks for along its search path); a command's arguments add the local absolute paths
// among them ("%1" and switches name nothing). `fontsFolder` is the folder a bare font file name
// lies in.
struct NamedPaths {
    std::wstring target;
    std::vector<std::wstring> others;
};
NamedPaths PathsNamedBy(std::wstring_view data, PointerShape shape, std::wstring_view fontsFolder = {});

// What the run knows of a path now.
class PathFacts {
public:
    virtual ~PathFacts() = default;
    // It is, or lies below, what the run removed (a debug run: would remove). Text only, cheap.
    virtual bool Removed(const std::wstring& path) = 0;
    // Something is there now, that the run does not count as gone (a normal run: a file queued for
    // deletion at restart is gone; a debug run removed nothing, so what it would remove is gone).
    virtual bool StillThere(const std::wstring& path) = 0;
};

// True when the data points at what the run removed and names nothing else that still exists. A
// target that is no local absolute path may be anything, so it never counts as ours.
bool NamesOnlyRemoved(const NamedPaths& named, PathFacts& facts);

// A key that holds registrations: each value it holds (in its sub-keys too), as judged.
enum class ValueVerdict {
    Ours,     // names only what the run removed
    Other,    // names something else, or something that may be anything
    Neutral,  // names nothing (a threading model, a version, a description)
};
// What goes: the whole key (with its sub-keys) when everything it holds that points anywhere
// points at what the run removed, at least one value does, and nothing in it is beyond judging
// (`unjudgedSubKeys`: a link, a tree too deep); else the values that are ours, one by one
// (`values`: their indexes in `verdicts`).
struct KeyDecision {
    bool wholeKey = false;
    std::vector<size_t> values;
};
KeyDecision DecideKey(const std::vector<ValueVerdict>& verdicts, bool unjudgedSubKeys);
