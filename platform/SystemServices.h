#pragma once

#include <QString>
#include <QtGlobal>

namespace qvzip {

// Small services of the operating system that the program uses here and there.

// The system's alert sound (in the widgets part of the platform library).
void Beep();
// Milliseconds on a monotonic clock (not the wall clock); only differences mean
// anything. Never wraps in practice.
quint64 TickCount();

// Settles the C library's heap for a program that streams: blocks up to 4 MiB come
// from the heap, and freed memory at its top is kept (up to 16 MiB) instead of being
// handed back at once, so the buffers of a transfer are not mapped in and out again
// for every block. Call at start.
void TuneProcessHeap();

// True when `folder` is an existing folder on a mounted file system that the user can
// read and enter (the directory reader's check before it opens an archive there).
bool VolumeReadable(const QString &folder);

// The process's current folder, where relative paths and an empty search location lead.
QString CurrentFolder();  // no trailing separator
bool SetCurrentFolder(const QString &folder);

// The per-user data folder (files the program writes for the user, its key for
// stored secrets). Created with mode 0700 on first use; ends in a separator. Empty,
// with a reason in `error`, when it cannot be had or is not the user's own.
QString PerUserDataFolder(QString *error = nullptr);

}  // namespace qvzip
