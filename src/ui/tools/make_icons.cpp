// Writes the tray icon files next to the executable at build time: tray_icon.ico (16 … 256 px, each size
// stored as PNG, which Windows and Qt read) and tray_icon.png (256 px).
#include "shield_icon.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QList>
#include <QtEndian>
#include <cstdio>

namespace {

// ICO header fields are little-endian whatever the host byte order is.
void put16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
void put32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// Encodes the image as PNG bytes in memory; these become the data of one ICO entry.
QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds the ICO layout: a 6-byte header (reserved, type 1 for icon, image count), then one
// 16-byte directory entry per image, then the PNG blobs in the same order. The first offset points
// past the header and all entries; for 7 sizes that is 6 + 7 × 16 = 118. Each following offset
// then grows by the byte length of the image before it.
QByteArray icoFile(const QList<int>& sizes) {
    QList<QByteArray> images;
    for (const int size : sizes)
        images.append(pngOf(ShieldIcon::image(size)));
    QByteArray out;
    put16(out, 0); // reserved
    put16(out, 1); // icon
    put16(out, quint16(sizes.size()));
    quint32 offset = 6 + 16 * quint32(sizes.size());
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const int size = sizes.at(i);
        // Width and height are single bytes, so 256 cannot fit and is written as 0.
        out.append(char(size >= 256 ? 0 : size)); // 0 stands for 256
        out.append(char(size >= 256 ? 0 : size));
        out.append(char(0)); // no palette
        out.append(char(0));
        put16(out, 1);  // planes
        put16(out, 32); // bits per pixel
        put32(out, quint32(images.at(i).size()));
        put32(out, offset);
        offset += quint32(images.at(i).size());
    }
    for (const QByteArray& png : images)
        out.append(png);
    return out;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    // A missing argument exits with 2; a file that cannot be written exits with 1.
    if (argc < 2) {
        std::fprintf(stderr, "usage: quendoral_make_icons OUTPUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!ShieldIcon::image(256).save(out.filePath(QStringLiteral("tray_icon.png")), "PNG")) {
        std::fprintf(stderr, "cannot write tray_icon.png\n");
        return 1;
    }
    QFile ico(out.filePath(QStringLiteral("tray_icon.ico")));
    // write returns -1 on failure. This list has fewer sizes than ShieldIcon::icon.
    if (!ico.open(QIODevice::WriteOnly) || ico.write(icoFile({16, 18, 24, 32, 48, 64, 256})) < 0) {
        std::fprintf(stderr, "cannot write tray_icon.ico\n");
        return 1;
    }
    return 0;
}
