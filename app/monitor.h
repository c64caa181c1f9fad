#pragma once
// The once-a-second availability monitor.

namespace dorrin {

struct Context;

// One pass over the watches as they stand now.
void runPass(Context& ctx);
// One cycle: sleep a second, then a pass if listening is set. True when a pass ran.
bool runCycle(Context& ctx);
// The monitor task: cycles for ever.
[[noreturn]] void listen(Context& ctx);

}  // namespace dorrin
