#pragma once
// The run's second host: no window. Progress lines go to the log file, a refusal becomes a
// line (and, through the outcome, an exit code) instead of a box.
#include "app/UnattendedLog.h"
#include "run/RunHost.h"

#include <string>
#include <vector>

class UnattendedHost final : public RunHost {
public:
    UnattendedHost(UnattendedLog& log, std::vector<std::wstring> ownFiles);

    void Log(const std::wstring& line) override;
    void Pump() override;
    bool Terminating() const override { return false; }
    HWND Owner() const override { return nullptr; }
    void Refuse(const std::wstring& message) override;
    void EnterProgressView() override {}
    void FinishRun() override {}
    std::vector<std::wstring> OwnFiles() const override { return ownFiles_; }

    const std::wstring& Refusal() const { return refusal_; }

private:
    UnattendedLog& log_;
    std::vector<std::wstring> ownFiles_;
    std::wstring refusal_;
};

// A message box text as one log line: its line breaks become spaces.
std::wstring OneLine(const std::wstring& text);
