// Writes the golden projects and the digests of their sounds into a folder:
//   pt-make-golden DIR
// Each project is written as DIR/NAME.pebbletone, read back from that file and sounded the way the
// create button does; DIR/digests.txt gets "NAME SHA256" per project.
#include <QDir>
#include <QFile>
#include <cstdio>

#include "support/GoldenProjects.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pt-make-golden DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    try {
        QByteArray lines = "# name sha256 of the created sound's samples (64-bit floats, little-endian)\n";
        for (const auto& golden : golden::goldenProjects()) {
            const QString path = dir.filePath(golden.name + ".pebbletone");
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(golden.project.encodeProject()) < 0 || !file.flush())
                throw std::runtime_error("cannot write " + path.toStdString());
            file.close();
            const auto clip = PTProjectModel::fromFile(path).createSound();
            lines += golden.name.toUtf8() + ' ' + golden::sampleDigest(*clip).toUtf8() + '\n';
        }
        QFile digests(dir.filePath("digests.txt"));
        if (!digests.open(QIODevice::WriteOnly) || digests.write(lines) < 0)
            throw std::runtime_error("cannot write " + digests.fileName().toStdString());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pt-make-golden: %s\n", e.what());
        return 1;
    }
    return 0;
}
