// Threads for the scan's parallel steps: a task on a few new threads, or
// every index of a range handed out among them, where a thread that cannot
// be started leaves its share to the others and running out of memory on
// one of them stops them all; and the probes of the machine that decide
// whether threads are worth starting (cores, memory limits).
#ifndef MIRSTAT_SCAN_THREADS_H_
#define MIRSTAT_SCAN_THREADS_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace mirstat {

// Runs run(argument) on `count` threads at once and returns once every one
// has returned: how many ran, fewer when no more threads could be had.
using ThreadsFunction = size_t (*)(void* context, size_t count, void (*run)(void*), void* argument);

// What the steps of one parallel scan share with the thread that starts
// their threads.
struct WorkerThreads {
  // Set by a thread whose work ran out of memory, or by the caller's own
  // tasks on a failure of theirs; tasks not begun yet are then skipped.
  std::atomic<bool> failed{false};
  // Threads that may still be started; past them a start fails as under a
  // system limit (the tests set it). Counted down by the starting thread.
  size_t startsLeft = SIZE_MAX;
  size_t started = 0;  // threads started so far
  // Not null: the threads that run the work are these, not new ones
  // (ScanOptions::runThreads).
  ThreadsFunction runThreads = nullptr;
  void* threadsContext = nullptr;
};

// Runs work() once on each of up to `count` new threads and waits for them
// all; returns how many could be started (none: work never ran). Work that
// throws std::bad_alloc sets `threads.failed`; it must throw nothing else.
size_t runOnThreads(WorkerThreads& threads, size_t count, const std::function<void()>& work);

// Runs task(i) once for every i below `count`, unless `threads.failed` is
// set first, on up to `most` new threads, or on this one when one is
// enough; false when no thread could be started or `threads.failed` is set
// at the end. Tasks run at the same time and in any order.
template <typename Task>
bool forEachOnThreads(WorkerThreads& threads, size_t most, size_t count, Task task) {
  std::atomic<size_t> next{0};
  auto work = [&threads, &next, count, &task] {
    for (size_t i = next++; i < count && !threads.failed; i = next++) task(i);
  };
  if (std::min(most, count) <= 1) {
    work();
    return !threads.failed;
  }
  return runOnThreads(threads, std::min(most, count), work) > 0 && !threads.failed;
}

// Marks the current thread as the scan's for the life of the scope: out of
// memory there gives up the parallel scan instead of ending the run.
struct WorkerScope {
  WorkerScope();
  ~WorkerScope();
  WorkerScope(const WorkerScope&) = delete;
  WorkerScope& operator=(const WorkerScope&) = delete;
};

// True on the threads that runOnThreads starts, and on a thread inside a
// WorkerScope.
bool inParallelWorker();

// The machine, as far as the choice of threads asks it.

// The cores this process may run on (its affinity mask), or, where the
// mask cannot be read, the machine's hardware threads; at least 1.
size_t availableCpus();

// True under a limit on the address space or the data segment (or when the
// limits cannot be read): every thread's stack and malloc arena stay
// reserved after it ends, and a log that fits in one pass must not run out
// of memory for them, so such a run scans on one core.
bool memoryLimited();

}  // namespace mirstat

#endif  // MIRSTAT_SCAN_THREADS_H_
