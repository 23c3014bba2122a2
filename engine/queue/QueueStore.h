// The queue kept between runs: the items not yet done (waiting, stopped, failed in a way
// that may pass; moving ones as waiting) with the server they belong to, in a small text file. The password is
// never written; the queue is offered again at the next start and runs with the login
// the person gives then.
//
// Format, lines with fields separated by TAB, with \\ \t \n \r escaped (paths as
// given: a remote path holds the server's bytes, UTF-8 or its code page):
//   tarnwick-queue 1
//   server <TAB> address <TAB> user ("" for anonymous)
//   item <TAB> id <TAB> after <TAB> d|u <TAB> f|d <TAB> state <TAB> size <TAB> depth
//        <TAB> local <TAB> remote <TAB> reason [<TAB> remote as shown, where it differs]
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/queue/QueueItem.h"

namespace engine::queue {

struct SavedQueue {
    std::string server;
    std::optional<std::string> user;
    std::vector<QueueItem> items;
};

std::string formatQueue(const SavedQueue& queue);
// nullopt for a text that is not a queue file; lines that do not read are left out.
std::optional<SavedQueue> parseQueue(std::string_view text);

// Written to a temporary file beside path and moved over it, so a crash while saving
// keeps the previous queue. An empty queue removes the file. False on failure.
bool saveQueueFile(const std::string& path, const SavedQueue& queue);
std::optional<SavedQueue> loadQueueFile(const std::string& path);

}  // namespace engine::queue
