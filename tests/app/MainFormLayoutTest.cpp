// The main window's label stack, checked in this process on the window the program creates,
// left hidden: the layout must not wait for the window to be shown.
#include "app/Captions.h"
#include "app/MainForm.h"
#include "support/HiddenForm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
RECT RectIn(const TMainF& form, HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(HWND_DESKTOP, form.Handle(), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The height the label's text needs at the label's width, in the font the label draws with.
int NeededHeight(HWND label, UINT wrapping) {
    wchar_t text[4096] = {};
    const int length = GetWindowTextW(label, text, 4096);
    RECT box{};
    GetClientRect(label, &box);
    box.bottom = 0;
    HDC dc = GetDC(label);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
    DrawTextW(dc, text, length, &box, DT_CALCRECT | DT_NOPREFIX | wrapping);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    return box.bottom - box.top;
}

// The consent view from the top: the labels, then the list box (hidden there) below the last.
struct Stacked {
    HWND control;
    bool label;
    UINT wrapping;
    int gap;  // the margins between the control above (or the top) and this one
};

std::vector<Stacked> ConsentStack(const TMainF& form) {
    return {
        {form.WarnLabP, true, DT_SINGLELINE, 15},
        {form.WarnLabE, true, DT_SINGLELINE, 5 + 15},
        {form.DescLabP, true, DT_WORDBREAK, 40 + 5},
        {form.DescLabE, true, DT_WORDBREAK, 10 + 5},
        {form.ProcLB, false, 0, 10 + 5},
    };
}

// Each label as tall as its text needs, each control below the one above by their margins.
void ExpectStacked(const TMainF& form) {
    int bottom = 0;
    for (const Stacked& item : ConsentStack(form)) {
        const RECT r = RectIn(form, item.control);
        const int id = GetDlgCtrlID(item.control);
        EXPECT_EQ(bottom + item.gap, r.top) << "control " << id;
        if (item.label) {
            EXPECT_EQ(NeededHeight(item.control, item.wrapping), r.bottom - r.top) << "control " << id;
        }
        bottom = r.bottom;
    }
}
}  // namespace

TEST(MainFormLayout, LabelsAreSizedFromTheirTextBeforeTheWindowIsShown) {
    HiddenForm form;
    ASSERT_TRUE(form);
    ASSERT_FALSE(IsWindowVisible(form->Handle()));
    ExpectStacked(*form);
    struct Span {
        HWND label;
        int left, width;
    };
    for (const Span& span : {Span{form->WarnLabP, 100, 300}, Span{form->WarnLabE, 100, 300},
                             Span{form->DescLabP, 5, 490}, Span{form->DescLabE, 5, 490}}) {
        const RECT r = RectIn(*form, span.label);
        EXPECT_EQ(span.left, r.left) << GetDlgCtrlID(span.label);
        EXPECT_EQ(span.width, r.right - r.left) << GetDlgCtrlID(span.label);
    }
}

// A description that needs more lines than today's: its label grows to hold it, and
// everything below moves down by as much; nothing above moves.
TEST(MainFormLayout, ALongerDescriptionGrowsItsLabelAndMovesWhatIsBelowDown) {
    struct Case {
        HWND TMainF::*label;
        const wchar_t* caption;
    };
    for (const Case& c : {Case{&TMainF::DescLabP, DescLabPCaption}, Case{&TMainF::DescLabE, DescLabECaption}}) {
        HiddenForm form;
        ASSERT_TRUE(form);
        const HWND label = (*form).*c.label;
        const auto stack = ConsentStack(*form);
        std::vector<RECT> before;
        for (const Stacked& item : stack) before.push_back(RectIn(*form, item.control));

        const std::wstring longer = std::wstring(c.caption) + L" " + c.caption;
        SetWindowTextW(label, longer.c_str());
        form->LayoutTopAligned();

        ExpectStacked(*form);
        size_t changed = 0;
        while (stack[changed].control != label) ++changed;
        const RECT grown = RectIn(*form, label);
        const int growth = (grown.bottom - grown.top) - (before[changed].bottom - before[changed].top);
        EXPECT_GE(growth, 2 * 11) << GetDlgCtrlID(label) << ": at least two more lines of the 11-pixel font";
        for (size_t i = 0; i < stack.size(); ++i) {
            const RECT now = RectIn(*form, stack[i].control);
            EXPECT_EQ(before[i].top + (i > changed ? growth : 0), now.top)
                << "control " << GetDlgCtrlID(stack[i].control) << " after growing " << GetDlgCtrlID(label);
        }
    }
}

// The progress view: the labels are hidden and take no room; the list box fills the top.
TEST(MainFormLayout, HiddenLabelsTakeNoRoom) {
    HiddenForm form;
    ASSERT_TRUE(form);
    form->EnterProgressView();
    const RECT list = RectIn(*form, form->ProcLB);
    EXPECT_EQ(5, list.left);
    EXPECT_EQ(5, list.top);
    EXPECT_EQ(490, list.right - list.left);
    EXPECT_EQ(295, list.bottom - list.top);
}
