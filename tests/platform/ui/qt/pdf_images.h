// Test support: the pictures a PDF holds, decoded apart from Qt's writer: every image object's
// stream, inflated with zlib (FlateDecode) or read as a JPEG (DCTDecode), in RGB or grey.
#pragma once

#include <QImage>

#include <zlib.h>

#include <regex>
#include <string>
#include <vector>

namespace view_test {

inline std::string inflated(const std::string& packed, size_t expect) {
  std::string out(expect, '\0');
  uLongf size = static_cast<uLongf>(out.size());
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(packed.data()),
                 static_cast<uLong>(packed.size())) != Z_OK)
    return {};
  out.resize(size);
  return out;
}

// Every picture of the PDF, in the order of its objects; images it cannot read are left out.
inline std::vector<QImage> pdf_images(const std::string& pdf) {
  std::vector<QImage> images;
  const std::regex dict(R"(<<([^>]*/Subtype\s*/Image[^>]*)>>\s*stream\r?\n)");
  for (std::sregex_iterator it(pdf.begin(), pdf.end(), dict), end; it != end; ++it) {
    const std::string d = (*it)[1];
    std::smatch m;
    const auto number = [&](const char* key) {
      return std::regex_search(d, m, std::regex(std::string("/") + key + R"(\s+(\d+))")) ? std::stoi(m[1]) : -1;
    };
    const int width = number("Width"), height = number("Height"), bits = number("BitsPerComponent");
    const bool grey = d.find("/DeviceGray") != std::string::npos;
    const size_t begin = static_cast<size_t>(it->position() + it->length());
    const size_t stop = pdf.find("endstream", begin);
    if (width <= 0 || height <= 0 || stop == std::string::npos) continue;
    const std::string data = pdf.substr(begin, stop - begin);
    if (d.find("/DCTDecode") != std::string::npos) {
      QImage img;
      if (img.loadFromData(reinterpret_cast<const uchar*>(data.data()), static_cast<int>(data.size()), "JPG"))
        images.push_back(img.convertToFormat(QImage::Format_RGB32));
      continue;
    }
    if (bits != 8 || d.find("/FlateDecode") == std::string::npos) continue;
    const int channels = grey ? 1 : 3;
    const std::string raw = inflated(data, static_cast<size_t>(width) * height * channels);
    if (raw.size() != static_cast<size_t>(width) * height * channels) continue;
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const auto* p = reinterpret_cast<const uchar*>(raw.data()) + (static_cast<size_t>(y) * width + x) * channels;
        img.setPixel(x, y, grey ? qRgb(p[0], p[0], p[0]) : qRgb(p[0], p[1], p[2]));
      }
    images.push_back(img);
  }
  return images;
}

// The share of the pixels of `area` in which `a` (at its origin) and `b` (at `offset` in it)
// agree within `tolerance` on each colour channel.
inline double agreement(const QImage& a, const QImage& b, const QRect& area, const QPoint& offset, int tolerance) {
  int same = 0, all = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      if (!a.rect().contains(x, y) || !b.rect().contains(x + offset.x(), y + offset.y())) continue;
      const QRgb p = a.pixel(x, y), q = b.pixel(x + offset.x(), y + offset.y());
      ++all;
      if (std::abs(qRed(p) - qRed(q)) <= tolerance && std::abs(qGreen(p) - qGreen(q)) <= tolerance &&
          std::abs(qBlue(p) - qBlue(q)) <= tolerance)
        ++same;
    }
  return all == 0 ? 0.0 : static_cast<double>(same) / all;
}

}  // namespace view_test
