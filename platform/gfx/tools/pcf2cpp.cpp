// Build tool: turns X11 bitmap fonts (PCF, gzip-compressed, ISO 10646 encoded, as Debian's
// xfonts-75dpi and xfonts-100dpi packages ship them) into a C++ source table of glyphs in the
// Windows ANSI code page (1252), for the emulated Windows screen. Only what the files say goes
// into the table, so the metrics are the same on every machine that has the packages.
//
// Usage: pcf2cpp OUT.cpp FONT.pcf.gz...     (a font whose family, weight and pixel size repeat
//                                            an earlier one is skipped)
//        pcf2cpp --dump FONT.pcf.gz         (prints the metrics, for people choosing fonts)
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr uint32_t kProperties = 1, kAccelerators = 2, kMetrics = 4, kBitmaps = 8, kEncodings = 32,
                   kBdfAccelerators = 256;
constexpr uint32_t kByteMsb = 1u << 2, kBitMsb = 1u << 3, kCompressedMetrics = 0x100;

// Unicode of code page 1252's bytes 80h to 9Fh (0: undefined); A0h to FFh equal Latin-1.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool ReadGz(const char* path, std::vector<uint8_t>* out) {
  gzFile f = gzopen(path, "rb");
  if (f == nullptr) return false;
  uint8_t buf[8192];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out->insert(out->end(), buf, buf + n);
  gzclose(f);
  return n == 0;
}

