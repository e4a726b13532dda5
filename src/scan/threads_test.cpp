// The parallel steps' threads: every index handed out once, on as many
// threads as may start, and a failure on one of them seen by the caller.
#include "scan/threads.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <new>
#include <vector>

namespace mirstat {
namespace {

struct Case {
  size_t most;
  size_t count;
  size_t startsLeft;
  bool done;           // what forEachOnThreads returns
  size_t started;      // threads started
  bool everyIndexRan;  // each index once (else: none)
};

TEST(Threads, ForEachOnThreadsRunsEveryIndexOnceOnTheThreadsThatStart) {
  const Case cases[] = {
      {8, 1000, SIZE_MAX, true, 8, true},  // as many as asked for
      {8, 3, SIZE_MAX, true, 3, true},     // no more than there are indices
      {8, 1000, 2, true, 2, true},         // fewer could start: they do it all
      {8, 1000, 0, false, 0, false},       // none could start
      {1, 1000, 0, true, 0, true},         // one is enough: this thread
      {8, 1, 0, true, 0, true},           {8, 0, SIZE_MAX, true, 0, true},
  };
  for (const Case& c : cases) {
    WorkerThreads threads;
    threads.startsLeft = c.startsLeft;
    std::vector<std::atomic<int>> ran(c.count);
    std::atomic<bool> onWorker{true};
    const bool onThreads = c.started > 0;
    const bool done = forEachOnThreads(threads, c.most, c.count, [&](size_t i) {
      ++ran[i];
      if (inParallelWorker() != onThreads) onWorker = false;
    });
    EXPECT_EQ(c.done, done) << c.most << " " << c.count << " " << c.startsLeft;
    EXPECT_EQ(c.started, threads.started) << c.most << " " << c.count << " " << c.startsLeft;
    EXPECT_TRUE(onWorker) << c.most << " " << c.count << " " << c.startsLeft;
    for (size_t i = 0; i < c.count; ++i) ASSERT_EQ(c.everyIndexRan ? 1 : 0, ran[i].load()) << i;
    EXPECT_FALSE(inParallelWorker());
  }
}

// Out of memory in a task on a worker, or a failure a task reports: the
// call fails, and no task begins after it is seen.
TEST(Threads, AFailureOnOneThreadStopsTheTasksAndFailsTheCall) {
  for (bool outOfMemory : {true, false}) {
    WorkerThreads threads;
    std::atomic<size_t> after{0};
    const bool done = forEachOnThreads(threads, 4, 100000, [&](size_t i) {
      if (threads.failed) ++after;
      if (i == 10) {
        if (outOfMemory) throw std::bad_alloc();
        threads.failed = true;
      }
    });
    EXPECT_FALSE(done);
    EXPECT_TRUE(threads.failed);
    EXPECT_LT(after.load(), 4u);  // at most the tasks already begun on the other threads
  }
}

TEST(Threads, RunOnThreadsStartsWhatItMayAndCountsThem) {
  WorkerThreads threads;
  threads.startsLeft = 5;
  std::atomic<int> runs{0};
  EXPECT_EQ(3u, runOnThreads(threads, 3, [&runs] { ++runs; }));
  EXPECT_EQ(2u, runOnThreads(threads, 3, [&runs] { ++runs; }));
  EXPECT_EQ(0u, runOnThreads(threads, 3, [&runs] { ++runs; }));
  EXPECT_EQ(5, runs.load());
  EXPECT_EQ(5u, threads.started);
  EXPECT_EQ(0u, threads.startsLeft);
}

TEST(Threads, WorkerScopeMarksThisThreadForItsLife) {
  EXPECT_FALSE(inParallelWorker());
  {
    WorkerScope scope;
    EXPECT_TRUE(inParallelWorker());
  }
  EXPECT_FALSE(inParallelWorker());
}

// The cores counted are the affinity mask's, not the machine's: a run
// pinned to fewer cores (taskset, a container's cpuset) starts fewer
// workers, and one pinned to one core none.
TEST(MachineProbes, AvailableCpusFollowsTheAffinityMask) {
  cpu_set_t given;
  CPU_ZERO(&given);
  ASSERT_EQ(0, ::sched_getaffinity(0, sizeof given, &given));
  EXPECT_EQ(static_cast<size_t>(CPU_COUNT(&given)), availableCpus());
  std::vector<size_t> cores;
  for (size_t cpu = 0; cpu < CPU_SETSIZE && cores.size() < 2; ++cpu) {
    if (CPU_ISSET(cpu, &given)) cores.push_back(cpu);
  }
  for (size_t count = 1; count <= cores.size(); ++count) {
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    for (size_t i = 0; i < count; ++i) CPU_SET(cores[i], &pinned);
    ASSERT_EQ(0, ::sched_setaffinity(0, sizeof pinned, &pinned));
    EXPECT_EQ(count, availableCpus());
  }
  ASSERT_EQ(0, ::sched_setaffinity(0, sizeof given, &given));
}

// Any finite soft limit on the address space or the data segment counts,
// however large: the threads' arenas are reserved, not used.
TEST(MachineProbes, MemoryLimitedByEitherLimit) {
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit;
    ASSERT_EQ(0, ::getrlimit(resource, &limit));
    if (limit.rlim_cur != RLIM_INFINITY || limit.rlim_max != RLIM_INFINITY)
      GTEST_SKIP() << "run under a limit";
  }
  EXPECT_FALSE(memoryLimited());
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit huge {
      rlim_t{1} << 60, RLIM_INFINITY
    };
    ASSERT_EQ(0, ::setrlimit(resource, &huge));
    EXPECT_TRUE(memoryLimited()) << resource;
    struct rlimit none {
      RLIM_INFINITY, RLIM_INFINITY
    };
    ASSERT_EQ(0, ::setrlimit(resource, &none));
  }
  EXPECT_FALSE(memoryLimited());
}

}  // namespace
}  // namespace mirstat
