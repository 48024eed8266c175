// Sets a pointer back to null when the scope ends, however it ends: a field
// pointed at a local object (a stream being read, a progress source) never
// outlives that object.
#pragma once

namespace qy {

template <typename T>
class TNullOnExit {
 public:
  explicit TNullOnExit(T*& pointer) : pointer_(pointer) {}
  ~TNullOnExit() { pointer_ = nullptr; }
  TNullOnExit(const TNullOnExit&) = delete;
  TNullOnExit& operator=(const TNullOnExit&) = delete;

 private:
  T*& pointer_;
};

}  // namespace qy
