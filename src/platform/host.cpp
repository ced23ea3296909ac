/*
 * Ties terminal modes, the key queue and the standard streams together for one run. The
 * constructor mends the descriptors before the terminal is examined, then points std::cin at the
 * queue that getch also reads. The destructor undoes the redirection while its buffer still
 * exists; the members then go in reverse, the key reader before the terminal.
 */
#include "platform/host.hpp"

#include <clocale>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <langinfo.h>
#include <string>
#include <unistd.h>

namespace pecksim::platform {

namespace {
// A closed standard descriptor would be taken by the next file opened.
void open_missing_std_fds() {
    // open takes the lowest free number, so going upwards fills each gap with its own: with 0 and
    // 2 closed, 0 comes first, then 2.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        }
    }
}

// Nothing may be allocated here: there may be no memory even for an exception.
[[noreturn]] void memory_exhausted() {
    restore_found_settings();
    constexpr char line[] = "pecksim: memory exhausted\n";
    (void)!::write(STDERR_FILENO, line, sizeof line - 1);
    _exit(memory_exhausted_status);
}

int prepare_streams() {
    open_missing_std_fds();
    std::ios::sync_with_stdio(false);
    if (isatty(STDOUT_FILENO) != 0) {
        std::cout.setf(std::ios::unitbuf);
    }
    return STDIN_FILENO;
}
} // namespace

bool locale_is_utf8() {
    const char* found = std::setlocale(LC_CTYPE, nullptr);
    // Copied, because a later setlocale call may overwrite the returned string.
    std::string saved = found != nullptr ? found : "C";
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* set = nl_langinfo(CODESET);
        utf8 = set != nullptr && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
    }
    (void)std::setlocale(LC_CTYPE, saved.c_str());
    return utf8;
}

host::host()
    : found_new_handler(std::set_new_handler(memory_exhausted)), term(prepare_streams()),
      keys(STDIN_FILENO, start_thread, &term), typed_text(keys, term),
      found_cin(std::cin.rdbuf(&typed_text)), utf8(isatty(STDOUT_FILENO) != 0 && locale_is_utf8()) {
}

host::~host() {
    std::cout.flush();
    std::cin.rdbuf(found_cin);
    std::set_new_handler(found_new_handler);
}

int host::getch() {
    if (keys.waiting()) {
        return checked(keys.next());
    }
    // On a terminal this mode has ISIG off, so Ctrl-C arrives as code 3.
    term.wait_mode();
    int code = checked(keys.next());
    term.key_mode();
    return code;
}

int host::checked(int code) {
    // An ordinary end passes -1 on; a lost terminal ends the process here.
    if (code < 0 && keys.lost()) {
        term.end_as_hung_up();
    }
    return code;
}

void host::wait_for_signals() {
    std::cout.flush();
    for (;;) {
        ::pause();
    }
}

std::int32_t host::time() const {
    return static_cast<std::int32_t>(std::time(nullptr));
}

} // namespace pecksim::platform
