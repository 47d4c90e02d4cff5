// Start-up of a program without the C library: the kernel's stack, the
// image's own relocations, the stack-protector guard, thread-local storage
// where the program has any, the frame, the constructors of globals, main,
// and the end.
//
// The guard: the programs' code reads the stack-protector guard from the
// global __stack_chk_guard (on aarch64 where the C library keeps it; on
// x86-64 compiled so, rather than from thread storage at %fs, which only a
// call that a sandbox may refuse sets up), and the start-up fills it from
// the kernel's random source (getrandom, or the AT_RANDOM bytes where that
// call fails) before anything protected runs.
// This file itself is compiled without the stack protector: it runs before
// the guard is in place.
#include "runtime/platform/linux/start.h"

#include <elf.h>
#include <signal.h>

#include <cstddef>

#include "runtime/frame.h"
#include "runtime/platform/linux/kernel.h"

extern "C" {
// The stack-protector guard that the programs' code reads: defined by
// aarch64/start.cpp, and for x86-64 by x86_64/stack_guard.cpp.
extern std::uintptr_t __stack_chk_guard __attribute__((visibility("hidden")));
extern const char __ehdr_start[] __attribute__((visibility("hidden")));
extern const Elf64_Dyn _DYNAMIC[] __attribute__((visibility("hidden")));
// The tables of functions that run before main, bounded by the linker: the
// pre-initialisation table, then the constructors of globals.
using Initializer = void (*)(int, char**, char**);
extern const Initializer __preinit_array_start[] __attribute__((visibility("hidden")));
extern const Initializer __preinit_array_end[] __attribute__((visibility("hidden")));
extern const Initializer __init_array_start[] __attribute__((visibility("hidden")));
extern const Initializer __init_array_end[] __attribute__((visibility("hidden")));
}

// The program's main body, under the name the linker gives it.
int runtimeProgramMain(int argumentCount, char** arguments, char** environment) asm("main");

namespace runtime::platform::start {

namespace {

// Adds the load address to every word that a relative relocation names,
// from the RELA table and from the packed RELR table. Nothing here may use
// a stored pointer: none is valid before this has run.
void relocateImage(std::uintptr_t base) {
    const Elf64_Rela* rela = nullptr;
    std::size_t relaSize = 0;
    const std::uintptr_t* relr = nullptr;
    std::size_t relrSize = 0;
    for (const Elf64_Dyn* entry = _DYNAMIC; entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
            case DT_RELA: rela = reinterpret_cast<const Elf64_Rela*>(base + entry->d_un.d_ptr); break;
            case DT_RELASZ: relaSize = entry->d_un.d_val; break;
            case DT_RELR: relr = reinterpret_cast<const std::uintptr_t*>(base + entry->d_un.d_ptr); break;
            case DT_RELRSZ: relrSize = entry->d_un.d_val; break;
            default: break;
        }
    }
    for (std::size_t i = 0; i < relaSize / sizeof *rela; ++i) {
        // The link allows no other kind (the image imports no symbol).
        if (ELF64_R_TYPE(rela[i].r_info) != relativeRelocationType) continue;
        *reinterpret_cast<std::uintptr_t*>(base + rela[i].r_offset) =
            base + static_cast<std::uintptr_t>(rela[i].r_addend);
    }
    // RELR: an address entry relocates one word and sets the place; a bitmap
    // entry (low bit set) relocates the words after it whose bits are set.
    std::uintptr_t* place = nullptr;
    for (std::size_t i = 0; i < relrSize / sizeof *relr; ++i) {
        const std::uintptr_t entry = relr[i];
        if ((entry & 1) == 0) {
            place = reinterpret_cast<std::uintptr_t*>(base + entry);
            *place++ += base;
            continue;
        }
        std::uintptr_t* word = place;
        for (std::uintptr_t bits = entry >> 1; bits != 0; bits >>= 1, ++word) {
            if ((bits & 1) != 0) *word += base;
        }
        place += 8 * sizeof entry - 1;
    }
}

// The segments that the start-up sets up, null where the image has none:
// the one that the link marked read-only after relocation (the dynamic
// section, tables of pointers; an image without any relocation is linked
// without one), and the initial image of thread-local storage.
struct Segments {
    const Elf64_Phdr* relocated = nullptr;
    const Elf64_Phdr* threadStorage = nullptr;
};

Segments segmentsOf(std::uintptr_t base) {
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(base);
    const auto* segments = reinterpret_cast<const Elf64_Phdr*>(base + header->e_phoff);
    Segments found;
    for (std::size_t i = 0; i < header->e_phnum; ++i) {
        if (segments[i].p_type == PT_GNU_RELRO) found.relocated = &segments[i];
        if (segments[i].p_type == PT_TLS) found.threadStorage = &segments[i];
    }
    return found;
}

// The thread-local storage of the program's one thread, in room of its own
// that lasts for the whole run (not on the stack, whose room is main's, and
// of any size): the segment's image, then zeros, laid out for the
// architecture around the thread pointer, which is then set. Where the
// system refuses the room or the thread pointer, the program's first use of
// such storage would fault: it does not start.
void setUpThreadStorage(std::uintptr_t base, const Elf64_Phdr& segment) {
    const ThreadStorage storage{reinterpret_cast<const char*>(base + segment.p_vaddr), segment.p_filesz,
                                segment.p_memsz, segment.p_align == 0 ? 1 : segment.p_align};
    const long room = kernel::mapZeroed(threadStorageRoom(storage.memorySize, storage.alignment));
    if (room < 0 && room > -4096) kernel::refuseStart("thread-local storage: the system refused memory for it\n");
    if (!setThreadPointer(placeThreadStorage(storage, reinterpret_cast<char*>(room)))) {
        kernel::refuseStart("thread-local storage: the system refused to set the thread pointer\n");
    }
}

// What no C library's loader is here to do: makes that segment read-only.
// The end is rounded down, as the link placed it on a page.
void protectRelocatedData(std::uintptr_t base, const Elf64_Phdr& segment, std::uintptr_t pageSize) {
    const std::uintptr_t start = (base + segment.p_vaddr) & ~(pageSize - 1);
    const std::uintptr_t end = (base + segment.p_vaddr + segment.p_memsz) & ~(pageSize - 1);
    if (end > start) kernel::protectReadOnly(start, end - start);
}

// What the start-up takes from the auxiliary vector, in one pass.
struct AuxiliaryValues {
    std::uintptr_t randomBytes = 0;  // address of 16 random bytes
    std::uintptr_t pageSize = 4096;
};

// The auxiliary vector follows the environment and its null.
AuxiliaryValues auxiliaryValues(char** environment) {
    while (*environment != nullptr) ++environment;
    AuxiliaryValues values;
    for (auto* auxiliary = reinterpret_cast<const std::uintptr_t*>(environment + 1); auxiliary[0] != AT_NULL;
         auxiliary += 2) {
        if (auxiliary[0] == AT_RANDOM) values.randomBytes = auxiliary[1];
        if (auxiliary[0] == AT_PAGESZ) values.pageSize = auxiliary[1];
    }
    return values;
}

// The guard's bytes from the kernel's AT_RANDOM bytes. A kernel without
// random bytes leaves the stack's address as the least bad seed.
std::uintptr_t guardFrom(const AuxiliaryValues& auxiliary, std::uintptr_t seed) {
    std::uintptr_t random = seed << 8;
    if (auxiliary.randomBytes != 0) {
        __builtin_memcpy(&random, reinterpret_cast<const void*>(auxiliary.randomBytes), sizeof random);
    }
    return random;
}

// The same from the kernel's random source in one call, which spares the
// walk over the environment to the auxiliary vector; false where the call
// fails (an old kernel, a filter on system calls, no entropy yet).
bool randomGuard(std::uintptr_t& guard) { return kernel::randomBytes(&guard, sizeof guard) == sizeof guard; }

// Every function of the two tables, in order, with main's arguments. Their
// entries are relocated words, and the functions may have protected frames:
// this runs after the relocation and after the guard is in place.
void runInitializers(int argumentCount, char** arguments, char** environment) {
    for (const Initializer* entry = __preinit_array_start; entry != __preinit_array_end; ++entry) {
        (*entry)(argumentCount, arguments, environment);
    }
    for (const Initializer* entry = __init_array_start; entry != __init_array_end; ++entry) {
        (*entry)(argumentCount, arguments, environment);
    }
}

}  // namespace

