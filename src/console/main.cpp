#include "console/driver.hpp"
#include "platform/console.hpp"

int main() {
    pecksim::platform::console con;
    return pecksim::run(con);
}
