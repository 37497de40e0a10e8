// Resident memory of the benchmark's own process, for the Qt benchmarks.
#pragma once

#include <QByteArray>
#include <QFile>

// VmRSS in KiB, -1 when it cannot be read.
inline long Rss_kib() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}
