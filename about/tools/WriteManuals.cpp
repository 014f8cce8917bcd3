// Writes the manual pages and the bash completion from the command line's help table, so
// that they say what --help says:
//   k2f_write_manuals DIR VERSION
// gives DIR/kestrand2file.1 (English), DIR/kestrand2file.zh_CN.1 and DIR/kestrand2file.bash.
#include <cstdio>
#include <fstream>
#include <string>

#include "about/CommandHelp.h"

namespace {

bool Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) std::fprintf(stderr, "k2f_write_manuals: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: k2f_write_manuals DIR VERSION\n");
        return 2;
    }
    const std::string dir = argv[1];
    const bool written = Write(dir + "/kestrand2file.1", k2f::ManPage(k2f::ManLanguage::English, argv[2])) &&
                         Write(dir + "/kestrand2file.zh_CN.1", k2f::ManPage(k2f::ManLanguage::Chinese, argv[2])) &&
                         Write(dir + "/kestrand2file.bash", k2f::BashCompletion());
    return written ? 0 : 1;
}
