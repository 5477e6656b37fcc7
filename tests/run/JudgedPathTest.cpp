/*
 * Checks that six spellings of one existing folder give the same canonical text, inside key and
 * file identity, while Text() hands back the spelling it was given. Network and device paths give
 * empty texts and no identity. A path with nothing behind it still gets its texts, so these do not
 * depend on the folder existing.
 */
#include "run/JudgedPath.h"

#include "platform/CanonicalPath.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

// Every check reads the same worked-out texts, whichever spelling the lists hold.
TEST(JudgedPath, OneFolderInItsSpellings) {
    TempDirectory folder(L"zc-judged-folder");
    MakeFolders(folder / L"Inner");
    wchar_t shortName[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameW((folder / L"Inner").c_str(), shortName, MAX_PATH), 0u);
    // The scratch folder's long name supplies the tilde, since "Inner" already fits 8.3. Without
    // one the short spelling would prove nothing.
    ASSERT_NE(nullptr, wcschr(shortName, L'~'));
    const std::wstring inner = folder / L"Inner";
    // The closing backslash ends the last name, so a prefix comparison cannot take "Inner2" for
    // something inside "Inner".
    const std::wstring key = CaseKey(inner) + L"\\";
    std::wstring slashed = inner;
    for (wchar_t& c : slashed)
        if (c == L'/' || c == L'\\') c = L'/';
    FileIdentity expected;
    ASSERT_TRUE(ReadFileIdentity(inner, expected));

    for (const std::wstring& spelling : {inner, inner + L"\\", std::wstring(shortName), L"\\\\?\\" + inner, slashed,
                                         folder / L"Inner\\..\\Inner"}) {
        const JudgedPath judged(spelling);
        EXPECT_EQ(spelling, judged.Text());
        EXPECT_EQ(inner, judged.Canonical()) << spelling;
        EXPECT_EQ(key, judged.InsideKey()) << spelling;
        EXPECT_EQ(key, judged.QuickInsideKey()) << spelling;  // an 8.3 name is resolved
        FileIdentity identity;
        EXPECT_TRUE(judged.Identity(identity) && identity == expected) << spelling;
    }
}

TEST(JudgedPath, WhatHasNoLocalForm) {
    for (const wchar_t* text : {L"\\\\server\\share\\Dict", L"\\\\?\\UNC\\server\\share", L"\\\\.\\PhysicalDrive0"}) {
        const JudgedPath judged(text);
        EXPECT_EQ(L"", judged.Canonical()) << text;
        EXPECT_EQ(L"", judged.InsideKey()) << text;
        FileIdentity identity;
        EXPECT_FALSE(judged.Identity(identity)) << text;
    }
    // A drive root is its own inside key; nothing there yet still has a canonical text.
    EXPECT_EQ(L"C:\\", JudgedPath(L"C:\\").InsideKey());
    EXPECT_EQ(L"C:\\ZC-NOT-THERE\\", JudgedPath(L"c:\\zc-not-there").InsideKey());
}
