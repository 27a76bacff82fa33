// Small PNG fixtures for the icon tests, made in memory.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>

namespace quorl::test {

// An image of one colour, encoded in the given format.
QByteArray encoded(QSize size, const char* format, QColor colour = Qt::red);
inline QByteArray solidPng(QSize size, QColor colour) {
    return encoded(size, "PNG", colour);
}

// The same PNG with another width and height in its header (checksum mended), the pixel data left as
// it is: a small file that declares a large image.
QByteArray withDeclaredSize(QByteArray png, quint32 width, quint32 height);

}  // namespace quorl::test
