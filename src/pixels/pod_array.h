// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A growing array of plain values for the pixel stage's work: refused
// memory is a false result, never an exception, and growing keeps what is
// there without clearing the rest.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

namespace quiltra {

template <typename T>
class pod_array {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  pod_array() = default;
  pod_array(const pod_array&) = delete;
  pod_array& operator=(const pod_array&) = delete;
  ~pod_array() { std::free(items_); }

  void swap(pod_array& other) {
    std::swap(items_, other.items_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  T* data() { return items_; }
  const T* data() const { return items_; }
  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }

  // Room for at least count entries, those there kept.
  bool reserve(size_t count) {
    if (count <= capacity_) return true;
    const size_t capacity = std::max(count, capacity_ * 2);
    void* grown = std::realloc(items_, capacity * sizeof(T));
    if (grown == nullptr) return false;
    items_ = static_cast<T*>(grown);
    capacity_ = capacity;
    return true;
  }
  // Room for count entries, all zero.
  bool assign_zero(size_t count) {
    if (!reserve(count)) return false;
    std::memset(items_, 0, count * sizeof(T));
    return true;
  }

  // As a stack or a list filled from its end.
  size_t size() const { return size_; }
  void clear() { size_ = 0; }
  bool push(const T& item) {
    if (size_ == capacity_ && !reserve(capacity_ < 64 ? 64 : capacity_ * 2)) return false;
    items_[size_++] = item;
    return true;
  }
  T pop() { return items_[--size_]; }

 private:
  T* items_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace quiltra
