#pragma once

#include <cstddef>
#include <future>

// Hands the heap's free pages back to the system. After a big short-lived allocation (a decoded
// menu reply of tens of megabytes) the freed blocks otherwise stay with the process, scattered
// between live ones. Nothing happens where the allocator offers no such call.
void releaseFreeHeap();

// Asks for big pages behind a large buffer about to be filled, so that filling it takes one page
// fault per 2 MB instead of one per 4 KB (faults are dear on a virtual machine: they were about a third
// of copying a big reply in). Only the whole big pages inside the buffer are asked for; nothing
// happens where the system offers no such call.
void preferBigPages(void* data, std::size_t size);

// Has another thread map the pages behind a buffer, writable, without touching what they hold, so
// that the thread that fills it next takes no page faults; the buffer may be written meanwhile. The
// future is ready once that thread is done. Nothing happens where the system offers no such call.
std::future<void> mapAheadForWriting(const void* data, std::size_t size);
// Whether this system maps pages ahead at all (where it does not, the call above does nothing).
bool mapsAheadForWriting();
