#pragma once
// Large blocks (message bodies) are mapped and unmapped one by one, so the
// memory of a message goes back to the system when it is freed. Without it
// the allocator raises its threshold after the first large block is freed
// and keeps later ones in per-thread heaps, which a body fetched on one
// thread and freed on another leaves holding two or three messages' room.
namespace corvane::runtime {

void return_large_blocks_at_once();

}  // namespace corvane::runtime
