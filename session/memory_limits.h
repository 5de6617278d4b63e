// The memory a process may take: a default budget from what the process may
// really use (physical memory, its cgroup's limit, a Slurm job's memory,
// its address-space limit), for hosts that refuse frames beyond it.
#ifndef INNERGLOW_SESSION_MEMORY_LIMITS_H
#define INNERGLOW_SESSION_MEMORY_LIMITS_H

#include <cstdint>
#include <string>

// Whether the system allocator serves the blocks: under a sanitizer its own
// allocator serves every block, and the system allocator's heaps, never set
// up, are not to be trimmed or tuned.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSystemAllocator = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kSystemAllocator = false;
#else
constexpr bool kSystemAllocator = true;
#endif
#else
constexpr bool kSystemAllocator = true;
#endif

// What the process beyond its frames may hold: code, libraries, thread
// stacks, the encoder's per-thread storage. A run's peak stays within its
// budget plus this.
constexpr uint64_t kFixedAllowanceBytes = uint64_t(64) << 20;

// The limits the process runs under; 0 where there is none.
struct MemoryFacts {
    uint64_t physical = 0;       // the machine's memory
    uint64_t cgroupLimit = 0;    // the smallest memory limit of the process's cgroups
    uint64_t jobMemory = 0;      // the memory a Slurm job has on this node
    uint64_t addressLimit = 0;   // RLIMIT_AS
    uint64_t addressMapped = 0;  // the address space the process has mapped already
    uint64_t threadStacks = 0;   // the address space the run's threads will reserve
};

struct BudgetChoice {
    uint64_t bytes = 0;
    std::string source;  // which limit gave it, for --help
};

// The default budget: the smallest of half the physical memory, and of the
// cgroup's limit, the Slurm job's memory and the address space left under
// an address-space limit (the limit less what is mapped and what the
// threads' stacks will take), each less the fixed allowance, or halved
// where that leaves more. At least 1 MiB.
BudgetChoice DefaultBudget(const MemoryFacts &facts);

// The limits of this process: physical memory, its cgroups' memory limits
// (v2 memory.max, v1 memory.limit_in_bytes, the smallest on the way to the
// hierarchy's root), the Slurm job's memory, RLIMIT_AS with the address
// space mapped (VmSize) and what the stacks of a run of `threads` threads
// will reserve.
MemoryFacts ReadMemoryFacts(int32_t threads);

// The memory a Slurm job gave this node, from the values of its variables
// (null where unset): SLURM_MEM_PER_NODE, or SLURM_MEM_PER_CPU times
// SLURM_CPUS_PER_TASK, or else SLURM_CPUS_ON_NODE; in Slurm's megabytes of
// 2^20 bytes. 0 when none is given, or 0 (all of the node's memory).
uint64_t SlurmJobMemory(const char *perNode, const char *perCpu, const char *cpusPerTask,
                        const char *cpusOnNode);

// Under an address-space limit, lets every thread allocate from the one
// heap: each further heap the allocator opens for a thread reserves 64 MiB
// of address space, which a limit of a few GiB cannot hold for every core.
void ShareOneHeapUnderAnAddressLimit();

// The smallest memory limit on the way from the process's cgroups to their
// roots, from the texts of /proc/self/mountinfo and /proc/self/cgroup; the
// limit files are read under the mount points mountinfo names. 0: none.
uint64_t CgroupMemoryLimit(const std::string &mountinfo, const std::string &cgroups);

// "123 MiB", rounded up.
std::string MebibyteText(uint64_t bytes);

#endif
