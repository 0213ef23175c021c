/*
 * Gets memory figures from two sources: the kernel's text files under /proc for resident sizes,
 * and glibc's mallinfo2 for the heap. The resident and peak functions, for this process or
 * another, go through statusMiB, which looks up one field by name and gives -1 when the file or
 * the field is absent.
 */
#include "support/ProcessMemory.h"

#include <QByteArray>
#include <QFile>

#include <malloc.h>

namespace tallowpin::bench {

namespace {

double statusMiB(const char* field, const QString& process = QStringLiteral("self"))
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon ends the name, so a longer field that starts the same way does not match.
    const QByteArray prefix = QByteArray(field) + ':';
    // A line "VmRSS:   2048 kB" is trimmed to "2048 kB", cut at the space, and gives 2.0.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

}   // namespace

double residentMiB()
{
    return statusMiB("VmRSS");
}

double peakResidentMiB()
{
    return statusMiB("VmHWM");
}

bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

double residentMiB(qint64 pid)
{
    return statusMiB("VmRSS", QString::number(pid));
}

double peakResidentMiB(qint64 pid)
{
    return statusMiB("VmHWM", QString::number(pid));
}

bool resetPeakResident(qint64 pid)
{
    QFile refs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

double heapInUseBytes()
{
    const struct mallinfo2 info = mallinfo2();
    // uordblks leaves out the blocks malloc maps on their own; hblkhd adds them.
    return double(info.uordblks + info.hblkhd);
}

double heapFreeBytes()
{
    return double(mallinfo2().fordblks);
}

}   // namespace tallowpin::bench
