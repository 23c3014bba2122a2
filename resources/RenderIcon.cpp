// Build-time tool: writes the program's picture as PNG files of the sizes given, for the
// desktop entry's icon. Usage: tarnwick-render-icon OUT_DIR SIZE...
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

#include "resources/Art.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT_DIR SIZE...\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (int i = 2; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        if (!ok || size < 8 || size > 1024) {
            std::fprintf(stderr, "bad size: %s\n", argv[i]);
            return 2;
        }
        const QString file = out.filePath(QStringLiteral("tarnwick-client-%1.png").arg(size));
        if (!art::renderAppPicture(QSize(size, size)).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
