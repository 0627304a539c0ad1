// TTaskPtr: owns an engine or module in a test; engines are freed through the task
// base (which stops a run first), never deleted.
#pragma once

#include <memory>

#include "common/LmTask.h"

template <class T>
struct TFreeTask {
  void operator()(T* Task) const { TLumidexTask::Free(Task); }
};

template <class T>
using TTaskPtr = std::unique_ptr<T, TFreeTask<T>>;
