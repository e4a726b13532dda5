// Arrays of plain structs whose new elements are left as default
// initialisation leaves them, for the parallel merge's large arrays: each
// is written whole on several threads, where zeroing it first would be one
// more pass over it on one.
#ifndef MIRSTAT_SCAN_PLAIN_ARRAY_H_
#define MIRSTAT_SCAN_PLAIN_ARRAY_H_

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace mirstat {

template <typename T>
struct Uninitialised : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = Uninitialised<U>;
  };
  Uninitialised() = default;
  template <typename U>
  Uninitialised(const Uninitialised<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

// resize(n) and PlainArray<T>(n) leave the new elements of a trivial T
// unset: write every one before it is read.
template <typename T>
using PlainArray = std::vector<T, Uninitialised<T>>;

}  // namespace mirstat

#endif  // MIRSTAT_SCAN_PLAIN_ARRAY_H_
