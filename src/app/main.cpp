// Program entry: runs the application until it ends. Files named on the
// command line are handed to it as if the desktop had opened them.
#include "app/shell/VeloramaApp.h"

#include <csignal>
#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    using namespace velorama;
    // JACK's client library writes its requests to the server's socket with
    // write(): a server that quits mid-request would end the show with SIGPIPE
    // instead of failing the request.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        VeloramaApp app(VeloramaAppOptions::fromProcess(argc, argv));
        app.launch();
        return app.run();
    } catch (const std::exception& e) {
        std::cerr << "velorama: " << e.what() << "\n";
        return 1;
    }
}
