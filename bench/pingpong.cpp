// Baseline for the bridge benchmark: the median round trip of a length-prefixed message
// between two processes over a Unix-domain socket, with the framing the bridge uses.
#include "core/script/BridgeProtocol.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // The number of rounds comes from the first argument; without one it is 20000.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
    const std::string request = R"({"op":"call","obj":3,"sel":"noop","args":[],"page":1})";
    const std::string answer = R"({"result":{"$undefined":1}})";
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 1;
    const pid_t child = fork();
    // The child answers every frame with the fixed answer until receiveFrame fails, which happens
    // once the parent closes its end.
    if (child == 0) {
        close(fds[0]);
        std::string in;
        while (oriole::bridge::receiveFrame(fds[1], in))
            if (!oriole::bridge::sendFrame(fds[1], answer)) break;
        // _exit leaves the child without running exit handlers or flushing stdio buffers copied
        // from the parent.
        _exit(0);
    }
    close(fds[1]);
    std::vector<double> micros;
    micros.reserve(rounds);
    std::string in;
    // Each round times one send and the matching receive: one message and its answer.
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        oriole::bridge::sendFrame(fds[0], request);
        oriole::bridge::receiveFrame(fds[0], in);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    close(fds[0]);
    waitpid(child, nullptr, 0);
    // Finds the median by partial sort. With 20000 rounds it is the element at index 10000; for
    // any even count this is the upper of the two middle values.
    std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
    std::printf("%.3f\n", micros[micros.size() / 2]);
    return 0;
}
