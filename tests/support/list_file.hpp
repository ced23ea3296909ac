#pragma once

// A word list or a text in a file of its own, for pecksim-odds.

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace pecksim::testing {

// The file is removed with the object.
class list_file {
  public:
    explicit list_file(const std::string& text) {
        char name[] = "/tmp/pecksim-list-XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        path = name;
        for (std::size_t done = 0; done < text.size();) {
            auto put = write(fd, text.data() + done, text.size() - done);
            if (put <= 0) {
                ADD_FAILURE() << "cannot write " << path;
                break;
            }
            done += static_cast<std::size_t>(put);
        }
        close(fd);
    }
    ~list_file() { std::remove(path.c_str()); }
    list_file(const list_file&) = delete;
    list_file& operator=(const list_file&) = delete;

    std::string path;
};

} // namespace pecksim::testing
