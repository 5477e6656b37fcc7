/*
 * Owns one main window for a test and takes down its window, class and global pointer afterwards.
 */
#pragma once
#include "app/MainForm.h"

// The program's window, created as wWinMain creates it, never shown.
class HiddenForm {
public:
    HiddenForm() : form_(TMainF::Create(GetModuleHandleW(nullptr))) {}
    ~HiddenForm() {
        // The window goes first: its class cannot be unregistered while it exists.
        if (form_) DestroyWindow(form_->Handle());
        UnregisterClassW(L"TMainF", GetModuleHandleW(nullptr));
        MainF = nullptr;
        delete form_;
    }
    HiddenForm(const HiddenForm&) = delete;
    HiddenForm& operator=(const HiddenForm&) = delete;
    TMainF* operator->() const { return form_; }
    TMainF& operator*() const { return *form_; }
    explicit operator bool() const { return form_ != nullptr; }

private:
    TMainF* form_;
};
