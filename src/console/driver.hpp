#pragma once

#include <cstdint>
#include <iostream>
#include <type_traits>

#include "console/host_like.hpp"
#include "console/menu.hpp"
#include "engine/engine.hpp"
#include "engine/kernel.hpp"
#include "pecking/no_crew.hpp"
#include "pecking/split_typist.hpp"
#include "simulation/period.hpp"
#include "simulation/words.hpp"

namespace pecksim {

// Pecks on this thread alone until a key waits or the scrap matches; true on
// a match. The keyboard is tested before each group of batches, every 8,192
// draws (about a quarter of a microsecond), and `w` ends exactly as pecking
// one draw at a time would leave it.
template <keyboard_like Keyboard> bool peck_alone_until_key(words& w, Keyboard& keys) {
    return peck_batched(w, [&keys] { return keys.kbhit() != 0; });
}

// The draws of the whole run, against the draws after which it repeats itself.
struct run_draws {
    std::uint64_t made = 0;
    std::uint64_t repeat;
};

// Pecks until a key waits or the scrap matches, with the typist's crew
// classifying the draws ahead on other threads; the figures stay those of one draw at a time. Once
// the run has repeated itself without a match, no match can come: when no key can come either,
// nothing but a signal can end it, so it stops pecking and sleeps until one comes. Both counts of
// draws are whole batches, so the typist's limit stops it exactly at the repeat.
template <host_like Host, class Crew>
bool peck_with_crew_until_key(words& w, Host& host, split_typist<Crew>& typist, const kernel& k,
                              run_draws& drawn) {
    bool repeated = drawn.made >= drawn.repeat;
    bool key = false;
    auto stop = [&] {
        key = host.kbhit() != 0;
        return key || (repeated && host.keys_ended());
    };
    for (;;) {
        typist.limit_draws(repeated ? split_options{}.limit : drawn.repeat - drawn.made);
        bool matched = typist.peck(w, stop, k);
        drawn.made += typist.draws();
        if (matched || key) {
            return matched;
        }
        if (repeated) {
            host.wait_for_signals();
        }
        repeated = true; // stopped at the limit
    }
}

// Answers one menu key; false once the key was the quit key.
template <host_like Host>
bool answer_key(char check, words& w, Host& host, std::int32_t starttime, std::int32_t& stoptime) {
    switch (check) {
    case '0':
        return false;
    case '1':
        stoptime = host.time();
        std::cout << std::endl << std::endl;
        std::cout << "running for " << elapsed(starttime, stoptime) << " seconds." << std::endl;
        break;
    case '2':
        std::cout << std::endl << std::endl << std::endl;
        std::cout << w.all_pecks() << " pecks so far" << std::endl;
        break;
    case '3':
        std::cout << std::endl << std::endl << std::endl;
        std::cout << "current random word = " << std::endl << std::endl;
        w.ShowScrap();
        std::cout << std::endl << std::endl;
        break;
    case '4':
        std::cout << std::endl << std::endl << std::endl;
        w.ShowWord();
        std::cout << std::endl << std::endl;
        break;
    case '5':
        std::cout << std::endl << std::endl << std::endl;
        stoptime = host.time();
        std::cout << "pecksim has been running for " << elapsed(starttime, stoptime) << " seconds."
                  << std::endl;
        w.Stats(starttime, stoptime);
        std::cout << std::endl << std::endl;
        break;
    default: // '6', '7' and every other code have no action
        break;
    }
    return true;
}

// The whole run: 0 after a match, 1 after the quit key, pecked with kernel
// `k`. The crew's threads peck with the main thread; with none it pecks alone.
template <host_like Host, class Crew = no_crew>
int run(Host& host, const kernel& k, Crew&& crew = Crew{}) {
    split_typist<std::remove_reference_t<Crew>> typist{crew};
    std::int16_t play = 1;
    words prayer{host.time()};
    menu main;

    std::cout << std::endl << "Pecksim, version " << version << std::endl << std::endl;
    prayer.NewWord(host);
    std::cout << "PECKING FOR:" << std::endl;
    prayer.ShowWord();
    std::cout << std::endl << std::endl;
    std::int32_t starttime = host.time();
    std::int32_t stoptime = starttime;
    host.begin_polling();
    const auto mark = mark_for(host.utf8_terminal());
    run_draws drawn{.repeat =
                        draws_until_repeat(static_cast<std::uint16_t>(prayer.target_length()))};

    while (play != 0) {
        main.ShowMenu(mark);
        if (peck_with_crew_until_key(prayer, host, typist, k, drawn)) {
            std::cout << "word matched in " << prayer.all_pecks() << " trys." << std::endl;
            stoptime = host.time();
            std::int32_t secs = elapsed(starttime, stoptime);
            std::cout << secs << " seconds" << std::endl;
            prayer.Stats(starttime, stoptime);
            host.getch();
            return 0;
        }
        auto check = static_cast<char>(host.getch());
        if (!answer_key(check, prayer, host, starttime, stoptime)) {
            play = 0;
        }
    }
    stoptime = host.time();
    prayer.Stats(starttime, stoptime);
    return 1;
}

} // namespace pecksim
