#pragma once
// What a run learnt, for its host to report: the products it found, what it deleted, what it
// had to leave and why, and what the next restart finishes. The phases record it as they go,
// through the run's own reporting calls; no phase knows who reads it.
#include <string>
#include <vector>

struct RunRecord {
    struct Product {
        std::wstring name;
        bool makerValue = false;  // a value of the maker's key; else an uninstall entry
        std::wstring productCode;      // an edition installed with Windows Installer; else empty
        std::wstring installerResult;  // what the Installer's uninstall came to, as the log says it
        std::wstring profile;          // an uninstall entry in one user's hive: that user's profile folder
    };
    struct Left {
        std::wstring path;
        std::wstring reason;
    };

    std::vector<Product> products;
    unsigned long long filesDeleted = 0;
    unsigned long long foldersDeleted = 0;
    std::vector<Left> left;                      // targets left in place, each said in the log
    std::vector<std::wstring> restartDeletions;  // registered with the system for the next restart
    std::vector<std::wstring> protectedSkips;    // folders declined by the safety net
    // Registrations and shortcuts that pointed at what the run removed, as the log names them:
    // removed with it (a debug run: that it would remove).
    std::vector<std::wstring> traces;
    struct UserRegistry {
        std::wstring profile;  // the profile folder
        std::wstring sid;
        std::wstring hive;     // "logged on", "loaded by the run", or why it could not be loaded
        std::vector<std::wstring> items;  // what was found in it, as the log names registry items
    };
    std::vector<UserRegistry> userRegistries;    // the other users' hives
    bool restartNeeded = false;                  // Windows Installer asked for a restart (3010)
    bool completed = false;                      // the run wrote its closing line
};
