// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Independent pieces of the builder's work (the parts' unions, the later
// regions of a part under the overlap rule) shared among a few threads.
// Each item writes only its own result, so the output is the same for
// any number of threads.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <sched.h>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quiltra {

// How many threads the process may run on: its CPU affinity, which a
// container or taskset narrows, rather than the machine's cores.
inline unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

// Threads for count items: none beyond the caller's for one item, and at
// most two: each thread holds a union of its own at a time, so more threads
// would cost more memory than the smooth mesh may take for the time they
// save.
inline unsigned worker_threads(size_t count) {
  const unsigned machine = std::clamp(usable_cores(), 1u, 2u);
  return static_cast<unsigned>(std::min<size_t>(machine, count));
}

// Gives the memory the threads' heaps hold free back to the system: each
// thread allocates from a heap of its own, which keeps what it freed.
inline void return_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// Calls work(i) for every i below count, on up to threads threads (the
// caller's among them), and returns when all are done. The first throw of
// any item is thrown again here once every thread has stopped; items not
// begun by then are left.
template <typename Work>
void for_each_item(size_t count, unsigned threads, Work&& work) {
  if (threads <= 1 || count <= 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::exception_ptr> thrown(threads);
  const auto run = [&](unsigned self) {
    try {
      for (size_t i; !failed.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < count;) work(i);
    } catch (...) {
      thrown[self] = std::current_exception();
      failed = true;
    }
  };
  std::vector<std::thread> pool;
  try {
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(run, t);
  } catch (...) {
    // No thread to be had: the caller's alone does the rest.
  }
  run(0);
  for (std::thread& thread : pool) thread.join();
  for (const std::exception_ptr& e : thrown) {
    if (e) std::rethrow_exception(e);
  }
}

}  // namespace quiltra
