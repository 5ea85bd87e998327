// C and assembler data declarations of the image: an array of its bytes, its
// size and its 32-bit sum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "writers/output.h"

namespace morvel {

class DeclWriter {
 public:
  DeclWriter(Output& out, std::optional<std::string> cname, std::optional<std::string> aname)
      : out_(out), cname_(std::move(cname)), aname_(std::move(aname)) {}

  void declStart();
  void declSend(uint8_t byte);
  void declSend(const uint8_t* bytes, std::size_t n);
  void declEnd();

 private:
  Output& out_;
  std::optional<std::string> cname_;
  std::optional<std::string> aname_;
  int linecount_ = 0;
  int64_t size_ = 0;
  uint32_t sum_ = 0;
};

}  // namespace morvel
