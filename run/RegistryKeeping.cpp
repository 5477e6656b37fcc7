#include "run/RegistryKeeping.h"

#include "run/OwnFiles.h"
#include "run/RunContext.h"
#include "run/RunError.h"

RegistryKeeping::RegistryKeeping(RunContext& run) : run_(run) {
    if (const std::wstring folder = OwnFilesFolder(); !folder.empty()) {
        record_ = std::make_unique<RecoveryRecord>(folder + L"\\" + RecoveryRecordName);
        // Known from the start, so the folder that holds them is never taken for a target.
        run.KeepOwnFile(record_->Path());
        run.KeepOwnFile(record_->ScratchPath());
    }
    keeper_ = MakeRegistryKeeper(run);
    run.Recovery = record_.get();
    run.Keeper = keeper_.get();
}

RegistryKeeping::~RegistryKeeping() {
    run_.Recovery = nullptr;
    run_.Keeper = nullptr;
}

void RegistryKeeping::Completed() {
    if (!run_.DebugMode && record_) record_->Remove();
}

void KeepBeforeDeleting(RunContext& run, const RegistryItem& item) {
    if (!run.Keeper) return;
    if (!run.DebugMode) {
        if (EnsureOwnFilesFolder().empty() || !run.Recovery) {
            const DWORD error = GetLastError();
            throw RunError(FormatText(L"Cannot create file \"%s\". %s",
                                      (OwnFilesFolder() + L"\\" + RecoveryRecordName).c_str(),
                                      SystemErrorText(error).c_str()));
        }
        run.Recovery->Save(run.Found);
    }
    run.Keeper->Keep(item);
}
