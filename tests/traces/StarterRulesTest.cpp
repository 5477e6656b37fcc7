// When a service or a scheduled task goes: only when everything it starts is what the run removed.
#include "traces/StarterRules.h"

#include <gtest/gtest.h>

namespace {
// The tables write Neutral as None: a slot that names nothing, such as a service without a DLL.
constexpr ValueVerdict Ours = ValueVerdict::Ours, Other = ValueVerdict::Other, None = ValueVerdict::Neutral;

// With systemHost set the image need not be ours, but the DLL must be: {Other, true, Ours} goes,
// {Other, true, None} stays. Without it the image must be Ours, and the DLL may be Ours or absent.
TEST(StarterRules, AServiceGoesOnlyWhenWhatItRunsIsOurs) {
    struct Case {
        ValueVerdict image;
        bool systemHost;
        ValueVerdict dll;
        bool ours;
        const char* why;
    };
    const Case cases[] = {
        {Ours, false, None, true, "our program, no DLL"},
        {Other, false, None, false, "another maker's program"},
        {None, false, None, false, "no image at all"},
        {Other, true, Ours, true, "our DLL in the system's service host"},
        {Ours, false, Ours, true, "our host, our DLL"},
        {Other, false, Ours, false, "our DLL in another maker's host"},
        {Ours, false, Other, false, "our host loading another maker's DLL"},
        {Other, true, Other, false, "another maker's DLL in the system's host"},
        {Other, true, None, false, "a system service without a DLL of ours"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.ours, ServiceIsOurs(c.image, c.systemHost, c.dll)) << c.why;
}

// One action that isn't Ours keeps the task, wherever it stands in the list. None keeps it too,
// unlike a service's missing DLL. An empty list must give false, though "every action is ours"
// would hold for it trivially.
TEST(StarterRules, ATaskGoesOnlyWhenEveryActionStartsWhatTheRunRemoved) {
    struct Case {
        std::vector<ValueVerdict> programs;
        bool otherActions;
        bool ours;
        const char* why;
    };
    const Case cases[] = {
        {{Ours}, false, true, "one program of ours"},
        {{Ours, Ours}, false, true, "two of ours"},
        {{Ours, Other}, false, false, "ours and another maker's"},
        {{Other, Ours}, false, false, "another maker's first"},
        {{Ours}, true, false, "ours and an action that starts no program"},
        {{}, true, false, "only other kinds of action"},
        {{}, false, false, "no action"},
        {{Ours, None}, false, false, "a program action naming nothing"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.ours, TaskIsOurs(c.programs, c.otherActions)) << c.why;
}

// The leading backslash goes; later ones, characters a file name refuses, control characters and a
// final dot become underscores. A path with nothing left is named "task", and a long one is cut to
// 100 characters.
TEST(StarterRules, ATaskPathBecomesAFileNameThatAnyFolderTakes) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"\\Zentavor Update", L"Zentavor Update"},
        {L"\\Maker\\Update", L"Maker_Update"},
        {L"\\a:b*c?d\"e<f>g|h/i", L"a_b_c_d_e_f_g_h_i"},
        {L"\\tab\there", L"tab_here"},
        {L"\\ends with dot.", L"ends with dot_"},
        {L"\\", L"task"},
        {L"\\" + std::wstring(300, L'x'), std::wstring(100, L'x')},
    };
    // The length tells the rows apart in a failure message: 16, 13, 18, 9, 15, 1 and 301.
    for (const auto& [path, stem] : cases) EXPECT_EQ(stem, TaskFileStem(path)) << path.size();
}
}  // namespace
