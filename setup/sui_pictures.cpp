// The installer's pictures, drawings of our own: the big buttons of the main screen (FASTINST,
// CLIENT, CUSTOM) and of the custom setup (TAPESRVR, NETPUMP, NODEPREP, ADMIN, WINPUMP,
// DOSPUMP), the fast setup's server and workstation (BIGSRVR, BIGWKSTA), and the INFO and
// QUESTION signs. Each is drawn at half the size it is shown at, so that stretching it over its
// button or picture item doubles every pixel.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win16/resource.h"
#include "setup/kvsetup.h"

KV_PROGRAM_BEGIN
namespace {

// Colour digits of the drawings.
constexpr char kBlack = '0', kBlue = '1', kGreen = '2', kCyan = '3', kRed = '4', kBrown = '6', kGray = '7',
               kDark = '8', kLightBlue = '9', kLightGreen = 'A', kYellow = 'E', kWhite = 'F';

// Letters five rows high; '#' is ink. Only what the labels use.
const char* const* Glyph(char c) {
  static const char* const kA[] = {".#.", "#.#", "###", "#.#", "#.#"};
  static const char* const kC[] = {".##", "#..", "#..", "#..", ".##"};
  static const char* const kD[] = {"##.", "#.#", "#.#", "#.#", "##."};
  static const char* const kE[] = {"###", "#..", "##.", "#..", "###"};
  static const char* const kF[] = {"###", "#..", "##.", "#..", "#.."};
  static const char* const kI[] = {"###", ".#.", ".#.", ".#.", "###"};
  static const char* const kL[] = {"#..", "#..", "#..", "#..", "###"};
  static const char* const kM[] = {"#...#", "##.##", "#.#.#", "#...#", "#...#"};
  static const char* const kN[] = {"#..#", "##.#", "#.##", "#..#", "#..#"};
  static const char* const kO[] = {".#.", "#.#", "#.#", "#.#", ".#."};
  static const char* const kP[] = {"##.", "#.#", "##.", "#..", "#.."};
  static const char* const kR[] = {"##.", "#.#", "##.", "#.#", "#.#"};
  static const char* const kS[] = {".##", "#..", ".#.", "..#", "##."};
  static const char* const kT[] = {"###", ".#.", ".#.", ".#.", ".#."};
  static const char* const kU[] = {"#.#", "#.#", "#.#", "#.#", "###"};
  static const char* const kW[] = {"#...#", "#...#", "#.#.#", "##.##", "#...#"};
  static const char* const kSpace[] = {"..", "..", "..", "..", ".."};
  switch (c) {
    case 'A': return kA;
    case 'C': return kC;
    case 'D': return kD;
    case 'E': return kE;
    case 'F': return kF;
    case 'I': return kI;
    case 'L': return kL;
    case 'M': return kM;
    case 'N': return kN;
    case 'O': return kO;
    case 'P': return kP;
    case 'R': return kR;
    case 'S': return kS;
    case 'T': return kT;
    case 'U': return kU;
    case 'W': return kW;
    default: return kSpace;
  }
}

struct Canvas {
  int w, h;
  std::vector<std::string> rows;
  Canvas(int width, int height, char fill) : w(width), h(height), rows(static_cast<size_t>(height), std::string(static_cast<size_t>(width), fill)) {}
  void Dot(int x, int y, char c) {
    if (x >= 0 && x < w && y >= 0 && y < h) rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = c;
  }
  // From (x0, y0) up to, not including, (x1, y1).
  void Fill(int x0, int y0, int x1, int y1, char c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Dot(x, y, c);
  }
  void Box(int x0, int y0, int x1, int y1, char fill, char edge) {
    Fill(x0, y0, x1, y1, fill);
    for (int x = x0; x < x1; ++x) Dot(x, y0, edge), Dot(x, y1 - 1, edge);
    for (int y = y0; y < y1; ++y) Dot(x0, y, edge), Dot(x1 - 1, y, edge);
  }
  void Line(int x0, int y0, int x1, int y1, char c) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    for (int err = dx + dy;;) {
      Dot(x0, y0, c);
      if (x0 == x1 && y0 == y1) break;
      const int e2 = 2 * err;
      if (e2 >= dy) err += dy, x0 += sx;
      if (e2 <= dx) err += dx, y0 += sy;
    }
  }
  void Disc(int cx, int cy, int r, char c) {
    for (int y = -r; y <= r; ++y)
      for (int x = -r; x <= r; ++x)
        if (x * x + y * y <= r * r + r / 2) Dot(cx + x, cy + y, c);
  }
  // Text in capitals from (x, y), one column between letters; returns the end column.
  int Text(int x, int y, const std::string& text, char c) {
    for (char ch : text) {
      const char* const* g = Glyph(ch);
      const int gw = static_cast<int>(std::string(g[0]).size());
      for (int r = 0; r < 5; ++r)
        for (int col = 0; col < gw; ++col)
          if (g[r][col] == '#') Dot(x + col, y + r, c);
      x += gw + 1;
    }
    return x;
  }
  win::PictureSpec Spec() const { return win::PictureSpec{rows}; }
};

