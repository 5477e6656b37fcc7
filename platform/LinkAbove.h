#pragma once
// Whether a folder above a path is a link: deleting the path would reach somebody else's tree.
#include <string>
#include <string_view>

// Files come sorted, so neighbours share a folder: the verdict on the last folder asked is kept.
// Not shared between threads: each thread that asks keeps its own.
class LinkAboveTest {
public:
    // True as well for a path that names no local file: it cannot be judged.
    bool LiesBelowLink(std::wstring_view path);

private:
    std::wstring lastText_;  // the text above the name of the last path asked, as given; empty after one not plain
    std::wstring lastFolder_;
    bool lastLinked_ = false;
};
