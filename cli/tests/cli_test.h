// The fixture of the tests that run the lumreport program: a missing program
// fails the test, naming it. One class for every file, so that the tests of
// several files can share the suite name "Cli".
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/process.h"

namespace lum::cli::test {

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(testsupport::LumreportProgram()))
        << "the lumreport program is not built: " << testsupport::LumreportProgram();
  }
};

}  // namespace lum::cli::test
