// The kernel's struct stat on x86-64, as fstat fills it: the C library's
// struct of that name is its own, which need not match what the kernel writes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace runtime::platform::arch {

struct KernelStatus {
    std::uint64_t device;
    std::uint64_t inode;
    std::uint64_t links;
    std::uint32_t mode;
    std::uint32_t user;
    std::uint32_t group;
    std::uint32_t padding;
    std::uint64_t specialDevice;
    std::int64_t size;
    std::int64_t blockSize;
    std::int64_t blocks;
    std::uint64_t times[6];  // access, modification, change: seconds and nanoseconds
    std::int64_t unused[3];
};
static_assert(sizeof(KernelStatus) == 144 && offsetof(KernelStatus, mode) == 24);

}  // namespace runtime::platform::arch
