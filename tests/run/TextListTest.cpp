#include "run/TextList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

TEST(TextList, SortedDropsCaseVariantsKeepingTheFirstSpelling) {
    TextList list(TextList::Kind::Sorted);
    EXPECT_EQ(0, list.Add(L"C:\\Data\\Dict"));
    EXPECT_EQ(0, list.Add(L"c:\\data\\DICT"));
    ASSERT_EQ(1, list.Count());
    EXPECT_EQ(L"C:\\Data\\Dict", list[0]);
}

TEST(TextList, SortedPutsAPathAfterItsPrefixes) {
    TextList list(TextList::Kind::Sorted);
    for (const wchar_t* text : {L"C:\\A\\B\\C", L"C:\\A\\B", L"C:\\A", L"C:\\AB"}) list.Add(text);
    std::vector<std::wstring> expected{L"C:\\A", L"C:\\A\\B", L"C:\\A\\B\\C", L"C:\\AB"};
    EXPECT_EQ(expected, list.Items());
}

TEST(TextList, AddReportsTheInsertPositionOrTheEqualEntry) {
    TextList list(TextList::Kind::Sorted);
    list.Add(L"b");
    list.Add(L"d");
    EXPECT_EQ(0, list.Add(L"a"));
    EXPECT_EQ(2, list.Add(L"c"));
    EXPECT_EQ(4, list.Add(L"e"));
    EXPECT_EQ(3, list.Add(L"D"));
}

TEST(TextList, IndexOfBothKinds) {
    TextList sorted(TextList::Kind::Sorted);
    TextList plain;
    for (const wchar_t* text : {L"x", L"a", L"X", L"m"}) {
        sorted.Add(text);
        plain.Add(text);
    }
    EXPECT_EQ(-1, sorted.IndexOf(L"zz"));
    EXPECT_EQ(2, sorted.IndexOf(L"M") + 1);  // a, m, x
    EXPECT_EQ(0, plain.IndexOf(L"X"));        // first equal entry
    EXPECT_EQ(4, plain.Count());
    EXPECT_EQ(-1, plain.IndexOf(L"q"));
}

TEST(TextList, AddAllRemoveAndClear) {
    TextList plain;
    for (const wchar_t* text : {L"b", L"a", L"B", L"c"}) plain.Add(text);
    TextList sorted(TextList::Kind::Sorted);
    sorted.Add(L"A");
    sorted.AddAll(plain);
    std::vector<std::wstring> expected{L"A", L"b", L"c"};
    EXPECT_EQ(expected, sorted.Items());
    sorted.RemoveAt(1);
    EXPECT_EQ((std::vector<std::wstring>{L"A", L"c"}), sorted.Items());
    sorted.Clear();
    EXPECT_EQ(0, sorted.Count());
}

// The list's order is the system comparison's order, whatever order texts arrive in.
TEST(TextList, OrderMatchesCompareStringOnShuffledInput) {
    std::vector<std::wstring> texts;
    const wchar_t* parts[] = {L"a", L"B", L"-", L"'", L"1", L"10", L"2", L"\x00E9", L"\x0627", L"\\", L" ", L"co-op"};
    std::mt19937 random(7);
    for (int i = 0; i < 600; ++i) {
        std::wstring text = L"C:\\";
        const int length = 1 + static_cast<int>(random() % 4);
        for (int j = 0; j < length; ++j) text += parts[random() % std::size(parts)];
        texts.push_back(text);
    }
    TextList list(TextList::Kind::Sorted);
    for (const auto& text : texts) list.Add(text);
    for (int i = 1; i < list.Count(); ++i) EXPECT_LT(CompareText(list[i - 1], list[i]), 0) << i;
    for (const auto& text : texts) EXPECT_GE(list.IndexOf(text), 0);
}
