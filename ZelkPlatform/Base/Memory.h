#pragma once
// Giving memory back to the system. The C library keeps the pages of freed blocks for the
// next allocation, so a long-running process stays at the peak of its largest job; every
// job gives back what it freed when it ends.

#include <cstdint>

namespace zelk::Memory {

// Returns the free pages of every heap arena (all threads') to the system.
void giveBack();

// The resident size of this process in bytes, 0 when it cannot be read.
std::int64_t residentBytes();

// Gives back when destroyed: the first local of a job, so that everything the job made is
// freed before.
struct GiveBackAtEnd {
    GiveBackAtEnd() = default;
    GiveBackAtEnd(const GiveBackAtEnd&) = delete;
    GiveBackAtEnd& operator=(const GiveBackAtEnd&) = delete;
    ~GiveBackAtEnd() { giveBack(); }
};

}  // namespace zelk::Memory
