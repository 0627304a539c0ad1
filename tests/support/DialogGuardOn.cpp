// Linked into the test programs that show windows: the dialog guard watches from
// before their first test.
#include <gtest/gtest.h>

#include "support/DialogGuard.h"

namespace {

class TDialogGuardEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { DialogGuard::Start(); }
};

[[maybe_unused]] const auto* const Registered = ::testing::AddGlobalTestEnvironment(new TDialogGuardEnvironment);

}  // namespace
