// Test support: runs an action that must throw Failure and gives the
// Failure back, so that a test can check what it names.
#pragma once

#include <gtest/gtest.h>

#include "records/failure.h"

namespace quillory::testing {

template <class Action>
Failure failure_of(Action action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure;
  }
  ADD_FAILURE() << "no Failure was thrown";
  return Failure("nothing failed", platform::Error{});
}

}  // namespace quillory::testing
