// The kernel's struct stat on aarch64, as fstat fills it: the C library's
// struct of that name is its own, which need not match what the kernel writes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace runtime::platform::arch {

struct KernelStatus {
    std::uint64_t device;
    std::uint64_t inode;
    std::uint32_t mode;
    std::uint32_t links;
    std::uint32_t user;
    std::uint32_t group;
    std::uint64_t specialDevice;
    std::uint64_t padding;
    std::int64_t size;
    std::int32_t blockSize;
    std::int32_t padding2;
    std::int64_t blocks;
    std::uint64_t times[6];  // access, modification, change: seconds and nanoseconds
    std::uint32_t unused[2];
};
static_assert(sizeof(KernelStatus) == 128 && offsetof(KernelStatus, mode) == 16);

}  // namespace runtime::platform::arch
