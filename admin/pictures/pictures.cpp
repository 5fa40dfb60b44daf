// KVAdmin's pictures (see pictures.h): drawn on a small canvas of colour digits, with a 3 x 5
// letter font for the labels.
#include "admin/pictures/pictures.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

namespace admin {
namespace {

// Colours: the 16 standard VGA colours as the resource drawings name them.
constexpr char kBlack = '0', kBlue = '1', kGreen = '2', kCyan = '3', kRed = '4', kMagenta = '5', kBrown = '6',
               kGrey = '7', kDark = '8', kLightBlue = '9', kLightGreen = 'A', kLightCyan = 'B', kLightRed = 'C',
               kYellow = 'E', kWhite = 'F', kClear = '.';

// A 3 x 5 font: each glyph five rows of three bits (bit 2 the left column).
const std::map<char, std::array<int, 5>>& Font() {
  thread_local const std::map<char, std::array<int, 5>> kFont = {
      {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}}, {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}},
      {'E', {7, 4, 6, 4, 7}}, {'F', {7, 4, 6, 4, 4}}, {'G', {3, 4, 5, 5, 3}}, {'H', {5, 5, 7, 5, 5}},
      {'I', {7, 2, 2, 2, 7}}, {'J', {1, 1, 1, 5, 2}}, {'K', {5, 5, 6, 5, 5}}, {'L', {4, 4, 4, 4, 7}},
      {'M', {5, 7, 7, 5, 5}}, {'N', {6, 5, 5, 5, 5}}, {'O', {2, 5, 5, 5, 2}}, {'P', {6, 5, 6, 4, 4}},
      {'Q', {2, 5, 5, 6, 3}}, {'R', {6, 5, 6, 5, 5}}, {'S', {3, 4, 2, 1, 6}}, {'T', {7, 2, 2, 2, 2}},
      {'U', {5, 5, 5, 5, 7}}, {'V', {5, 5, 5, 5, 2}}, {'W', {5, 5, 7, 7, 5}}, {'X', {5, 5, 2, 5, 5}},
      {'Y', {5, 5, 2, 2, 2}}, {'Z', {7, 1, 2, 4, 7}}, {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}},
      {'2', {6, 1, 2, 4, 7}}, {'3', {6, 1, 2, 1, 6}}, {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 6, 1, 6}},
      {'6', {3, 4, 7, 5, 7}}, {'7', {7, 1, 2, 2, 2}}, {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 6}},
      {'?', {6, 1, 2, 0, 2}}, {'!', {2, 2, 2, 0, 2}}, {'=', {0, 7, 0, 7, 0}}, {'-', {0, 0, 7, 0, 0}},
      {'+', {0, 2, 7, 2, 0}}, {'/', {1, 1, 2, 4, 4}}, {'.', {0, 0, 0, 0, 2}}, {' ', {0, 0, 0, 0, 0}}};
  return kFont;
}

struct Canvas {
  int w, h;
  std::vector<std::string> rows;
  Canvas(int width, int height, char fill = kClear) : w(width), h(height), rows(height, std::string(width, fill)) {}

