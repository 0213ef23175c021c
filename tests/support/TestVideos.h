#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

namespace tallowpin::test {

// Runs the installed ffmpeg with `arguments` and an output file (of the given suffix) added at the end;
// the bytes it wrote, empty when ffmpeg is missing or fails.
QByteArray madeWithFfmpeg(const QStringList& arguments, const QString& suffix = QStringLiteral(".mp4"));

// An MP4 clip made with the installed ffmpeg (its moov atom first): the first half of its `seconds`
// shows `first`, the second half `second`. Empty when ffmpeg is missing or fails. Clips are made once
// per program and kept.
QByteArray videoClip(QSize size, int seconds = 6, QColor first = Qt::red, QColor second = Qt::blue);

// Whether the frame is mostly the given colour (video compression blurs it a little).
bool mostly(const QImage& frame, QColor colour);

}   // namespace tallowpin::test

#include <QStringList>

namespace tallowpin::test {

// The program names of this process's child processes, zombies included.
QStringList childProcessNames();

// Writes an executable shell script at `path` with the given body (after the "#!/bin/sh" line).
bool writeScript(const QString& path, const QByteArray& body);

}   // namespace tallowpin::test
