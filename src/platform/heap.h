#pragma once

// Hands the heap's free pages back to the system. After a big short-lived allocation (a decoded
// menu reply of tens of megabytes) the freed blocks otherwise stay with the process, scattered
// between live ones. Nothing happens where the allocator offers no such call.
void releaseFreeHeap();