  void Dot(int x, int y, char c) {
    if (x >= 0 && x < w && y >= 0 && y < h) rows[y][x] = c;
  }
  // Filled from (x0, y0) up to but not including (x1, y1).
  void Fill(int x0, int y0, int x1, int y1, char c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Dot(x, y, c);
  }
  void Frame(int x0, int y0, int x1, int y1, char c) {
    for (int x = x0; x < x1; ++x) Dot(x, y0, c), Dot(x, y1 - 1, c);
    for (int y = y0; y < y1; ++y) Dot(x0, y, c), Dot(x1 - 1, y, c);
  }
  void Box(int x0, int y0, int x1, int y1, char fill, char edge) {
    Fill(x0, y0, x1, y1, fill);
    Frame(x0, y0, x1, y1, edge);
  }
  void Line(int x0, int y0, int x1, int y1, char c) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    while (true) {
      Dot(x0, y0, c);
      if (x0 == x1 && y0 == y1) break;
      const int e2 = 2 * err;
      if (e2 >= dy) err += dy, x0 += sx;
      if (e2 <= dx) err += dx, y0 += sy;
    }
  }
  void Disc(int cx, int cy, int r, char c) {
    for (int y = cy - r; y <= cy + r; ++y)
      for (int x = cx - r; x <= cx + r; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) Dot(x, y, c);
  }
  // Text in the 3 x 5 font, each dot `scale` pixels square, one column between letters.
  void Text(int x, int y, const std::string& text, char c, int scale = 1) {
    for (char ch : text) {
      auto it = Font().find(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
      if (it != Font().end())
        for (int r = 0; r < 5; ++r)
          for (int col = 0; col < 3; ++col)
            if (it->second[r] & (4 >> col)) Fill(x + col * scale, y + r * scale, x + (col + 1) * scale, y + (r + 1) * scale, c);
      x += 4 * scale;
    }
  }
  static int TextWidth(const std::string& text, int scale = 1) {
    return text.empty() ? 0 : static_cast<int>(text.size()) * 4 * scale - scale;
  }
  void TextCentred(int cx, int y, const std::string& text, char c, int scale = 1) {
    Text(cx - TextWidth(text, scale) / 2, y, text, c, scale);
  }
  win::PictureSpec Spec() const { return win::PictureSpec{rows}; }
};

// --- Icons --------------------------------------------------------------------------------------

// The mark of an "x" form (the branch open): a small minus box at the top left; of an "m"
// form (holds more below): a small plus box at the top right.
void OpenMark(Canvas& c) {
  c.Box(0, 0, 7, 7, kWhite, kBlack);
  c.Line(2, 3, 4, 3, kBlack);
}
void MoreMark(Canvas& c) {
  c.Box(25, 0, 32, 7, kWhite, kBlack);
  c.Line(27, 3, 29, 3, kBlack);
  c.Line(28, 2, 28, 4, kBlack);
}

// A workstation: a monitor on a stand, its screen in the client kind's colour, the kind's
// short name below.
void Computer(Canvas& c, char screen, const std::string& label) {
  c.Box(5, 4, 27, 20, kGrey, kBlack);
  c.Fill(8, 7, 24, 17, screen);
  c.Fill(13, 20, 19, 22, kDark);
  c.Fill(9, 22, 23, 24, kDark);
  c.TextCentred(16, 26, label, kBlack);
}

void Folder(Canvas& c, char colour) {
  c.Box(4, 8, 14, 12, colour, kBlack);
  c.Box(4, 11, 28, 26, colour, kBlack);
}

void Page(Canvas& c, int x0, int y0) {
  c.Box(x0, y0, x0 + 16, y0 + 22, kWhite, kBlack);
  c.Fill(x0 + 11, y0, x0 + 16, y0 + 5, kClear);
  c.Line(x0 + 11, y0, x0 + 15, y0 + 4, kBlack);
  c.Line(x0 + 11, y0, x0 + 11, y0 + 4, kBlack);
  c.Line(x0 + 11, y0 + 4, x0 + 15, y0 + 4, kBlack);
  for (int y = y0 + 8; y < y0 + 20; y += 3) c.Line(x0 + 3, y, x0 + 12, y, kDark);
}

void Cartridge(Canvas& c, char body, const std::string& label) {
  c.Box(3, 8, 29, 26, body, kBlack);
  c.Box(7, 10, 25, 16, kWhite, kBlack);
  c.TextCentred(16, 11, label, kBlack);
  c.Disc(10, 21, 3, kWhite);
  c.Disc(22, 21, 3, kWhite);
  c.Dot(10, 21, kBlack);
  c.Dot(22, 21, kBlack);
}

void Drive(Canvas& c, const std::string& kind) {
  if (kind == "f") {   // a floppy disk
    c.Box(6, 5, 26, 27, kBlue, kBlack);
    c.Fill(11, 5, 21, 12, kGrey);
    c.Fill(9, 17, 23, 27, kWhite);
    return;
  }
  c.Box(3, 11, 29, 23, kGrey, kBlack);
  c.Fill(22, 19, 26, 21, kLightGreen);
  const std::map<std::string, std::string> labels = {{"r", "REM"}, {"n", "NET"}, {"v", "VOL"},
                                                     {"c", "CD"},  {"t", "TAP"}, {"b", "BIN"}};
  c.Text(6, 14, labels.at(kind), kBlack);
  if (kind == "n") {   // under a network wire
    c.Line(16, 4, 16, 11, kBlack);
    c.Line(8, 4, 24, 4, kBlack);
  }
  if (kind == "c") c.Disc(16, 6, 4, kLightCyan);
}

