// The memory a run may take (--max-memory, or a default from what the
// process may really use), and the gate that admits the frames of a
// sequence within it.
#ifndef INNERGLOW_TOOL_MEMORY_BUDGET_H
#define INNERGLOW_TOOL_MEMORY_BUDGET_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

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

// Admits the frames of a sequence while the memory they hold stays within
// the budget. Each worker has a seat, charged with what it holds: the
// estimate of the frame it renders, or between frames the storage it keeps
// for the next. A frame goes in when the charges leave room for it, or
// when nothing else is charged (a frame over the budget alone was refused
// from its header already). A worker that has to wait first gives back its
// kept storage; a worker that finishes a frame while another waits gives
// back its storage at once, and so does one that leaves. The earliest
// waiting frame is admitted first, so a large frame is never passed over
// for ever by smaller ones; frames that fit while none waits go straight in.
struct MemoryGate {
    std::mutex lock;
    std::condition_variable changed;
    uint64_t budget = 0;
    uint64_t charged = 0;
    std::set<size_t> waiting;  // frames waiting for room, by their order
};

// A worker's storage kept from frame to frame: its size, and how to give
// it back.
struct KeptStorage {
    uint64_t (*bytes)(void *self) = nullptr;
    void (*release)(void *self) = nullptr;
    void *self = nullptr;
};

struct GateSeat {
    MemoryGate *gate = nullptr;
    KeptStorage kept;
    uint64_t charged = 0;
};

// Waits until frame (in the sequence's order), estimated at bytes, fits.
void AdmitFrame(GateSeat &seat, size_t frame, uint64_t bytes);

// After a frame: the seat is charged with the storage kept, or gives it
// back when another frame waits.
void SettleFrame(GateSeat &seat);

// A worker with no more frames gives back its storage and its charge.
void LeaveGate(GateSeat &seat);

// "123 MiB", rounded up.
std::string MebibyteText(uint64_t bytes);

#endif
