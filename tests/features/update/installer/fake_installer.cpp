// Stands in for the release installer in the update tests. It writes the switches it was given, one a
// line, to the file that KELVANE_FAKE_INSTALLER_LOG names (appending, so a second run shows); when
// KELVANE_FAKE_INSTALLER_PLACE names a file, it writes it, as the installer puts the program in the
// user's folder; it ends with the exit code KELVANE_FAKE_INSTALLER_EXIT gives (0 by default).

#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (const char* log = std::getenv("KELVANE_FAKE_INSTALLER_LOG")) {
        std::ofstream out(log, std::ios::app);
        out << "run\n";
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\n';
    }
    if (const char* place = std::getenv("KELVANE_FAKE_INSTALLER_PLACE")) {
        std::ofstream program(place, std::ios::trunc);
        program << "installed program\n";
    }
    const char* code = std::getenv("KELVANE_FAKE_INSTALLER_EXIT");
    return code ? std::atoi(code) : 0;
}