// The icons of the half-height rows (directories, files, the library and its sessions): a
// 24 x 16 drawing in the middle band of the icon, from (4, 8), which is what a 16-pixel row
// in a 24-pixel column shows of an icon centred on it.
bool HalfHeightStem(const std::string& stem) {
  thread_local const std::set<std::string> kStems = {"dir",  "mdir", "mdr", "pdir", "pdr",  "fil",  "ver",  "lib",  "med",
                                                     "cart", "crt",  "fcrt", "fct", "full", "incr", "diff", "impt", "sess"};
  return kStems.count(stem) != 0;
}

void SmallPage(Canvas& c, int x0, int y0) {
  c.Box(x0, y0, x0 + 11, y0 + 14, kWhite, kBlack);
  c.Fill(x0 + 7, y0, x0 + 11, y0 + 4, kClear);
  c.Line(x0 + 7, y0, x0 + 10, y0 + 3, kBlack);
  c.Line(x0 + 7, y0, x0 + 7, y0 + 3, kBlack);
  c.Line(x0 + 7, y0 + 3, x0 + 10, y0 + 3, kBlack);
  for (int y = y0 + 6; y < y0 + 13; y += 3) c.Line(x0 + 2, y, x0 + 8, y, kDark);
}

void SmallCartridge(Canvas& c, char body, const std::string& label) {
  c.Box(1, 2, 23, 15, body, kBlack);
  c.Box(5, 3, 19, 10, kWhite, kBlack);
  c.TextCentred(12, 4, label, kBlack);
  c.Disc(7, 12, 1, kWhite);
  c.Disc(17, 12, 1, kWhite);
}

Canvas HalfIcon(const std::string& stem, bool open) {
  Canvas c(24, 16);
  if (stem == "dir" || stem == "mdir" || stem == "mdr" || stem == "pdir" || stem == "pdr") {
    const char colour = open ? kWhite : kYellow;
    c.Box(1, 2, 9, 5, colour, kBlack);
    c.Box(1, 4, 23, 15, colour, kBlack);
    if (stem == "pdir" || stem == "pdr") c.Fill(2, 10, 22, 14, kGrey);   // partly backed up
    if (stem == "mdir" || stem == "mdr") {                               // holds more below
      c.Box(18, 0, 23, 5, kWhite, kBlack);
      c.Line(19, 2, 21, 2, kBlack);
      c.Line(20, 1, 20, 3, kBlack);
    }
  } else if (stem == "fil") {
    SmallPage(c, 7, 1);
  } else if (stem == "ver") {   // pages behind pages
    SmallPage(c, 10, 0);
    SmallPage(c, 5, 2);
  } else if (stem == "lib") {   // books on a shelf
    const char colours[] = {kRed, kBlue, kGreen, kBrown, kMagenta};
    for (int i = 0; i < 5; ++i) c.Box(2 + i * 4, 1 + (i % 2), 6 + i * 4, 14, colours[i], kBlack);
    c.Fill(1, 14, 23, 16, kDark);
  } else if (stem == "med") {   // a reel of tape
    c.Disc(12, 8, 7, kDark);
    c.Disc(12, 8, 2, kWhite);
    c.Line(12, 15, 22, 15, kDark);
  } else if (stem == "cart" || stem == "crt") {
    SmallCartridge(c, kDark, "");
  } else if (stem == "fcrt" || stem == "fct") {   // a foreign cartridge
    SmallCartridge(c, kBrown, "?");
  } else if (stem == "full" || stem == "incr" || stem == "diff") {
    SmallCartridge(c, stem == "full" ? kBlue : stem == "incr" ? kGreen : kMagenta, stem.substr(0, 1));
  } else if (stem == "impt") {   // imported: an arrow into the cartridge
    SmallCartridge(c, kDark, "");
    c.Line(0, 0, 5, 5, kRed);
    c.Line(5, 2, 5, 5, kRed);
    c.Line(2, 5, 5, 5, kRed);
  } else if (stem == "sess") {   // a clock face
    c.Disc(12, 8, 7, kBlack);
    c.Disc(12, 8, 6, kWhite);
    c.Line(12, 8, 12, 3, kBlack);
    c.Line(12, 8, 16, 8, kBlack);
  }
  if (open) {   // the branch open: a minus box at the top left
    c.Box(0, 0, 5, 5, kWhite, kBlack);
    c.Line(1, 2, 3, 2, kBlack);
  }
  return c;
}

