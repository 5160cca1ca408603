// Serves a folder with the shell's embedded server until stdin closes; prints the bound port.
// Used by bench_server.py to compare the server with nginx on the same files.
#include "server/HttpServer.h"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ROOT\n", argv[0]);
        return 2;
    }
    oriole::server::HttpServer server;
    server.setDocumentRoot(argv[1]);
    std::string error;
    if (!server.start(error)) {
        std::fprintf(stderr, "cannot start: %s\n", error.c_str());
        return 1;
    }
    std::printf("%u\n", unsigned(server.port()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    server.stop();
    return 0;
}
