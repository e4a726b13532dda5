// The run's tables, left to the process's exit: a million records freed one
// by one take longer than the exit takes to drop all their pages at once.
// Builds for the sanitizers define MIRSTAT_FREE_AT_EXIT and free them, so
// that LeakSanitizer still sees every block that nothing owns.
#ifndef MIRSTAT_RUN_LEFT_TO_EXIT_H_
#define MIRSTAT_RUN_LEFT_TO_EXIT_H_

namespace mirstat {

// A T made at once and, unless MIRSTAT_FREE_AT_EXIT, never destroyed: only
// for what owns nothing but memory.
template <typename T>
class LeftToExit {
 public:
  LeftToExit() = default;
  LeftToExit(const LeftToExit&) = delete;
  LeftToExit& operator=(const LeftToExit&) = delete;
  ~LeftToExit() {
#ifdef MIRSTAT_FREE_AT_EXIT
    delete value_;
#endif
  }
  T& operator*() { return *value_; }
  T* operator->() { return value_; }

 private:
  T* value_ = new T();
};

}  // namespace mirstat

#endif  // MIRSTAT_RUN_LEFT_TO_EXIT_H_
