// Helpers for the tests of text input and output: scratch files and the text
// a stream wrote.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "text_files.hpp"

namespace quorix::textio::testing {

namespace fs = std::filesystem;

using quorix::test_files::read_file;
using quorix::test_files::write_file;

// Repeatable arbitrary text for the readers: each piece up to max_length - 1
// characters, mostly from `alphabet`, one in `any_byte_one_in` any byte at all.
class ArbitraryText {
 public:
  ArbitraryText(std::uint32_t seed, std::string alphabet, std::uint32_t max_length, std::uint32_t any_byte_one_in)
      : state_(seed), alphabet_(std::move(alphabet)), max_length_(max_length), any_byte_one_in_(any_byte_one_in) {}

  std::string next() {
    std::string text;
    const std::uint32_t length = word() % max_length_;
    for (std::uint32_t k = 0; k < length; ++k)
      text += (word() % any_byte_one_in_ == 0) ? static_cast<char>(word()) : alphabet_[word() % alphabet_.size()];
    return text;
  }

 private:
  // The top byte of a linear congruential generator.
  std::uint32_t word() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 24;
  }

  std::uint32_t state_;
  std::string alphabet_;
  std::uint32_t max_length_;
  std::uint32_t any_byte_one_in_;
};

// A fresh directory per test, removed afterwards.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = "textio-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name();
    for (char& c : leaf)
      if (c == '/' || c == '*') c = '_';
    dir_ = fs::path(::testing::TempDir()) / leaf;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::size_t files_in_dir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
};

}  // namespace quorix::textio::testing
