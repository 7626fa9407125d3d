// Writes the long benchmark sound as a project file, for timing pebbletone-render:
//   render_bench_project PATH [SECONDS]
// 600 s unless SECONDS says otherwise: a rising line for the amplitude, a quarter sine from 0 to 1 for the pitch, and a waveform
// of six stretches, one of them a loop of three stretches (the blocks of synthesis_bench's (b)),
// at the default frequency 2.5.
#include <QFile>
#include <cstdio>
#include <cstdlib>

#include "model/PTProjectModel.h"

namespace {

template <class Block> std::shared_ptr<PTBlockModel> curve(double left, double right, bool lower) {
    auto block = std::make_shared<Block>();
    block->setValues(left, right);
    block->setPosition(lower ? PTBlockModel::Lower : PTBlockModel::Upper);
    return block;
}
std::shared_ptr<PTBlockModel> sine(double left, double right, bool lower = false) {
    return curve<PTSineBlockModel>(left, right, lower);
}
std::shared_ptr<PTBlockModel> line(double left, double right, bool lower = false) {
    return curve<PTLineBlockModel>(left, right, lower);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: render_bench_project PATH [SECONDS]\n");
        return 2;
    }
    const double seconds = argc == 3 ? std::atof(argv[2]) : 600.0;
    if (!(seconds > 0)) {
        std::fprintf(stderr, "render_bench_project: %s is not a duration in seconds\n", argv[2]);
        return 2;
    }
    auto loop = std::make_shared<PTLoopBlockModel>();
    loop->setLoopCount(3);
    loop->setBlocks({line(0, 1), sine(1, 0), line(0, 0.5, true)});
    PTProjectModel project;
    project.waveFormBlocks = {sine(0, 1), sine(1, 0), loop, sine(0, 1, true), sine(1, 0, true), line(0.5, 0)};
    project.amplitudeBlocks = {line(0, 1)};
    project.frequencyBlocks = {sine(0, 1)};
    project.duration = seconds;
    project.frequency = 2.5;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(project.encodeProject()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
