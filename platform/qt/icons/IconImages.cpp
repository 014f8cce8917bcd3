// Writes the window icon as the desktop's PNG files, drawn by the code the window draws it
// with: DIR/NxN/apps/kestrand2file.png for each size given.
//   k2f_icon_images DIR 16 24 32 48 64 128 256
#include <QDir>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/qt/Icons.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: k2f_icon_images DIR SIZE...\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 1 || size > 1024) {
            std::fprintf(stderr, "k2f_icon_images: not a size: %s\n", argv[i]);
            return 2;
        }
        const QString folder = root + QString("/%1x%1/apps").arg(size);
        const QString file = folder + "/kestrand2file.png";
        if (!QDir().mkpath(folder) || !k2f::WindowIconImage(size).save(file, "PNG")) {
            std::fprintf(stderr, "k2f_icon_images: cannot write %s\n", file.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
