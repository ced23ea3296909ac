/*
 * Holds the target text and tests the peck stream against it in fixed blocks. set_target stores
 * the text and its length, from the default or from a word typed through read_word; Chk4Wrd then
 * gathers one character per call and compares once the scrap is full. Stats prints the totals and
 * the rate.
 */
#include "simulation/words.hpp"

#include <cstring>
#include <iostream>

namespace pecksim {

words::words(std::int32_t now) : peckers(now), word{}, goldword{}, wrdlngth(0), match(0) {
    set_target(default_target);
}

void words::ask_new_word() {
    std::cout << "would you like to search for something\tbesides the lord's prayer? (Y/N)"
              << std::endl;
}

void words::read_typed_word() {
    std::cout << "enter string to search for. " << std::endl;
    read_word(std::cin);
}

void words::set_target(const char* text) {
    auto n = std::strlen(text);
    if (n > text_size - 1) {
        n = text_size - 1;
    }
    std::memcpy(goldword, text, n);
    goldword[n] = '\0';
    goldlngth = static_cast<std::int16_t>(n);
}

void words::read_word(std::istream& in) {
    char newword[text_size];
    in.width(text_size);
    if (!(in >> newword)) {
        // Nothing was typed before the input ended: the target stays as it was.
        in.clear();
        return;
    }
    // A longer word is cut to what the target holds; the rest of it is dropped
    // so that it cannot arrive later as keys.
    for (auto c = in.peek(); c != std::char_traits<char>::eof() && !is_blank(c); c = in.peek()) {
        in.get();
    }
    // Peeking at the end of input sets eofbit, which would make later reads fail.
    in.clear();
    set_target(newword);
}

// A target of length L takes L + 1 calls per comparison: for "amen", four calls fill word[0] to
// word[3] and return 0, and the fifth compares, returning 1 or -1.
std::int16_t words::Chk4Wrd() {
    word[wrdlngth] = static_cast<char>(ch);
    if (wrdlngth != goldlngth) {
        ++wrdlngth;
        return 0;
    }
    // Overwrites the peck just stored, which triggers the comparison but takes no part in it.
    word[goldlngth] = '\0';
    if (same_text(word, goldword)) {
        match = 1;
        return 1;
    }
    wrdlngth = 0;
    return -1;
}

void words::ShowWord() const {
    std::cout << goldword << std::endl;
}

void words::ShowScrap() const {
    std::cout << word;
}

void words::Stats(std::int32_t start, std::int32_t stop) const {
    auto ppsec = pecks_per_second(all_pecks(), start, stop);
    std::cout << version << std::endl;
    std::cout << "start seconds = " << start << std::endl;
    std::cout << "stop seconds = " << stop << std::endl;
    std::cout << "factor = " << factor << std::endl;
    std::cout << "pecks = " << all_pecks() << std::endl;
    std::cout << "search word length = " << static_cast<std::uint16_t>(goldlngth) << std::endl;
    std::cout << "pecks per second  = " << ppsec << std::endl;
}

bool same_text(const char* scrap, const char* target) {
    for (; *target != '\0'; ++scrap, ++target) {
        if (compared_case(static_cast<unsigned char>(*scrap)) !=
            compared_case(static_cast<unsigned char>(*target))) {
            return false;
        }
    }
    return *scrap == '\0';
}

std::uint64_t pecks_per_second(std::uint64_t pecks, std::int32_t start, std::int32_t stop) {
    // Unsigned subtraction survives a wrapped clock: 2147483647 to -2147483648 gives 1. A zero
    // span is divided as one second.
    auto span = static_cast<std::uint32_t>(stop) - static_cast<std::uint32_t>(start);
    return pecks / (span == 0 ? 1u : span);
}

} // namespace pecksim
