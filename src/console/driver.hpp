#pragma once

#include <cstdint>
#include <iostream>
#include <type_traits>

#include "console/host_like.hpp"
#include "console/menu.hpp"
#include "engine/engine.hpp"
#include "pecking/no_crew.hpp"
#include "pecking/split_typist.hpp"
#include "simulation/words.hpp"

namespace pecksim {

// Pecks until a key waits or the scrap matches; true on a match. The keyboard
// is tested before each group of four batches, every 1,024 draws (about a
// tenth of a microsecond), and `w` ends exactly as pecking one draw at a time
// would leave it.
template <keyboard_like Keyboard> bool peck_until_key(words& w, Keyboard& keys) {
    return peck_batched(w, [&keys] { return keys.kbhit() != 0; });
}

// The same, with the typist's crew classifying the draws ahead on other
// threads; the figures stay those of one draw at a time.
template <keyboard_like Keyboard, class Crew>
bool peck_until_key(words& w, Keyboard& keys, split_typist<Crew>& typist) {
    return typist.peck(w, [&keys] { return keys.kbhit() != 0; });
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

// The whole run: 0 after a match, 1 after the quit key. The crew's threads
// peck with the main thread; with none it pecks alone.
template <host_like Host, class Crew = no_crew> int run(Host& host, Crew&& crew = Crew{}) {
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

    while (play != 0) {
        main.ShowMenu(mark);
        if (peck_until_key(prayer, host, typist)) {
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