struct Reader {
  const std::vector<uint8_t>* v;
  size_t at;
  bool msb;
  bool ok = true;
  uint32_t U32() {
    const std::vector<uint8_t>& d = *v;
    if (at + 4 > d.size()) return ok = false, 0;
    uint32_t v = msb ? (uint32_t{d[at]} << 24 | uint32_t{d[at + 1]} << 16 | uint32_t{d[at + 2]} << 8 | d[at + 3])
                     : (uint32_t{d[at + 3]} << 24 | uint32_t{d[at + 2]} << 16 | uint32_t{d[at + 1]} << 8 | d[at]);
    at += 4;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  int16_t I16() {
    const std::vector<uint8_t>& d = *v;
    if (at + 2 > d.size()) return ok = false, 0;
    uint16_t v = msb ? static_cast<uint16_t>(d[at] << 8 | d[at + 1]) : static_cast<uint16_t>(d[at + 1] << 8 | d[at]);
    at += 2;
    return static_cast<int16_t>(v);
  }
  uint8_t U8() {
    const std::vector<uint8_t>& d = *v;
    if (at >= d.size()) return ok = false, 0;
    return d[at++];
  }
};

struct Metric {
  int lsb = 0, rsb = 0, width = 0, ascent = 0, descent = 0;
};

struct Pcf {
  std::string family, weight;
  int pixel_size = 0, ascent = 0, descent = 0;
  std::vector<Metric> metrics;
  std::vector<std::vector<uint8_t>> rows;   // per glyph: h rows of ceil(w/8) bytes, MSB leftmost
  std::map<uint32_t, int> index;            // code point to glyph
  int default_glyph = -1;
};

bool ParsePcf(const std::vector<uint8_t>& d, Pcf* f) {
  if (d.size() < 8 || std::memcmp(d.data(), "\1fcp", 4) != 0) return false;
  Reader hdr{&d, 4, false};
  const uint32_t count = hdr.U32();
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> tables;   // type: format, offset
  for (uint32_t i = 0; i < count && hdr.ok; ++i) {
    const uint32_t type = hdr.U32(), format = hdr.U32();
    hdr.U32();
    const uint32_t offset = hdr.U32();
    tables[type] = {format, offset};
  }
  if (!hdr.ok) return false;
  auto open = [&](uint32_t type, Reader* r, uint32_t* format) {
    auto it = tables.find(type);
    if (it == tables.end()) return false;
    Reader lsb{&d, it->second.second, false};
    *format = lsb.U32();
    *r = Reader{&d, lsb.at, (*format & kByteMsb) != 0};
    return lsb.ok;
  };
  uint32_t format = 0;
  Reader r{&d, 0, false};
  // Properties: family, weight, pixel size.
  if (open(kProperties, &r, &format)) {
    const uint32_t n = r.U32();
    std::vector<std::tuple<int32_t, bool, int32_t>> props;
    for (uint32_t i = 0; i < n && r.ok; ++i) {
      const int32_t name = r.I32();
      const bool is_string = r.U8() != 0;
      props.emplace_back(name, is_string, r.I32());
    }
    r.at += (n & 3) == 0 ? 0 : 4 - (n & 3);
    r.U32();
    const size_t strings = r.at;
    auto str = [&](int32_t off) {
      std::string s;
      for (size_t i = strings + static_cast<size_t>(off); i < d.size() && d[i]; ++i) s += static_cast<char>(d[i]);
      return s;
    };
    for (auto& [name, is_string, value] : props) {
      const std::string key = str(name);
      if (key == "FAMILY_NAME" && is_string) f->family = str(value);
      if (key == "WEIGHT_NAME" && is_string) f->weight = str(value);
      if (key == "PIXEL_SIZE" && !is_string) f->pixel_size = value;
    }
  }
  // Font ascent and descent.
  if (open(kBdfAccelerators, &r, &format) || open(kAccelerators, &r, &format)) {
    r.at += 8;
    f->ascent = r.I32();
    f->descent = r.I32();
  } else {
    return false;
  }
  // Metrics.
  if (!open(kMetrics, &r, &format)) return false;
  if (format & kCompressedMetrics) {
    const int n = static_cast<uint16_t>(r.I16());
    for (int i = 0; i < n && r.ok; ++i) {
      Metric m;
      m.lsb = r.U8() - 0x80;
      m.rsb = r.U8() - 0x80;
      m.width = r.U8() - 0x80;
      m.ascent = r.U8() - 0x80;
      m.descent = r.U8() - 0x80;
      f->metrics.push_back(m);
    }
  } else {
    const uint32_t n = r.U32();
    for (uint32_t i = 0; i < n && r.ok; ++i) {
      Metric m;
      m.lsb = r.I16();
      m.rsb = r.I16();
      m.width = r.I16();
      m.ascent = r.I16();
      m.descent = r.I16();
      r.I16();
      f->metrics.push_back(m);
    }
  }
  if (!r.ok) return false;
  // Bitmaps.
  if (!open(kBitmaps, &r, &format)) return false;
  const uint32_t glyphs = r.U32();
  if (glyphs != f->metrics.size()) return false;
  std::vector<uint32_t> offsets(glyphs);
  for (auto& o : offsets) o = r.U32();
  uint32_t sizes[4];
  for (auto& s : sizes) s = r.U32();
  const size_t base = r.at;
  const int pad = 1 << (format & 3);
  const int unit = 1 << ((format >> 4) & 3);
  const bool byte_msb = (format & kByteMsb) != 0, bit_msb = (format & kBitMsb) != 0;
  if (!r.ok || base + sizes[format & 3] > d.size()) return false;
  f->rows.resize(glyphs);
  for (uint32_t g = 0; g < glyphs; ++g) {
    const Metric& m = f->metrics[g];
    const int w = m.rsb - m.lsb, h = m.ascent + m.descent;
    if (w <= 0 || h <= 0) continue;
    const int stride = (w + pad * 8 - 1) / (pad * 8) * pad;
    const int out_stride = (w + 7) / 8;
    std::vector<uint8_t>& out = f->rows[g];
    out.assign(static_cast<size_t>(out_stride * h), 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        size_t byte = base + offsets[g] + static_cast<size_t>(y * stride + x / 8);
        if (!byte_msb && unit > 1) {     // bytes swapped within each scan unit
          const size_t in_unit = (static_cast<size_t>(x / 8)) % static_cast<size_t>(unit);
          byte = byte - in_unit + (static_cast<size_t>(unit) - 1 - in_unit);
        }
        if (byte >= d.size()) return false;
        const int bit = bit_msb ? 7 - x % 8 : x % 8;
        if ((d[byte] >> bit) & 1) out[static_cast<size_t>(y * out_stride + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  // Encodings.
  if (!open(kEncodings, &r, &format)) return false;
  const int min2 = r.I16(), max2 = r.I16(), min1 = r.I16(), max1 = r.I16(), def = r.I16();
  for (int b1 = min1; b1 <= max1 && r.ok; ++b1) {
    for (int b2 = min2; b2 <= max2 && r.ok; ++b2) {
      const int g = static_cast<uint16_t>(r.I16());
      const uint32_t code = static_cast<uint32_t>(b1 << 8 | b2);
      if (g != 0xFFFF && g < static_cast<int>(glyphs)) {
        f->index[code] = g;
        if (static_cast<int>(code) == def) f->default_glyph = g;
      }
    }
  }
  return r.ok && f->pixel_size > 0;
}

int GlyphFor(const Pcf& f, int byte) {
  uint32_t code = static_cast<uint32_t>(byte);
  if (byte >= 0x80 && byte < 0xA0) code = kCp1252High[byte - 0x80];
  if (byte < 0x20 || code == 0) return -1;
  auto it = f.index.find(code);
  return it == f.index.end() ? -1 : it->second;
}

void Dump(const Pcf& f) {
  std::printf("family %s weight %s pixel %d ascent %d descent %d\n", f.family.c_str(), f.weight.c_str(),
              f.pixel_size, f.ascent, f.descent);
  int maxw = 0;
  for (int c = 0x20; c < 0x100; ++c) {
    const int g = GlyphFor(f, c);
    if (g >= 0) maxw = std::max(maxw, f.metrics[static_cast<size_t>(g)].width);
  }
  const int x = GlyphFor(f, 'x');
  std::printf("x width %d max width %d default %d\n", x >= 0 ? f.metrics[static_cast<size_t>(x)].width : -1, maxw,
              f.default_glyph);
  for (int c = 0x20; c < 0x80; ++c) {
    const int g = GlyphFor(f, c);
    std::printf("%c%d ", c, g >= 0 ? f.metrics[static_cast<size_t>(g)].width : -1);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: pcf2cpp OUT.cpp FONT.pcf.gz...\n"
      "       pcf2cpp --dump FONT.pcf.gz\n"
      "Writes the Windows screen's bitmap fonts as a C++ table, or prints one font's glyphs.\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  for (int a = 1; a < argc; ++a) {
    if (argv[a][0] == '-' && !(a == 1 && std::strcmp(argv[a], "--dump") == 0)) {
      std::fprintf(stderr, "pcf2cpp: unknown option %s\n", argv[a]);
      return 2;
    }
  }
  if (argc >= 3 && std::strcmp(argv[1], "--dump") == 0) {
    std::vector<uint8_t> file;
    Pcf f;
    if (!ReadGz(argv[2], &file) || !ParsePcf(file, &f)) {
      std::fprintf(stderr, "pcf2cpp: %s: not a readable PCF font\n", argv[2]);
      return 2;
    }
    Dump(f);
    return 0;
  }
  if (argc < 3) {
    std::fprintf(stderr, "pcf2cpp: needs OUT.cpp and at least one font (see --help)\n");
    return 2;
  }
  std::string src =
      "// Generated by pcf2cpp from X11 bitmap fonts; do not edit.\n"
      "#include \"platform/gfx/bitmap_font.h\"\n\nnamespace gfx {\n\nnamespace {\n\n";
  std::string table;
  std::set<std::tuple<std::string, bool, int>> seen;
  int count = 0;
  for (int a = 2; a < argc; ++a) {
    std::vector<uint8_t> file;
    Pcf f;
    if (!ReadGz(argv[a], &file) || !ParsePcf(file, &f)) {
      std::fprintf(stderr, "pcf2cpp: %s: not a readable PCF font\n", argv[a]);
      return 2;
    }
    const bool bold = f.weight == "Bold" || f.weight == "bold";
    if (!seen.insert({f.family, bold, f.pixel_size}).second) continue;
    int fallback = f.default_glyph;
    if (fallback < 0) fallback = GlyphFor(f, '?');
    if (fallback < 0) {
      std::fprintf(stderr, "pcf2cpp: %s has no default glyph\n", argv[a]);
      return 2;
    }
    std::string bits, glyphs;
    size_t offset = 0;
    int max_width = 0;
    for (int c = 0; c < 256; ++c) {
      int g = GlyphFor(f, c);
      if (g < 0) g = fallback;
      const Metric& m = f.metrics[static_cast<size_t>(g)];
      const std::vector<uint8_t>& rows = f.rows[static_cast<size_t>(g)];
      const int w = rows.empty() ? 0 : m.rsb - m.lsb, h = rows.empty() ? 0 : m.ascent + m.descent;
      if (c >= 0x20) max_width = std::max(max_width, m.width);
      char line[96];
      std::snprintf(line, sizeof line, "    {%d, %d, %d, %d, %d, %zu},\n", m.width, m.lsb, m.ascent, w, h, offset);
      glyphs += line;
      for (uint8_t b : rows) {
        std::snprintf(line, sizeof line, "%u,", b);
        bits += line;
        if (++offset % 32 == 0) bits += "\n";
      }
    }
    if (bits.empty()) bits = "0";
    const int x = GlyphFor(f, 'x');
    const std::string n = std::to_string(count);
    src += "// " + std::string(argv[a]).substr(std::string(argv[a]).rfind('/') + 1) + ": " + f.family + " " +
           f.weight + ", " + std::to_string(f.pixel_size) + " pixels\n";
    src += "const uint8_t kBits" + n + "[] = {\n" + bits + "};\n";
    src += "const BitmapGlyph kGlyphs" + n + "[256] = {\n" + glyphs + "};\n\n";
    char rec[256];
    std::snprintf(rec, sizeof rec, "    {\"%s\", %s, %d, %d, %d, %d, %d, kGlyphs%s, kBits%s},\n", f.family.c_str(),
                  bold ? "true" : "false", f.pixel_size, f.ascent, f.descent,
                  x >= 0 ? f.metrics[static_cast<size_t>(x)].width : max_width / 2, max_width, n.c_str(), n.c_str());
    table += rec;
    ++count;
  }
  src += "}  // namespace\n\nextern const BitmapFont kBitmapFonts[] = {\n" + table + "};\n";
  src += "extern const int kBitmapFontCount = " + std::to_string(count) + ";\n\n}  // namespace gfx\n";
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr || std::fwrite(src.data(), 1, src.size(), out) != src.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "pcf2cpp: %s: cannot be written\n", argv[1]);
    return 2;
  }
  return 0;
}