// The drawing of a tree node by its name's stem (after "wtre" or "wtrex").
Canvas NodeIcon(const std::string& stem, bool open) {
  Canvas c(32, 32);
  if (HalfHeightStem(stem)) {
    const Canvas small = HalfIcon(stem, open);
    for (int y = 0; y < small.h; ++y)
      for (int x = 0; x < small.w; ++x)
        if (small.rows[y][x] != kClear) c.Dot(4 + x, 8 + y, small.rows[y][x]);
    return c;
  }
  thread_local const std::map<std::string, std::pair<char, std::string>> kClients = {
      {"pmp", {kLightGreen, "PMP"}}, {"dos", {kBlack, "DOS"}},    {"nlm", {kRed, "NLM"}},
      {"vap", {kMagenta, "VAP"}},    {"os2", {kBlue, "OS2"}},     {"mac", {kWhite, "MAC"}},
      {"unx", {kBrown, "UNX"}},      {"win", {kLightCyan, "WIN"}}, {"nt", {kCyan, "NT"}},
      {"nov", {kLightRed, "NOV"}}};
  if (auto it = kClients.find(stem); it != kClients.end()) {
    Computer(c, it->second.first, it->second.second);
  } else if (stem == "ent") {   // the whole network: a globe
    c.Disc(16, 16, 12, kLightBlue);
    c.Disc(11, 12, 4, kGreen);
    c.Disc(20, 20, 5, kGreen);
    c.Line(4, 16, 28, 16, kBlue);
    c.Line(16, 4, 16, 28, kBlue);
  } else if (stem == "grp") {   // a group: three small screens
    for (int i = 0; i < 3; ++i) {
      const int x = 2 + i * 10, y = 8 + (i % 2) * 8;
      c.Box(x, y, x + 10, y + 8, kGrey, kBlack);
      c.Fill(x + 2, y + 2, x + 8, y + 6, kLightCyan);
    }
  } else if (stem == "nds") {   // a directory tree of the network
    for (int y = 4; y < 22; ++y) c.Fill(16 - (y - 4) * 2 / 3, y, 17 + (y - 4) * 2 / 3, y + 1, kGreen);
    c.Fill(14, 22, 19, 28, kBrown);
  } else if (stem.size() == 3 && stem.substr(1) == "dk") {
    Drive(c, stem.substr(0, 1));
  } else if (stem == "dir" || stem == "mdir" || stem == "mdr") {
    Folder(c, open ? kWhite : kYellow);
    if (stem != "dir") MoreMark(c);
  } else if (stem == "pdir" || stem == "pdr") {   // partly backed up: half grey
    Folder(c, open ? kWhite : kYellow);
    c.Fill(5, 18, 27, 25, kGrey);
  } else if (stem == "fil") {
    Page(c, 8, 5);
  } else if (stem == "ver") {   // a file's versions: pages behind pages
    Page(c, 11, 3);
    Page(c, 5, 8);
  } else if (stem == "lib") {   // the media library: books on a shelf
    const char colours[] = {kRed, kBlue, kGreen, kBrown, kMagenta};
    for (int i = 0; i < 5; ++i) c.Box(3 + i * 5, 6 + (i % 2) * 2, 8 + i * 5, 26, colours[i], kBlack);
    c.Fill(2, 26, 30, 28, kDark);
  } else if (stem == "med") {   // a medium: a reel of tape
    c.Disc(16, 16, 12, kDark);
    c.Disc(16, 16, 4, kWhite);
    c.Line(16, 28, 30, 28, kDark);
  } else if (stem == "cart" || stem == "crt") {
    Cartridge(c, kDark, "");
  } else if (stem == "fcrt" || stem == "fct") {   // a foreign (unknown) cartridge
    Cartridge(c, kBrown, "?");
  } else if (stem == "full" || stem == "incr" || stem == "diff") {   // sessions by kind
    Cartridge(c, stem == "full" ? kBlue : stem == "incr" ? kGreen : kMagenta, stem.substr(0, 1));
  } else if (stem == "impt") {   // an imported session: a cartridge with an arrow in
    Cartridge(c, kDark, "");
    c.Line(2, 2, 10, 10, kRed);
    c.Line(10, 5, 10, 10, kRed);
    c.Line(5, 10, 10, 10, kRed);
  } else if (stem == "sess") {   // a session: a clock face
    c.Disc(16, 16, 12, kBlack);
    c.Disc(16, 16, 11, kWhite);
    c.Line(16, 16, 16, 8, kBlack);
    c.Line(16, 16, 22, 16, kBlack);
  }
  if (open) OpenMark(c);
  return c;
}

