#pragma once
// What a walk finds, handed to the run's thread in batches, in the walk's order. The walk only
// reads the file system, on a thread of its own; the run's thread owns the lists, orders what
// it is given and keeps the window answering while it waits for more.
#include "platform/Unique.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

class WalkFeed {
public:
    enum class Kind : std::uint8_t { File, LinkedFile, Subfolder, Entered, Declined };
    struct Find {
        Kind kind;
        std::uint32_t length;  // of its path in the batch's text
    };
    // Paths one after another in one text: no allocation per path. While the taker is behind,
    // the walking thread, which would only wait, also makes the order key of each file's and
    // subfolder's path (keyEnds: where each find's key ends in `keys`; empty: none were made).
    struct Batch {
        std::wstring text;
        std::vector<Find> finds;
        std::vector<std::uint8_t> keys;
        std::vector<std::uint32_t> keyEnds;
    };

    WalkFeed();
    WalkFeed(const WalkFeed&) = delete;
    WalkFeed& operator=(const WalkFeed&) = delete;

    // The walking thread: the path is folder + name. False once the taker has given up (stop walking).
    // Waits while MostReady batches wait for the taker, so a fast walk does not hold the tree twice over.
    bool Put(Kind kind, std::wstring_view folder, std::wstring_view name = {});
    void Finish(std::exception_ptr error = nullptr);  // the last call, whatever happened

    // The run's thread: the next batch, waiting for it with the window answering; false once
    // everything was taken. Rethrows what ended the walk.
    bool Take(Batch& batch);
    void GiveUp();  // no more Takes: the walking thread stops at its next Put, or the one it waits in

private:
    static void MakeKeys(Batch& batch);

    static constexpr size_t BatchSize = 512;
    static constexpr size_t MostReady = 8;

    Batch filling_;  // the walking thread's own
    std::mutex mutex_;
    std::condition_variable taken_;  // a batch was taken, or the taker gave up
    std::deque<Batch> ready_;
    bool finished_ = false;
    bool givenUp_ = false;
    std::exception_ptr error_;
    UniqueHandle readyEvent_;  // set while a batch waits or the walk has finished
};
