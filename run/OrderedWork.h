#pragma once
// Many entries handled on a few threads of the system's pool, each entry's outcome taken back on
// the run's thread in the entries' order. The run's thread hands out batches of neighbouring
// entries (a worker's memory of its last folder stays useful), keeps at most a window of entries
// out at a time, keeps the window answering while it waits, and handles no entry itself.
#include <functional>
#include <string>

// Entries handed out and not yet taken back, at most: the caller keeps each one's outcome in
// the slot it is given, 0 to OrderedWindow - 1.
inline constexpr int OrderedWindow = 1024;

// Entry `index`'s text, asked on the run's thread as the entry is handed out.
using EntryText = std::function<std::wstring(int index)>;
// Handles one entry on worker `worker` (0 to the workers asked for - 1; one thread keeps its
// number) and leaves its outcome in `slot`. Workers run side by side: what it uses must be the
// worker's own or only read.
using EntryWork = std::function<void(int worker, int slot, const std::wstring& entry)>;
// On the run's thread, entry by entry in order, once each: `handled` is false when an error
// stopped the entry (its handling threw, or the run's thread met one before a worker took it).
using EntryTakeBack = std::function<void(int index, int slot, const std::wstring& entry, bool handled)>;

// Entries 0 to count - 1 on `workers` threads, no more than the processors, at least one. The
// pump's ticks come as entries are handed out; an error a pump raises stops the first entry no
// worker has taken yet (once every entry is taken there is none left for it to stop). An error
// thrown by `takeBack` ends the work: the workers stop at their next entry and are gone before
// it leaves here.
void WorkInOrder(int count, int workers, const EntryText& text, const EntryWork& work, const EntryTakeBack& takeBack);