// A tag box of `size` pixels in a state ("untg", "tag", "part", "most", each with a "p"
// before it for its changed form; "dis" none).
Canvas TagIcon(int size, const std::string& state) {
  Canvas c(32, 32);
  if (state == "dis") return c;
  // The changed forms and the states they are of.
  thread_local const std::map<std::string, std::string> kChanged = {
      {"punt", "untg"}, {"ptag", "tag"}, {"pprt", "part"}, {"pmst", "most"}};
  const auto it = kChanged.find(state);
  const bool changed = it != kChanged.end();
  const std::string base = changed ? it->second : state;
  const int x0 = (32 - size) / 2, y0 = (32 - size) / 2, x1 = x0 + size, y1 = y0 + size;
  c.Box(x0, y0, x1, y1, changed ? kYellow : kWhite, kBlack);
  const char tick = base == "part" ? kDark : kBlack;
  if (base == "tag" || base == "part" || base == "most") {
    const int s = size;
    c.Line(x0 + s / 5, y0 + s / 2, x0 + 2 * s / 5, y0 + 3 * s / 4, tick);
    c.Line(x0 + 2 * s / 5, y0 + 3 * s / 4, x0 + 4 * s / 5, y0 + s / 5, tick);
    c.Line(x0 + s / 5, y0 + s / 2 + 1, x0 + 2 * s / 5, y0 + 3 * s / 4 + 1, tick);
    c.Line(x0 + 2 * s / 5, y0 + 3 * s / 4 + 1, x0 + 4 * s / 5, y0 + s / 5 + 1, tick);
  }
  if (base == "most") c.Fill(x1 - size / 3, y1 - size / 3, x1 - 1, y1 - 1, kGrey);   // with exceptions
  return c;
}

