#pragma once

#include <array>
#include <streambuf>

#include "platform/input.hpp"
#include "platform/terminal.hpp"

namespace pecksim::platform {

// What standard input offers as a stream of text. From a pipe or a file it is
// the key queue itself, byte by byte, so a word leaves what follows it to the
// keys. From a terminal it is a line typed with the user's own editing and
// echo; the rest of that line stays here and never reaches the keys.
class word_reader : public std::streambuf {
  public:
    word_reader(input& keys, const terminal& term) : keys(keys), term(term) {}

  protected:
    int_type underflow() override;
    int_type uflow() override;

  private:
    int_type read_line();

    input& keys;
    const terminal& term;
    std::array<char, 512> line{};
};

} // namespace pecksim::platform
