#pragma once
// A test's wait for a task: a copy of its result (the task, and with it
// what result() refers to, may be gone at the end of the caller's
// statement); a failed or cancelled task's error is thrown.

#include <type_traits>

#include "platform/cloud/task.h"

namespace quorvel::cloud {

template <class T>
T await(const Task<T>& task) {
  task.wait();
  if constexpr (std::is_void_v<T>)
    task.result();
  else
    return task.result();
}

}  // namespace quorvel::cloud