// The tool bar's icons.
Canvas ToolIcon(const std::string& what) {
  Canvas c(32, 32);
  auto arrow = [&](bool up, char colour) {
    for (int i = 0; i < 8; ++i) c.Fill(16 - i, up ? 4 + i : 27 - i, 17 + i, up ? 5 + i : 28 - i, colour);
    c.Fill(13, up ? 12 : 12, 20, up ? 22 : 20, colour);
  };
  if (what == "bkup") {
    c.Box(4, 22, 28, 30, kDark, kBlack);
    arrow(true, kGreen);
  } else if (what == "rest") {
    c.Box(4, 2, 28, 10, kDark, kBlack);
    arrow(false, kRed);
  } else if (what == "comp") {
    Page(c, 2, 5);
    Page(c, 14, 5);
    c.Fill(12, 14, 20, 16, kBlue);
    c.Fill(12, 18, 20, 20, kBlue);
  } else if (what == "desk") {
    Computer(c, kLightCyan, "");
  } else if (what == "date") {   // a calendar leaf
    c.Box(4, 4, 28, 28, kWhite, kBlack);
    c.Fill(5, 5, 27, 10, kRed);
    for (int y = 13; y < 27; y += 4)
      for (int x = 7; x < 26; x += 5) c.Fill(x, y, x + 3, y + 2, kDark);
  } else if (what == "util") {   // a wrench
    c.Line(8, 24, 20, 12, kDark);
    c.Line(9, 24, 21, 12, kDark);
    c.Line(8, 25, 20, 13, kDark);
    c.Disc(22, 10, 5, kDark);
    c.Disc(24, 8, 2, kClear);
  } else if (what == "view") {   // a magnifier
    c.Disc(13, 13, 8, kBlack);
    c.Disc(13, 13, 6, kLightCyan);
    for (int i = 0; i < 3; ++i) c.Line(19 + i, 20, 27 + i, 28, kBrown);
  } else if (what == "logs") {
    Page(c, 8, 5);
    c.Line(11, 13, 20, 13, kRed);
  } else if (what == "serv") {   // the Tape Server: a tower with a drive slot
    c.Box(9, 3, 23, 29, kGrey, kBlack);
    c.Fill(11, 6, 21, 9, kBlack);
    c.Fill(11, 12, 21, 14, kDark);
    c.Fill(18, 24, 21, 26, kLightGreen);
  } else if (what == "regp") {   // registering: a client with a plus
    Computer(c, kLightCyan, "");
    c.Fill(22, 0, 26, 10, kGreen);
    c.Fill(19, 3, 29, 7, kGreen);
  } else if (what == "alrm") {   // an alert: a warning sign
    for (int y = 4; y < 28; ++y) c.Fill(16 - (y - 4) / 2, y, 17 + (y - 4) / 2, y + 1, kYellow);
    c.Fill(15, 11, 18, 21, kBlack);
    c.Fill(15, 23, 18, 26, kBlack);
  } else if (what == "help") {
    c.Disc(16, 16, 13, kBlue);
    c.TextCentred(16, 6, "?", kWhite, 4);
  }
  return c;
}

// --- Bitmaps ------------------------------------------------------------------------------------

Canvas StartupPicture() {
  Canvas c(460, 250, kBlue);
  c.Frame(0, 0, 460, 250, kBlack);
  c.Frame(3, 3, 457, 247, kLightCyan);
  c.TextCentred(230, 30, "KESTROVA KV", kWhite, 8);
  c.TextCentred(230, 90, "ADMINISTRATOR", kYellow, 3);
  // A cartridge between two drives of the network.
  c.Box(170, 130, 290, 210, kDark, kBlack);
  c.Box(190, 140, 270, 165, kWhite, kBlack);
  c.Disc(200, 190, 12, kWhite);
  c.Disc(260, 190, 12, kWhite);
  c.Disc(200, 190, 3, kBlack);
  c.Disc(260, 190, 3, kBlack);
  c.Line(20, 225, 440, 225, kLightCyan);
  for (int x : {40, 120, 340, 420}) {
    c.Box(x - 18, 170, x + 18, 200, kGrey, kBlack);
    c.Fill(x - 14, 174, x + 14, 194, kLightCyan);
    c.Line(x, 200, x, 225, kLightCyan);
  }
  return c;
}

// A media rotation picture with `chosen` (0 to 4) filled.
Canvas RotationPicture(int chosen) {
  Canvas c(540, 204, kWhite);
  c.TextCentred(270, 16, "MEDIA ROTATION", kBlack, 4);
  const int left[] = {0, 160, 240, 320, 420}, right[] = {90, 240, 320, 420, 540};
  const char* labels[] = {"AVAILABLE", "DAILY", "WEEKLY", "MONTHLY", "PERMANENT"};
  for (int i = 0; i < 5; ++i) {
    c.Box(left[i], 60, right[i], 140, i == chosen ? kLightCyan : kGrey, kBlack);
    c.TextCentred((left[i] + right[i]) / 2, 95, labels[i], i == chosen ? kBlue : kBlack, 2);
  }
  // Media move from the available pool into the daily set, on through the week and the month,
  // and back when their sets come round again.
  c.Line(90, 90, 158, 90, kBlack);
  c.Line(150, 85, 158, 90, kBlack);
  c.Line(150, 95, 158, 90, kBlack);
  c.Line(45, 140, 45, 170, kBlack);
  c.Line(45, 170, 370, 170, kBlack);
  c.Line(370, 140, 370, 170, kBlack);
  c.Line(40, 148, 45, 141, kBlack);
  c.Line(50, 148, 45, 141, kBlack);
  c.TextCentred(200, 180, "RETURNED WHEN THEIR SET COMES ROUND", kDark, 2);
  return c;
}