// --- Small figures the pictures are made of --------------------------------------------------
// A server tower at (x, y), w x h: drive slots and a lamp.
void Tower(Canvas& c, int x, int y, int w, int h) {
  c.Box(x, y, x + w, y + h, kGray, kBlack);
  for (int s = 0; s < 3 && y + 3 + s * 3 + 2 < y + h - 2; ++s) c.Fill(x + 2, y + 2 + s * 3, x + w - 2, y + 3 + s * 3, kDark);
  c.Dot(x + w - 3, y + h - 3, kLightGreen);
}
// A monitor at (x, y), w x h, its screen in `screen`, on a foot.
void Monitor(Canvas& c, int x, int y, int w, int h, char screen) {
  c.Box(x, y, x + w, y + h - 2, kGray, kBlack);
  c.Fill(x + 2, y + 2, x + w - 2, y + h - 4, screen);
  c.Fill(x + w / 2 - 2, y + h - 2, x + w / 2 + 2, y + h - 1, kDark);
  c.Fill(x + w / 2 - 4, y + h - 1, x + w / 2 + 4, y + h, kBlack);
}
// An arrow to the right from (x0, y) to (x1, y).
void Arrow(Canvas& c, int x0, int x1, int y, char colour) {
  c.Fill(x0, y - 1, x1 - 2, y + 1, colour);
  for (int i = 0; i < 3; ++i) c.Fill(x1 - 3 + i, y - 3 + i, x1 - 2 + i, y + 3 - i, colour);
}
// A tape cassette at (x, y), 9 x 6.
void Tape(Canvas& c, int x, int y) {
  c.Box(x, y, x + 9, y + 6, kDark, kBlack);
  c.Dot(x + 2, y + 2, kWhite), c.Dot(x + 6, y + 2, kWhite);
  c.Fill(x + 2, y + 4, x + 7, y + 5, kBrown);
}

// A picture button: a figure on the left, the label on the right, on light gray.
Canvas Button(int w, int h, const std::string& label) {
  Canvas c(w, h, kGray);
  c.Text(w - 2 - [&] {
    int n = 0;
    for (char ch : label) n += static_cast<int>(std::string(Glyph(ch)[0]).size()) + 1;
    return n - 1;
  }(), h / 2 - 2, label, kBlue);
  return c;
}

// Main screen buttons (shown 134 x 42).
win::PictureSpec FastInst() {
  Canvas c = Button(67, 21, "FAST");
  Tower(c, 2, 3, 9, 16);
  Arrow(c, 13, 23, 11, kRed);
  Monitor(c, 24, 4, 14, 14, kBlue);
  return c.Spec();
}
win::PictureSpec Client() {
  Canvas c = Button(67, 21, "CLIENT");
  Monitor(c, 3, 2, 18, 15, kBlue);
  c.Fill(6, 6, 14, 7, kWhite), c.Fill(6, 9, 12, 10, kWhite);
  c.Box(2, 18, 22, 21, kWhite, kBlack);
  return c.Spec();
}
win::PictureSpec Custom() {
  Canvas c = Button(67, 21, "CUSTOM");
  for (int i = 0; i < 3; ++i) {
    const int y = 3 + i * 6;
    c.Box(3, y, 8, y + 5, kWhite, kBlack);
    if (i != 1) c.Line(4, y + 2, 5, y + 3, kGreen), c.Line(5, y + 3, 7, y + 1, kGreen);
    c.Fill(10, y + 2, 24 - i * 3, y + 3, kBlack);
  }
  return c.Spec();
}

