#pragma once

#include <QString>

namespace tallowpin::bench {

// Library files of generated enriched posts for benchmarks, built once per size in a folder of the
// program's own (or in the folder TALLOWPIN_BENCH_LIBRARIES names, which keeps them between runs) and
// copied for each use.
class LibraryFiles {
public:
    // `workFolder` holds the built libraries and the copies; it outlives this object.
    explicit LibraryFiles(QString workFolder);

    // The built library of `size` posts (LibraryGenerator(1).fill); never write to it.
    QString templateOf(int size);
    // A fresh copy of it, under a new name in the work folder.
    QString copyOf(int size);
    // A copy under `path` (whose folder exists).
    void copyTo(int size, const QString& path);

    // Removes a library file with its log and shared-memory files.
    static void remove(const QString& path);

private:
    QString workFolder_;
    int copies_ = 0;
};

}   // namespace tallowpin::bench
