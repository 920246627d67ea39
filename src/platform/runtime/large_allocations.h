#pragma once
// Large blocks (message bodies) are mapped and unmapped one by one, so the
// memory of a message goes back to the system when it is freed. Without it
// the allocator raises its threshold after the first large block is freed
// and keeps later ones in per-thread heaps, which a body fetched on one
// thread and freed on another leaves holding two or three messages' room.
#include <cstddef>

namespace corvane::runtime {

void return_large_blocks_at_once();

// Asks the system to back the whole 2 MiB pages inside a large block with
// huge pages where it can, so that filling the block (a message body of tens
// of megabytes) takes a page fault per 2 MiB instead of one per 4 KiB. A
// hint only: without huge pages nothing changes.
void prefer_huge_pages(void* data, std::size_t size);

}  // namespace corvane::runtime
