// Stand-in for the download daemon in process tests: records how it was started in
// "<working dir>/<its own file name>.started" (working dir, then one argument a line, the
// program path first), writes to its standard output and error, and waits to be ended.
// It ends by itself after 60 s so that a crashed test leaves nothing behind.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    alarm(60);
    std::string self = argv[0];
    const auto cut = self.rfind('/');
    if (cut != std::string::npos) self = self.substr(cut + 1);
    char cwd[4096] = {0};
    if (!getcwd(cwd, sizeof cwd)) return 2;
    const std::string file = self + ".started";
    {
        std::ofstream out(file + ".tmp");
        out << cwd << '\n';
        for (int i = 0; i < argc; ++i) out << argv[i] << '\n';
    }
    std::rename((file + ".tmp").c_str(), file.c_str());
    std::printf("fake daemon output\n");
    std::fflush(stdout);
    std::fprintf(stderr, "fake daemon errors\n");
    for (;;) pause();
}
