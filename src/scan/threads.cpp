#include "scan/threads.h"

#include <sched.h>
#include <sys/resource.h>

#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace mirstat {

namespace {

thread_local bool tInScanWorker = false;

}  // namespace

WorkerScope::WorkerScope() { tInScanWorker = true; }

WorkerScope::~WorkerScope() { tInScanWorker = false; }

bool inParallelWorker() { return tInScanWorker; }

size_t runOnThreads(WorkerThreads& threads, size_t count, const std::function<void()>& work) {
  auto body = [&threads, &work] {
    WorkerScope scope;
    try {
      work();
    } catch (const std::bad_alloc&) {
      threads.failed = true;
    }
  };
  if (threads.runThreads != nullptr) {
    using Body = decltype(body);
    const size_t ran = threads.runThreads(
        threads.threadsContext, std::min(count, threads.startsLeft),
        [](void* given) { (*static_cast<Body*>(given))(); }, &body);
    threads.startsLeft -= ran;
    threads.started += ran;
    return ran;
  }
  std::vector<std::thread> started;
  started.reserve(count);
  for (size_t i = 0; i < count && threads.startsLeft > 0; ++i, --threads.startsLeft) {
    try {
      started.emplace_back(body);
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  for (std::thread& thread : started) thread.join();
  threads.started += started.size();
  return started.size();
}

size_t availableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<size_t>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

bool memoryLimited() {
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit;
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return true;
  }
  return false;
}

}  // namespace mirstat
