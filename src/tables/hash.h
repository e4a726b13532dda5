// The hash of the tables' key texts. Area names and addresses come from other
// systems' packets, so a log could be written whose keys all share the low
// bits of an unkeyed hash and pile up in one run of the index. The hash is
// therefore keyed, SipHash-1-3 as in the hash tables of Python and Rust, with
// a seed drawn at random once per run: nothing outside the process can know
// where a key lands. Nothing visible depends on the seed.
#ifndef MIRSTAT_TABLES_HASH_H_
#define MIRSTAT_TABLES_HASH_H_

#include <cstdint>
#include <string_view>

namespace mirstat {

struct HashSeed {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
};

// The run's seed: drawn from the kernel's random source the first time it is
// asked for (from the time, the process id and an address when the kernel
// cannot give one), then the same for the rest of the process, on any thread.
HashSeed runSeed();

// The hash of `key` under `seed`. In a build with MIRSTAT_UNKEYED_HASH, kept
// only to measure what the keyed hash costs, the seed is ignored and a fixed
// multiplicative hash is used.
uint64_t hashKey(std::string_view key, HashSeed seed);

}  // namespace mirstat

#endif  // MIRSTAT_TABLES_HASH_H_
