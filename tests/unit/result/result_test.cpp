// The shared result type: what a caller sees of a success and of a failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "result/result.h"

namespace {

using result::CResult;

// Builds CResult objects from a value, through Failure and by default, and reads them back through
// ok(), code() and the value. A result carries both parts: a success has code 0, and a failure has
// an empty value that can still be read. TestCode supplies an enum code type with a zero member,
// to stand beside the int and unsigned ones.
enum TestCode : int { testOk = 0, testBroken = 7 };

TEST(Result, AValueIsASuccessAndCanBeMovedOut) {
  CResult<std::unique_ptr<int>> held = std::make_unique<int>(42);
  ASSERT_TRUE(held.ok());
  EXPECT_TRUE(static_cast<bool>(held));
  EXPECT_EQ(held.code(), 0);
  EXPECT_EQ(**held, 42);
  // value() gives access to the held object itself, so moving from it leaves a null pointer in the
  // result.
  std::unique_ptr<int> taken = std::move(held.value());
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 42);
  EXPECT_EQ(held.value(), nullptr);
}

TEST(Result, AFailureCarriesItsCodeAndAnEmptyValue) {
  const auto failed = CResult<std::string>::Failure(EACCES);
  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(static_cast<bool>(failed));
  EXPECT_EQ(failed.code(), EACCES);
  EXPECT_EQ(*failed, "");
  EXPECT_TRUE(failed->empty());

  const auto broken = CResult<std::string, TestCode>::Failure(testBroken);
  EXPECT_FALSE(broken.ok());
  EXPECT_EQ(broken.code(), testBroken);
}

// A failure built from the success code by mistake must still read as one.
TEST(Result, AFailureGivenTheSuccessCodeStaysAFailure) {
  const auto fromInt = CResult<std::string>::Failure(0);
  EXPECT_FALSE(fromInt.ok());
  EXPECT_EQ(fromInt.code(), -1);

  // An unsigned code cannot hold -1, so the replacement wraps to 4294967295.
  const auto fromUnsigned = CResult<std::string, std::uint32_t>::Failure(0);
  EXPECT_FALSE(fromUnsigned.ok());
  EXPECT_EQ(fromUnsigned.code(), UINT32_MAX);

  // The fixed underlying type int lets the enum hold -1 although no enumerator has that value.
  const auto fromEnum = CResult<int, TestCode>::Failure(testOk);
  EXPECT_FALSE(fromEnum.ok());
  EXPECT_EQ(static_cast<int>(fromEnum.code()), -1);
}

TEST(Result, ADefaultResultIsASuccessWithAnEmptyValue) {
  CResult<std::string> later;
  EXPECT_TRUE(later.ok());
  EXPECT_EQ(*later, "");
  later = CResult<std::string>::Failure(ENOENT);
  EXPECT_EQ(later.code(), ENOENT);
  // Assigning a value must also clear the ENOENT left by the failure.
  later = std::string("back");
  EXPECT_TRUE(later.ok());
  EXPECT_EQ(*later, "back");
}

}  // namespace