// Custom setup buttons (shown 122 x 30).
win::PictureSpec Component(const std::string& label, void (*figure)(Canvas&)) {
  Canvas c = Button(61, 15, label);
  figure(c);
  return c.Spec();
}
void TapeServerFigure(Canvas& c) {
  Tower(c, 2, 1, 8, 13);
  Tape(c, 12, 6);
}
void NetPumpFigure(Canvas& c) {
  Tower(c, 2, 1, 8, 13);
  c.Disc(16, 7, 4, kCyan);
  Arrow(c, 13, 21, 7, kBlack);
}
void NodePrepFigure(Canvas& c) {
  Tower(c, 2, 1, 8, 13);
  Arrow(c, 11, 17, 7, kRed);
  Monitor(c, 17, 2, 9, 11, kBlue);
}
void AdminFigure(Canvas& c) {
  Monitor(c, 2, 1, 14, 13, kWhite);
  c.Fill(4, 3, 14, 5, kBlue);
  Tape(c, 5, 5);
}
void WinPumpFigure(Canvas& c) {
  Monitor(c, 2, 1, 14, 13, kLightBlue);
  c.Box(4, 3, 10, 8, kWhite, kBlue);
  c.Box(8, 5, 14, 10, kWhite, kBlue);
}
void DosPumpFigure(Canvas& c) {
  Monitor(c, 2, 1, 14, 13, kBlack);
  c.Text(4, 3, "C", kGray);
  c.Fill(8, 7, 11, 8, kGray);
}

// The fast setup's figures (shown 64 x 64).
win::PictureSpec BigServer() {
  Canvas c(32, 32, kGray);
  c.Box(9, 1, 23, 31, kGray, kBlack);
  for (int s = 0; s < 4; ++s) c.Box(11, 3 + s * 4, 21, 6 + s * 4, kDark, kBlack);
  Tape(c, 12, 20);
  c.Dot(20, 28, kLightGreen), c.Dot(18, 28, kYellow);
  return c.Spec();
}
win::PictureSpec BigWorkstation() {
  Canvas c(32, 32, kGray);
  Monitor(c, 4, 2, 24, 20, kBlue);
  c.Fill(8, 7, 20, 8, kWhite), c.Fill(8, 10, 16, 11, kWhite), c.Fill(8, 13, 22, 14, kWhite);
  c.Box(2, 24, 30, 29, kWhite, kBlack);
  for (int k = 4; k < 28; k += 3) c.Dot(k, 26, kDark);
  return c.Spec();
}

// The signs of information and questions (shown 48 x 48).
win::PictureSpec Sign(bool question) {
  Canvas c(24, 24, kGray);
  c.Disc(12, 12, 10, kBlack);
  c.Disc(12, 12, 9, question ? kGreen : kBlue);
  if (question) {
    c.Fill(9, 5, 15, 7, kWhite), c.Fill(14, 6, 16, 11, kWhite), c.Fill(11, 10, 15, 12, kWhite);
    c.Fill(11, 12, 13, 15, kWhite), c.Fill(11, 17, 13, 19, kWhite);
  } else {
    c.Fill(11, 5, 13, 7, kWhite), c.Fill(10, 9, 13, 10, kWhite), c.Fill(11, 10, 13, 18, kWhite);
    c.Fill(10, 17, 14, 19, kWhite);
  }
  return c.Spec();
}

}  // namespace

void SUI_AddPictures(win::ResourceSet* set) {
  set->bitmaps["FASTINST"] = FastInst();
  set->bitmaps["CLIENT"] = Client();
  set->bitmaps["CUSTOM"] = Custom();
  set->bitmaps["TAPESRVR"] = Component("TAPE", TapeServerFigure);
  set->bitmaps["NETPUMP"] = Component("NLM", NetPumpFigure);
  set->bitmaps["NODEPREP"] = Component("PREP", NodePrepFigure);
  set->bitmaps["ADMIN"] = Component("ADMIN", AdminFigure);
  set->bitmaps["WINPUMP"] = Component("WIN", WinPumpFigure);
  set->bitmaps["DOSPUMP"] = Component("DOS", DosPumpFigure);
  set->bitmaps["BIGSRVR"] = BigServer();
  set->bitmaps["BIGWKSTA"] = BigWorkstation();
  set->bitmaps["INFO"] = Sign(false);
  set->bitmaps["QUESTION"] = Sign(true);
}

KV_PROGRAM_END