std::string Upper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

}  // namespace

const std::vector<std::string>& ART_IconNames() {
  thread_local const std::vector<std::string> kNames = [] {
    std::vector<std::string> n = {"wtreent", "wtrexent", "wtregrp", "wtrexgrp"};
    const char* clients[] = {"pmp", "dos", "nlm", "vap", "os2", "mac", "unx", "win", "nt", "nov"};
    for (int half = 0; half < 2; ++half) {
      for (int block = 0; block < 3; ++block)
        for (const char* k : clients) {
          n.push_back(std::string("wtre") + k);
          n.push_back(std::string("wtrex") + k);
        }
      n.push_back("wtrends");
      n.push_back("wtrexnds");
    }
    for (const char* s : {"wtrefdk", "wtrexfdk", "wtrerdk", "wtrexrdk", "wtrendk", "wtrexndk", "wtrevdk", "wtrexvdk",
                          "wtrecdk", "wtrexcdk", "wtretdk", "wtrextdk", "wtrebdk"})
      n.push_back(s);
    for (int twice = 0; twice < 2; ++twice)
      for (const char* s : {"wtredir", "wtrexdir", "wtremdir", "wtrexmdr", "wtrepdir", "wtrexpdr"}) n.push_back(s);
    for (const char* s : {"wtrefil", "wtrexfil", "wtrever", "wtrefil", "wtrelib", "wtrexlib", "wtremed", "wtrexmed",
                          "wtrecart", "wtrexcrt", "wtrefcrt", "wtrexfct", "wtrefull", "wtreincr", "wtrediff",
                          "wtreimpt", "wtresess"})
      n.push_back(s);
    for (const char* prefix : {"wtag", "wtbg", "wtcg"})
      for (const char* s : {"untg", "punt", "tag", "ptag", "part", "pprt", "most", "pmst", "dis"})
        n.push_back(std::string(prefix) + s);
    for (const char* s : {"wtlbbkup", "wtlbrest", "wtlbcomp", "wtlbdesk", "wtlbdate", "wtlbutil", "wtlbview",
                          "wtlblogs", "wtlbserv", "wtlbregp", "wtlbalrm", "wtlbhelp"})
      n.push_back(s);
    return n;
  }();
  return kNames;
}

const std::vector<std::string>& ART_BitmapNames() {
  thread_local const std::vector<std::string> kNames = {"wbboard", "availrot", "dayrot", "weekrot", "monthrot", "permrot"};
  return kNames;
}

void ART_AddPictures(win::ResourceSet* set) {
  for (const std::string& name : ART_IconNames()) {
    const std::string key = Upper(name);
    if (set->icons.count(key)) continue;
    Canvas c(32, 32);
    if (name.rfind("wtlb", 0) == 0) {
      c = ToolIcon(name.substr(4));
    } else if (name.rfind("wtag", 0) == 0 || name.rfind("wtbg", 0) == 0 || name.rfind("wtcg", 0) == 0) {
      c = TagIcon(name[2] == 'a' ? 16 : name[2] == 'b' ? 20 : 24, name.substr(4));
    } else if (name.rfind("wtrex", 0) == 0) {
      c = NodeIcon(name.substr(5), true);
    } else {
      c = NodeIcon(name.substr(4), false);
    }
    set->icons[key] = c.Spec();
  }
  const std::vector<std::string>& bitmaps = ART_BitmapNames();
  set->bitmaps[Upper(bitmaps[0])] = StartupPicture().Spec();
  for (int i = 1; i < kBitmapCount; ++i) set->bitmaps[Upper(bitmaps[i])] = RotationPicture(i - 1).Spec();
}

}  // namespace admin
