// The views' benchmarks, offscreen. Each area of the views keeps its benchmarks in a file of its own
// under bench/views/ (built into this one program); shared set-up lives in bench/views/ViewsBench.h.
#include "support/BenchMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return tallowpin::bench::runBenchmarks(argc, argv);
}
