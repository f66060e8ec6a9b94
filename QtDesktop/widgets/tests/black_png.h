// blackPng: a valid black 1-bit PNG of side x side pixels, a few tens of
// kilobytes however large it unpacks: the image bomb of the tests of image
// loading. For tests only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_TESTS_BLACK_PNG_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_TESTS_BLACK_PNG_H_

#include <zlib.h>

#include <QByteArray>
#include <QtEndian>
#include <string>

namespace black_png_detail {

inline void appendChunk(QByteArray* png, const char* type, const QByteArray& data) {
  QByteArray chunk(type, 4);
  chunk += data;
  char length[4];
  qToBigEndian<quint32>(static_cast<quint32>(data.size()), length);
  png->append(length, 4);
  png->append(chunk);
  char crc[4];
  qToBigEndian<quint32>(
      static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(chunk.constData()),
                                 static_cast<uInt>(chunk.size()))),
      crc);
  png->append(crc, 4);
}

}  // namespace black_png_detail

inline QByteArray blackPng(int side) {
  QByteArray header(13, '\0');
  qToBigEndian<quint32>(static_cast<quint32>(side), header.data());
  qToBigEndian<quint32>(static_cast<quint32>(side), header.data() + 4);
  header[8] = 1;  // bit depth; colour type 0 (grey), no interlace
  const std::string row(1 + (side + 7) / 8, '\0');
  z_stream z{};
  deflateInit(&z, Z_BEST_SPEED);
  QByteArray compressed;
  char out[65536];
  for (int y = 0; y <= side; ++y) {
    const bool last = y == side;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof out;
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      compressed.append(out, static_cast<int>(sizeof out - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  black_png_detail::appendChunk(&png, "IHDR", header);
  black_png_detail::appendChunk(&png, "IDAT", compressed);
  black_png_detail::appendChunk(&png, "IEND", QByteArray());
  return png;
}

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_TESTS_BLACK_PNG_H_