extern "C" [[noreturn]] __attribute__((no_stack_protector, used)) void runtimeStartProgram(
    std::uintptr_t* kernelStack) {
    const int argumentCount = static_cast<int>(kernelStack[0]);
    char** arguments = reinterpret_cast<char**>(kernelStack + 1);
    char** environment = arguments + argumentCount + 1;
    const auto base = reinterpret_cast<std::uintptr_t>(__ehdr_start);
    relocateImage(base);
    // The auxiliary vector is walked to only for the page size of the
    // RELRO protection, or for the guard's bytes where the kernel gives none
    // on request.
    const Segments segments = segmentsOf(base);
    const Elf64_Phdr* relocated = segments.relocated;
    std::uintptr_t guard = 0;
    const bool randomGiven = randomGuard(guard);
    if (relocated != nullptr || !randomGiven) {
        const AuxiliaryValues auxiliary = auxiliaryValues(environment);
        if (relocated != nullptr) protectRelocatedData(base, *relocated, auxiliary.pageSize);
        if (!randomGiven) guard = guardFrom(auxiliary, reinterpret_cast<std::uintptr_t>(environment));
    }
    // The lowest byte zero, so that an overrun by a string cannot write the
    // guard back.
    __stack_chk_guard = guard & ~std::uintptr_t{0xFF};
    if (segments.threadStorage != nullptr) setUpThreadStorage(base, *segments.threadStorage);
    // The frame is in place before any function of the tables runs, so that
    // a constructor's write, failure, division or break is the main body's
    // alike; the main body's own startRuntime then changes nothing.
    startRuntime();
    runInitializers(argumentCount, arguments, environment);
    returnFromMain(runtimeProgramMain(argumentCount, arguments, environment));
}

}  // namespace runtime::platform::start

// The constructor of a global with a destructor registers it here, as with
// the C library, and the first use of a thread-local object with one in the
// next. Each registration succeeds and is dropped: no way out of a program
// runs destructors (see returnFromMain). (start_hosted.cpp drops the second
// too, for a program on the C library.)
extern "C" {
__attribute__((visibility("hidden"))) void* __dso_handle = nullptr;
__attribute__((used)) int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
__attribute__((used)) int __cxa_thread_atexit(void (*)(void*), void*, void*) { return 0; }
}

// A protected frame found its guard overwritten: nothing of the process can
// be trusted any more, so it ends at once by the abort signal, as a program
// on the C library would, without running the end sequence.
extern "C" [[noreturn]] __attribute__((used)) void __stack_chk_fail() {
    namespace kernel = runtime::platform::kernel;
    static const char message[] = "*** stack smashing detected ***: terminated\n";
    kernel::write(2, message, sizeof message - 1);
    kernel::defaultSignal(SIGABRT);
    kernel::unblockSignals(kernel::signalMask({SIGABRT}));
    kernel::raiseSignal(SIGABRT);
    kernel::exitProcess(127);
}
