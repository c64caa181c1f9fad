#pragma once
// The once-a-second availability monitor, and the handlers of the buttons that drive it (Add,
// Clear, Start and Pause).

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dorrin {

struct Context;

// For each watch key (store number + "." + part number), whether the availability document
// `body` has both flags "contract" and "unlocked" set at stores.<store>.<part>.availability.
// Every key is answered from one reading of the body, in one pass over "stores".
std::vector<bool> readInStock(std::string_view body, std::span<const std::string_view> watchKeys);
// The same, taking the body over (see json::Document).
std::vector<bool> readInStock(std::string&& body, std::span<const std::string_view> watchKeys);

// The Add and Clear buttons' handlers: add the selected (store, model) pair to the watch list
// (once; nothing without both selections) and show the list, and empty it.
void addWatch(Context& ctx);
void clearWatches(Context& ctx);
// The Start and Pause buttons' handlers: switch the monitor on (only with at least one watch)
// and off.
void startListening(Context& ctx);
void pauseListening(Context& ctx);

// One pass over the watches as they stand now.
void runPass(Context& ctx);
// One cycle: sleep a second, then a pass if listening is set. True when a pass ran.
bool runCycle(Context& ctx);
// The monitor task: cycles for ever.
[[noreturn]] void listen(Context& ctx);

}  // namespace dorrin
